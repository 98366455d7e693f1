# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The settings' revision in HTTP entity tags: ETag on answers, If-Match on writes.

A strong ETag names one body: "REVISION-DIGEST", the revision of the stored
settings, then a digest of the document's bytes, so that the tag changes when
only what is not stored (whether a service runs) does. If-Match compares the
revision alone, the part before "-" (a bare revision is taken too): a write is
made only while the stored settings are still at that revision, whatever ran
or stopped since. The check runs inside the serialized write, right before the
change, so that no other write of this server can come between the two.
"""

import hashlib
from typing import Any, Optional

import kovaafp
from fastapi import Request
from fastapi.responses import JSONResponse

from kovaafp_web.json_answer import EscapedJSONResponse, escaped_json
from kovaafp_web.models import RevisedDocument

MATCH_ANY = "*"
WEAK_PREFIX = "W/"
TAG_SEPARATOR = "-"
BODY_DIGEST_HEX_DIGITS = 16
# The answer of a write refused for a stale revision, for the OpenAPI document.
STALE_ANSWER: dict[int | str, dict[str, Any]] = {412: {
    "model": RevisedDocument,
    "description": "the settings are no longer at the If-Match revision: they are as they are now"}}


def entity_tag(revision: str, body: bytes) -> str:
    """The strong ETag of the document body, whose stored settings are at revision."""
    digest = hashlib.sha256(body).hexdigest()[:BODY_DIGEST_HEX_DIGITS]
    return f'"{revision}{TAG_SEPARATOR}{digest}"'


def document_tag(document: kovaafp.SettingsDocument) -> str:
    """The ETag of document as GET /api/v1/afp sends it."""
    return entity_tag(kovaafp.revision(document), escaped_json(document))


def matches(if_match: str, revision: str) -> bool:
    """Whether an If-Match header names revision: by a tag of ours, a bare revision,
    one of a list, or "*".

    A weak tag never matches: If-Match compares strongly.
    """
    for tag in (part.strip() for part in if_match.split(",")):
        if tag == MATCH_ANY:
            return True
        if tag.startswith(WEAK_PREFIX):
            continue
        if tag.strip('"').partition(TAG_SEPARATOR)[0] == revision:
            return True
    return False


def require_match(if_match: Optional[str]) -> None:
    """Raises kovaafp.Conflict, with the settings as they are, when if_match names another revision.

    None (no If-Match sent) asks for no check.
    """
    if if_match is None:
        return
    document = kovaafp.settings_document()
    refuse_unless_matching(if_match, document, kovaafp.revision(document))


def refuse_unless_matching(if_match: str, document: kovaafp.SettingsDocument, revision: str) -> None:
    if not matches(if_match, revision):
        raise kovaafp.Conflict(
            document, revision, f"the settings are at revision {revision}, not {if_match}")


def revised(document: Optional[kovaafp.SettingsDocument], status_code: int = 200,
            **more: Any) -> JSONResponse:
    """An answer of the document with its revision, tagged with it; more goes in too.

    A document of None (its read failed after a change) goes as null, without a tag.
    """
    revision = None if document is None else kovaafp.revision(document)
    headers = {} if document is None else {"ETag": document_tag(document)}
    return EscapedJSONResponse({"document": document, "revision": revision, **more},
                               status_code=status_code, headers=headers)


async def answer_conflict(_request: Request, conflict: Exception) -> JSONResponse:
    """412: the settings changed since the revision the request was based on."""
    assert isinstance(conflict, kovaafp.Conflict)
    return revised(conflict.document, status_code=412)
