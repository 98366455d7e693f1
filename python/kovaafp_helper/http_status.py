# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The HTTP status of a failed library call, from the project's one table by last error."""

import functools

from kovaafp._data_tables import data_table_rows

TABLE_NAME = "http_status.tsv"
REFUSED_IN_THIS_STATE = 409
# A lock another holds: the same request may pass later.
TRY_AGAIN_LATER = 503


@functools.cache
def _table() -> dict[int, int]:
    # code<TAB>status, shipped with this package.
    return {int(code, 16): int(status)
            for code, status in data_table_rows(TABLE_NAME, 2, "kovaafp_helper")}


def status_of(last_error: int | None) -> int:
    if last_error is None:
        return REFUSED_IN_THIS_STATE
    return _table().get(last_error, REFUSED_IN_THIS_STATE)
