#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# The installed Python binding, as a consumer sees it; called by check-consumer.sh.
#   - the python component holds exactly the package's modules, py.typed, the
#     last-error table (byte for byte the repository's) and the install record;
#   - the package installed with the whole tree imports from the install
#     prefix and lists the bundled sandbox's zones through the installed library,
#     found through the install record alone (no LD_LIBRARY_PATH, no
#     KOVAAFP_LIBRARY), from the prefix and from a DESTDIR staging tree moved
#     into place; kovaafp.__version__ is the project's;
#   - a setuptools build of python/ carries the table and the version too.
#
# Usage: check-python.sh BUILD_DIR PREFIX WORK_DIR
#   PREFIX holds the whole tree installed from BUILD_DIR; WORK_DIR is scratch space.
# Prints one line per check; exits 1 when one fails.
set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$1
prefix=$2
work=$3/python
python=$(sed -n 's/^KOVAAFP_PYTHON:[A-Z]*=//p' "$build/CMakeCache.txt")
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
libdir=${libdir:-lib}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
failures=0
mkdir -p "$work"

fail() {
    echo "check-python: FAIL: $*"
    failures=$((failures + 1))
}

if [[ ! -f $build/python/purelib ]]; then
    echo "check-python: skipped: $build has no Python binding configured"
    exit 0
fi
purelib=$(cat "$build/python/purelib")

# --- the component -------------------------------------------------------------------
component=$work/component
cmake --install "$build" --prefix "$component" --component python >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install --component python failed"; }
# The install writes its own _install_record.py in place of the source tree's.
(cd "$repo/python" && find kovaafp -name '*.py' -printf "$purelib/%p\n"
    echo "$purelib/kovaafp/py.typed"
    echo "$purelib/kovaafp/last_errors.tsv"
    echo "$purelib/kovaafp/value_rules.tsv"
    echo "$purelib/kovaafp/settings_fields.tsv"
    echo "$purelib/kovaafp/event_codes.tsv") | sort >"$work/expected"
(cd "$component" && find . \( -type f -o -type l \) -printf '%P\n' | sort) >"$work/installed"
diff -u "$work/expected" "$work/installed" >"$work/diff" ||
    { cat "$work/diff"; fail "component python holds other files than expected (- expected, + installed)"; }
for table in last_errors.tsv value_rules.tsv settings_fields.tsv event_codes.tsv; do
    cmp -s "$repo/data/$table" "$prefix/$purelib/kovaafp/$table" ||
        fail "the installed $table is not data/$table"
done

# --- the installed package over the installed library --------------------------------------
if [[ $("$python" -c 'import struct; print(struct.calcsize("P"))') -ne \
      $(readelf -hW "$build/lib/libkovaafp.so.7" | grep -q 'ELF32' && echo 4 || echo 8) ]]; then
    echo "check-python: skipped the import: $python cannot load this build's libraries"
    imported="not imported (another architecture)"
else
    imported="imports and lists the sandbox's zones through its install record"
    # A DESTDIR install moved to where it was meant to go: the record still holds.
    staged=$work/staged
    moved=$work/moved
    DESTDIR=$staged cmake --install "$build" --prefix /kovaafp-prefix >"$work/install.log" 2>&1 ||
        { cat "$work/install.log"; fail "cmake --install with DESTDIR failed"; }
    mv "$staged/kovaafp-prefix" "$moved"
    for tree in "$prefix" "$moved"; do
        sandbox=$work/sandbox-${tree##*/}
        cp -a "$repo/examples/sandbox" "$sandbox"
        got=$(cd "$work" && env -u KOVAAFP_LIBRARY -u LD_LIBRARY_PATH PYTHONPATH="$tree/$purelib" \
            KOVA_ROOT="$sandbox" PYTHONDONTWRITEBYTECODE=1 "$python" -c '
import sys, kovaafp, kovaafp._last_errors as table, kovaafp._library as library, kovaafp._data_tables as tables
tree, libdir, version = sys.argv[1:]
assert kovaafp.__file__.startswith(tree), kovaafp.__file__
assert str(table.table_path()).startswith(tree), table.table_path()
assert str(tables.data_table_path("value_rules.tsv")).startswith(tree)
assert str(tables.data_table_path("settings_fields.tsv")).startswith(tree)
assert kovaafp.__version__ == version, (kovaafp.__version__, version)
kovaafp.quick_disconnect()
assert library.libraries().afp_path == f"{tree}{libdir}/libkovaafp.so.7", library.libraries().afp_path
print(" ".join(zone.name + ("*" if zone.current else "") for zone in kovaafp.zones()))
' "$tree/" "$libdir" "$version" 2>&1)
        [[ $got == "Engineering* Sales Lab Marketing Support" ]] ||
            fail "the package installed in $tree listed '$got', expected 'Engineering* Sales Lab Marketing Support'"
        bash "$repo/scripts/sandbox.sh" stop "$sandbox" >/dev/null
    done
fi

# --- a setuptools build --------------------------------------------------------------------
# From a copy: setuptools leaves its egg-info beside the sources.
mkdir -p "$work/source"
cp -a "$repo/python" "$repo/data" "$repo/CMakeLists.txt" "$work/source/"
if (cd "$work/source/python" && "$python" setup.py -q build_py --build-lib "$work/built" >"$work/setuptools.log" 2>&1); then
    for table in last_errors.tsv value_rules.tsv settings_fields.tsv event_codes.tsv; do
        cmp -s "$repo/data/$table" "$work/built/kovaafp/$table" ||
            fail "the setuptools build of python/ lacks data/$table"
    done
    cmp -s "$repo/data/http_status.tsv" "$work/built/kovaafp_helper/http_status.tsv" ||
        fail "the setuptools build of python/ lacks data/http_status.tsv in kovaafp_helper"
    [[ -f $work/built/kovaafp/py.typed ]] || fail "the setuptools build of python/ lacks py.typed"
    got=$(cd "$work" && PYTHONPATH="$work/built" "$python" -c 'import kovaafp; print(kovaafp.__version__)' 2>&1)
    [[ $got == "$version" ]] || fail "the setuptools build of python/ has the version '$got', expected '$version'"
else
    cat "$work/setuptools.log"
    fail "setuptools cannot build python/"
fi

if [[ $failures -ne 0 ]]; then
    exit 1
fi
echo "check-python: OK: component, installed package $imported, setuptools build"
