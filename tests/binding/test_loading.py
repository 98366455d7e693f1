# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Loading: at first use, from KOVAAFP_LIBRARY, kovaafp.load(path) or the soname; each in a fresh process."""

from __future__ import annotations

import ctypes.util
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

PACKAGE_FOLDER = Path(__file__).resolve().parents[2] / "python"


def built_library() -> Path:
    named = os.environ.get("KOVAAFP_LIBRARY")
    if not named:
        pytest.skip("KOVAAFP_LIBRARY does not name the built library")
    return Path(named).resolve()


def run_python(code: str, sandbox: Path, **environment: str) -> subprocess.CompletedProcess[str]:
    env = {key: value for key, value in os.environ.items() if key not in ("KOVAAFP_LIBRARY", "LD_LIBRARY_PATH")}
    env.update({"PYTHONPATH": str(PACKAGE_FOLDER), "KOVA_ROOT": str(sandbox)})
    env.update(environment)
    return subprocess.run(
        # Run elsewhere: the current folder comes first on sys.path and may hold the source package.
        [sys.executable, "-c", code], env=env, cwd=sandbox, capture_output=True, text=True, timeout=60, check=False
    )


def test_a_missing_library_raises_library_not_found_at_first_use_not_at_import(sandbox: Path) -> None:
    missing = sandbox / "no-such-library.so.7"
    done = run_python(
        "import kovaafp\n"
        "print('imported')\n"
        "try:\n"
        "    kovaafp.quick_disconnect()\n"
        "except kovaafp.LibraryNotFound as error:\n"
        "    assert isinstance(error, ImportError)\n"
        "    print(error)\n",
        sandbox,
        KOVAAFP_LIBRARY=str(missing),
    )
    assert done.returncode == 0, done.stderr
    imported, message = done.stdout.splitlines()
    assert imported == "imported"
    assert message.startswith(f"libkovaafp.so.7 not found: tried KOVAAFP_LIBRARY={missing}: ")


