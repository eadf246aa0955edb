#!/usr/bin/env bash
# The shared library's names: its SONAME, no RPATH, every exported symbol a kw_ name and every
# call of the header exported.
#
#   check_symbols.sh LIBRARY HEADER SONAME
set -euo pipefail
library=$1 header=$2 expected=$3
fail() { echo "check_symbols: $*" >&2; exit 1; }

soname=$(readelf -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\].*/\1/p')
[ "$soname" = "$expected" ] || fail "SONAME is '$soname', not '$expected'"
if readelf -d "$library" | grep -Eq '\((RPATH|RUNPATH)\)'; then
    fail "$library carries an RPATH"
fi

# Defined dynamic symbols, without their version; the version node itself is an absolute
# symbol (A), not a name of the interface.
exported=$(nm -D --defined-only "$library" | awk '$2 != "A" { print $3 }' | sed 's/@.*//' | sort -u)
[ -n "$exported" ] || fail "nothing exported"
foreign=$(grep -v '^kw_' <<<"$exported" || true)
[ -z "$foreign" ] || fail "exported names without the kw_ prefix:"$'\n'"$foreign"

declared=$(grep -o '\bkw_[a-z_]*(' "$header" | tr -d '(' | sort -u)
missing=$(comm -23 <(echo "$declared") <(echo "$exported"))
[ -z "$missing" ] || fail "calls of the header that are not exported:"$'\n'"$missing"
extra=$(comm -13 <(echo "$declared") <(echo "$exported"))
[ -z "$extra" ] || fail "exported names the header does not declare:"$'\n'"$extra"
echo "check_symbols: $soname exports the $(wc -l <<<"$exported") calls of the header alone"
