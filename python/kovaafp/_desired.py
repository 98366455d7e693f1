# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later
"""The partial settings document that plan() takes: only the fields that can be changed.

Every field may be left out (total=False); a type checker then refuses a field
that cannot be changed and a value of the wrong type, as plan() does at run time.
"""

from __future__ import annotations

from typing import TypedDict


class DesiredAppleTalkDocument(TypedDict, total=False):
    enabled: bool
    server_zone: str | bytes


class DesiredTimeMachineDocument(TypedDict, total=False):
    share: str | bytes | None  # None: no share


class DesiredBonjourDocument(TypedDict, total=False):
    enabled: bool


class DesiredDocument(TypedDict, total=False):
    quick_disconnect: bool
    appletalk: DesiredAppleTalkDocument
    time_machine: DesiredTimeMachineDocument
    bonjour: DesiredBonjourDocument
