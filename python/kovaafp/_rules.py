# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The rules a value meets before it goes to the library, from the project's one table.

Every surface (this binding, and through it the web API and the Ansible
collection; the command from the same table) refuses what the table refuses,
with its words, before any call. check_value needs no library loaded.
"""

from __future__ import annotations

import functools
from dataclasses import dataclass

from ._data_tables import data_table_rows

TABLE_NAME = "value_rules.tsv"
_COLUMNS = 5


@dataclass(frozen=True)
class Rule:
    """One row of the table: what field must meet, and the words when it does not."""

    field: str
    rule: str
    limit: str
    words: str


class Refusal(Exception):
    """A value refused before any call; nothing was read or written for it.

    field: the settings document's dotted path of the value, e.g. "appletalk.server_zone".
    reason: the table's words for the rule it broke.
    """

    def __init__(self, field: str, reason: str, detail: str = "") -> None:
        super().__init__(f"{field}: {reason}{detail}")
        self.field = field
        self.reason = reason
        self.detail = detail

    def __reduce__(self) -> tuple[type[Refusal], tuple[str, str, str]]:
        return (type(self), (self.field, self.reason, self.detail))


class RefusedValue(Refusal, ValueError):
    """A value of the right type that the table refuses."""


class RefusedType(Refusal, TypeError):
    """A value of a type the field does not take."""


@functools.cache
def _rules_by_field() -> dict[str, tuple[Rule, ...]]:
    """field<TAB>rule<TAB>limit<TAB>from<TAB>words rows, by field in the table's order."""
    by_field: dict[str, list[Rule]] = {}
    for field, rule, limit, _, words in data_table_rows(TABLE_NAME, _COLUMNS):
        by_field.setdefault(field, []).append(Rule(field, rule, limit, words))
    return {field: tuple(rules) for field, rules in by_field.items()}


def rules_of(field: str) -> tuple[Rule, ...]:
    """The rules of field in the table's order, the order they are checked in."""
    try:
        return _rules_by_field()[field]
    except KeyError:
        raise KeyError(f"{TABLE_NAME} has no rules for {field!r}") from None


def rule_of(field: str, rule: str) -> Rule:
    """The row of field for rule; KeyError when the table has none."""
    for row in rules_of(field):
        if row.rule == rule:
            return row
    raise KeyError(f"{TABLE_NAME} has no {rule} rule for {field!r}")


def check_value(field: str, value: object) -> None:
    """Raises RefusedType or RefusedValue when the table refuses value for field.

    Text fields take str or bytes, bool fields a bool. The server line's room
    for a zone depends on the current line, so the zone setters test it
    themselves, right before their call.
    """
    if rule_of(field, "type").limit == "bool":
        bool_argument(field, value)
    else:
        text_argument(field, value)


def bool_argument(field: str, value: object) -> bool:
    """value, checked as field's bool."""
    if not isinstance(value, bool):
        raise RefusedType(field, rule_of(field, "type").words, f" (not {type(value).__name__})")
    return value


def text_argument(field: str, value: object) -> bytes:
    """The bytes to pass for field's text value, checked by every rule of the table."""
    data = b""
    for rule in rules_of(field):
        if rule.rule == "type":
            data = _text_bytes(field, value, rule)
        elif rule.rule == "refused_bytes":
            refused = bytes.fromhex(rule.limit)
            if any(byte in refused for byte in data):
                raise RefusedValue(field, rule.words)
        elif rule.rule == "least_bytes" and len(data) < int(rule.limit):
            raise RefusedValue(field, rule.words)
        elif rule.rule == "most_bytes" and len(data) > int(rule.limit):
            raise RefusedValue(field, rule.words, f" (this one has {len(data)})")
    return data


def _text_bytes(field: str, value: object, type_rule: Rule) -> bytes:
    # Texts go out as the files hold them: UTF-8, with surrogateescape for bytes read back.
    if isinstance(value, bytes):
        return value
    if not isinstance(value, str):
        raise RefusedType(field, type_rule.words, f" (not {type(value).__name__})")
    try:
        return value.encode("utf-8", "surrogateescape")
    except UnicodeEncodeError:
        raise RefusedValue(field, rule_of(field, "unencodable").words) from None
