"""Builds the package with the project's one last-error table copied in (see pyproject.toml)."""

from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py

LAST_ERRORS = Path(__file__).resolve().parent.parent / "data" / "last_errors.tsv"


class BuildWithLastErrors(build_py):
    """build_py, plus data/last_errors.tsv of the repository into the built package."""

    def run(self) -> None:
        super().run()
        if not LAST_ERRORS.is_file():
            raise FileNotFoundError(f"{LAST_ERRORS}: build from a checkout of the repository")
        self.copy_file(str(LAST_ERRORS), str(Path(self.build_lib) / "kovaafp" / LAST_ERRORS.name))


setup(cmdclass={"build_py": BuildWithLastErrors})
