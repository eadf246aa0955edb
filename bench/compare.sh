#!/usr/bin/env bash
# Times knobwright against the machine's limit for the same bytes (reading them, or
# inflating them), side by side in one run, and measures its peak memory.
#
# Each result line reads "NAME: ours X s, limit Y s, ratio R" (medians; memory lines give
# MiB instead of seconds); lines starting with "#" are details. update-one is one --update
# into a library of the corpus's 10,000 shaders against copying its four files;
# updates-parallel 1,200 updates eight at a time against one run of the same shaders.
#
# Environment:
#   KNOBWRIGHT_BENCH_CORPUS  corpus directory, generated when missing (build/bench-corpus)
#   KNOBWRIGHT_BENCH_BUILD   build directory of the bench configuration (build/bench)
#   KNOBWRIGHT_BENCH_RUNS    timed runs of each command (5)
#   KNOBWRIGHT_BENCH_ONLY    names of the comparisons to run, separated by blanks (all)
#   KNOBWRIGHT_BENCH_CORPUS_OPTIONS  options for make_corpus, e.g. "--large-mib 8" for a
#                            quick trial (none: the full corpus)
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
corpus=${KNOBWRIGHT_BENCH_CORPUS:-$root/build/bench-corpus}
build=${KNOBWRIGHT_BENCH_BUILD:-$root/build/bench}
runs=${KNOBWRIGHT_BENCH_RUNS:-5}
only=${KNOBWRIGHT_BENCH_ONLY:-}
read -r -a corpus_options <<<"${KNOBWRIGHT_BENCH_CORPUS_OPTIONS:-}"

# The optimised program and the tools, built by the bench configuration (ninja makes this a
# no-op when nothing changed).
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DKNOBWRIGHT_BENCH=ON >/dev/null
fi
cmake --build "$build" -j4 --target knobwright make_corpus peak_rss >/dev/null
program=$build/src/knobwright
make_corpus=$build/bench/make_corpus
peak_rss=$build/bench/peak_rss

stamp=$("$make_corpus" "${corpus_options[@]}" --stamp)
if [ ! -f "$corpus/corpus.stamp" ] || [ "$(cat "$corpus/corpus.stamp")" != "$stamp" ]; then
    echo "# generating the corpus in $corpus"
    rm -rf "$corpus"
    "$make_corpus" "${corpus_options[@]}" "$corpus" | sed 's/^/# /'
fi

# No configuration reaches the program: the shader path is then the current directory.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/home"
unset RMANCONFIG ZEVIZADU RDIR VIVI_DUMP_DEFAULTS VIVI_ARCHITECTURE KNOBWRIGHT_VERBOSE
export HOME=$scratch/home
log=$scratch/stderr.log

mapfile -t library < "$corpus/library/names.txt"
mapfile -t counts < "$corpus/params/counts.txt"
large=large.slo

wanted() { [ -z "$only" ] || [[ " $only " == *" $1 "* ]]; }

