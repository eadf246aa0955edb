#!/usr/bin/env bash
# Continuous integration, Windows part: installs the mingw-w64 cross compilers for 32-bit
# (i686) and 64-bit (x86_64) Windows, zlib for them and Wine with both of its sides when they
# are missing; then for each of the win32 and win64 presets builds the program and the
# library, checks that the program is a console executable of its architecture and that the
# program and knobwright.dll import only Windows' own DLLs, that the DLL exports exactly the
# header's kw_ calls, runs the end-to-end cases and the library's tests under Wine, packages
# the zip, builds the API examples against the unpacked zip with CMake as a studio would
# (on the DLL and on the static library) and runs them under Wine, and converts large
# shaders under Wine as the native program does. Warnings are errors when CXXFLAGS says so
# (.ci/run sets -Werror).
set -euo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS
export DEBIAN_FRONTEND=noninteractive
# wine64 by name: wine alone can be satisfied by wine32, and a machine would then lack the
# 64-bit side.
packages=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686
          binutils-mingw-w64-x86-64 libz-mingw-w64-dev wine wine32:i386 wine64 file unzip
          groff-base cmake ninja-build g++ zlib1g-dev python3)
missing=()
dpkg --print-foreign-architectures | grep -qx i386 || missing_arch=1
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
if [ -n "${missing_arch:-}" ] || [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" != 0 ]; then
        echo "windows.sh: missing ${missing[*]:-} ${missing_arch:+(and the i386 architecture)}; run as root" >&2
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

unset RMANCONFIG ZEVIZADU RDIR VIVI_DUMP_DEFAULTS VIVI_ARCHITECTURE KNOBWRIGHT_VERBOSE
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export WINEDEBUG=-all LC_ALL=C.UTF-8

# The native program and library, the measure of what Windows must give.
echo "== the native program and library (for comparison)"
native_build=build/ci-native
cmake -S . -B "$native_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DKNOBWRIGHT_PYTHON=OFF -DKNOBWRIGHT_BENCH=ON >/dev/null
cmake --build "$native_build" --target knobwright make_corpus kw_library_static >/dev/null
native_program=$native_build/src/knobwright
native_archive=$(find "$native_build/src/lib" -name 'libknobwright.a' | head -n 1)
for example in examples/api/*.c; do
    name=$(basename "$example" .c)
    cc -std=c99 -Iinclude "$example" "$native_archive" -lz -lpthread -lstdc++ -lm \
        -o "$scratch/$name-native"
done
"$native_build/bench/make_corpus" --large-mib 8 --library 10 --params-max 1000 \
    "$scratch/corpus" >/dev/null
native_built=$SECONDS

fail() {
    echo "windows.sh: $*" >&2
    exit 1
}

# Only Windows' own system DLLs may be imported: everything else is linked statically.
system_dlls='^(kernel32|msvcrt|user32|advapi32|shell32|ws2_32|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$'
check_imports() { # OBJDUMP FILE
    local dlls foreign
    dlls=$("$1" -p "$2" | sed -n 's/^[[:space:]]*DLL Name: //p')
    echo "$2 imports: $(echo $dlls)"
    foreign=$(echo "$dlls" | tr 'A-Z' 'a-z' | grep -Ev "$system_dlls" || true)
    [ -z "$foreign" ] || fail "$2 needs DLLs that Windows does not ship: $foreign"
}

timings=()
for preset in win32 win64; do
    case $preset in
    win32) triplet=i686-w64-mingw32 kind='PE32 *(console)*Intel 80386*' dll_kind='PE32 *(DLL)*Intel 80386*'
           wine=wine ;;
    win64) triplet=x86_64-w64-mingw32 kind='PE32+ *(console)*x86-64*' dll_kind='PE32+ *(DLL)*x86-64*'
           wine=/usr/lib/wine/wine64 ;;
    esac
    objdump=$triplet-objdump
    build=build/$preset
    begun=$SECONDS

    echo "== $preset: configure, build and package (the $preset-package workflow)"
    rm -rf "$build"
    cmake --workflow --preset "$preset-package"
    built=$SECONDS

    program=$build/src/knobwright.exe
    dll=$build/src/lib/knobwright.dll
    description=$(file -b "$program")
    echo "$program: $description"
    # shellcheck disable=SC2053
    [[ $description == $kind ]] || fail "$program is not a console executable of $preset"
    description=$(file -b "$dll")
    echo "$dll: $description"
    # shellcheck disable=SC2053
    [[ $description == $dll_kind ]] || fail "$dll is not a DLL of $preset"
    check_imports "$objdump" "$program"
    check_imports "$objdump" "$dll"
    # The manifest linked in: as the invoker, UTF-8 as the code page, long paths.
    for setting in 'level="asInvoker"' '>UTF-8</activeCodePage>' '>true</longPathAware>'; do
        grep -c -a -F "$setting" "$program" >/dev/null || fail "$program's manifest lacks $setting"
    done
    # The export table: the header's kw_ calls, each once, nothing else.
    exported=$("$objdump" -p "$dll" |
        sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort)
    declared=$(grep -o '\bkw_[a-z0-9_]*(' include/knobwright/knobwright.h | tr -d '(' | sort -u)
    [ -n "$exported" ] || fail "$dll exports nothing"
    [ "$exported" = "$declared" ] ||
        fail "$dll exports other names than the header's calls:"$'\n'"$(diff <(echo "$declared") <(echo "$exported"))"
    echo "$dll exports the $(wc -l <<<"$exported") kw_ calls of the header alone"
    grep -q '^EXPORTS' "$build/src/lib/knobwright.def" || fail "no .def file beside the DLL"
    # The static library holds zlib's objects and, of its globals, only kw_ names and the
    # runtime headers' inline functions (C++ names, which a linker merges with its own).
    globals=$("$triplet-nm" -g --defined-only "$build/src/lib/libknobwright.a" |
        awk 'NF == 3 { print $3 }' | grep -Ev '^_?(kw_|_Z)' || true)
    [ -z "$globals" ] || fail "the static library defines other globals:"$'\n'"$globals"
    # grep -c reads to the end, so that the producer never writes into a closed pipe.
    "$triplet-nm" "$build/src/lib/libknobwright.a" | grep -c ' t _\?inflate$' >/dev/null ||
        fail "the static library does not hold zlib's inflate"

    echo "== $preset: end-to-end cases and the library's tests under Wine"
    ctest --preset "$preset"
    tested=$SECONDS

    echo "== $preset: the zip"
    version=$(sed -n 's/^project(knobwright VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
    zip=$build/knobwright-$version-$preset.zip
    [ -f "$zip" ] || fail "$zip was not made"
    listing=$(unzip -Z1 "$zip")
    for member in knobwright.exe knobwright.dll lib/libknobwright.dll.a lib/libknobwright.a \
        lib/knobwright.def include/knobwright/knobwright.h \
        lib/cmake/knobwright/knobwright-config.cmake \
        lib/cmake/knobwright/knobwright-config-version.cmake \
        lib/cmake/knobwright/knobwright-targets.cmake LICENSE README.md knobwright.txt \
        libknobwright.txt api.md; do
        grep -qx "knobwright-$version-$preset/$member" <<<"$listing" ||
            fail "$zip lacks $member"
    done
    unpacked=$scratch/$preset-zip
    unzip -q "$zip" -d "$unpacked"
    unpacked=$unpacked/knobwright-$version-$preset

    echo "== $preset: the API examples built against the unpacked zip, run under Wine"
    consumer=$scratch/$preset-consumer
    cmake -S tests/lib/windows/consumer -B "$consumer" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-$triplet.cmake" \
        -DCMAKE_PREFIX_PATH="$unpacked" -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=BOTH \
        -DKW_WANTED_VERSION="${version%.*}" >/dev/null
    cmake --build "$consumer" >/dev/null
    # The program finds knobwright.dll beside it, as it would on Windows.
    cp "$unpacked/knobwright.dll" "$consumer/"
    export WINEPREFIX=$scratch/$preset-prefix
    bash tests/e2e/wine-prefix.sh setup "$WINEPREFIX" >/dev/null
    for example in examples/api/*.c; do
        name=$(basename "$example" .c)
        check_imports "$objdump" "$consumer/${name}_static.exe" >/dev/null
        "$objdump" -p "$consumer/$name.exe" | grep -c 'DLL Name: knobwright.dll' >/dev/null ||
            fail "$name.exe does not use knobwright.dll"
        "$objdump" -p "$consumer/${name}_static.exe" | grep -c 'DLL Name: knobwright.dll' >/dev/null &&
            fail "${name}_static.exe uses knobwright.dll"
        # params takes shaders, lister a shader path.
        case $name in
        lister) arguments=(.) ;;
        *) arguments=(plastic.slo matte pointlight) ;;
        esac
        (cd examples && "$scratch/$name-native" "${arguments[@]}" >"$scratch/$name.expected")
        for form in "$name" "${name}_static"; do
            (cd examples && "$wine" "$consumer/$form.exe" "${arguments[@]}") |
                tr -d '\r' >"$scratch/$form.actual"
            cmp -s "$scratch/$name.expected" "$scratch/$form.actual" ||
                fail "$form under Wine prints other lines than $name on Linux"
            echo "$form.exe: $(wc -l <"$scratch/$form.actual") lines, as on Linux"
        done
    done

    # A pseudo-terminal is a console to a program under Wine, which shows it what the program
    # writes through the console's character calls as UTF-8: the processing line and the
    # report of a missing shader must reach it as the characters they are.
    echo "== $preset: names in another script on a console"
    console=$scratch/$preset-console
    mkdir -p "$console"
    cp examples/plastic.slo "$console/Смола.slo"
    (cd "$console" && python3 -c '
import os, pty, sys
pid, fd = pty.fork()
if pid == 0:
    os.execvp(sys.argv[1], sys.argv[1:])
out = b""
while True:
    try:
        piece = os.read(fd, 4096)
    except OSError:
        break
    if not piece:
        break
    out += piece
os.waitpid(pid, 0)
sys.stdout.buffer.write(out)
' "$wine" "$OLDPWD/$program" Смола.slo 木.slo) >"$console/seen"
    grep -c 'Processing shader = Смола (surface)' "$console/seen" >/dev/null ||
        fail "the console did not show the processing line of Смола: $(cat -v "$console/seen")"
    # The report goes out in pieces, which Wine's console draws with cursor codes between
    # them, a blank at times as a move to the right: compared without codes and blanks.
    sed 's/\x1b\[[?0-9;]*[A-Za-z]//g' "$console/seen" | tr -d ' \r\n' |
        grep -c 'knobwright:木.slo:notfoundalongtheshaderpath' >/dev/null ||
        fail "the console did not show the report of 木.slo: $(cat -v "$console/seen")"
    echo "the console shows: $(grep -a 'Processing' "$console/seen" | tr -d '\r' | sed 's/\x1b\[[?0-9;]*[A-Za-z]//g')"

    # The end-to-end cases are small files; a large shader is read ahead by a second thread,
    # which only a large file shows. A plain and a gzip-compressed one (over 1 MiB either
    # way), and the compressed one cut short followed by a good shader, must convert under
    # Wine exactly as the native program converts them, reports included.
    echo "== $preset: large shaders, whole and damaged, under Wine and natively"
    packed=$scratch/corpus/large/gzip/large.slo
    for kind in plain gzip gzip-cut; do
        for side in native wine; do
            dir=$scratch/$preset-$kind-$side
            mkdir -p "$dir"
            case $kind in
            plain) cp "$scratch/corpus/large/plain/large.slo" "$dir/" ;;
            gzip) cp "$packed" "$dir/" ;;
            gzip-cut) head -c $(($(stat -c %s "$packed") * 3 / 4)) "$packed" >"$dir/large.slo" ;;
            esac
            cp examples/plastic.slo "$dir/"
        done
        (cd "$scratch/$preset-$kind-native" && SOURCE_DATE_EPOCH=1700000000 HOME=$scratch \
            KNOBWRIGHT_VERBOSE=1 "$OLDPWD/$native_program" large.slo plastic.slo \
            >stdout 2>stderr)
        (cd "$scratch/$preset-$kind-wine" && SOURCE_DATE_EPOCH=1700000000 KNOBWRIGHT_VERBOSE=1 \
            "$wine" "$OLDPWD/$program" large.slo plastic.slo >stdout 2>stderr)
        for file in stdout stderr RMshader.ds RMlight.ds RMdisplace.ds RMatmosphere.ds; do
            tr -d '\r' <"$scratch/$preset-$kind-wine/$file" |
                cmp -s - "$scratch/$preset-$kind-native/$file" ||
                fail "$preset, $kind large shader: $file differs under Wine"
        done
        echo "$kind: $(stat -c %s "$scratch/$preset-$kind-native/large.slo") bytes," \
            "$(head -n 1 "$scratch/$preset-$kind-native/stdout"), outputs identical"
    done
    bash tests/e2e/wine-prefix.sh cleanup "$WINEPREFIX"
    unset WINEPREFIX
    finished=$SECONDS
    timings+=("$preset: build and package $((built - begun)) s, cases and tests under Wine $((tested - built)) s, zip, consumers and large shaders $((finished - tested)) s")
done

echo "== Windows part took $((SECONDS - started)) s: installs $((installed - started)) s," \
    "native build $((native_built - installed)) s"
printf '   %s\n' "${timings[@]}"
