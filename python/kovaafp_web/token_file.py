# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The access token of the API: read from its file, or made fresh in a new one.

A token file is a secret: it must be a regular file of this user's, readable
by no one else, in a folder that no one else can write (who can write the
folder can replace the file). It is opened without following a link and
without blocking, so that a FIFO put in its place cannot stop the start.
"""

import os
import re
import secrets
import stat
from pathlib import Path

# 32 random bytes, URL-safe: it travels in a URL fragment and a header.
TOKEN_BYTES = 32
MIN_TOKEN_CHARACTERS = 32
TOKEN_FILE_MODE = 0o600
TOKEN_FOLDER_MODE = 0o700
ROOT_TOKEN_PATH = Path("/run/kovaafp-web/token")
_USABLE_TOKEN = re.compile(r"[!-~]+")  # visible ASCII: it must fit a header unchanged


class TokenFileError(Exception):
    """The token file cannot be used; the message says why and what to do."""


def default_token_path() -> Path:
    """/run/kovaafp-web/token for root, else kovaafp-web/token in the user's configuration folder."""
    if os.geteuid() == 0:
        return ROOT_TOKEN_PATH
    configuration = os.environ.get("XDG_CONFIG_HOME") or str(Path.home() / ".config")
    return Path(configuration) / "kovaafp-web" / "token"


def load_or_create_token(path: Path) -> str:
    """The token stored in path; a fresh one, stored with mode 0600, when there is none."""
    path.parent.mkdir(mode=TOKEN_FOLDER_MODE, parents=True, exist_ok=True)
    _check_folder(path.parent)
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC
    try:
        descriptor = os.open(path, flags, TOKEN_FILE_MODE)
    except FileExistsError:
        return _read_token(path)
    token = secrets.token_urlsafe(TOKEN_BYTES)
    try:
        with os.fdopen(descriptor, "w", encoding="ascii") as token_file:
            token_file.write(token + "\n")
    except OSError:
        path.unlink(missing_ok=True)  # no half-written token left for the next start
        raise
    return token


def _check_folder(folder: Path) -> None:
    info = folder.stat()
    if info.st_uid not in (os.geteuid(), 0) or info.st_mode & 0o022:
        raise TokenFileError(
            f"{folder}: others may write this folder and so replace the token; "
            f"keep the token file in a folder of your own (chmod go-w {folder})")


def _read_token(path: Path) -> str:
    # Looked at before it is opened: opening a device can act on it.
    if not stat.S_ISREG(path.lstat().st_mode):
        raise _not_a_regular_file(path)
    flags = os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC
    try:
        descriptor = os.open(path, flags)
    except OSError as error:
        raise TokenFileError(f"{path}: {error.strerror}") from error
    with os.fdopen(descriptor, "rb") as token_file:
        info = os.fstat(token_file.fileno())
        if not stat.S_ISREG(info.st_mode):  # replaced since it was looked at
            raise _not_a_regular_file(path)
        # A secret that others can read is no secret: refuse it, as ssh refuses a loose key.
        if info.st_uid != os.geteuid() or info.st_mode & 0o077:
            raise TokenFileError(
                f"{path}: must belong to this user with mode 0600 (chmod 600 {path})")
        token = token_file.read(4096).decode("ascii", "replace").strip()
    if not _USABLE_TOKEN.fullmatch(token):
        raise TokenFileError(
            f"{path}: holds no usable token (visible ASCII, no blanks); "
            "remove the file to have a new one made")
    if len(token) < MIN_TOKEN_CHARACTERS:
        raise TokenFileError(
            f"{path}: a token of {len(token)} characters is too easy to guess; "
            f"give one of at least {MIN_TOKEN_CHARACTERS}, or remove the file to have one made")
    return token


def _not_a_regular_file(path: Path) -> TokenFileError:
    return TokenFileError(
        f"{path}: not a regular file (a link, FIFO or device); "
        "give the path of a regular file, or remove this one to have a new token made")
