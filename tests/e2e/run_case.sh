#!/usr/bin/env bash
# Runs one end-to-end case against the program and compares every output byte.
#
#   run_case.sh CASE_DIR COMMAND [ARG...]
#
# A case folder holds:
#   args         the program's arguments, one per line (optional)
#   env          NAME=VALUE lines to set, -NAME lines to unset (optional); @WORK@ and @HOME@
#                stand for the absolute paths of the working and home directories; in args
#                and in the names of input files, @LF@ and @CR@ stand for a line feed and a
#                carriage return
#   input/       files copied into the working directory (optional)
#   input-from   a folder of the source tree (relative to its top) whose files are copied
#                into the working directory before input/ (optional; for the examples)
#   home/        files copied into the (otherwise empty) home directory (optional)
#   expected/    status (exit status, default 0), stdout (default empty), stderr (compared
#                when present) and each of the four .ds files that must exist; a .ds file
#                missing here must not exist after the run
#   output-dir   a folder of the working directory (one line) whose four .ds files are
#                compared as well, as expected/FOLDER/NAME (optional)
#   stdout-closed  the program starts with its standard output closed (optional)
#   stdout-reader  a shell command that reads the program's standard output through a pipe;
#                what it prints is the stdout compared, and the status is the program's
#                (optional)
#   setup        commands run in the working directory before the program, one a line, to
#                make what a source tree cannot hold (a hard link, a FIFO, a file attribute);
#                a command that exits with 77 skips the case: the machine cannot make it
#                (optional)
#   limits       ulimit options that apply to the program alone, e.g. "-f 2" (optional)
#   as-user      an unprivileged user (one line, e.g. nobody) whom the program runs as when
#                the tests run as root, who may write any file; the working directory is
#                then made theirs (optional; for cases of permission bits)
#   keep-owner   paths of the working directory (one a line) whose owner and group, set by
#                setup, stay when the directory is made the as-user user's (optional)
#   wrap         a command (one line) that the program runs under, e.g. strace with a
#                fault to inject; @WORK@ as in env (optional)
#   signal-after "SECONDS SIGNAL": the program is sent SIGNAL (a name such as INT) once it
#                has run SECONDS (under wrap, the wrapper's child); the status is the
#                program's, 128 + the signal's number when it ends by it (optional)
#   signal-when  "FILE SIGNAL": the program is sent SIGNAL once FILE (of the working
#                directory) exists, e.g. a temporary the run has made; under wrap or Wine,
#                the runner's child process is sent it (optional)
#   stdout-to    a file (such as /dev/full) that the program's standard output is opened on
#                for writing; the stdout compared is then empty (optional)
#   read-fifo    the name of an output file that is made a FIFO in the working directory
#                and read while the program runs; what was read is compared as that file
#                (optional)
#   stop-when-reading  "FIFO SIGNAL": FIFO is made in the working directory (name it in
#                args), and once the program has opened it for reading, while it waits for
#                the shader's bytes, it is sent SIGNAL (a name such as TERM or KILL); the
#                status is the program's, 128 + the signal's number when it ends by it
#                (optional)
#   expected/modes  "NAME MODE" for each output file that exists after the run (its octal
#                permission bits, through links; a device or standard output is left out),
#                compared when present
#   expected/listing  the working directory after the run, compared when present: one line
#                an entry, in name order, below it too: "d NAME/", "f NAME" (with
#                " (N links)" when more than one), "l NAME -> TARGET" for a symbolic link,
#                "p NAME" for a FIFO; it shows what a run leaves behind or takes away
#   check        commands that must succeed on the outputs, one a line, run in the folder
#                of the actual outputs (stdout, stderr, the .ds files) after CR LF is read as
#                LF; @E2E@ stands for this script's folder and @WORK@ for the working
#                directory (optional; e.g. a JSON parser, or a file beside the outputs)
#   native-only  the reason why the case cannot run on a Windows build (optional)
#   windows-only the reason why the case runs only on a Windows build (optional)
#   win.ini, drive_c/  changes to the Wine prefix, applied by wine-run.sh (Windows only)
#   via-cmd      the program runs through the Windows command shell (Windows only)
#   hold-open    "NAME" or "NAME SHARING": another Windows program holds the file NAME of
#                the working directory open while the program runs, letting others only
#                read it (SHARING "read", the default) or read and write it ("read-write"),
#                never replace it; applied by wine-run.sh (Windows only)
#
# KNOBWRIGHT_E2E_WINDOWS=1 reads CR LF in the program's output as LF, skips native-only
# cases and hands the case folder to the command in KNOBWRIGHT_E2E_CASE, and the holder
# program of hold-open cases in KNOBWRIGHT_E2E_HOLD_OPEN (wine-run.sh takes both out of
# the program's environment); otherwise windows-only cases are skipped.
# KNOBWRIGHT_E2E_UPDATE=1 writes the actual outputs into expected/ instead of comparing
# (review them by hand before committing). KNOBWRIGHT_E2E_FAIL_FSYNC names a library that
# makes fsync fail, which @FAIL_FSYNC@ in env and setup stands for (empty when there is none);
# KNOBWRIGHT_E2E_RECORD_SYNC one that records renames and fsyncs, @RECORD_SYNC@ likewise.
# @E2E@ in env, setup and wrap stands for this script's folder, as in check.
# KNOBWRIGHT_E2E_FAIL_ALLOC one that makes one allocation fail, for @FAIL_ALLOC@.
set -u

