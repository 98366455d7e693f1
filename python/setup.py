"""Builds the package with the project's tables of data/ copied in (see pyproject.toml)."""

from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py

DATA = Path(__file__).resolve().parent.parent / "data"
# The last-error words, the value rules and the event codes, read by the modules beside them.
TABLES = (DATA / "last_errors.tsv", DATA / "value_rules.tsv", DATA / "event_codes.tsv")


class BuildWithTables(build_py):
    """build_py, plus the tables of the repository's data/ into the built package."""

    def run(self) -> None:
        super().run()
        for table in TABLES:
            if not table.is_file():
                raise FileNotFoundError(f"{table}: build from a checkout of the repository")
            self.copy_file(str(table), str(Path(self.build_lib) / "kovaafp" / table.name))


setup(cmdclass={"build_py": BuildWithTables})
