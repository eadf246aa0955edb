#!/usr/bin/env bash
# Builds the fuzz preset (incrementally) and runs one libFuzzer target for a number of
# seconds on a scratch copy of its seed corpus and of its regression inputs
# (fuzz/regressions/TARGET/), so that the committed corpus never grows. Exits non-zero on
# any finding (crash, leak, timeout, out-of-memory).
#
#   fuzz/run.sh TARGET SECONDS [extra libFuzzer options...]
#
# Environment: KNOBWRIGHT_FUZZ_KEEP=1 keeps the scratch corpus; KNOBWRIGHT_FUZZ_JOBS sets
# the build's parallel jobs (default 4). Findings are written under build/fuzz/findings/.
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: $0 TARGET SECONDS [libFuzzer options...]" >&2
    exit 2
fi
target=$1
seconds=$2
shift 2

root=$(cd "$(dirname "$0")/.." && pwd)
fuzz_dir=$root/fuzz
build_dir=$root/build/fuzz

case $target in
    fuzz_loader) max_len=16384 ;;
    fuzz_defaults) max_len=4096 ;;
    fuzz_paths) max_len=2048 ;;
    fuzz_update) max_len=4096 ;;
    *)
        echo "$0: unknown target $target (fuzz_loader, fuzz_defaults, fuzz_paths, fuzz_update)" >&2
        exit 2
        ;;
esac
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
    echo "$0: SECONDS must be a positive whole number" >&2
    exit 2
fi

cd "$root"
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake --preset fuzz >/dev/null
fi
cmake --build --preset fuzz --target "$target" --parallel "${KNOBWRIGHT_FUZZ_JOBS:-4}" \
    >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/kw-$target.XXXXXX")
cleanup() {
    if [ "${KNOBWRIGHT_FUZZ_KEEP:-0}" = 1 ]; then
        echo "== scratch corpus kept in $work/corpus"
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT

# The targets' scratch files go below the work directory, so that they are removed even
# when a finding ends the target without its own clean-up.
mkdir -p "$work/corpus" "$work/tmp" "$build_dir/findings/$target"
export TMPDIR=$work/tmp
cp "$fuzz_dir/corpus/$target"/* "$work/corpus/"
if [ -d "$fuzz_dir/regressions/$target" ]; then
    find "$fuzz_dir/regressions/$target" -type f ! -name 'README*' \
        -exec cp {} "$work/corpus/" \;
fi

echo "== $target for ${seconds}s"
status=0
(cd "$work" && "$build_dir/fuzz/$target" \
    -max_total_time="$seconds" \
    -dict="$fuzz_dir/$target.dict" \
    -max_len="$max_len" \
    -timeout=10 \
    -rss_limit_mb=2048 \
    -detect_leaks=1 \
    -print_final_stats=1 \
    -artifact_prefix="$build_dir/findings/$target/" \
    "$@" \
    "$work/corpus") || status=$?
if [ $status -ne 0 ]; then
    echo "== $target: finding (status $status); inputs in $build_dir/findings/$target/" >&2
fi
exit $status
