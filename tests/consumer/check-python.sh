#!/usr/bin/env bash
# The installed Python binding, as a consumer sees it; called by check-consumer.sh.
#   - the python component holds exactly the package's modules, py.typed and
#     the last-error table, the table byte for byte the repository's;
#   - the package installed with the whole tree imports from the install
#     prefix and lists the bundled sandbox's zones through the installed library;
#   - a setuptools build of python/ carries the table too.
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
(cd "$repo/python" && find kovaafp -name '*.py' -printf "$purelib/%p\n"
    echo "$purelib/kovaafp/py.typed"
    echo "$purelib/kovaafp/last_errors.tsv"
    echo "$purelib/kovaafp/value_rules.tsv"
    echo "$purelib/kovaafp/event_codes.tsv") | sort >"$work/expected"
(cd "$component" && find . \( -type f -o -type l \) -printf '%P\n' | sort) >"$work/installed"
diff -u "$work/expected" "$work/installed" >"$work/diff" ||
    { cat "$work/diff"; fail "component python holds other files than expected (- expected, + installed)"; }
for table in last_errors.tsv value_rules.tsv event_codes.tsv; do
    cmp -s "$repo/data/$table" "$prefix/$purelib/kovaafp/$table" ||
        fail "the installed $table is not data/$table"
done

# --- the installed package over the installed library --------------------------------------
if [[ $("$python" -c 'import struct; print(struct.calcsize("P"))') -ne \
      $(readelf -hW "$build/lib/libkovaafp.so.7" | grep -q 'ELF32' && echo 4 || echo 8) ]]; then
    echo "check-python: skipped the import: $python cannot load this build's libraries"
    imported="not imported (another architecture)"
else
    imported="imports and lists the sandbox's zones"
    sandbox=$work/sandbox
    cp -a "$repo/examples/sandbox" "$sandbox"
    got=$(cd "$work" && env -u KOVAAFP_LIBRARY PYTHONPATH="$prefix/$purelib" LD_LIBRARY_PATH="$prefix/$libdir" \
        KOVA_ROOT="$sandbox" PYTHONDONTWRITEBYTECODE=1 "$python" -c '
import sys, kovaafp, kovaafp._last_errors as table, kovaafp._data_tables as tables
assert kovaafp.__file__.startswith(sys.argv[1]), kovaafp.__file__
assert str(table.table_path()).startswith(sys.argv[1]), table.table_path()
assert str(tables.data_table_path("value_rules.tsv")).startswith(sys.argv[1])
print(" ".join(zone.name + ("*" if zone.current else "") for zone in kovaafp.zones()))
' "$prefix/" 2>&1)
    [[ $got == "Engineering* Sales Lab Marketing Support" ]] ||
        fail "the installed package listed '$got', expected 'Engineering* Sales Lab Marketing Support'"
fi

# --- a setuptools build --------------------------------------------------------------------
# From a copy: setuptools leaves its egg-info beside the sources.
mkdir -p "$work/source"
cp -a "$repo/python" "$repo/data" "$work/source/"
if (cd "$work/source/python" && "$python" setup.py -q build_py --build-lib "$work/built" >"$work/setuptools.log" 2>&1); then
    for table in last_errors.tsv value_rules.tsv event_codes.tsv; do
        cmp -s "$repo/data/$table" "$work/built/kovaafp/$table" ||
            fail "the setuptools build of python/ lacks data/$table"
    done
    cmp -s "$repo/data/http_status.tsv" "$work/built/kovaafp_web/http_status.tsv" ||
        fail "the setuptools build of python/ lacks data/http_status.tsv in kovaafp_web"
    [[ -f $work/built/kovaafp/py.typed ]] || fail "the setuptools build of python/ lacks py.typed"
else
    cat "$work/setuptools.log"
    fail "setuptools cannot build python/"
fi

if [[ $failures -ne 0 ]]; then
    exit 1
fi
echo "check-python: OK: component, installed package $imported, setuptools build"
