#!/usr/bin/env bash
# The Python module in every CPython the machine has (Debian's /usr/bin/python3 and pyenv's):
# for each from 3.8 on, a fresh virtual environment, `pip install` of the source folder
# (offline: no index, PIP_FIND_LINKS at an empty folder), a check that the module imported is
# the venv's and links no libknobwright.so.0, and tests/python/venv_check.py run there without
# PYTHONPATH or LD_LIBRARY_PATH; the newest also installs the source tarball, `cmake --install` of a build
# configured for a venv of its own puts the module into that venv, and pip without pybind11
# must stop with a message that names its package. An interpreter below 3.8 must be refused
# by the configuration with the project's message. Prints the interpreters and each result;
# exits 1 when one failed. The builds run side by side, two jobs each.
#
#   .ci/python.sh [PROGRAM [SOURCE_TARBALL]]
# PROGRAM (build/release/src/knobwright) and the tarball (build/release/knobwright-*-Source.tar.gz)
# are made by the release configuration when missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

program=${1:-$root/build/release/src/knobwright}
tarball=${2:-}
if [ ! -x "$program" ]; then
    cmake --preset release >/dev/null
    cmake --build --preset release --target knobwright >/dev/null
fi
if [ -z "$tarball" ]; then
    tarball=$(ls -t build/release/knobwright-*-Source.tar.gz 2>/dev/null | head -1 || true)
    if [ -z "$tarball" ]; then
        cmake --preset release >/dev/null
        (cd build/release && cpack --config CPackSourceConfig.cmake >/dev/null)
        tarball=$(ls -t build/release/knobwright-*-Source.tar.gz | head -1)
    fi
fi
tarball=$(cd "$(dirname "$tarball")" && pwd)/$(basename "$tarball")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/empty"

