# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Finding and loading libkovaafp.so.7 and the platform libraries it runs on."""

from __future__ import annotations

import ctypes
import os
import threading
from dataclasses import dataclass

from . import _install_record

AFP_SONAME = "libkovaafp.so.7"
CORE_SONAME = "libkovacore.so.7"
SERVICE_MANAGER_SONAME = "libkovasystemd.so.7"
LIBRARY_VARIABLE = "KOVAAFP_LIBRARY"

# Marks of a zone record (KOVA_APPLE_ZONE_*).
ZONE_CURRENT = 0x1
ZONE_FIRST = 0x4
ZONE_NAME_SIZE = 36


class ZoneRecord(ctypes.Structure):
    """struct KOVAAppleZone."""


ZoneRecord._fields_ = [
    ("flags", ctypes.c_uint32),
    ("name", ctypes.c_char * ZONE_NAME_SIZE),
    ("next", ctypes.POINTER(ZoneRecord)),
]

ZoneList = ctypes.POINTER(ZoneRecord)

_int = ctypes.c_int
_text = ctypes.c_char_p  # const char *: bytes or None
_buffer = ctypes.POINTER(ctypes.c_char)  # char *: a ctypes.create_string_buffer the export fills
_int_out = ctypes.POINTER(ctypes.c_int)

_AFP_PROTOTYPES: dict[str, tuple[object, list[object]]] = {
    "KOVAAFPDisconnectQuickGet": (_int, [_int_out]),
    "KOVAAFPDisconnectQuickSet": (_int, [_int]),
    "KOVAAppleZoneGet": (_int, [_text, ctypes.POINTER(ZoneList)]),
    "KOVAAppleZoneFree": (None, [ZoneList]),
    "KOVAAppleGetZoneValue": (_int, [_buffer, _int]),
    "KOVAAppleSetZoneValue": (_int, [_text]),
    "KOVAAppleClearZoneValue": (_int, []),
    "KOREAppleSetZone": (_int, [_text, _text]),
    "KOVAAppleTestAppleRunning": (_int, []),
    "KOVAAFPTimeMachineGet": (_int, [_buffer, _int]),
    "KOVAAFPTimeMachineSet": (_int, [_text, _text]),
    "KOVAAFPTimeMachineDel": (_int, [_text]),
    "KOVAUISetAFP": (_int, [_int, _text]),
    "KOVAUISetBonjourSupport": (_int, [_int, _int_out]),
}

_CORE_PROTOTYPES: dict[str, tuple[object, list[object]]] = {
    "KORECErrGet": (_int, []),
    "KORECErrSetEx": (_int, [_int, _text, _int]),
    "KORECFileGetKeyValue": (_int, [_text, _text, _buffer, _int, _int]),
    "KORECFileGetLine": (_int, [_text, _text, _buffer, _int, _int]),
    "KORECUnicodeUTF8StrCaseCmp": (_int, [_text, _text]),
}

_SERVICE_MANAGER_PROTOTYPES: dict[str, tuple[object, list[object]]] = {
    "KOVACSystemdEnableStatusGet": (_int, [_text]),
}


class LibraryNotFound(ImportError):
    """libkovaafp.so.7 (or a platform library it needs) could not be loaded."""


@dataclass(frozen=True)
class Libraries:
    """The loaded libraries, their functions typed."""

    afp: ctypes.CDLL
    core: ctypes.CDLL
    service_manager: ctypes.CDLL
    afp_path: str


_load_lock = threading.Lock()
_loaded: Libraries | None = None


def _typed(library: ctypes.CDLL, prototypes: dict[str, tuple[object, list[object]]]) -> ctypes.CDLL:
    for name, (result, arguments) in prototypes.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library


@dataclass(frozen=True)
class _Candidate:
    """A file or soname to open, and how to say what was tried."""

    name: str
    how: str


def _recorded_by_the_install() -> list[_Candidate]:
    """The library file that `cmake --install` put beside this package, if it is still there."""
    if _install_record.LIBRARY is None:
        return []
    recorded = os.path.normpath(os.path.join(os.path.dirname(os.path.realpath(__file__)), _install_record.LIBRARY))
    if not os.path.isfile(recorded):
        return []
    return [_Candidate(recorded, f"where the install put it ({recorded})")]


def _where_to_look(path: str | None) -> list[_Candidate]:
    """What to try, in order: a named file alone, else the install's file, then the soname."""
    if path is not None:
        return [_Candidate(path, f"kovaafp.load({path!r})")]
    named = os.environ.get(LIBRARY_VARIABLE)
    if named:
        return [_Candidate(named, f"{LIBRARY_VARIABLE}={named}")]
    searched = _Candidate(AFP_SONAME, "the dynamic loader's search (LD_LIBRARY_PATH, ld.so.cache, /lib, /usr/lib)")
    return _recorded_by_the_install() + [searched]


def _open_first(candidates: list[_Candidate]) -> tuple[ctypes.CDLL, str]:
    """The first candidate that loads, and its name; LibraryNotFound naming every one tried."""
    failures = []
    for candidate in candidates:
        try:
            return ctypes.CDLL(candidate.name), candidate.name
        except OSError as error:
            failures.append(f"{candidate.how}: {error}")
    raise LibraryNotFound(
        f"{AFP_SONAME} not found: tried " + "; then ".join(failures), name=AFP_SONAME, path=candidates[-1].name
    )


def _open_beside(soname: str, afp_name: str) -> ctypes.CDLL:
    try:
        return ctypes.CDLL(soname)
    except OSError as error:
        raise LibraryNotFound(
            f"{soname} not found: tried the libraries {afp_name} was loaded with: {error}", name=soname, path=soname
        ) from None


def _open_all(path: str | None) -> Libraries:
    afp, afp_name = _open_first(_where_to_look(path))
    # libkovaafp needs both, so the loader has them already: asking by soname
    # gives the very objects it loaded, wherever they came from.
    core = _open_beside(CORE_SONAME, afp_name)
    service_manager = _open_beside(SERVICE_MANAGER_SONAME, afp_name)
    return Libraries(
        afp=_typed(afp, _AFP_PROTOTYPES),
        core=_typed(core, _CORE_PROTOTYPES),
        service_manager=_typed(service_manager, _SERVICE_MANAGER_PROTOTYPES),
        afp_path=afp_name,
    )


def load(path: str | os.PathLike[str] | None = None) -> None:
    """Loads libkovaafp.so.7 now: from path, else the file KOVAAFP_LIBRARY names, else the
    file the install put beside this package, else by soname through the dynamic loader.

    Without this call the library is loaded at the first call of any function.
    Raises LibraryNotFound when it cannot be loaded, and RuntimeError when another
    file is loaded already: a process holds one libkovaafp.
    """
    global _loaded
    wanted = None if path is None else os.fspath(path)
    with _load_lock:
        if _loaded is None:
            _loaded = _open_all(wanted)
        elif wanted is not None and wanted != _loaded.afp_path:
            raise RuntimeError(
                f"kovaafp.load({wanted!r}): {_loaded.afp_path} is loaded already; call load() before the first call"
            )


def libraries() -> Libraries:
    """The loaded libraries, loading them at the first use."""
    loaded = _loaded
    if loaded is None:
        load()
        loaded = _loaded
        assert loaded is not None
    return loaded
