"""The JSON bodies of the API: requests, checked strictly, and answers, for the OpenAPI document.

Strict types: a "yes" is no bool and a 5 no zone name; a field that is not
known is refused too, so a misspelt field cannot pass as a missing one.
"""

from typing import Optional

from pydantic import BaseModel, Extra, Field, StrictBool, StrictStr


class Request(BaseModel):
    class Config:
        extra = Extra.forbid


class QuickDisconnectChange(Request):
    on: StrictBool


class AppleTalkChange(Request):
    enabled: StrictBool
    zone: StrictStr


class ServerZoneChange(Request):
    zone: StrictStr = Field(..., description='"" clears the zone')


class TimeMachineChange(Request):
    share: Optional[StrictStr] = Field(..., description="null: the current share is deleted")


class AfpPageApply(Request):
    time_machine_share: Optional[StrictStr] = Field(..., description="null: nothing is applied")


class BonjourChange(Request):
    enabled: StrictBool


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


class SettingsDocument(BaseModel):
    quick_disconnect: bool
    appletalk: AppleTalkSettings
    time_machine: TimeMachineSettings
    bonjour: BonjourSettings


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