def test_without_any_hint_the_soname_is_searched_and_named(sandbox: Path) -> None:
    if ctypes.util.find_library("kovaafp"):
        pytest.skip("libkovaafp is installed on this machine: the search would find it")
    done = run_python(
        "import kovaafp\ntry:\n    kovaafp.zones()\nexcept kovaafp.LibraryNotFound as error:\n    print(error)\n",
        sandbox,
        LD_LIBRARY_PATH=str(sandbox),
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("libkovaafp.so.7 not found: tried the dynamic loader's search")


def test_the_soname_is_found_on_the_library_path(sandbox: Path) -> None:
    done = run_python(
        "import kovaafp\nprint(kovaafp.server_zone())\n", sandbox, LD_LIBRARY_PATH=str(built_library().parent)
    )
    assert (done.returncode, done.stdout) == (0, "Engineering\n"), done.stderr


def test_load_names_the_file_and_refuses_another_once_loaded(sandbox: Path) -> None:
    library = built_library()
    done = run_python(
        "import sys, kovaafp\n"
        "kovaafp.load(sys.argv[1])\n"
        "kovaafp.load(sys.argv[1])\n"
        "print(kovaafp.server_zone())\n"
        "try:\n"
        "    kovaafp.load('/elsewhere/libkovaafp.so.7')\n"
        "except RuntimeError as error:\n"
        "    print(error)\n".replace("sys.argv[1]", repr(str(library))),
        sandbox,
    )
    assert done.returncode == 0, done.stderr
    zone, refusal = done.stdout.splitlines()
    assert zone == "Engineering"
    assert refusal == (
        f"kovaafp.load('/elsewhere/libkovaafp.so.7'): {library} is loaded already; call load() before the first call"
    )


def test_a_failed_load_can_be_retried(sandbox: Path) -> None:
    library = built_library()
    done = run_python(
        "import kovaafp\n"
        "try:\n"
        "    kovaafp.load('/no/such/libkovaafp.so.7')\n"
        "except kovaafp.LibraryNotFound:\n"
        f"    kovaafp.load({str(library)!r})\n"
        "print(kovaafp.server_zone())\n",
        sandbox,
    )
    assert (done.returncode, done.stdout) == (0, "Engineering\n"), done.stderr


def test_sandbox_root_follows_kova_root_and_the_binding_leaves_the_environment_alone(sandbox: Path) -> None:
    done = run_python(
        "import os, kovaafp\n"
        "before = dict(os.environ)\n"
        "print(kovaafp.sandbox_root())\n"
        "kovaafp.settings_document()\n"
        "assert dict(os.environ) == before\n"
        "os.environ['KOVA_ROOT'] = ''\n"
        "print(kovaafp.sandbox_root())\n"
        "del os.environ['KOVA_ROOT']\n"
        "print(kovaafp.sandbox_root())\n",
        sandbox,
        KOVAAFP_LIBRARY=str(built_library()),
    )
    assert (done.returncode, done.stdout.splitlines()) == (0, [str(sandbox), "None", "None"]), done.stderr


def installed_copy(tmp_path: Path, library: str) -> Path:
    """A copy of the package whose install record names library (relative to the package folder)."""
    site = tmp_path / "site"
    shutil.copytree(PACKAGE_FOLDER / "kovaafp", site / "kovaafp", ignore=shutil.ignore_patterns("__pycache__"))
    # The tables an install puts beside the modules.
    for table in (PACKAGE_FOLDER.parent / "data").glob("*.tsv"):
        shutil.copy(table, site / "kovaafp")
    (site / "kovaafp" / "_install_record.py").write_text(
        f"LIBRARY: str | None = {library!r}\nVERSION: str = '7.0.0'\n", encoding="utf-8"
    )
    return site


# (the file the install record names, the environment, how the first call ends), with
# {library} the built library, {missing} no file, {junk} a file that is no library.
RECORD_CASES = [
    ("{library}", {}, "Engineering"),
    ("{library}", {"KOVAAFP_LIBRARY": "{missing}"}, "libkovaafp.so.7 not found: tried KOVAAFP_LIBRARY={missing}: "),
    ("{missing}", {}, "libkovaafp.so.7 not found: tried the dynamic loader's search"),
    ("{missing}", {"LD_LIBRARY_PATH": "{library_folder}"}, "Engineering"),
    ("{junk}", {}, "libkovaafp.so.7 not found: tried where the install put it ({junk}): "),
]


@pytest.mark.parametrize(("recorded", "environment", "outcome"), RECORD_CASES)
def test_the_install_record_comes_after_a_named_file_and_before_the_loader(
    sandbox: Path, tmp_path: Path, recorded: str, environment: dict[str, str], outcome: str
) -> None:
    library = built_library()
    # A missing or a junk file recorded falls through to the loader's search.
    if recorded in ("{missing}", "{junk}") and not environment and ctypes.util.find_library("kovaafp"):
        pytest.skip("libkovaafp is installed on this machine: the loader's search would find it")
    junk = tmp_path / "junk" / "libkovaafp.so.7"
    junk.parent.mkdir()
    junk.write_text("not an ELF file\n", encoding="utf-8")
    files = {"library": str(library), "library_folder": str(library.parent), "junk": str(junk),
             "missing": str(tmp_path / "missing" / "libkovaafp.so.7")}
    site = installed_copy(tmp_path, os.path.relpath(recorded.format(**files), tmp_path / "site" / "kovaafp"))
    done = run_python(
        "import kovaafp\ntry:\n    print(kovaafp.server_zone())\nexcept kovaafp.LibraryNotFound as error:\n    print(error)\n",
        sandbox,
        PYTHONPATH=str(site),
        **{name: value.format(**files) for name, value in environment.items()},
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(outcome.format(**files)), done.stdout
    if recorded == "{junk}":
        assert "; then the dynamic loader's search" in done.stdout, done.stdout
