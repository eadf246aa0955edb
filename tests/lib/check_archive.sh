#!/usr/bin/env bash
# The static library's names: its only global ones are the kw_ calls of the export list, and
# a program that defines a global of every name the library uses inside (shaderPath,
# fsSettings, the C++ names of its procedures, ...) links against it and loads a shader.
#
#   check_archive.sh ARCHIVE EXPORTS INCLUDE_DIR FIXTURE C_COMPILER [C_FLAGS]
#
# EXPORTS is the list of kw_ names, one a line; FIXTURE a shader file the program loads;
# C_FLAGS go to the compile and link (the sanitizers of a library built with them).
set -euo pipefail
archive=$1 exports=$2 include=$3 fixture=$4 cc=$5 cflags=${6:-}
fail() { echo "check_archive: $*" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/knobwright-archive.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# nm prints each member's name line and a blank line beside the symbols; only these count.
nm -g --defined-only "$archive" | awk 'NF == 3 { print $3 }' | sort -u >"$tmp/global"
[ -s "$tmp/global" ] || fail "no global name in $archive"
foreign=$(grep -v '^kw_' "$tmp/global" || true)
[ -z "$foreign" ] || fail "global names without the kw_ prefix:"$'\n'"$foreign"
sort -u "$exports" >"$tmp/exports"
cmp -s "$tmp/global" "$tmp/exports" ||
    fail "the global names differ from the export list:"$'\n'"$(diff "$tmp/exports" "$tmp/global")"

# Every other name the archive defines that a C program could define too: letters first (the
# globals of the modules), or a C++ name (_Z...). Compiler-made names (with a dot, or two
# underscores first) stay out.
nm --defined-only "$archive" | awk 'NF == 3 && $2 ~ /^[a-z]$/ { print $3 }' |
    grep -E '^([A-Za-z]|_Z)[A-Za-z0-9_]*$' | sort -u | comm -23 - "$tmp/exports" >"$tmp/inner"
for name in shaderPath fsSettings pathOpenFailure vfxMasterPath vfxInstancePath \
            sloqueryMatrix sloClasses; do
    grep -qxF "$name" "$tmp/inner" || fail "$name is not among the archive's inner names"
done
{
    echo '#include <knobwright/knobwright.h>'
    echo '#include <stdio.h>'
    echo '#include <stdlib.h>'
    sed 's/.*/int &;/' "$tmp/inner"
    cat <<'C'
int main(int argc, char** argv) {
    kw_error* error = NULL;
    FILE* file = argc > 1 ? fopen(argv[1], "rb") : NULL;
    static char bytes[1 << 16];
    size_t size = file != NULL ? fread(bytes, 1, sizeof bytes, file) : 0;
    kw_shader* shader = kw_load_bytes(bytes, size, "fixture.slo", &error);
    if (shader == NULL) {
        fprintf(stderr, "%s\n", kw_error_text(error));
        return 1;
    }
    printf("%s %u %d\n", kw_shader_name(shader), kw_version_number(), shaderPath);
    kw_shader_free(shader);
    return 0;
}
C
} >"$tmp/inner.c"
# shellcheck disable=SC2086 # the flags are words
"$cc" -std=c99 -Wall -Wextra -Werror $cflags -I"$include" "$tmp/inner.c" "$archive" -lz -lpthread \
    -o "$tmp/inner" 2>"$tmp/link.log" ||
    fail "a program with globals of the library's inner names does not link:"$'\n'"$(head -20 "$tmp/link.log")"
"$tmp/inner" "$fixture" >"$tmp/inner.out" || fail "the program does not load $fixture"
read -r name version zero <"$tmp/inner.out"
if [ -z "$name" ] || [ "$version" -le 0 ] || [ "$zero" != 0 ]; then
    fail "the program printed: $(cat "$tmp/inner.out")"
fi

# A program with inline functions of the library's own: each of its inner procedures
# defined again as a COMDAT group, as a C++ inline function is. The linker keeps one copy of
# a group; the library's code must not be the one dropped.
nm --defined-only "$archive" | awk 'NF == 3 && $2 == "t" { print $3 }' |
    grep -E '^([A-Za-z]|_Z)[A-Za-z0-9_]*$' | sort -u >"$tmp/procedures"
[ -s "$tmp/procedures" ] || fail "no inner procedure in $archive"
{
    echo '#include <knobwright/knobwright.h>'
    echo '#include <stdio.h>'
    n=0
    while read -r procedure; do
        n=$((n + 1))
        printf '__asm__(".section .text.inline%d,\\"axG\\",@progbits,%s,comdat\\n.weak %s\\n%s:\\n\\tret\\n.previous");\n' \
            "$n" "$procedure" "$procedure" "$procedure"
    done <"$tmp/procedures"
    sed -n '/^int main/,$p' "$tmp/inner.c" | sed 's/, shaderPath);/, 0);/'
} >"$tmp/inline.c"
# shellcheck disable=SC2086 # the flags are words
"$cc" -std=gnu99 -Wall -Wextra -Werror $cflags -I"$include" "$tmp/inline.c" "$archive" -lz -lpthread \
    -o "$tmp/inline" 2>"$tmp/link.log" ||
    fail "a program with inline functions of the library's names does not link:"$'\n'"$(head -20 "$tmp/link.log")"
"$tmp/inline" "$fixture" >"$tmp/inline.out" || fail "the program with inline functions does not load $fixture"
cmp -s "$tmp/inner.out" "$tmp/inline.out" || fail "the program with inline functions printed: $(cat "$tmp/inline.out")"

echo "check_archive: $(wc -l <"$tmp/global") kw_ names global; programs with $(wc -l <"$tmp/inner") inner names, and $(wc -l <"$tmp/procedures") inline functions, of their own link and load $name"
