#!/usr/bin/env bash
# Continuous integration, Windows part: installs the i686 mingw-w64 cross compiler, zlib for
# it and Wine when they are missing, builds the 32-bit Windows program (the win32 preset),
# checks that it is a self-contained PE32 console executable, and runs the end-to-end cases
# against it under Wine. Warnings are errors when CXXFLAGS says so (.ci/run sets -Werror).
set -euo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS
export DEBIAN_FRONTEND=noninteractive
packages=(g++-mingw-w64-i686-posix libz-mingw-w64-dev wine wine32:i386 file binutils-mingw-w64-i686)
missing=()
dpkg --print-foreign-architectures | grep -qx i386 || missing_arch=1
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
if [ -n "${missing_arch:-}" ] || [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" != 0 ]; then
        echo "win32.sh: missing ${missing[*]:-} ${missing_arch:+(and the i386 architecture)}; run as root" >&2
        exit 1
    fi
    if [ -n "${missing_arch:-}" ]; then
        echo "== adding the i386 architecture (for wine32)"
        dpkg --add-architecture i386
    fi
    echo "== installing ${missing[*]}"
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi
installed=$SECONDS

echo "== 32-bit Windows program (win32 preset: configure and build)"
rm -rf build/win32
cmake --preset win32
cmake --build --preset win32
built=$SECONDS

program=build/win32/src/knobwright.exe
echo "== checking $program"
description=$(file -b "$program")
echo "$description"
case $description in
PE32\ *\(console\)*Intel\ 80386*) ;;
*)
    echo "win32.sh: $program is not a PE32 console executable for Intel 80386" >&2
    exit 1
    ;;
esac
# Only Windows' own system DLLs may be imported: everything else is linked statically.
system_dlls='^(kernel32|msvcrt|user32|advapi32|shell32|ws2_32|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$'
dlls=$(i686-w64-mingw32-objdump -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
echo "imports: $(echo $dlls)"
foreign=$(echo "$dlls" | tr 'A-Z' 'a-z' | grep -Ev "$system_dlls" || true)
if [ -n "$foreign" ]; then
    echo "win32.sh: $program needs DLLs that Windows does not ship: $foreign" >&2
    exit 1
fi

echo "== end-to-end cases under Wine (win32 test preset)"
ctest --preset win32

# The end-to-end cases are small files; a large shader is read ahead by a second thread,
# which only a large file shows. A plain and a gzip-compressed one (over 1 MiB either way),
# and the compressed one cut short followed by a good shader, must convert under Wine
# exactly as the native program converts them, reports included.
echo "== large shaders, whole and damaged, under Wine and natively"
large_build=build/ci-large
cmake -S . -B "$large_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DKNOBWRIGHT_BENCH=ON >/dev/null
cmake --build "$large_build" --target knobwright make_corpus >/dev/null
unset RMANCONFIG ZEVIZADU RDIR VIVI_DUMP_DEFAULTS VIVI_ARCHITECTURE
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$large_build/bench/make_corpus" --large-mib 8 --library 10 --params-max 1000 \
    "$scratch/corpus" >/dev/null
packed=$scratch/corpus/large/gzip/large.slo
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all
wine "$program" --version >/dev/null 2>&1 || true # creates the prefix quietly
for kind in plain gzip gzip-cut; do
    for side in native wine; do
        dir=$scratch/$kind-$side
        mkdir -p "$dir"
        case $kind in
        plain) cp "$scratch/corpus/large/plain/large.slo" "$dir/" ;;
        gzip) cp "$packed" "$dir/" ;;
        gzip-cut) head -c $(($(stat -c %s "$packed") * 3 / 4)) "$packed" >"$dir/large.slo" ;;
        esac
        cp examples/plastic.slo "$dir/"
    done
    (cd "$scratch/$kind-native" && SOURCE_DATE_EPOCH=1700000000 HOME=$scratch \
        KNOBWRIGHT_VERBOSE=1 "$OLDPWD/$large_build/src/knobwright" large.slo plastic.slo \
        >stdout 2>stderr)
    (cd "$scratch/$kind-wine" && SOURCE_DATE_EPOCH=1700000000 KNOBWRIGHT_VERBOSE=1 \
        wine "$OLDPWD/$program" large.slo plastic.slo >stdout 2>stderr)
    for file in stdout stderr RMshader.ds RMlight.ds RMdisplace.ds RMatmosphere.ds; do
        if ! tr -d '\r' <"$scratch/$kind-wine/$file" | cmp -s - "$scratch/$kind-native/$file"; then
            echo "win32.sh: $kind large shader: $file differs under Wine" >&2
            exit 1
        fi
    done
    echo "$kind: $(stat -c %s "$scratch/$kind-native/large.slo") bytes," \
        "$(head -n 1 "$scratch/$kind-native/stdout"), outputs identical"
done
tested=$SECONDS

echo "== Windows part took $((tested - started)) s: installs $((installed - started)) s," \
    "build $((built - installed)) s, cases under Wine $((tested - built)) s"
