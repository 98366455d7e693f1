# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The revision of the stored settings: what two writers compare before one writes."""

from __future__ import annotations

import json
from collections.abc import Mapping
from typing import Any

from ._digest import sha256

# 64 bits of the digest: short enough for a header, far beyond any chance collision of two readings.
_REVISION_HEX_DIGITS = 16


def stored_settings(document: Mapping[str, Any]) -> dict[str, Any]:
    """The document without appletalk.running and daemons: the state of the host's processes,
    which no writer stores."""
    stored = dict(document)
    stored.pop("daemons", None)
    appletalk = dict(stored["appletalk"])
    appletalk.pop("running", None)
    stored["appletalk"] = appletalk
    return stored


def revision(document: Mapping[str, Any]) -> str:
    """A short hex digest of the stored settings of document (all but appletalk.running and daemons).

    The same settings give the same revision in every process: the digest is
    taken over canonical JSON (sorted keys, ASCII escapes, so an escaped byte
    of a zone name counts as itself).
    """
    canonical = json.dumps(stored_settings(document), sort_keys=True, separators=(",", ":"), ensure_ascii=True)
    return sha256(canonical.encode("ascii")).hexdigest()[:_REVISION_HEX_DIGITS]
