"""The HTTP status of a failed library call, from the project's one table by last error."""

import functools
from importlib import resources
from pathlib import Path

TABLE_NAME = "http_status.tsv"
REFUSED_IN_THIS_STATE = 409


def table_path() -> Path:
    """The package's own copy once installed, else data/ of the source tree."""
    packaged = Path(str(resources.files(__package__ or "kovaafp_web") / TABLE_NAME))
    if packaged.is_file():
        return packaged
    return Path(__file__).resolve().parents[2] / "data" / TABLE_NAME


def parse_table(text: str) -> dict[int, int]:
    """code<TAB>status lines; '#' lines are comments."""
    statuses: dict[int, int] = {}
    for line in text.splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        code, separator, status = line.partition("\t")
        if not separator:
            raise ValueError(f"{TABLE_NAME}: no tab in {line!r}")
        statuses[int(code, 16)] = int(status)
    return statuses


@functools.cache
def _table() -> dict[int, int]:
    return parse_table(table_path().read_text(encoding="utf-8"))


def status_of(last_error: int | None) -> int:
    if last_error is None:
        return REFUSED_IN_THIS_STATE
    return _table().get(last_error, REFUSED_IN_THIS_STATE)
