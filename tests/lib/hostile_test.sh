#!/usr/bin/env bash
# A small gzip input made to cost much (make_hostile.py): the program's listings, the
# values a load from bytes keeps and that load's peak memory stay within a small multiple of
# its decoded text, and a context's limit of decoded bytes refuses it.
#
#   hostile_test.sh PYTHON PROGRAM PEAK_PROBE KIND [COUNT...]
#
# KIND and the COUNTs are make_hostile.py's. The peak is measured in a process of its own
# (lib_peak_probe, from getrusage): its growth over the load may be three times the decoded
# text (a float of four bytes for a line of two), plus 16 MiB for the process itself.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
python=$1 program=$2 probe=$3 kind=$4
shift 4
fail() { echo "hostile_test: $kind: $*" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/knobwright-hostile.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/home"
decoded=$("$python" "$here/make_hostile.py" "$kind" "$tmp/$kind.slo" "$@")
[ "$decoded" -gt 0 ] || fail "make_hostile.py gave no size"
input=$(stat -c %s "$tmp/$kind.slo")

# The listings: at most four bytes for each byte decoded, and 64 KiB. The many lines of
# zeros cost their time in the loader, the same for both listings: one is enough.
modes=(--json --list)
[ "$kind" != zeros ] || modes=(--json)
cd "$tmp"
for mode in "${modes[@]}"; do
    env -u RMANCONFIG -u ZEVIZADU -u RDIR HOME="$tmp/home" \
        "$program" "$mode" -p . "$kind" >"$tmp/listing" 2>"$tmp/listing.err" ||
        fail "$mode fails: $(head -5 "$tmp/listing.err")"
    size=$(stat -c %s "$tmp/listing")
    [ "$size" -le $((4 * decoded + 65536)) ] ||
        fail "$mode writes $size bytes for $decoded decoded ($input of gzip)"
    echo "hostile_test: $kind: $mode writes $size bytes for $decoded decoded ($input of gzip)"
done
rm "$tmp/listing"

# A load from bytes: the values its defaults keep (no more than the bytes decoded) and the
# growth of its peak memory.
"$probe" "$tmp/$kind.slo" >"$tmp/probe" || fail "the load fails: $(cat "$tmp/probe")"
before=$(awk '$1 == "before" { print $2 }' "$tmp/probe")
peak=$(awk '$1 == "peak" { print $2 }' "$tmp/probe")
values=$(awk '$1 == "values" { print $2 }' "$tmp/probe")
[ "$values" -le "$decoded" ] || fail "the shader keeps $values values for $decoded bytes decoded"
growth=$((peak - before))
limit=$((3 * decoded / 1024 + 16384))
[ "$growth" -le "$limit" ] ||
    fail "the load's peak grows by $growth KiB for $decoded bytes decoded (at most $limit)"
echo "hostile_test: $kind: kw_load_bytes keeps $values values; its peak grows by $growth KiB (at most $limit)"

# A context that reads at most N decoded bytes (kw_context_set_max_bytes): the shared
# constant loads with N its decoded size and is refused with one byte less; the many lines
# are refused at ten million bytes, with a peak that grows with the limit, not the input.
case $kind in
    shared) accept=$decoded refuse=$((decoded - 1)) ;;
    *) accept="" refuse=10000000 ;;
esac
if [ -n "$accept" ]; then
    "$probe" "$tmp/$kind.slo" "$accept" >"$tmp/probe" ||
        fail "a limit of $accept bytes refuses $decoded decoded: $(cat "$tmp/probe")"
fi
status=0
"$probe" "$tmp/$kind.slo" "$refuse" >"$tmp/probe" || status=$?
[ "$status" -eq 1 ] || fail "status $status with a limit of $refuse bytes: $(cat "$tmp/probe")"
# 7: KW_CAUSE_TOO_LARGE.
grep -qxF "cause 7" "$tmp/probe" || fail "a limit of $refuse bytes gives: $(cat "$tmp/probe")"
grep -qxF "error hostile.slo: larger than the $refuse bytes this program reads" "$tmp/probe" ||
    fail "a limit of $refuse bytes gives: $(cat "$tmp/probe")"
before=$(awk '$1 == "before" { print $2 }' "$tmp/probe")
peak=$(awk '$1 == "peak" { print $2 }' "$tmp/probe")
growth=$((peak - before))
limit=$((3 * refuse / 1024 + 16384))
[ "$growth" -le "$limit" ] ||
    fail "the refused load's peak grows by $growth KiB for a limit of $refuse bytes (at most $limit)"
echo "hostile_test: $kind: a limit of $refuse bytes refuses it; the peak grows by $growth KiB (at most $limit)"
