"""kovaafp: the AFP file service's settings, over libkovaafp.so.7.

Every function calls the C export its docstring names, on the calling thread;
a failure raises kovaafp.Error. Texts are str, decoded from the files' bytes
with UTF-8 and surrogateescape, so any byte survives a read and a write back;
bytes are accepted wherever a text goes in. The library is loaded at the first
call (kovaafp.load() to choose the file or load it now). Set KOVA_ROOT to work
in a sandbox (kovaafp.sandbox_root()).
"""

from ._appletalk import appletalk_running, set_appletalk
from ._apply import Applied, Conflict, PartialApply, apply
from ._bonjour import set_bonjour
from ._document import (
    AppleTalkDocument,
    BonjourDocument,
    SettingsDocument,
    TimeMachineDocument,
    ZoneDocument,
    settings_document,
)
from ._errors import Error
from ._library import LibraryNotFound, load
from ._plan import Plan, Step, plan
from ._quick_disconnect import quick_disconnect, set_quick_disconnect
from ._revision import revision
from ._rules import Refusal, RefusedType, RefusedValue, check_value
from ._sandbox import sandbox_root
from ._text import Text
from ._time_machine import (
    apply_afp_page,
    delete_time_machine_share,
    set_time_machine_share,
    time_machine_share,
)
from ._zones import Zone, check_server_line_room, clear_server_zone, server_zone, set_server_zone, zones

__all__ = [
    "Applied",
    "AppleTalkDocument",
    "BonjourDocument",
    "Conflict",
    "Error",
    "LibraryNotFound",
    "PartialApply",
    "Plan",
    "Refusal",
    "RefusedType",
    "RefusedValue",
    "SettingsDocument",
    "Step",
    "Text",
    "TimeMachineDocument",
    "Zone",
    "ZoneDocument",
    "appletalk_running",
    "apply",
    "apply_afp_page",
    "check_server_line_room",
    "check_value",
    "clear_server_zone",
    "delete_time_machine_share",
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
    "time_machine_share",
    "zones",
]