case_dir=$1
shift
windows=${KNOBWRIGHT_E2E_WINDOWS:-0}
[ "$windows" = "ON" ] && windows=1
[ "$windows" = "OFF" ] && windows=0

if [ "$windows" = 1 ] && [ -f "$case_dir/native-only" ]; then
    echo "skipped on Windows: $(cat "$case_dir/native-only")"
    exit 77
fi
if [ "$windows" != 1 ] && [ -f "$case_dir/windows-only" ]; then
    echo "skipped on this host, Windows only: $(cat "$case_dir/windows-only")"
    exit 77
fi

# Without its own directory (a full disk) the case would copy, rename and run in "/work".
tmp=$(mktemp -d "${TMPDIR:-/tmp}/knobwright-e2e.XXXXXX") && [ -d "$tmp" ] || {
    echo "cannot make a temporary directory for the case" >&2
    exit 125
}
# A file a case made append-only or immutable has to lose that before it can go.
trap '[ -f "$case_dir/setup" ] && chattr -R -a -i "$tmp" 2>/dev/null; rm -rf "$tmp"' EXIT
work=$tmp/work
home=$tmp/home
mkdir -p "$work" "$home" "$tmp/actual"
if [ -f "$case_dir/input-from" ]; then
    source_top=$(cd "$(dirname "$0")/../.." && pwd)
    # The folder's files only: the examples hold the library's example programs in a
    # folder of their own.
    find "$source_top/$(cat "$case_dir/input-from")" -mindepth 1 -maxdepth 1 -type f \
        -exec cp -a {} "$work/" \;
    rm -f "$work"/RM*.ds
fi
[ -d "$case_dir/input" ] && cp -a "$case_dir/input/." "$work/"
[ -d "$case_dir/home" ] && cp -a "$case_dir/home/." "$home/"

