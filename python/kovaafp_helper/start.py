# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The helper's start: the modules it never uses kept out, then its command line.

Import this before anything else of the helper.
"""

import sys

# The helper speaks TLS to no one and hashes with the interpreter's own code;
# asyncio imports ssl, and hashlib OpenSSL's _hashlib, only when they are there,
# and both do without them. Marking them missing keeps libssl and libcrypto
# (3.6 MB resident) out of the process. bz2 and lzma come in with shutil, for
# archives the helper never makes.
for _unused in ("ssl", "_ssl", "_hashlib", "bz2", "lzma"):
    sys.modules[_unused] = None  # type: ignore[assignment]

from kovaafp_helper.cli import main  # noqa: E402

__all__ = ["main"]
