"""The access token of the API: read from its file, or made fresh in a new one."""

import os
import re
import secrets
import stat
from pathlib import Path

# 32 random bytes, URL-safe: it travels in a URL fragment and a header.
TOKEN_BYTES = 32
TOKEN_FILE_MODE = 0o600
TOKEN_FOLDER_MODE = 0o700
_USABLE_TOKEN = re.compile(r"[!-~]+")  # visible ASCII: it must fit a header unchanged


class TokenFileError(Exception):
    """The token file cannot be used; the message says why."""


def default_token_path() -> Path:
    """The token file in the user's runtime folder."""
    runtime_folder = os.environ.get("XDG_RUNTIME_DIR")
    if not runtime_folder:
        raise TokenFileError("no runtime folder (XDG_RUNTIME_DIR is not set): give --token-file")
    return Path(runtime_folder) / "kovaafp-web" / "token"


def load_or_create_token(path: Path) -> str:
    """The token stored in path; a fresh one, stored with mode 0600, when there is none."""
    path.parent.mkdir(mode=TOKEN_FOLDER_MODE, parents=True, exist_ok=True)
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


def _read_token(path: Path) -> str:
    try:
        descriptor = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC)
    except OSError as error:
        raise TokenFileError(f"{path}: {error.strerror}") from error
    with os.fdopen(descriptor, "rb") as token_file:
        info = os.fstat(token_file.fileno())
        # A secret that others can read is no secret: refuse it, as ssh refuses a loose key.
        if not stat.S_ISREG(info.st_mode):
            raise TokenFileError(f"{path}: not a regular file")
        if info.st_uid != os.geteuid() or info.st_mode & 0o077:
            raise TokenFileError(f"{path}: must belong to this user with mode 0600")
        token = token_file.read().decode("ascii", "replace").strip()
    if not _USABLE_TOKEN.fullmatch(token):
        raise TokenFileError(f"{path}: holds no usable token (visible ASCII, no blanks)")
    return token
