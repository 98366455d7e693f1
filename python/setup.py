"""Builds the package with the project's one last-error table copied in and its version recorded
(see pyproject.toml)."""

import importlib.util
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = Path(__file__).resolve().parent
LAST_ERRORS = HERE.parent / "data" / "last_errors.tsv"
INSTALL_RECORD = HERE / "kovaafp" / "_install_record.py"


def project_version() -> str:
    """The version in the repository's CMakeLists.txt, read as the source tree's package reads it."""
    spec = importlib.util.spec_from_file_location("kovaafp_source_install_record", INSTALL_RECORD)
    assert spec is not None and spec.loader is not None
    record = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(record)
    if record.VERSION == record._UNKNOWN_VERSION:
        raise FileNotFoundError(f"{HERE.parent / 'CMakeLists.txt'}: build from a checkout of the repository")
    return str(record.VERSION)


class BuildWithLastErrors(build_py):
    """build_py, plus data/last_errors.tsv of the repository and an install record into the built package."""

    def run(self) -> None:
        super().run()
        if not LAST_ERRORS.is_file():
            raise FileNotFoundError(f"{LAST_ERRORS}: build from a checkout of the repository")
        package = Path(self.build_lib) / "kovaafp"
        self.copy_file(str(LAST_ERRORS), str(package / LAST_ERRORS.name))
        # No library file is known here: the built package asks the dynamic loader.
        (package / INSTALL_RECORD.name).write_text(
            '"""What this copy of the package knows of its install; written by setup.py."""\n\n'
            "LIBRARY: str | None = None\n"
            f"VERSION: str = {project_version()!r}\n",
            encoding="utf-8",
        )


setup(version=project_version(), cmdclass={"build_py": BuildWithLastErrors})
