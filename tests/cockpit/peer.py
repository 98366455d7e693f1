# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""A peer of kovaafp-helper, run as whichever user the test starts it as.

Usage: peer.py SOCKET   prints every line the helper sends, unasked, until it
closes the connection; fails when 5 s pass first, exits 3 when the socket cannot
be reached. Nothing is sent: a peer that is refused is told so before it speaks.
"""

import socket
import sys

with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
    connection.settimeout(5)
    try:
        connection.connect(sys.argv[1])
    except OSError as failure:
        print(f"cannot connect: {failure}", file=sys.stderr)
        sys.exit(3)
    with connection.makefile("rb") as lines:
        for line in lines:
            sys.stdout.write(line.decode("ascii"))
