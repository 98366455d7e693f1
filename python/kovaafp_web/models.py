"""The JSON bodies of the API: requests, checked strictly, and answers, for the OpenAPI document.

Strict types: a "yes" is no bool and a 5 no zone name; a field that is not
known is refused too, so a misspelt field cannot pass as a missing one. Each
value meets the binding's value rules (data/value_rules.tsv) before any call,
refused with the table's words.
"""

from typing import Any, Optional

import kovaafp
from pydantic import BaseModel, Extra, Field, StrictBool, StrictStr, validator


class Request(BaseModel):
    class Config:
        extra = Extra.forbid


def value_rules(body_field: str, rules_field: str, nullable: bool = False) -> Any:
    """A validator of body_field by the value rules of rules_field, null passing only when
    nullable. It runs before the type's own check, so the table's words come first."""

    def check(value: object) -> object:
        if value is not None or not nullable:
            kovaafp.check_value(rules_field, value)
        return value

    return validator(body_field, pre=True, allow_reuse=True)(check)


class QuickDisconnectChange(Request):
    on: StrictBool
    _on = value_rules("on", "quick_disconnect")


class AppleTalkChange(Request):
    enabled: StrictBool
    zone: StrictStr
    _enabled = value_rules("enabled", "appletalk.enabled")
    _zone = value_rules("zone", "appletalk.server_zone")


class ServerZoneChange(Request):
    zone: StrictStr = Field(..., description='"" clears the zone')
    _zone = value_rules("zone", "appletalk.server_zone")


class TimeMachineChange(Request):
    share: Optional[StrictStr] = Field(..., description="null: the current share is deleted")
    _share = value_rules("share", "time_machine.share", nullable=True)


class AfpPageApply(Request):
    time_machine_share: Optional[StrictStr] = Field(..., description="null: nothing is applied")
    _time_machine_share = value_rules("time_machine_share", "time_machine.share", nullable=True)


class BonjourChange(Request):
    enabled: StrictBool
    _enabled = value_rules("enabled", "bonjour.enabled")


class Zone(BaseModel):
    name: str
    current: bool
    first: bool


class AppleTalkSettings(BaseModel):
    enabled: bool
    running: bool
    server_zone: str
    zones: list[Zone]


class TimeMachineSettings(BaseModel):
    share: Optional[str]


class BonjourSettings(BaseModel):
    enabled: bool


class DaemonsState(BaseModel):
    afpd: Optional[bool] = Field(..., description="whether an afpd process runs; null where the "
                                                  "platform cannot tell")
    atalkd: Optional[bool] = Field(..., description="whether an atalkd process runs; null where "
                                                    "the platform cannot tell")


class SettingsDocument(BaseModel):
    quick_disconnect: bool
    appletalk: AppleTalkSettings = Field(..., description="running: the AppleTalk unit's state")
    time_machine: TimeMachineSettings
    bonjour: BonjourSettings
    daemons: DaemonsState = Field(..., description="the daemons' processes, found as the "
                                                   "platform ends them; not stored")


class BonjourAnswer(SettingsDocument):
    changed: bool = Field(..., description="true when this request switched the service")


class Event(BaseModel):
    time: str
    a: int
    b: int
    code: str
    texts: list[str]
    action: Optional[str] = Field(..., description="what the event code says, when it is known")


class EventList(BaseModel):
    events: list[Event] = Field(..., description="newest first")


class FailedCall(BaseModel):
    function: str = Field(..., description="the C export that failed")
    result: int
    last_error: Optional[int] = Field(..., description="the core library's last error, or null")
    message: str


class FailureAnswer(BaseModel):
    error: FailedCall
