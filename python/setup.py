"""Builds the package with the project's tables of data/ copied in (see pyproject.toml)."""

from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py

DATA = Path(__file__).resolve().parent.parent / "data"
# Each table and the package whose modules read it: the last-error words, the
# value rules, the event codes, and the HTTP status of a failed call.
TABLES = (
    (DATA / "last_errors.tsv", "kovaafp"),
    (DATA / "value_rules.tsv", "kovaafp"),
    (DATA / "event_codes.tsv", "kovaafp"),
    (DATA / "http_status.tsv", "kovaafp_web"),
)


class BuildWithTables(build_py):
    """build_py, plus the tables of the repository's data/ into the built packages."""

    def run(self) -> None:
        super().run()
        for table, package in TABLES:
            if not table.is_file():
                raise FileNotFoundError(f"{table}: build from a checkout of the repository")
            self.copy_file(str(table), str(Path(self.build_lib) / package / table.name))


setup(cmdclass={"build_py": BuildWithTables})
