#!/usr/bin/env bash
# Creates or removes the Wine prefix that one test run shares.
#
#   wine-prefix.sh setup PREFIX     replaces PREFIX by a freshly initialised prefix
#   wine-prefix.sh cleanup PREFIX   stops its server and removes it
#
# Initialising a prefix takes seconds, so every case of a run uses the same one
# (wine-run.sh gives a case that changes the prefix a private copy).
set -eu

mode=$1
prefix=$2
export WINEPREFIX=$prefix WINEDEBUG=-all LC_ALL=C.UTF-8
# No Mono or Gecko installers, no desktop menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

case $mode in
setup)
    # A prefix left by an interrupted run goes first.
    bash "$0" cleanup "$prefix"
    mkdir -p "$prefix.home"
    # Wine links the prefix's user folders to the home directory: keep them in the build.
    HOME=$prefix.home wineboot --init >/dev/null 2>&1
    # Stopping the server writes the registry out, so that a copy of the prefix is complete.
    wineserver --kill 2>/dev/null || true
    wineserver --wait
    if [ ! -f "$prefix/drive_c/windows/win.ini" ]; then
        echo "wine-prefix.sh: $prefix was not initialised" >&2
        exit 1
    fi
    echo "Wine prefix ready: $prefix ($(wine --version 2>/dev/null))"
    ;;
cleanup)
    if [ -d "$prefix" ]; then
        wineserver --kill 2>/dev/null || true
        # The server's socket directory is named after the prefix's device and inode.
        server=server-$(stat -c %D "$prefix")-$(printf %x "$(stat -c %i "$prefix")")
        rm -rf /tmp/wine-*/"$server" /tmp/.wine-"$(id -u)"/"$server"
    fi
    rm -rf "$prefix" "$prefix.home"
    ;;
*)
    echo "usage: wine-prefix.sh setup|cleanup PREFIX" >&2
    exit 2
    ;;
esac
