"""The JSON bodies of the planner's routes: the desired document, plans, and what an apply did.

A desired document names only the settings to change. A field left out is
left alone; a field sent as null is refused, except the Time Machine share,
where null means that there is to be none. Each value meets the value rules
here, named by its place in the body; the planner checks them again.
"""

from typing import Any, Optional

from pydantic import BaseModel, Field, StrictBool, StrictStr, validator
from pydantic.fields import ModelField

from kovaafp_web.models import FailedCall, Request, SettingsDocument, value_rules


class PartialRequest(Request):
    @validator("*", pre=True)
    def refuse_null(cls, value: Any, field: ModelField) -> Any:
        if value is None and not field.field_info.extra.get("nullable", False):
            raise ValueError("null is no value here: leave the field out to keep it")
        return value


class DesiredAppleTalk(PartialRequest):
    enabled: Optional[StrictBool] = None
    server_zone: Optional[StrictStr] = Field(None, description='"" clears the zone')
    _enabled = value_rules("enabled", "appletalk.enabled")
    _server_zone = value_rules("server_zone", "appletalk.server_zone")


class DesiredTimeMachine(PartialRequest):
    share: Optional[StrictStr] = Field(
        None, nullable=True, description="null: the current share is deleted")
    _share = value_rules("share", "time_machine.share", nullable=True)


class DesiredBonjour(PartialRequest):
    enabled: Optional[StrictBool] = None
    _enabled = value_rules("enabled", "bonjour.enabled")


class DesiredSettings(PartialRequest):
    quick_disconnect: Optional[StrictBool] = None
    _quick_disconnect = value_rules("quick_disconnect", "quick_disconnect")
    appletalk: Optional[DesiredAppleTalk] = None
    time_machine: Optional[DesiredTimeMachine] = None
    bonjour: Optional[DesiredBonjour] = None

    def wanted(self) -> dict[str, Any]:
        """The fields sent, and only those, as the planner takes them."""
        return self.dict(exclude_unset=True)


class Step(BaseModel):
    export: str = Field(..., description="the C export the step calls")
    arguments: list[Any]
    fields: list[str] = Field(..., description="the settings it changes, as dotted paths")
    files: list[str] = Field(..., description="the files it changes, as the library names them")
    ends: list[str] = Field(..., description="the daemons it ends")
    starts: list[str] = Field(..., description="the daemons and programs it starts")
    sentence: str = Field(..., description="what the step does, for a person")
    disconnects_users: bool
    heals: bool = Field(..., description="true when it brings the daemons back to what the "
                                         "stored settings call for")
    action: str = Field(..., description='what a heal does, for a person ("Start the AFP server '
                                         'again"); "" for any other step')


class PlanAnswer(BaseModel):
    base: str = Field(..., description="the revision the plan was made from")
    steps: list[Step] = Field(..., description="in the order they run; none when all holds")
    before: SettingsDocument
    after: SettingsDocument = Field(..., description="the document the steps are to leave")


class RevisedDocument(BaseModel):
    document: Optional[SettingsDocument] = Field(..., description="null only when the read failed")
    revision: Optional[str]


class AppliedAnswer(RevisedDocument):
    done: list[Step]


class ChangedField(BaseModel):
    field: str = Field(..., description="a dotted path of the document")
    before: Any
    after: Any


class PartialApplyAnswer(BaseModel):
    error: FailedCall = Field(..., description="the failed call")
    done: list[Step] = Field(..., description="the steps that ran: their changes stand")
    failed: Step
    partly_done: bool = Field(..., description="true when the failed step changed something")
    changed: list[ChangedField] = Field(
        ..., description="what the failed step changed, from a read before and after it")
    not_running: list[str] = Field(
        ..., description="the daemons the stored settings call for that do not run")
    log: Optional[str] = Field(..., description="what the start script logged during the step, "
                                                "where the platform keeps its log")
    not_done: list[Step] = Field(..., description="the steps not run after the failed one")
    document: Optional[SettingsDocument] = Field(
        ..., description="the document read after the failure, or null when that read failed")
    revision: Optional[str]