interpreters=()
[ -x /usr/bin/python3 ] && interpreters+=(/usr/bin/python3)
if command -v pyenv >/dev/null 2>&1; then
    for version in "$(pyenv root)"/versions/*/; do
        for name in python3 python; do
            if [ -x "$version/bin/$name" ]; then
                interpreters+=("${version%/}/bin/$name")
                break
            fi
        done
    done
else
    echo "# no pyenv on this machine: Debian's Python alone"
fi

# check INDEX PYTHON SOURCE: writes "VERSION RESULT" to $scratch/result-INDEX, the log beside it.
check() {
    local index=$1 python=$2 source=$3 log=$scratch/log-$1 version
    exec >"$log" 2>&1
    if ! version=$("$python" -c 'import sys, platform
print(("" if platform.python_implementation() == "CPython" else platform.python_implementation() + " ") + "%d.%d" % sys.version_info[:2])'); then
        echo "? skipped: does not run" >"$scratch/result-$index"
        return
    fi
    if ! "$python" -c 'import sys, platform
sys.exit(not (platform.python_implementation() == "CPython" and sys.version_info >= (3, 8)))'; then
        # Refused by the configuration, with the project's message.
        local message="knobwright: the Python module needs CPython 3.8 or later (found $version)"
        if cmake -S "$root" -B "$scratch/refused-$index" -DBUILD_TESTING=OFF \
                -DPython_EXECUTABLE="$python" >"$scratch/configure-$index" 2>&1; then
            echo "$version FAILED: configured" >"$scratch/result-$index"
        elif grep -qF "$message" "$scratch/configure-$index"; then
            echo "$version refused, as it must be" >"$scratch/result-$index"
        else
            cat "$scratch/configure-$index"
            echo "$version FAILED: refused without the message" >"$scratch/result-$index"
        fi
        return
    fi
    local venv=$scratch/venv-$index
    if ! "$python" -m venv "$venv"; then
        echo "$version FAILED: no virtual environment" >"$scratch/result-$index"
        return
    fi
    local what="pip install of the source folder"
    if [ "$source" = no-pybind11 ]; then
        # pybind11 hidden from the configuration: pip stops and names the package.
        local message="knobwright: the Python module needs pybind11's headers, 2.6 or later (Debian package pybind11-dev)"
        if PIP_NO_INDEX=1 CMAKE_ARGS=-DCMAKE_DISABLE_FIND_PACKAGE_pybind11=ON \
                "$venv/bin/python" -m pip install "$root" >"$scratch/pip-$index" 2>&1; then
            echo "$version FAILED: installed without pybind11" >"$scratch/result-$index"
        elif grep -qF "$message" "$scratch/pip-$index"; then
            echo "$version refused without pybind11, naming pybind11-dev" >"$scratch/result-$index"
        else
            cat "$scratch/pip-$index"
            echo "$version FAILED: refused without naming pybind11-dev" >"$scratch/result-$index"
        fi
        return
    elif [ "$source" = cmake ]; then
        what="cmake --install into the venv"
        if ! { cmake -S "$root" -B "$scratch/cmake-$index" -DBUILD_TESTING=OFF \
                     -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE="$venv/bin/python" &&
               cmake --build "$scratch/cmake-$index" -j2 --target kw_python \
                     knobwright_compressed_docs &&
               cmake --install "$scratch/cmake-$index" --component python; }; then
            echo "$version FAILED: $what" >"$scratch/result-$index"
            return
        fi
    elif ! PIP_NO_INDEX=1 PIP_FIND_LINKS="$scratch/empty" PIP_DISABLE_PIP_VERSION_CHECK=1 \
            CMAKE_BUILD_PARALLEL_LEVEL=2 "$venv/bin/python" -m pip install "$source"; then
        echo "$version FAILED: pip install $source" >"$scratch/result-$index"
        return
    fi
    [ -f "$source" ] && what="pip install of $(basename "$source")"
    # The module in the venv itself, holding the library: it needs no libknobwright.so.0.
    local extension
    if ! extension=$(cd "$scratch" && env -u PYTHONPATH "$venv/bin/python" -c '
import sys, knobwright._knobwright as module
assert module.__file__.startswith(sys.prefix + "/"), module.__file__
print(module.__file__)'); then
        echo "$version FAILED: not installed in the venv" >"$scratch/result-$index"
        return
    fi
    if readelf -d "$extension" | grep -E 'NEEDED.*libknobwright|RPATH|RUNPATH'; then
        echo "$version FAILED: the module needs another file" >"$scratch/result-$index"
        return
    fi
    if env -u PYTHONPATH -u LD_LIBRARY_PATH \
            "$venv/bin/python" "$root/tests/python/venv_check.py" "$root" "$program"; then
        echo "$version passed ($what)" >"$scratch/result-$index"
    else
        echo "$version FAILED: venv_check.py" >"$scratch/result-$index"
    fi
}

newest=
newest_version=0
jobs=()
for index in "${!interpreters[@]}"; do
    python=${interpreters[$index]}
    check "$index" "$python" "$root" &
    jobs+=($!)
    minor=$("$python" -c 'import sys; print(sys.version_info[0] * 100 + sys.version_info[1])' \
            2>/dev/null || echo 0)
    if [ "$minor" -gt "$newest_version" ]; then newest=$python newest_version=$minor; fi
done
tarball_index=${#interpreters[@]}
if [ -n "$newest" ] && [ "$newest_version" -ge 308 ]; then
    interpreters+=("$newest")
    check "$tarball_index" "$newest" "$tarball" &
    jobs+=($!)
    interpreters+=("$newest")
    check "$((tarball_index + 1))" "$newest" cmake &
    jobs+=($!)
    interpreters+=("$newest")
    check "$((tarball_index + 2))" "$newest" no-pybind11 &
    jobs+=($!)
fi
for job in "${jobs[@]}"; do wait "$job" || true; done

failed=0
echo "== the Python module in each interpreter"
for index in "${!interpreters[@]}"; do
    result=$(cat "$scratch/result-$index" 2>/dev/null || echo "? FAILED: no result")
    printf '%-45s %s\n' "${interpreters[$index]}" "$result"
    if [[ $result == *FAILED* ]]; then
        failed=1
        sed 's/^/    /' "$scratch/log-$index" | tail -40
    fi
done
exit $failed
