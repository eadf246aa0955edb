#!/usr/bin/env bash
# Runs of the program side by side in one folder take turns: many pairs of runs, each pair
# with times of its own, and after every pair the four headers show one time. A run that
# finds the folder locked says so once after a second, then goes on when it is free.
#
#   side_by_side.sh PROGRAM SOURCE_DIR [PAIRS]
set -u
program=$1
source_dir=$2
pairs=${3:-60}
command -v flock >/dev/null || { echo "skipped: no flock command"; exit 77; }
# Where strace may hold up the third rename of the first run of each pair, the second run,
# started meanwhile, has all the time it needs to come between its renames, unless the two
# take turns.
slow=()
if strace -o /dev/null true >/dev/null 2>&1; then
    slow=(strace -f -o /dev/null -e inject=renameat2,rename:delay_exit=200000:when=3)
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/knobwright-side.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
cp "$source_dir"/examples/*.slo .
shaders=(*.slo)
failed=0
for ((pair = 1; pair <= pairs; ++pair)); do
    # (A leak checker cannot work under ptrace, so the slowed run goes without it.)
    env -i PATH="$PATH" HOME="$tmp" TZ=UTC SOURCE_DATE_EPOCH=$((pair * 1000)) \
        ASAN_OPTIONS=detect_leaks=0 \
        "${slow[@]+"${slow[@]}"}" "$program" "${shaders[@]}" >/dev/null 2>"first.err" &
    first=$!
    [ "${#slow[@]}" != 0 ] && sleep 0.05
    env -i PATH="$PATH" HOME="$tmp" TZ=UTC SOURCE_DATE_EPOCH=$((pair * 1000 + 1)) \
        "$program" "${shaders[@]}" >/dev/null 2>"second.err" &
    second=$!
    wait "$first" || { echo "pair $pair: the first run failed: $(cat first.err)"; failed=1; }
    wait "$second" || { echo "pair $pair: the second run failed: $(cat second.err)"; failed=1; }
    times=$(grep -h '^# Generated:' RMatmosphere.ds RMdisplace.ds RMlight.ds RMshader.ds |
        sort -u | wc -l)
    if [ "$times" != 1 ]; then
        echo "pair $pair: the four files come from different runs:"
        grep -H '^# Generated:' RM*.ds
        failed=1
    fi
done
leftover=$(ls -A | grep -v -e '\.slo$' -e '^RM[a-z]*\.ds$' -e '\.err$')
if [ -n "$leftover" ]; then
    echo "left behind: $leftover"
    failed=1
fi

# Another holder of the folder's lock: the run waits, says so once, then writes.
flock . sleep 2 &
holder=$!
sleep 0.3
env -i PATH="$PATH" HOME="$tmp" TZ=UTC SOURCE_DATE_EPOCH=7 "$program" plastic.slo \
    >/dev/null 2>wait.err
status=$?
wait "$holder"
if [ "$status" != 0 ] ||
    [ "$(cat wait.err)" != "knobwright: waiting for another run writing in ." ] ||
    ! grep -q 'Generated: Thu Jan 01 00:00:07 1970' RMshader.ds; then
    echo "a run waiting for the lock: status $status, standard error:"
    cat wait.err
    failed=1
fi

# An update reads its shaders before it takes the lock: one that waits on a FIFO shader held
# open by a writer does not hold up another update into the same folder.
mkfifo slow.slo
exec 5<>slow.slo
env -i PATH="$PATH" HOME="$tmp" TZ=UTC SOURCE_DATE_EPOCH=8 "$program" -u slow.slo 5>&- \
    >/dev/null 2>slow.err &
slow=$!
sleep 0.3
t0=$SECONDS
timeout 20 env -i PATH="$PATH" HOME="$tmp" TZ=UTC SOURCE_DATE_EPOCH=9 "$program" -u matte.slo 5>&- \
    >/dev/null 2>fast.err
status=$?
if [ "$status" != 0 ] || [ -s fast.err ] || ((SECONDS - t0 > 5)); then
    echo "an update beside one reading a FIFO: status $status after $((SECONDS - t0)) s:"
    cat fast.err
    failed=1
fi
# The FIFO's shader arrives; the first update then ends as well, with both blocks kept.
cat matte.slo >&5
exec 5>&-
wait "$slow" || { echo "the update reading the FIFO failed: $(cat slow.err)"; failed=1; }
if ! grep -q '^	name        slow$' RMshader.ds || ! grep -q '^	name        matte$' RMshader.ds; then
    echo "the two updates lost a block:"
    grep '^	name ' RM*.ds
    failed=1
fi
rm -f slow.slo
exit "$failed"
