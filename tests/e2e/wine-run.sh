#!/usr/bin/env bash
# Runs a Windows program under Wine for an end-to-end case:
#
#   wine-run.sh PROGRAM [ARG...]
#
# WINEPREFIX names the prefix of the test run (made by wine-prefix.sh). When run_case.sh
# passes the case folder in KNOBWRIGHT_E2E_CASE and the case holds either of
#   win.ini   lines added to the prefix's C:\windows\win.ini (the Windows profile); @WORK@
#             stands for the working directory in its Windows form (Z:\...)
#   drive_c/  files copied onto drive C: of the prefix
# the program runs in a private copy of the prefix, removed afterwards, so that cases
# running at the same time never see each other's changes. A case that holds a via-cmd
# file runs the program through Wine's cmd, as a user at the command prompt would.
#
# A case that holds a hold-open file ("NAME" or "NAME SHARING", one line) has the file NAME
# of the working directory held open while the program runs, by another Windows program
# (hold_open.exe, named by KNOBWRIGHT_E2E_HOLD_OPEN) in the same prefix and so under the
# same wineserver, which is where sharing is enforced: it opens NAME for reading and lets
# others read it ("read", the default) or read and write it ("read-write"), but never
# delete or rename it. The program starts once the holder holds the file; the holder lets
# it go once the program has ended. A holder that cannot open NAME, or that ends otherwise
# than when told, fails the case (status 125, its reports on standard error).
set -u

program=$1
shift
case_dir=${KNOBWRIGHT_E2E_CASE:-}
unset KNOBWRIGHT_E2E_CASE
holder=${KNOBWRIGHT_E2E_HOLD_OPEN:-}
unset KNOBWRIGHT_E2E_HOLD_OPEN
if [ -z "${WINEPREFIX:-}" ] || [ ! -d "$WINEPREFIX" ]; then
    echo "wine-run.sh: WINEPREFIX must name an initialised Wine prefix" >&2
    exit 125
fi
export WINEDEBUG=${WINEDEBUG:--all}
# Wine reads Unix names and arguments in the locale's character set: under C, a name such as
# Смола.slo would reach the program as other bytes.
export LC_ALL=C.UTF-8
# A 64-bit program runs under the 64-bit loader itself: the 32-bit one would start it as a
# child process, which signals sent to the case's program would then not reach.
wine=wine
case $(file -b "$program") in
PE32+*) [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64 ;;
esac
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml=;winemenubuilder.exe=d"}
# Wine keeps HOME from Windows programs and hands them WINEHOME as HOME instead.
if [ -n "${HOME+x}" ]; then
    export WINEHOME=$HOME
fi

private=
if [ -n "$case_dir" ] && { [ -f "$case_dir/win.ini" ] || [ -d "$case_dir/drive_c" ]; }; then
    # Without its directory (a full disk) the prefix would be copied into "/".
    private=$(mktemp -d "${TMPDIR:-/tmp}/knobwright-wine.XXXXXX") && [ -d "$private" ] || exit 125
    # The shared prefix's server may be writing its registry out meanwhile, through a
    # temporary that can vanish under cp: a copy that meets one is made again.
    copied=
    for attempt in 1 2 3 4 5; do
        if cp -a "$WINEPREFIX/." "$private/" 2>/dev/null; then
            copied=1
            break
        fi
        sleep 0.2
    done
    [ -n "$copied" ] || exit 125
    export WINEPREFIX=$private
    if [ -d "$case_dir/drive_c" ]; then
        cp -a "$case_dir/drive_c/." "$private/drive_c/" || exit 125
    fi
    if [ -f "$case_dir/win.ini" ]; then
        work=$(pwd)
        windows_work="Z:${work//\//\\}"
        while IFS= read -r line || [ -n "$line" ]; do
            printf '%s\r\n' "${line//@WORK@/$windows_work}"
        done <"$case_dir/win.ini" >>"$private/drive_c/windows/win.ini" || exit 125
    fi
fi

holder_pid=
holder_dir=
# Lets the holder go and waits for it; returns its status.
release_holder() {
    local holder_status=0
    if [ -n "$holder_pid" ]; then
        : >"$holder_dir/stop"
        wait "$holder_pid"
        holder_status=$?
        holder_pid=
    fi
    return $holder_status
}
trap 'release_holder; [ -n "$holder_dir" ] && rm -rf "$holder_dir"' EXIT
if [ -n "$case_dir" ] && [ -f "$case_dir/hold-open" ]; then
    if [ -z "$holder" ] || [ ! -f "$holder" ]; then
        echo "wine-run.sh: KNOBWRIGHT_E2E_HOLD_OPEN must name the holder program" >&2
        exit 125
    fi
    read -r held sharing <"$case_dir/hold-open"
    # The marker and the stop file stay out of the working directory, whose listing a case
    # may compare.
    holder_dir=$(mktemp -d "${TMPDIR:-/tmp}/knobwright-hold.XXXXXX") && [ -d "$holder_dir" ] || exit 125
    windows_dir="Z:${holder_dir//\//\\}"
    "$wine" "$holder" "$held" "$windows_dir\\held" "$windows_dir\\stop" ${sharing:+"$sharing"} \
        </dev/null >"$holder_dir/log" 2>&1 &
    holder_pid=$!
    while [ ! -e "$holder_dir/held" ]; do
        if ! kill -0 "$holder_pid" 2>/dev/null; then
            wait "$holder_pid"
            echo "wine-run.sh: the holder of $held ended with status $? before holding it:" >&2
            cat "$holder_dir/log" >&2
            holder_pid=
            exit 125
        fi
        sleep 0.05
    done
fi

if [ -n "$case_dir" ] && [ -f "$case_dir/via-cmd" ]; then
    "$wine" cmd /c "$(winepath -w "$program")" "$@"
else
    "$wine" "$program" "$@"
fi
status=$?
if ! release_holder; then
    echo "wine-run.sh: the holder of $held did not end as told:" >&2
    cat "$holder_dir/log" >&2
    status=125
fi

if [ -n "$private" ]; then
    wineserver --kill 2>/dev/null
    # The server's socket directory is named after the prefix's device and inode.
    server=server-$(stat -c %D "$private")-$(printf %x "$(stat -c %i "$private")")
    rm -rf /tmp/wine-*/"$server" /tmp/.wine-"$(id -u)"/"$server"
    rm -rf "$private"
fi
exit $status
