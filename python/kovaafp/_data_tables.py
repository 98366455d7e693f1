"""Where the package finds the project's tables of data/: its own copy once installed,
else the source tree's."""

from __future__ import annotations

from importlib import resources
from pathlib import Path


def data_table_path(name: str) -> Path | None:
    packaged = Path(str(resources.files(__package__ or "kovaafp") / name))
    if packaged.is_file():
        return packaged
    # python/kovaafp/ in the source tree: the tables are data/ of the repository.
    in_source_tree = Path(__file__).resolve().parent.parent.parent / "data" / name
    return in_source_tree if in_source_tree.is_file() else None
