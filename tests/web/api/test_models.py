# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The web's models of the settings document against the field table: the OpenAPI document
the server serves, a table with rows added, and an import that must load no library."""

import subprocess
import textwrap
from dataclasses import replace
from typing import Any, Iterator, Optional

import httpx
import kovaafp
import pydantic
import pytest
import web_sandbox

from kovaafp_web import models

FIELDS = kovaafp.settings_fields()
JSON_TYPES = {"bool": "boolean", "int": "integer", "text": "string", "text|none": "string",
              "bool|none": "boolean", "zones": "array"}
REFERENCE = "#/components/schemas/"
# The answers that carry a document, and where.
DOCUMENT_PLACES = [("PlanAnswer", "before"), ("PlanAnswer", "after"), ("RevisedDocument", "document"),
                   ("AppliedAnswer", "document"), ("PartialApplyAnswer", "document")]


def referenced(schemas: dict[str, Any], schema: dict[str, Any]) -> str:
    """The name of the model a property holds, directly or as pydantic wraps it with a description."""
    target = schema.get("$ref") or schema["allOf"][0]["$ref"]
    assert target.startswith(REFERENCE)
    name: str = target.removeprefix(REFERENCE)
    assert name in schemas
    return name


def leaves(schemas: dict[str, Any], name: str, prefix: str = "") -> Iterator[tuple[str, dict[str, Any], str]]:
    """Each field of the model by dotted path, with its schema and the model that holds it;
    a section's model is followed."""
    for key, schema in schemas[name]["properties"].items():
        if "$ref" in schema or "allOf" in schema:
            yield from leaves(schemas, referenced(schemas, schema), f"{prefix}{key}.")
        else:
            yield f"{prefix}{key}", schema, name


def served_openapi(client: httpx.Client) -> dict[str, Any]:
    answer = client.get("/api/v1/openapi.json")
    assert answer.status_code == 200
    served: dict[str, Any] = answer.json()
    return served


def test_the_served_document_holds_every_field_of_the_table_and_nothing_else(client: httpx.Client) -> None:
    schemas = served_openapi(client)["components"]["schemas"]
    document = list(leaves(schemas, "SettingsDocument"))
    assert [path for path, _, _ in document] == [field.path for field in FIELDS]
    for field, (path, schema, holder) in zip(FIELDS, document):
        assert schema["type"] == JSON_TYPES[field.type], path
        assert schema["description"].startswith(field.label), path
        assert field.name in schemas[holder]["required"], path  # null is a value, never a missing key
        if field.type == "zones":
            assert schema["items"]["$ref"] == REFERENCE + "Zone"
    for holder, key in DOCUMENT_PLACES:
        assert referenced(schemas, schemas[holder]["properties"][key]) == "SettingsDocument", (holder, key)
    assert list(schemas["BonjourAnswer"]["properties"]) == [*schemas["SettingsDocument"]["properties"], "changed"]


def test_the_served_desired_document_holds_the_changeable_fields_each_optional(client: httpx.Client) -> None:
    openapi = served_openapi(client)
    schemas = openapi["components"]["schemas"]
    desired = list(leaves(schemas, "DesiredSettings"))
    changeable = [field for field in FIELDS if field.changeable]
    assert [path for path, _, _ in desired] == [field.path for field in changeable]
    for field, (path, schema, holder) in zip(changeable, desired):
        assert schema["type"] == JSON_TYPES[field.type], path
        assert schema["description"].startswith(field.label), path
        assert schema.get("nullable", False) is field.type.endswith("|none"), path
        assert "required" not in schemas[holder], path
        assert schemas[holder]["additionalProperties"] is False, path
    for route, method in (("/api/v1/afp/plan", "post"), ("/api/v1/afp", "patch")):
        body = openapi["paths"][route][method]["requestBody"]
        assert body["content"]["application/json"]["schema"]["$ref"] == REFERENCE + "DesiredSettings"


