#!/usr/bin/env bash
# A library built from empty by one --update per shader, in a shuffled order and eight runs at
# a time, is byte for byte the library one run writes with every shader: three times over,
# each order of its own.
#
#   update_order.sh PROGRAM SOURCE_DIR [ROUNDS]
set -u
program=$1
source_dir=$2
rounds=${3:-3}
command -v shuf >/dev/null || { echo "skipped: no shuf command"; exit 77; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/knobwright-order.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
mkdir shaders
# 40 shaders of every kind, under names whose byte order is not the alphabet's: upper case
# before lower, digits and punctuation before letters.
kinds=(matte plastic dented distantlight pointlight fog)
names=()
for ((i = 0; i < 40; ++i)); do
    case $((i % 4)) in
    0) name=shader$i ;;
    1) name=Shader_$i ;;
    2) name=s-$((40 - i)) ;;
    3) name=zz.$i ;;
    esac
    cp "$source_dir/examples/${kinds[i % ${#kinds[@]}]}.slo" "shaders/$name.slo"
    names+=("$name")
done
run() { env -i PATH="$PATH" HOME="$tmp" TZ=UTC SOURCE_DATE_EPOCH=1000000 LC_ALL=C "$program" "$@"; }
export -f run
export program tmp
mkdir whole
(cd shaders && run -o ../whole $(printf '%s.slo\n' "${names[@]}" | LC_ALL=C sort)) >/dev/null ||
    { echo "the run of every shader failed"; exit 1; }
if (cd shaders && run --check --all -o ../whole) >/dev/null 2>&1; then
    # Where --all finds the shaders, it writes the same library.
    mkdir all
    (cd shaders && run --all -o ../all) >/dev/null || { echo "--all failed"; exit 1; }
    for file in RMatmosphere.ds RMdisplace.ds RMlight.ds RMshader.ds; do
        cmp "whole/$file" "all/$file" || { echo "--all wrote another $file"; exit 1; }
    done
fi
failed=0
for ((round = 1; round <= rounds; ++round)); do
    mkdir "round$round"
    printf '%s.slo\n' "${names[@]}" | shuf >"order$round"
    (cd shaders && xargs -P 8 -I NAME bash -c 'run -q -u -o ../round'"$round"' NAME' \
        <"../order$round") >/dev/null 2>"errors$round" ||
        { echo "round $round: a run failed: $(cat "errors$round")"; failed=1; }
    for file in RMatmosphere.ds RMdisplace.ds RMlight.ds RMshader.ds; do
        if ! cmp -s "whole/$file" "round$round/$file"; then
            echo "round $round: $file differs from one run's (order: $(tr '\n' ' ' <"order$round"))"
            diff "whole/$file" "round$round/$file" | head -20
            failed=1
        fi
    done
done
[ "$failed" = 0 ] && echo "$rounds rounds of 40 updates, 8 at a time, each the library of one run"
exit "$failed"
