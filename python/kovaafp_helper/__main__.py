# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""python3 -m kovaafp_helper: the helper, without the modules it never uses."""

import sys

# The helper speaks TLS to no one and hashes with the interpreter's own code;
# asyncio imports ssl and hashlib imports OpenSSL's _hashlib only when they are
# there, and both fall back without them. Marking them missing keeps libssl and
# libcrypto (3.6 MB resident) out of the process. bz2 and lzma come in with shutil
# for archives the helper never makes.
for unused in ("ssl", "_ssl", "_hashlib", "bz2", "lzma"):
    sys.modules[unused] = None  # type: ignore[assignment]

from kovaafp_helper.cli import main  # noqa: E402

sys.exit(main())
