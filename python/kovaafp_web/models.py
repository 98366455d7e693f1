# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The JSON bodies of the API: requests, checked strictly, and answers, for the OpenAPI document.

The settings document's shape is made from the field table
(kovaafp.settings_fields(), data/settings_fields.tsv) when this module is
imported: the document of every answer that holds one (SettingsDocument, one
model per section) and the desired document of PATCH and plan
(DesiredSettings, the changeable fields alone). A row added to the table is
in the answers, the requests and the OpenAPI document with no edit here. The
bodies of single routes (a PUT's body, an error, a plan's step) are written
by hand below them.

Strict types: a "yes" is no bool and a 5 no zone name; a field that is not
known is refused too, so a misspelt field cannot pass as a missing one. Each
value meets the binding's value rules (data/value_rules.tsv) before any call,
refused with the table's words. A desired document names only the settings to
change: a field left out is left alone; a field sent as null is refused,
except where its type holds none (the Time Machine share), where null means
that there is to be none.

Importing this module reads the two tables and loads no library.
"""

from typing import Any, Callable, Optional, cast

import kovaafp
from pydantic import BaseModel, Extra, Field, StrictBool, StrictInt, StrictStr, create_model, validator
from pydantic.fields import ModelField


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


class PartialRequest(Request):
    @validator("*", pre=True)
    def refuse_null(cls, value: Any, field: ModelField) -> Any:
        if value is None and not field.field_info.extra.get("nullable", False):
            raise ValueError("null is no value here: leave the field out to keep it")
        return value


class Zone(BaseModel):
    name: str
    current: bool
    first: bool


# The table's types in an answer, and in a desired document (strict: no value is converted).
ANSWER_TYPES: dict[str, Any] = {
    "bool": bool, "int": int, "text": str, "text|none": Optional[str], "bool|none": Optional[bool],
    "zones": list[Zone],
}
DESIRED_TYPES: dict[str, Any] = {
    "bool": StrictBool, "int": StrictInt, "text": StrictStr, "text|none": StrictStr,
}
# Where a section's key does not tell where its name's capitals go.
SECTION_TITLES = {"appletalk": "AppleTalk"}
# The names the answer's sections were published under, where they are not TitleSettings.
ANSWER_SECTION_NAMES = {"daemons": "DaemonsState"}


def section_title(section: str) -> str:
    return SECTION_TITLES.get(section) or section.title().replace("_", "")


def nullable(field: kovaafp.SettingsField) -> bool:
    return field.type.endswith("|none")


def answer_description(field: kovaafp.SettingsField) -> str:
    """The field's name for a person, then what a null means and whether it is stored."""
    words = [field.label]
    if field.type == "text|none":
        words.append("null: there is none")
    if field.type == "bool|none":
        words.append("null where the platform cannot tell")
    if not field.files:
        words.append("not stored")
    return "; ".join(words)


def desired_description(field: kovaafp.SettingsField) -> str:
    if field.type == "text|none":
        return f"{field.label}; null: the current one is deleted"
    return field.label


def by_section(fields: list[kovaafp.SettingsField]) -> dict[str, list[kovaafp.SettingsField]]:
    """The fields of each section, in the table's order."""
    sections: dict[str, list[kovaafp.SettingsField]] = {}
    for field in fields:
        if "." in field.section:
            raise ValueError(f"{field.path}: the document holds sections of fields, not deeper")
        sections.setdefault(field.section, []).append(field)
    return sections


def top_fields(fields: list[kovaafp.SettingsField], leaf: Callable[[kovaafp.SettingsField], Any],
               section: Callable[[str, list[kovaafp.SettingsField]], Any]) -> dict[str, Any]:
    """The fields of the document's top, each section's model where the table first names it."""
    sections = by_section(fields)
    top: dict[str, Any] = {}
    for field in fields:
        if not field.section:
            top[field.name] = leaf(field)
        elif field.section not in top:
            top[field.section] = section(field.section, sections[field.section])
    return top


def answer_field(field: kovaafp.SettingsField) -> Any:
    """Required, with its type as read."""
    return ANSWER_TYPES[field.type], Field(..., description=answer_description(field))


def answer_section(section: str, fields: list[kovaafp.SettingsField]) -> Any:
    name = ANSWER_SECTION_NAMES.get(section) or f"{section_title(section)}Settings"
    return create_model(name, **{field.name: answer_field(field) for field in fields}), ...


def desired_field(field: kovaafp.SettingsField) -> Any:
    """Left out by default; null passes only where the type holds none."""
    marks: dict[str, Any] = {"nullable": True} if nullable(field) else {}  # read by PartialRequest.refuse_null
    return Optional[DESIRED_TYPES[field.type]], Field(None, description=desired_description(field), **marks)


def desired_validators(fields: list[kovaafp.SettingsField]) -> dict[str, Any]:
    """A validator of each field by the value rules its row names."""
    validators = {}
    for field in fields:
        if field.rule is None:
            raise ValueError(f"{field.path} can be changed but names no value rule")
        validators[f"_{field.name}"] = value_rules(field.name, field.rule, nullable=nullable(field))
    return validators


def desired_section(section: str, fields: list[kovaafp.SettingsField]) -> Any:
    model = create_model(f"Desired{section_title(section)}", __base__=PartialRequest,
                         __validators__=desired_validators(fields),
                         **{field.name: desired_field(field) for field in fields})
    return Optional[model], None


def document_model() -> type[BaseModel]:
    """The settings document as it is read: every field of the table."""
    fields = list(kovaafp.settings_fields())
    return create_model("SettingsDocument", **top_fields(fields, answer_field, answer_section))


def desired_model() -> type[PartialRequest]:
    """The desired document: the changeable fields of the table, and only those."""
    fields = [field for field in kovaafp.settings_fields() if field.changeable]
    at_top = [field for field in fields if not field.section]
    return create_model("DesiredSettingsFields", __base__=PartialRequest,
                        __validators__=desired_validators(at_top),
                        **top_fields(fields, desired_field, desired_section))


# The classes below take their fields from the models made above; a type checker sees
# them as classes, which the routes' signatures need.
class SettingsDocument(document_model()):  # type: ignore[misc]
    """Every setting, as read."""


class DesiredSettings(desired_model()):  # type: ignore[misc]
    """The settings to change: a field left out is left alone."""

    def wanted(self) -> kovaafp.DesiredDocument:
        """The fields sent, and only those, as the planner takes them."""
        # The model's fields are those of the planner's document, with its types.
        return cast(kovaafp.DesiredDocument, self.dict(exclude_unset=True))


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