median() { # values... -> the median, rounded down
    local -a sorted
    mapfile -t sorted < <(printf '%s\n' "$@" | sort -n)
    local n=${#sorted[@]}
    if ((n % 2)); then
        echo "${sorted[n / 2]}"
    else
        echo $(((sorted[n / 2 - 1] + sorted[n / 2]) / 2))
    fi
}

seconds() { awk -v us="$1" 'BEGIN { printf "%.3f", us / 1e6 }'; }
mib() { awk -v kib="$1" 'BEGIN { printf "%.1f", kib / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "inf" }'; }

# timed DIR CMD...: runs CMD in DIR with its output discarded; sets elapsed_us.
elapsed_us=0
timed() {
    local dir=$1
    shift
    cd "$dir"
    local t0=${EPOCHREALTIME/./}
    "$@" >/dev/null 2>>"$log" || echo "# warning: exit status $? from $1" >&2
    local t1=${EPOCHREALTIME/./}
    cd "$root"
    elapsed_us=$((t1 - t0))
}

# check DIR NAMES...: one untimed conversion, which also warms the caches; says so when a
# shader did not convert.
check() {
    local dir=$1
    shift
    local out
    out=$(cd "$dir" && "$program" "$@" 2>>"$log") || echo "# warning: knobwright failed in $dir"
    local processed unknown
    processed=$(grep -c '^Processing shader = ' <<<"$out" || true)
    unknown=$(grep -c '(unknown type)$' <<<"$out" || true)
    if [ "$processed" -ne "$#" ] || [ "$unknown" -ne 0 ]; then
        echo "# warning: $# shaders given, $processed processed, $unknown did not load"
    fi
}

# compare NAME OURS_DIR LIMIT_DIR: alternates "${ours[@]}" and "${limit[@]}".
compare() {
    local name=$1 ours_dir=$2 limit_dir=$3 i
    local -a t_ours=() t_limit=()
    timed "$limit_dir" "${limit[@]}"
    for ((i = 0; i < runs; i++)); do
        timed "$ours_dir" "${ours[@]}"
        t_ours+=("$elapsed_us")
        timed "$limit_dir" "${limit[@]}"
        t_limit+=("$elapsed_us")
    done
    local a b
    a=$(median "${t_ours[@]}")
    b=$(median "${t_limit[@]}")
    echo "$name: ours $(seconds "$a") s, limit $(seconds "$b") s, ratio $(ratio "$a" "$b")"
}

# peak DIR CMD...: median peak resident memory of CMD in KiB.
peak() {
    local dir=$1 i
    shift
    local -a kib=()
    for ((i = 0; i < runs; i++)); do
        cd "$dir"
        if [ -x /usr/bin/time ]; then
            /usr/bin/time -f %M -o "$scratch/peak" "$@" >/dev/null 2>>"$log" || true
        else
            "$peak_rss" "$@" >/dev/null 2>"$scratch/peak" || true
        fi
        cd "$root"
        kib+=("$(tail -n 1 "$scratch/peak")")
    done
    median "${kib[@]}"
}

echo "# nproc $(nproc), $runs runs, corpus $corpus"

if wanted plain-large; then
    check "$corpus/large/plain" "$large"
    ours=("$program" "$large")
    limit=(wc -l "$large")
    compare plain-large "$corpus/large/plain" "$corpus/large/plain"
fi

if wanted gzip-large; then
    check "$corpus/large/gzip" "$large"
    ours=("$program" "$large")
    limit=(gzip -dc "$large")
    compare gzip-large "$corpus/large/gzip" "$corpus/large/gzip"
fi

if wanted library; then
    check "$corpus/library/plain" "${library[@]}"
    ours=("$program" "${library[@]}")
    limit=(cat "${library[@]}")
    compare library "$corpus/library/plain" "$corpus/library/plain"
fi

if wanted library-gzip; then
    check "$corpus/library/gzip" "${library[@]}"
    ours=("$program" "${library[@]}")
    limit=(gzip -dc "${library[@]}")
    compare library-gzip "$corpus/library/gzip" "$corpus/library/gzip"
fi

scaling_options=()

# scaling NAME DIR PREFIX WHAT SIZE...: times DIR/PREFIX_N.slo for each SIZE in rounds over
# all the sizes, so that a drift of the machine touches every size alike, and prints the
# largest file's time against the one before it (half its size). The program runs with the
# options in scaling_options (none: a conversion).
scaling() {
    local name=$1 dir=$2 prefix=$3 what=$4 count i
    shift 4
    local sizes=("$@")
    local -A times=()
    for count in "${sizes[@]}"; do
        check "$dir" "${prefix}_$count.slo"
        times[$count]=""
    done
    for ((i = 0; i < runs; i++)); do
        for count in "${sizes[@]}"; do
            timed "$dir" "$program" "${scaling_options[@]}" "${prefix}_$count.slo"
            times[$count]+=" $elapsed_us"
        done
    done
    for count in "${sizes[@]}"; do
        # shellcheck disable=SC2086
        times[$count]=$(median ${times[$count]})
        echo "# $name: $count $what, $(seconds "${times[$count]}") s"
    done
    local large=${sizes[${#sizes[@]} - 1]} small=${sizes[${#sizes[@]} - 2]}
    echo "$name: ours $(seconds "${times[$large]}") s, limit $(seconds "${times[$small]}") s," \
        "ratio $(ratio "${times[$large]}" "${times[$small]}")"
}

if wanted params-scaling; then
    scaling params-scaling "$corpus/params" params parameters "${counts[@]}"
fi

if wanted names-scaling; then
    # Operator names that collide under an unkeyed hash, then repeats of the last one: the
    # file of twice as many names and repeats takes about twice the time.
    mapfile -t colliding < "$corpus/hostile/counts.txt"
    scaling names-scaling "$corpus/hostile" names "colliding names" "${colliding[@]}"
fi

if wanted remap-map; then
    # With /files/remapnames every shader's name is looked up in the map file. The same
    # 1,000 shaders, none of them in the map, with a map of 200,000 lines against one of
    # 2,000: the map is read once, so the larger one costs the reading of its lines and no
    # more per shader. The detail line gives one shader's run with each map, that reading
    # alone.
    shaders=("${library[@]:0:1000}")
    for lines in 2000 200000; do
        awk -v n="$lines" 'BEGIN {
            for (i = 0; i < n; i++)
                printf "%c%06d.slo mapped%06d.slo\n", 97 + i % 26, i, i
        }' >"$scratch/map-$lines"
        mkdir -p "$scratch/home-$lines"
        printf '/files/remapnames true\n/files/mapfile %s\n' "$scratch/map-$lines" \
            >"$scratch/home-$lines/.diruruze.ini"
        HOME=$scratch/home-$lines check "$corpus/library/plain" "${shaders[@]}"
    done
    ours=(env HOME="$scratch/home-200000" "$program" "${shaders[0]}")
    limit=(env HOME="$scratch/home-2000" "$program" "${shaders[0]}")
    echo "# $(compare remap-map-one-shader "$corpus/library/plain" "$corpus/library/plain")"
    ours=(env HOME="$scratch/home-200000" "$program" "${shaders[@]}")
    limit=(env HOME="$scratch/home-2000" "$program" "${shaders[@]}")
    compare remap-map "$corpus/library/plain" "$corpus/library/plain"
fi

if wanted arrays-scaling; then
    # Arrays whose initialisation code all spans one run of operators, listed as JSON: the
    # file of twice as many arrays and operators takes about twice the time.
    mapfile -t arrays < "$corpus/hostile/array-counts.txt"
    scaling_options=(--json)
    scaling arrays-scaling "$corpus/hostile" arrays arrays "${arrays[@]}"
    scaling_options=()
fi

if wanted update-one; then
    # One shader updated in a library of every shader of the corpus, against copying the
    # library's four files (the bytes an update reads and writes at least).
    mkdir -p "$scratch/update-one" "$scratch/update-copy"
    cp "$corpus/library/plain/"*.slo "$scratch/update-one/"
    check "$scratch/update-one" "${library[@]}"
    one=${library[${#library[@]} / 2]}
    ours=("$program" -u "$one")
    limit=(sh -c 'cp RM*.ds "$1"' copy "$scratch/update-copy")
    compare update-one "$scratch/update-one" "$scratch/update-one"
    echo "# update-one: $one into ${#library[@]} shaders, $(cat "$scratch"/update-one/RM*.ds |
        wc -c) bytes of dialog scripts"
    rm -rf "$scratch/update-one" "$scratch/update-copy"
fi

if wanted updates-parallel; then
    # 1,200 shaders, each its own --update, eight at a time into an empty folder (as make -j8
    # runs them), against one run that converts them all.
    shaders=("${library[@]:0:1200}")
    mkdir -p "$scratch/parallel"
    printf '%s\n' "${shaders[@]}" >"$scratch/parallel-names"
    check "$corpus/library/plain" "${shaders[@]}"
    ours=(sh -c 'rm -f "$1"/RM*.ds; xargs -P 8 -n 1 "$2" -q -u -o "$1" <"$3"' updates \
        "$scratch/parallel" "$program" "$scratch/parallel-names")
    limit=("$program" -o "$scratch/parallel" "${shaders[@]}")
    compare updates-parallel "$corpus/library/plain" "$corpus/library/plain"
    rm -rf "$scratch/parallel"
fi

if wanted memory; then
    peak_large=$(peak "$corpus/large/plain" "$program" "$large")
    size_kib=$(($(stat -c %s "$corpus/large/plain/$large") / 1024))
    echo "memory: ours $(mib "$peak_large") MiB, limit $(mib "$size_kib") MiB, ratio" \
        "$(ratio "$peak_large" "$size_kib")"
    peak_many=$(peak "$corpus/library/plain" "$program" "${library[@]}")
    peak_few=$(peak "$corpus/library/plain" "$program" "${library[@]:0:10}")
    echo "memory-library: ours $(mib "$peak_many") MiB, limit $(mib "$peak_few") MiB, ratio" \
        "$(ratio "$peak_many" "$peak_few")"
    echo "# memory-library: ${#library[@]} shaders against 10, $(mib $((peak_many - peak_few)))" \
        "MiB more"
fi

if wanted memory-strings; then
    # A small gzip file of one huge string: peak memory against the string's own size.
    check "$corpus/hostile" string.slo
    peak_string=$(peak "$corpus/hostile" "$program" string.slo)
    string_kib=$(($(cat "$corpus/hostile/string-bytes.txt") / 1024))
    echo "memory-strings: ours $(mib "$peak_string") MiB, limit $(mib "$string_kib") MiB, ratio" \
        "$(ratio "$peak_string" "$string_kib")"
fi
