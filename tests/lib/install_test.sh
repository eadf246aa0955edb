#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the tree, and there builds
# examples/api/params.c with pkg-config and with a CMake project (shared and static), then
# runs each on the bundled examples: the same lines from all three, the library found through
# LD_LIBRARY_PATH alone (nothing installed carries an RPATH).
#
#   install_test.sh BUILD_DIR SOURCE_DIR C_COMPILER CMAKE [C_FLAGS]
#
# C_FLAGS go to every compile and link (the sanitizers of a library built with them).
set -euo pipefail
build=$1 source=$2 cc=$3 cmake=$4 cflags=${5:-}
fail() { echo "install_test: $*" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/knobwright-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
"$cmake" --install "$build" --prefix "$tmp/installed" >"$tmp/install.log" ||
    fail "cmake --install failed: $(cat "$tmp/install.log")"
# The tree works where it lies, not only where it was installed.
mv "$tmp/installed" "$tmp/prefix"
prefix=$tmp/prefix

pc=$(find "$prefix" -name knobwright.pc)
[ -n "$pc" ] || fail "no knobwright.pc installed"
libdir=$(dirname "$(dirname "$pc")")
for file in "$prefix/include/knobwright/knobwright.h" "$libdir/libknobwright.a" \
            "$libdir/libknobwright.so" "$libdir/libknobwright.so.0" \
            "$libdir/cmake/knobwright/knobwright-config.cmake" \
            "$libdir/cmake/knobwright/knobwright-config-version.cmake"; do
    [ -e "$file" ] || fail "not installed: ${file#"$prefix"/}"
done
[ "$(readlink "$libdir/libknobwright.so.0")" = "libknobwright.so.0.3.0" ] ||
    fail "libknobwright.so.0 does not name libknobwright.so.0.3.0"
for file in "$prefix/bin/knobwright" "$libdir"/libknobwright.so.0.*; do
    if readelf -d "$file" | grep -Eq '\((RPATH|RUNPATH)\)'; then
        fail "${file#"$prefix"/} carries an RPATH"
    fi
done

# pkg-config, from the moved tree.
export PKG_CONFIG_PATH=$libdir/pkgconfig
flags=$(pkg-config --cflags --libs knobwright)
case "$flags" in
    *"$prefix"*) ;;
    *) fail "pkg-config points elsewhere: $flags" ;;
esac
# shellcheck disable=SC2086 # the flags are words
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror $cflags "$source/examples/api/params.c" $flags \
    -o "$tmp/params-pkg-config"
# shellcheck disable=SC2046 # the flags are words
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror $cflags "$source/examples/api/params.c" \
    $(pkg-config --cflags knobwright) "$libdir/libknobwright.a" \
    $(pkg-config --static --libs-only-other --libs-only-l knobwright | sed 's/-lknobwright//') \
    -o "$tmp/params-pkg-config-static"

# The lister of examples/api, four threads of one context.
# shellcheck disable=SC2086 # the flags are words
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror $cflags "$source/examples/api/lister.c" $flags \
    -pthread -o "$tmp/lister"

# A CMake project, shared and static.
mkdir "$tmp/consumer"
cp "$source/examples/api/params.c" "$tmp/consumer/"
cat >"$tmp/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(consumer C)
find_package(knobwright 0.3 CONFIG REQUIRED)
add_executable(params-shared params.c)
target_link_libraries(params-shared PRIVATE knobwright::knobwright)
add_executable(params-static params.c)
target_link_libraries(params-static PRIVATE knobwright::knobwright_static)
# The version file accepts the same major version only.
find_package(knobwright 1.0 CONFIG QUIET NAMES knobwright)
if(knobwright_FOUND)
  message(FATAL_ERROR "knobwright ${knobwright_VERSION} was taken for 1.0")
