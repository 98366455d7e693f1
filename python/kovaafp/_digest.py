# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""SHA-256 from the interpreter's own code, without hashlib.

hashlib loads OpenSSL's libcrypto (3.4 MB resident) and every other digest
it offers; the revisions and the watch need only SHA-256, and the
interpreter's own gives the same digest for the same bytes.
"""

from __future__ import annotations

from typing import TYPE_CHECKING

if TYPE_CHECKING:
    from hashlib import sha256  # the same type, as the checkers know it
else:
    try:
        from _sha256 import sha256  # Python 3.11
    except ImportError:
        try:
            from _sha2 import sha256  # 3.12 on
        except ImportError:
            from hashlib import sha256

__all__ = ["sha256"]
