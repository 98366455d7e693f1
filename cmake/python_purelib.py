# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Prints where this Python finds pure-Python packages for an install prefix, relative to it.

Usage: python_purelib.py PREFIX
Debian's own packages go to /usr/lib/python3/dist-packages and local ones to
/usr/local/lib/python3.X/dist-packages (both on its sys.path); anywhere else
the standard layout PREFIX/lib/python3.X/site-packages.
"""

import os
import sys
import sysconfig

prefix = os.path.normpath(sys.argv[1])
schemes = sysconfig.get_scheme_names()
if prefix == "/usr" and "deb_system" in schemes:
    purelib = sysconfig.get_path("purelib", "deb_system", vars={"base": "/usr"})
elif prefix == "/usr/local" and "posix_local" in schemes:
    # Debian's local scheme puts the "local" into the path itself.
    purelib = sysconfig.get_path("purelib", "posix_local", vars={"base": "/usr"})
else:
    purelib = sysconfig.get_path("purelib", "posix_prefix", vars={"base": prefix})
print(os.path.relpath(purelib, prefix))
