"""Texts across the C boundary: bytes in the files, str in Python.

The files are not always UTF-8 (zone names are often in old Mac encodings), so
texts are decoded with surrogateescape: every byte survives a read and a write
back unchanged.
"""

from __future__ import annotations

from typing import TypeAlias

Text: TypeAlias = str | bytes


def to_c(value: object, what: str) -> bytes:
    """The bytes to pass for a text argument; TypeError or ValueError before any call."""
    if isinstance(value, str):
        try:
            data = value.encode("utf-8", "surrogateescape")
        except UnicodeEncodeError as error:
            raise ValueError(f"{what} {value!r} cannot be encoded: {error.reason}") from None
    elif isinstance(value, bytes):
        data = value
    else:
        raise TypeError(f"{what} must be str or bytes, not {type(value).__name__}")
    if b"\0" in data:
        raise ValueError(f"{what} {value!r} holds a NUL byte, which would end it early")
    return data


def from_c(data: bytes) -> str:
    return data.decode("utf-8", "surrogateescape")


def require_bool(value: object, what: str) -> bool:
    if not isinstance(value, bool):
        raise TypeError(f"{what} must be bool, not {type(value).__name__}")
    return value
