# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""kovaafp: the AFP file service's settings, over libkovaafp.so.7.

Every function calls the C export its docstring names, on the calling thread;
a failure raises kovaafp.Error (.function, .result, .last_error). Texts are
str, decoded from the files' bytes with UTF-8 and surrogateescape, so any byte
survives a read and a write back; bytes are accepted wherever a text goes in
(bytes itself: a bytearray or memoryview raises TypeError).

Before any call, with nothing written, a value that data/value_rules.tsv
refuses raises kovaafp.RefusedType (a TypeError) or kovaafp.RefusedValue (a
ValueError), both kovaafp.Refusal with .field (e.g. "appletalk.server_zone")
and .reason; kovaafp.check_value(field, value) asks the same rules alone.

Loading: the library is loaded at the first call, from the file that
kovaafp.load(path) names, else the file KOVAAFP_LIBRARY names, else the file
the install put beside this package, else by soname through the dynamic
loader; kovaafp.LibraryNotFound (an ImportError) says what was tried.

Set KOVA_ROOT to work in a sandbox (kovaafp.sandbox_root() says which).

settings_document() returns a plain dict; its TypedDict types, for type
checkers, are kovaafp.SettingsDocument and the five it holds:

    SettingsDocument    {"quick_disconnect": bool, "appletalk": AppleTalkDocument,
                         "time_machine": TimeMachineDocument, "bonjour": BonjourDocument,
                         "daemons": DaemonsDocument}
    AppleTalkDocument   {"enabled": bool, "running": bool, "server_zone": str,
                         "zones": list[ZoneDocument]}
    ZoneDocument        {"name": str, "current": bool, "first": bool}
    TimeMachineDocument {"share": str | None}
    BonjourDocument     {"enabled": bool}
    DaemonsDocument     {"afpd": bool | None, "atalkd": bool | None}: whether each
                        daemon's process runs (None where the platform cannot tell)

plan(desired) (and apply_desired, which plans under the settings lock) takes
a partial document of the fields to change, every one of them optional; its
TypedDict types are kovaafp.DesiredDocument and the three it holds:

    DesiredDocument            {"quick_disconnect": bool,
                                "appletalk": DesiredAppleTalkDocument,
                                "time_machine": DesiredTimeMachineDocument,
                                "bonjour": DesiredBonjourDocument}
    DesiredAppleTalkDocument   {"enabled": bool, "server_zone": str | bytes}
    DesiredTimeMachineDocument {"share": str | bytes | None}
    DesiredBonjourDocument     {"enabled": bool}

settings_fields() is the table of the document's fields (data/settings_fields.tsv):
for each its path, type, whether plan() may change it, its value rule, the
export that reads it and those that write it, its files and its name for a
person; settings_files() is every file the document is read from.

kovaafp.platform reads what the library reads of the platform: the stored
AppleTalk switch and the Bonjour unit's enable status. kovaafp.events(limit)
reads the platform's event log, newest first.
"""

from ._appletalk import appletalk_running, set_appletalk
from ._apply import DAEMON_START_SECONDS, Applied, Conflict, DaemonsNotRunning, PartialApply, apply, apply_desired
from ._apply import Change as Change
from ._bonjour import set_bonjour
# The documents' TypedDicts stay out of __all__, so that help() does not list the
# dict methods of each: the module docstring shows their shape instead.
from ._desired import DesiredAppleTalkDocument as DesiredAppleTalkDocument
from ._desired import DesiredBonjourDocument as DesiredBonjourDocument
from ._desired import DesiredDocument as DesiredDocument
from ._desired import DesiredTimeMachineDocument as DesiredTimeMachineDocument
from ._document import AppleTalkDocument as AppleTalkDocument
from ._document import BonjourDocument as BonjourDocument
from ._document import DaemonsDocument as DaemonsDocument
from ._document import SettingsDocument as SettingsDocument
from ._document import TimeMachineDocument as TimeMachineDocument
from ._document import UnreadablePart as UnreadablePart
from ._document import ZoneDocument as ZoneDocument
from ._document import settings_document, settings_document_in_parts
from ._errors import Error
from ._event_log import events
from ._fields import (
    SettingsField,
    settings_field,
    settings_fields,
    settings_fields_as_json,
    settings_file_paths,
    settings_files,
)
from ._install_record import VERSION as _installed_version
from ._library import LibraryNotFound, load
from ._plan import Plan, Step, plan
from ._quick_disconnect import quick_disconnect, set_quick_disconnect
from ._revision import revision
from ._rules import Refusal, RefusedType, RefusedValue, check_value
from ._sandbox import sandbox_root
from ._settings_lock import LOCK_WAIT_SECONDS, SETTINGS_LOCK, SettingsBusy, settings_lock, settings_lock_path
from ._text import Text
from ._time_machine import (
    apply_afp_page,
    delete_time_machine_share,
    set_time_machine_share,
    time_machine_share,
)
from ._zones import Zone, check_server_line_room, clear_server_zone, server_zone, set_server_zone, zones

__version__ = _installed_version

__all__ = [
    "DAEMON_START_SECONDS",
    "LOCK_WAIT_SECONDS",
    "SETTINGS_LOCK",
    "Applied",
    "Conflict",
    "DaemonsNotRunning",
    "Error",
    "LibraryNotFound",
    "PartialApply",
    "Plan",
    "Refusal",
    "RefusedType",
    "RefusedValue",
    "SettingsBusy",
    "SettingsField",
    "Step",
    "Text",
    "Zone",
    "appletalk_running",
    "apply",
    "apply_afp_page",
    "apply_desired",
    "check_server_line_room",
    "check_value",
    "clear_server_zone",
    "delete_time_machine_share",
    "events",
    "load",
    "plan",
    "quick_disconnect",
    "revision",
    "sandbox_root",
    "server_zone",
    "set_appletalk",
    "set_bonjour",
    "set_quick_disconnect",
    "set_server_zone",
    "set_time_machine_share",
    "settings_document",
    "settings_document_in_parts",
    "settings_field",
    "settings_fields",
    "settings_fields_as_json",
    "settings_file_paths",
    "settings_files",
    "settings_lock",
    "settings_lock_path",
    "time_machine_share",
    "zones",
]
