#!/usr/bin/env bash
# Runs of the Windows program side by side in one folder under Wine take turns: rounds of
# four runs started together, each with a time of its own; every run must succeed, and
# after every round the four headers show one time and nothing is left beside the files.
# The take of one run opens the files while another moves its own into place, so a run
# that gets in the other's way fails now and then, not every time: many rounds find it.
#
#   wine_side_by_side.sh PROGRAM SOURCE_DIR [ROUNDS]
#
# WINEPREFIX names the prefix of the test run (made by wine-prefix.sh).
set -u
program=$1
source_dir=$2
rounds=${3:-60}
runs=4
export WINEDEBUG=-all LC_ALL=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Started straight from Wine's loader, as wine-run.sh would, so that the runs start close
# together.
wine=wine
case $(file -b "$program") in
PE32+*) [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64 ;;
esac
tmp=$(mktemp -d "${TMPDIR:-/tmp}/knobwright-wine-side.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
cp "$source_dir"/examples/*.slo "$tmp"/
cd "$tmp" || exit 1
shaders=(*.slo)
failed=0
# A round in which Wine's own server went away under a run ("wine client error") says
# nothing of the program: it is run again, up to three times.
run_round() {
    pids=()
    for ((run = 1; run <= runs; ++run)); do
        SOURCE_DATE_EPOCH=$((round * 1000 + run)) TZ=UTC "$wine" "$program" "${shaders[@]}" \
            >/dev/null 2>"run$run.err" &
        pids+=($!)
    done
    statuses=()
    for ((run = 1; run <= runs; ++run)); do
        wait "${pids[run - 1]}"
        statuses+=($?)
    done
}
for ((round = 1; round <= rounds; ++round)); do
    for ((attempt = 1; attempt <= 3; ++attempt)); do
        run_round
        grep -q '^wine client error' run*.err || break
        echo "# round $round: Wine's server went away under a run; the round is run again"
    done
    for ((run = 1; run <= runs; ++run)); do
        [ "${statuses[run - 1]}" = 0 ] ||
            { echo "round $round: run $run failed: $(cat "run$run.err")"; failed=1; }
    done
    times=$(grep -h '^# Generated:' RMatmosphere.ds RMdisplace.ds RMlight.ds RMshader.ds |
        sort -u | wc -l)
    if [ "$times" != 1 ]; then
        echo "round $round: the four files come from different runs:"
        grep -H '^# Generated:' RM*.ds
        failed=1
    fi
    leftover=$(ls -A | grep -v -e '\.slo$' -e '^RM[a-z]*\.ds$' -e '\.err$')
    if [ -n "$leftover" ]; then
        echo "round $round: left behind: $leftover"
        failed=1
    fi
done
[ "$failed" = 0 ] && echo "$rounds rounds of $runs runs side by side took turns"
exit "$failed"
