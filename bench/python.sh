#!/usr/bin/env bash
# The Python module against the program, side by side in one run, over the first 5,000
# names of the bench corpus's library: one Python process that runs
# `[knobwright.load(n).to_dict() for n in names]` (start-up and import included) against one
# `knobwright --json NAMES`, and the same Python process with load() alone. Then 1, 2, 4 and
# 8 Python threads loading the whole library, each its share.
#
# Each result line reads "NAME: python X s, --json Y s, ratio R" (medians of the runs) or
# "threads N: X s, speed-up S"; lines starting with "#" are details.
#
# Environment: KNOBWRIGHT_BENCH_CORPUS, KNOBWRIGHT_BENCH_BUILD, KNOBWRIGHT_BENCH_RUNS (5), as
# for bench/compare.sh; KNOBWRIGHT_BENCH_PYTHON, the interpreter (/usr/bin/python3), for which
# the bench configuration builds the module.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
corpus=${KNOBWRIGHT_BENCH_CORPUS:-$root/build/bench-corpus}
build=${KNOBWRIGHT_BENCH_BUILD:-$root/build/bench}
runs=${KNOBWRIGHT_BENCH_RUNS:-5}
python=${KNOBWRIGHT_BENCH_PYTHON:-/usr/bin/python3}

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DKNOBWRIGHT_BENCH=ON -DPython_EXECUTABLE="$python" >/dev/null
fi
cmake --build "$build" -j4 --target knobwright make_corpus kw_python >/dev/null
program=$build/src/knobwright
stamp=$("$build/bench/make_corpus" --stamp)
if [ ! -f "$corpus/corpus.stamp" ] || [ "$(cat "$corpus/corpus.stamp")" != "$stamp" ]; then
    echo "# generating the corpus in $corpus"
    rm -rf "$corpus"
    "$build/bench/make_corpus" "$corpus" | sed 's/^/# /'
fi

# No configuration reaches the program or the module: the shader path is the current directory.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/home"
unset RMANCONFIG ZEVIZADU RDIR VIVI_DUMP_DEFAULTS VIVI_ARCHITECTURE KNOBWRIGHT_VERBOSE
export HOME=$scratch/home
export PYTHONPATH=$build/src/python PYTHONDONTWRITEBYTECODE=1
cd "$corpus/library/plain"
head -n 5000 ../names.txt >"$scratch/names"
mapfile -t names <"$scratch/names"

cat >"$scratch/to_dict.py" <<'EOF'
import sys
import knobwright
names = open(sys.argv[1]).read().split()
shaders = [knobwright.load(n).to_dict() for n in names]
EOF
cat >"$scratch/load.py" <<'EOF'
import sys
import knobwright
names = open(sys.argv[1]).read().split()
shaders = [knobwright.load(n) for n in names]
EOF

median() {
    local -a sorted
    mapfile -t sorted < <(printf '%s\n' "$@" | sort -n)
    echo "${sorted[${#sorted[@]} / 2]}"
}
seconds() { awk -v us="$1" 'BEGIN { printf "%.3f", us / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "inf" }'; }

elapsed_us=0
timed() {
    local t0=${EPOCHREALTIME/./}
    "$@" >/dev/null
    local t1=${EPOCHREALTIME/./}
    elapsed_us=$((t1 - t0))
}

# compare NAME SCRIPT: the script's process against --json, alternating, after one warm-up.
compare() {
    local name=$1 script=$2 i
    local -a t_python=() t_json=()
    timed "$program" --json "${names[@]}"
    timed "$python" "$script" "$scratch/names"
    for ((i = 0; i < runs; i++)); do
        timed "$python" "$script" "$scratch/names"
        t_python+=("$elapsed_us")
        timed "$program" --json "${names[@]}"
        t_json+=("$elapsed_us")
    done
    local a b
    a=$(median "${t_python[@]}")
    b=$(median "${t_json[@]}")
    echo "$name: python $(seconds "$a") s, --json $(seconds "$b") s, ratio $(ratio "$a" "$b")"
}

echo "# nproc $(nproc), $runs runs, ${#names[@]} shaders of $corpus/library, $("$python" -V)"
compare "to_dict" "$scratch/to_dict.py"
compare "load" "$scratch/load.py"

# Threads: the whole library, load() alone, from one process.
"$python" - "$corpus/library/names.txt" "$runs" <<'EOF'
import statistics, sys, threading, time
import knobwright
names = open(sys.argv[1]).read().split()
runs = int(sys.argv[2])

def load_share(share):
    for name in share:
        knobwright.load(name)

def timed(count):
    shares = [names[index::count] for index in range(count)]
    threads = [threading.Thread(target=load_share, args=(share,)) for share in shares]
    start = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return time.perf_counter() - start

load_share(names)
one = None
for count in (1, 2, 4, 8):
    elapsed = statistics.median(timed(count) for _ in range(runs))
    one = one or elapsed
    print(f"threads {count}: {elapsed:.3f} s, speed-up {one / elapsed:.2f}")
EOF