# Rows a later version might add: a read-only field in a section, a changeable one at the
# top, and a section of its own.
ADDED_ROWS = [
    replace(kovaafp.settings_field("appletalk.running"), path="appletalk.zone_count", type="int",
            label="Number of zones"),
    replace(kovaafp.settings_field("quick_disconnect"), path="guest_access", label="Guest access"),
    replace(kovaafp.settings_field("daemons.afpd"), path="host.name", type="text|none", label="Host name"),
]


@pytest.fixture
def larger_table(monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setattr(kovaafp, "settings_fields", lambda: (*FIELDS, *ADDED_ROWS))


@pytest.mark.usefixtures("larger_table")
def test_rows_added_to_the_table_are_in_the_models_made_from_it() -> None:
    document = models.document_model()
    read: dict[str, Any] = {
        "quick_disconnect": True, "guest_access": False, "host": {"name": None},
        "appletalk": {"enabled": True, "running": False, "server_zone": "Sales", "zones": [], "zone_count": 0},
        "time_machine": {"share": None}, "bonjour": {"enabled": False}, "daemons": {"afpd": None, "atalkd": True}}
    assert document.parse_obj(read).dict() == read  # an answer keeps every field
    with pytest.raises(pydantic.ValidationError, match="zone_count"):
        document.parse_obj({**read, "appletalk": {**read["appletalk"], "zone_count": None}})
    assert document.__fields__["host"].type_.__name__ == "HostSettings"

    desired = models.desired_model()
    assert desired.parse_obj({"guest_access": True}).dict(exclude_unset=True) == {"guest_access": True}
    with pytest.raises(pydantic.ValidationError, match="must be true or false"):
        desired.parse_obj({"guest_access": "yes"})  # the rule the row names
    for read_only in ({"appletalk": {"zone_count": 3}}, {"host": {"name": "x"}}):
        with pytest.raises(pydantic.ValidationError, match="not permitted"):
            desired.parse_obj(read_only)


# Desired documents, each refused with what the answer names, or taken as sent.
DESIRED_CASES = [
    ({"appletalk": {"server_zone": ""}}, None),
    ({"time_machine": {"share": None}}, None),
    ({"appletalk": {"server_zone": None}}, "must be a text"),  # the rule's words come first
    ({"quick_disconnect": 1}, "must be true or false"),
    ({"appletalk": {"server_zone": "a b"}}, "a zone cannot hold a double quote"),
    ({"appletalk": {"running": True}}, "extra fields not permitted"),
    ({"daemons": {"afpd": True}}, "extra fields not permitted"),
    ({"quick_disconect": True}, "extra fields not permitted"),
]


@pytest.mark.parametrize(("desired", "refusal"), DESIRED_CASES)
def test_the_desired_model_takes_the_changeable_fields_by_their_rules(
        desired: dict[str, Any], refusal: Optional[str]) -> None:
    if refusal is None:
        assert models.DesiredSettings.parse_obj(desired).wanted() == desired
    else:
        with pytest.raises(pydantic.ValidationError, match=refusal):
            models.DesiredSettings.parse_obj(desired)


def test_importing_the_models_loads_no_library() -> None:
    # The value rules run too; then the same look at the maps sees the library once loaded.
    program = textwrap.dedent("""\
        import pydantic
        import kovaafp
        from kovaafp_web import models
        models.DesiredSettings.parse_obj({"appletalk": {"server_zone": "Sales"}})
        try:
            models.DesiredSettings.parse_obj({"appletalk": {"server_zone": "a b"}})
        except pydantic.ValidationError:
            pass
        def loaded():
            with open("/proc/self/maps") as maps:
                return "libkovaafp.so" in maps.read()
        print(loaded())
        kovaafp.load()
        print(loaded())
    """)
    ran = subprocess.run([web_sandbox.PYTHON, "-c", program], env=web_sandbox.library_environment(),
                         capture_output=True, text=True, timeout=60, check=True)
    assert ran.stdout.split() == ["False", "True"]