endif()
CMAKE
"$cmake" -S "$tmp/consumer" -B "$tmp/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$cflags" \
    >"$tmp/consumer.log" 2>&1 ||
    fail "the CMake project does not configure: $(cat "$tmp/consumer.log")"
"$cmake" --build "$tmp/consumer/build" >>"$tmp/consumer.log" 2>&1 ||
    fail "the CMake project does not build: $(cat "$tmp/consumer.log")"

# The runs, on copies of the examples, with a home of their own.
mkdir "$tmp/run" "$tmp/home"
cp "$source"/examples/*.slo "$tmp/run/"
cd "$tmp/run"
shaders=(*.slo)
export HOME=$tmp/home
LD_LIBRARY_PATH=$libdir "$tmp/params-pkg-config" "${shaders[@]}" >pkg-config.out
LD_LIBRARY_PATH=$libdir "$tmp/consumer/build/params-shared" "${shaders[@]}" >shared.out
"$tmp/consumer/build/params-static" "${shaders[@]}" >static.out
cmp pkg-config.out shared.out || fail "pkg-config and CMake builds print different lines"
cmp pkg-config.out static.out || fail "the static build prints different lines"
"$tmp/params-pkg-config-static" "${shaders[@]}" >pkg-config-static.out
cmp pkg-config.out pkg-config-static.out ||
    fail "the static build with pkg-config --static prints different lines"
for line in 'plastic Kd float 0.5' 'plastic tint color [1 0.5 0.25]' \
            'plastic texturename string ""' 'background bgcolor color [1 1 1]' \
            'plastic xform matrix [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]' \
            'pointlight from point [0 0 0]'; do
    grep -qxF "$line" pkg-config.out || fail "no line '$line' in: $(cat pkg-config.out)"
done
[ "$(wc -l <pkg-config.out)" -eq 27 ] || fail "not one line for each of the 27 parameters"
# The lister: one line for each example, in byte order, each found where a load finds it.
LD_LIBRARY_PATH=$libdir "$tmp/lister" "$tmp/run" >lister.out ||
    fail "the lister failed: $(cat lister.out)"
[ "$(wc -l <lister.out)" -eq "${#shaders[@]}" ] || fail "not one line per example: $(cat lister.out)"
grep -qxF "plastic surface 13 $tmp/run/plastic.slo" lister.out ||
    fail "no line for plastic in: $(cat lister.out)"
LC_ALL=C sort -c lister.out || fail "the lister's lines are not in byte order"
# A missing shader: a line on standard error and status 1, the others still listed.
status=0
LD_LIBRARY_PATH=$libdir "$tmp/params-pkg-config" matte nothere >missing.out 2>missing.err ||
    status=$?
[ "$status" -eq 1 ] || fail "status $status for a missing shader"
grep -qxF 'params: nothere.slo: not found along the shader path (.:.)' missing.err ||
    fail "missing shader: $(cat missing.err)"
[ "$(wc -l <missing.out)" -eq 2 ] || fail "matte's two lines are not there"
# The library the program runs with, as the dynamic loader resolves it: the install's with
# LD_LIBRARY_PATH, and never the install's without it (nothing carries an RPATH), whether or
# not the system has a libknobwright of its own.
resolved() { awk '$1 == "libknobwright.so.0" { print $3 }'; }
with=$(LD_LIBRARY_PATH=$libdir ldd "$tmp/params-pkg-config" | resolved)
if [ -z "$with" ] || [ "$(realpath "$with")" != "$(realpath "$libdir/libknobwright.so.0")" ]; then
    fail "with LD_LIBRARY_PATH the program runs with '$with', not the install's library"
fi
without=$(env -u LD_LIBRARY_PATH ldd "$tmp/params-pkg-config" | resolved)
case "$(realpath -m "$without")" in
    "$(realpath "$libdir")"/*)
        fail "the program found the install's library without LD_LIBRARY_PATH: $without" ;;
esac
echo "install_test: pkg-config, CMake (shared and static) from a moved prefix: the same lines"
