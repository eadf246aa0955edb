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
set -u

program=$1
shift
case_dir=${KNOBWRIGHT_E2E_CASE:-}
unset KNOBWRIGHT_E2E_CASE
if [ -z "${WINEPREFIX:-}" ] || [ ! -d "$WINEPREFIX" ]; then
    echo "wine-run.sh: WINEPREFIX must name an initialised Wine prefix" >&2
    exit 125
fi
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml=;winemenubuilder.exe=d"}
# Wine keeps HOME from Windows programs and hands them WINEHOME as HOME instead.
if [ -n "${HOME+x}" ]; then
    export WINEHOME=$HOME
fi

private=
if [ -n "$case_dir" ] && { [ -f "$case_dir/win.ini" ] || [ -d "$case_dir/drive_c" ]; }; then
    private=$(mktemp -d "${TMPDIR:-/tmp}/knobwright-wine.XXXXXX")
    cp -a "$WINEPREFIX/." "$private/" || exit 125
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

if [ -n "$case_dir" ] && [ -f "$case_dir/via-cmd" ]; then
    wine cmd /c "$(winepath -w "$program")" "$@"
else
    wine "$program" "$@"
fi
status=$?

if [ -n "$private" ]; then
    wineserver --kill 2>/dev/null
    # The server's socket directory is named after the prefix's device and inode.
    server=server-$(stat -c %D "$private")-$(printf %x "$(stat -c %i "$private")")
    rm -rf /tmp/wine-*/"$server" /tmp/.wine-"$(id -u)"/"$server"
    rm -rf "$private"
fi
exit $status