e2e_dir=$(cd "$(dirname "$0")" && pwd)
substitute() {
    local text=${1//@WORK@/$work}
    text=${text//@FAIL_FSYNC@/${KNOBWRIGHT_E2E_FAIL_FSYNC:-}}
    text=${text//@RECORD_SYNC@/${KNOBWRIGHT_E2E_RECORD_SYNC:-}}
    text=${text//@E2E@/$e2e_dir}
    text=${text//@FAIL_ALLOC@/${KNOBWRIGHT_E2E_FAIL_ALLOC:-}}
    printf '%s' "${text//@HOME@/$home}"
}

line_breaks() {
    local text=${1//@LF@/$'\n'}
    printf '%s' "${text//@CR@/$'\r'}"
}

# Input files whose names hold line breaks, which a source tree cannot carry well.
while IFS= read -r -d '' path; do
    mv "$path" "$(dirname "$path")/$(line_breaks "$(basename "$path")")"
done < <(find "$work" -depth \( -name '*@LF@*' -o -name '*@CR@*' \) -print0)

args=()
if [ -f "$case_dir/args" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
        args+=("$(line_breaks "$(substitute "$line")")")
    done <"$case_dir/args"
fi

# A controlled environment: nothing the program reads unless the case sets it.
environment=(PATH="$PATH" HOME="$home" SOURCE_DATE_EPOCH=0 TZ=UTC LC_ALL=C)
for passed in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS WINEPREFIX WINEDEBUG WINEDLLOVERRIDES \
              WINESERVER DISPLAY; do
    [ -n "${!passed+x}" ] && environment+=("$passed=${!passed}")
done
if [ "$windows" = 1 ]; then
    environment+=(KNOBWRIGHT_E2E_CASE="$(cd "$case_dir" && pwd)")
    [ -n "${KNOBWRIGHT_E2E_HOLD_OPEN:-}" ] &&
        environment+=(KNOBWRIGHT_E2E_HOLD_OPEN="$KNOBWRIGHT_E2E_HOLD_OPEN")
fi
unset_names=()
if [ -f "$case_dir/env" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
        case $line in
        '' | '#'*) ;;
        -*) unset_names+=("${line#-}") ;;
        *) environment+=("$(substitute "$line")") ;;
        esac
    done <"$case_dir/env"
fi
unset_args=()
for name in "${unset_names[@]+"${unset_names[@]}"}"; do unset_args+=(-u "$name"); done

if [ -f "$case_dir/setup" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
        case $line in '' | '#'*) continue ;; esac
        (cd "$work" && bash -c "$(substitute "$line")" </dev/null)
        status=$?
        if [ "$status" = 77 ]; then
            echo "skipped: this machine cannot make what the case needs: $line"
            exit 77
        elif [ "$status" != 0 ]; then
            echo "setup failed: $line"
            exit 1
        fi
    done <"$case_dir/setup"
fi
limits=()
if [ -f "$case_dir/limits" ]; then
    read -r -a limits <"$case_dir/limits"
fi
as_user=()
if [ -f "$case_dir/as-user" ] && [ "$(id -u)" = 0 ]; then
    user=$(head -n 1 "$case_dir/as-user")
    setpriv=$(command -v setpriv) || { echo "skipped: setpriv is missing"; exit 77; }
    uid=$(id -u "$user") && gid=$(id -g "$user") || { echo "skipped: no user $user"; exit 77; }
    chmod 755 "$tmp"
    kept_owners=()
    if [ -f "$case_dir/keep-owner" ]; then
        while IFS= read -r line || [ -n "$line" ]; do
            [ -n "$line" ] && kept_owners+=("$(stat -c %u:%g "$work/$line")" "$work/$line")
        done <"$case_dir/keep-owner"
    fi
    chown -R "$uid:$gid" "$work"
    for ((i = 0; i < ${#kept_owners[@]}; i += 2)); do
        chown "${kept_owners[i]}" "${kept_owners[i + 1]}"
    done
    as_user=("$setpriv" --reuid="$uid" --regid="$gid" --clear-groups --)
fi

wrap=()
if [ -f "$case_dir/wrap" ]; then
    read -r -a wrap <<<"$(substitute "$(head -n 1 "$case_dir/wrap")")"
fi

# Becomes the program (exec): run in a subshell of its own, whose process a signal reaches.
exec_program() {
    cd "$work" || exit 1
    if [ "${#limits[@]}" != 0 ]; then ulimit "${limits[@]}" || exit 1; fi
    exec env -i "${environment[@]}" env "${unset_args[@]+"${unset_args[@]}"}" \
        "${wrap[@]+"${wrap[@]}"}" "${as_user[@]+"${as_user[@]}"}" "$@" "${args[@]+"${args[@]}"}" \
        2>"$tmp/actual/stderr" \
        </dev/null
}
run_program() {
    (exec_program "$@")
}
fifo_output=
if [ -f "$case_dir/read-fifo" ]; then
    fifo_output=$(cat "$case_dir/read-fifo")
    mkfifo "$work/$fifo_output"
    cat "$work/$fifo_output" >"$tmp/fifo-read" &
    fifo_reader=$!
fi
if [ -f "$case_dir/stop-when-reading" ]; then
    read -r fifo stop_signal <"$case_dir/stop-when-reading"
    mkfifo "$work/$fifo"
    (exec_program "$@") >"$tmp/actual/stdout" &
    program_pid=$!
    # Opening the FIFO for writing returns once the program has opened it for reading.
    exec 3>"$work/$fifo"
    kill -s "$stop_signal" "$program_pid"
    wait "$program_pid"
    echo $? >"$tmp/actual/status"
    exec 3>&-
elif [ -f "$case_dir/signal-after" ]; then
    read -r delay stop_signal <"$case_dir/signal-after"
    (exec_program "$@") >"$tmp/actual/stdout" &
    program_pid=$!
    sleep "$delay"
    target=$program_pid
    if [ "${#wrap[@]}" != 0 ]; then
        target=$(pgrep -P "$program_pid" | head -n 1)
    fi
    [ -n "$target" ] && kill -s "$stop_signal" "$target"
    wait "$program_pid"
    echo $? >"$tmp/actual/status"
elif [ -f "$case_dir/signal-when" ]; then
    read -r trigger stop_signal <"$case_dir/signal-when"
    (exec_program "$@") >"$tmp/actual/stdout" &
    program_pid=$!
    for ((tries = 0; tries < 3000; ++tries)); do
        [ -e "$work/$trigger" ] && break
        kill -0 "$program_pid" 2>/dev/null || break
        sleep 0.02
    done
    target=$program_pid
    if [ "${#wrap[@]}" != 0 ] || [ "$windows" = 1 ]; then
        target=$(pgrep -P "$program_pid" | head -n 1)
    fi
    [ -n "$target" ] && kill -s "$stop_signal" "$target"
    wait "$program_pid"
    echo $? >"$tmp/actual/status"
elif [ -f "$case_dir/stdout-to" ]; then
    run_program "$@" >"$(cat "$case_dir/stdout-to")"
    echo $? >"$tmp/actual/status"
    : >"$tmp/actual/stdout"
elif [ -f "$case_dir/stdout-closed" ]; then
    run_program "$@" >&-
    echo $? >"$tmp/actual/status"
    : >"$tmp/actual/stdout"
elif [ -f "$case_dir/stdout-reader" ]; then
    run_program "$@" | sh -c "$(cat "$case_dir/stdout-reader")" >"$tmp/actual/stdout"
    echo "${PIPESTATUS[0]}" >"$tmp/actual/status"
else
    run_program "$@" >"$tmp/actual/stdout"
    echo $? >"$tmp/actual/status"
fi

if [ -n "$fifo_output" ]; then
    # Opened for reading and writing, the FIFO never blocks: it lets a reader that is still
    # waiting for a writer go, and the reader ends once every writer has closed it.
    exec 4<>"$work/$fifo_output"
    exec 4>&-
    wait "$fifo_reader"
fi

outputs=(RMatmosphere.ds RMdisplace.ds RMlight.ds RMshader.ds)
if [ -f "$case_dir/output-dir" ]; then
    folder=$(head -n 1 "$case_dir/output-dir")
    mkdir -p "$tmp/actual/$folder"
    for name in RMatmosphere.ds RMdisplace.ds RMlight.ds RMshader.ds; do
        outputs+=("$folder/$name")
    done
fi
for name in "${outputs[@]}"; do
    # A link to standard output or a device is no file the run leaves.
    case $(readlink -f "$work/$name") in /dev/* | /proc/*) continue ;; esac
    [ -f "$work/$name" ] && cp "$work/$name" "$tmp/actual/$name"
done
[ -n "$fifo_output" ] && cp "$tmp/fifo-read" "$tmp/actual/$fifo_output"
if [ -f "$case_dir/expected/listing" ] || [ "${KNOBWRIGHT_E2E_UPDATE:-0}" = 1 ]; then
    (cd "$work" && find . -mindepth 1 -print | sed 's|^\./||' | LC_ALL=C sort |
        while IFS= read -r entry; do
            if [ -L "$entry" ]; then
                echo "l $entry -> $(readlink "$entry")"
            elif [ -d "$entry" ]; then
                echo "d $entry/"
            elif [ -p "$entry" ]; then
                echo "p $entry"
            elif [ "$(stat -c %h "$entry")" -gt 1 ]; then
                echo "f $entry ($(stat -c %h "$entry") links)"
            else
                echo "f $entry"
            fi
        done) >"$tmp/listing"
fi
if [ -f "$case_dir/expected/modes" ] || [ "${KNOBWRIGHT_E2E_UPDATE:-0}" = 1 ]; then
    for name in "${outputs[@]}"; do
        case $(readlink -f "$work/$name") in /dev/* | /proc/*) continue ;; esac
        [ -e "$work/$name" ] && echo "$name $(stat -L -c %a "$work/$name")"
    done >"$tmp/modes"
fi
if [ "$windows" = 1 ]; then
    find "$tmp/actual" -type f -exec sed -i 's/\r$//' {} +
fi

if [ "${KNOBWRIGHT_E2E_UPDATE:-0}" = 1 ]; then
    mkdir -p "$case_dir/expected"
    for name in "${outputs[@]}"; do rm -f "$case_dir/expected/$name"; done
    cp -r "$tmp/actual"/* "$case_dir/expected/"
    # A listing is kept only where a case asks for one by having it.
    [ -f "$case_dir/expected/listing" ] && cp "$tmp/listing" "$case_dir/expected/listing"
    [ -f "$case_dir/expected/modes" ] && cp "$tmp/modes" "$case_dir/expected/modes"
    [ -s "$case_dir/expected/stdout" ] || rm -f "$case_dir/expected/stdout"
    [ -s "$case_dir/expected/stderr" ] || rm -f "$case_dir/expected/stderr"
    [ "$(cat "$case_dir/expected/status")" = 0 ] && rm -f "$case_dir/expected/status"
    echo "updated $case_dir/expected"
    exit 0
fi

failed=0
compare() { # compare NAME EXPECTED_FILE
    if ! diff -u --label "expected/$1" --label "actual/$1" "$2" "$tmp/actual/$1"; then
        failed=1
    fi
}
expected=$case_dir/expected
if [ -f "$expected/status" ]; then compare status "$expected/status"; else compare status <(echo 0); fi
if [ -f "$expected/stdout" ]; then compare stdout "$expected/stdout"; else compare stdout /dev/null; fi
[ -f "$expected/stderr" ] && compare stderr "$expected/stderr"
if [ -f "$expected/listing" ] && ! diff -u --label expected/listing --label actual/listing \
    "$expected/listing" "$tmp/listing"; then
    failed=1
fi
if [ -f "$expected/modes" ] && ! diff -u --label expected/modes --label actual/modes \
    "$expected/modes" "$tmp/modes"; then
    failed=1
fi
for name in "${outputs[@]}"; do
    if [ -f "$expected/$name" ]; then
        if [ -f "$tmp/actual/$name" ]; then
            compare "$name" "$expected/$name"
        else
            echo "missing output file $name"
            failed=1
        fi
    elif [ -f "$tmp/actual/$name" ]; then
        echo "unexpected output file $name"
        failed=1
    fi
done
if [ -f "$case_dir/check" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
        case $line in '' | '#'*) continue ;; esac
        command=${line//@E2E@/$e2e_dir}
        command=${command//@WORK@/$work}
        if ! (cd "$tmp/actual" && bash -c "$command" </dev/null); then
            echo "check failed: $line"
            failed=1
        fi
    done <"$case_dir/check"
fi
if [ "$failed" != 0 ]; then
    echo "standard error of the run:"
    cat "$tmp/actual/stderr"
    exit 1
fi
exit 0
