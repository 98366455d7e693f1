# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The settings' revision in HTTP entity tags: ETag on answers, If-Match on writes.

A strong ETag names one body: "REVISION-DIGEST", the revision of the stored
settings (as the helper tells it), then a digest of the document's bytes, so
that the tag changes when only what is not stored (whether a service runs)
does. If-Match compares the revision alone, the part before "-" (a bare
revision is taken too): a write is made only while the stored settings are
still at that revision, whatever ran or stopped since. The helper checks it
under the settings lock, right before the change.
"""

import hashlib
import re
from typing import Any, Optional

from fastapi.responses import JSONResponse

from kovaafp_web.json_answer import EscapedJSONResponse, escaped_json
from kovaafp_web.models import RevisedDocument

MATCH_ANY = "*"
WEAK_PREFIX = "W/"
TAG_SEPARATOR = "-"
BODY_DIGEST_HEX_DIGITS = 16
# What a revision looks like; a tag naming anything else matches no settings.
REVISION = re.compile(r"[0-9a-f]{1,64}")
# The helper compares at most this many.
MAX_REVISIONS = 16
# The answer of a write refused for a stale revision, for the OpenAPI document.
STALE_ANSWER: dict[int | str, dict[str, Any]] = {412: {
    "model": RevisedDocument,
    "description": "the settings are no longer at the If-Match revision: they are as they are now"}}


def entity_tag(revision: str, body: bytes) -> str:
    """The strong ETag of the document body, whose stored settings are at revision."""
    digest = hashlib.sha256(body).hexdigest()[:BODY_DIGEST_HEX_DIGITS]
    return f'"{revision}{TAG_SEPARATOR}{digest}"'


def document_tag(document: Any, revision: str) -> str:
    """The ETag of document as GET /api/v1/afp sends it."""
    return entity_tag(revision, escaped_json(document))


def expected_revisions(if_match: str) -> list[str]:
    """The revisions an If-Match header names, for the helper: by a tag of ours, a bare revision,
    one of a list, or ["*"] for any. A weak tag names none: If-Match compares strongly."""
    named: list[str] = []
    for tag in (part.strip() for part in if_match.split(",")):
        if tag == MATCH_ANY:
            return [MATCH_ANY]
        if tag.startswith(WEAK_PREFIX):
            continue
        revision = tag.strip('"').partition(TAG_SEPARATOR)[0]
        if REVISION.fullmatch(revision) and revision not in named:
            named.append(revision)
    return named[:MAX_REVISIONS]


def revised(document: Optional[Any], revision: Optional[str], status_code: int = 200,
            **more: Any) -> JSONResponse:
    """An answer of the document with its revision, tagged with it; more goes in too.

    A document of None (its read failed after a change) goes as null, without a tag.
    """
    headers = {} if document is None or revision is None else {"ETag": document_tag(document, revision)}
    return EscapedJSONResponse({"document": document, "revision": revision, **more},
                               status_code=status_code, headers=headers)
