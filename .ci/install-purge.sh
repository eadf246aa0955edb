#!/usr/bin/env bash
# Installs the four Debian packages of build/release as a user would, uses what they put in
# place (the program, the module, its byte code, the schema, the completion), purges them
# and checks that no file of theirs is left and that the module no longer imports.
#
# The purge runs from the EXIT trap, so a step that fails never leaves the packages
# installed. Run as root, after every other test: nothing else may see them installed. A
# machine where one of them is already installed is refused, untouched.
set -euo pipefail
cd "$(dirname "$0")/.."

[ "$(id -u)" = 0 ] || { echo "installing the packages needs root"; exit 1; }
packages=(knobwright libknobwright0 libknobwright-dev python3-knobwright)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
debs=()
for package in "${packages[@]}"; do
    deb=build/release/${package}_${version}_amd64.deb
    [ -f "$deb" ] || { echo "no $deb: run cmake --workflow --preset package first"; exit 1; }
    debs+=("$deb")
    case $(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true) in
    '' | un* | pn*) ;;
    *) echo "$package is installed here; remove it before this step, which purges it"; exit 1 ;;
    esac
done

work=$(mktemp -d)
listed=$work/files
installing=

# Every path the packages list that is still there after the purge, other than folders
# another package also holds (/usr, /usr/share/doc, ...).
left_behind() {
    local path
    sort -u "$listed" | while IFS= read -r path; do
        [ -e "$path" ] || [ -L "$path" ] || continue
        if [ -d "$path" ] && [ ! -L "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1; then
            continue
        fi
        echo "$path"
    done
}

on_exit() {
    local status=$?
    trap - EXIT
    if [ -n "$installing" ]; then
        echo "== purging ${packages[*]}"
        dpkg --purge "${packages[@]}" || status=1
        if [ "$status" = 0 ]; then
            left=$(left_behind)
            if [ -n "$left" ]; then
                echo "left after the purge:"; echo "$left"; status=1
            fi
            # The folder of the module, with the byte code no package lists, is gone.
            for folder in /usr/lib/python3/dist-packages/knobwright /usr/share/knobwright \
                          /usr/share/doc/libknobwright-dev; do
                [ ! -e "$folder" ] || { echo "left after the purge: $folder"; status=1; }
            done
            if (cd "$work" && env -i PATH=/usr/bin:/bin /usr/bin/python3 -c 'import knobwright' \
                2>/dev/null); then
                echo "import knobwright still succeeds after the purge"; status=1
            fi
            for package in "${packages[@]}"; do
                case $(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true) in
                '' | un* | pn*) ;;
                *) echo "$package is still known to dpkg after the purge"; status=1 ;;
                esac
            done
            [ "$status" = 0 ] && echo "== purged: nothing of the four packages is left"
        fi
    fi
    rm -rf "$work"
    exit "$status"
}
trap on_exit EXIT

echo "== installing ${debs[*]}"
installing=1
dpkg -i "${debs[@]}"
for package in "${packages[@]}"; do dpkg-query -L "$package" >>"$listed"; done

# The module's byte code, made by its postinst for the Python installed.
ls /usr/lib/python3/dist-packages/knobwright/__pycache__/__init__.cpython-*.pyc >/dev/null
examples=/usr/share/doc/knobwright/examples
mkdir "$work/home"
run() { (cd "$work" && env -i PATH=/usr/bin:/bin HOME="$work/home" LC_ALL=C "$@"); }
run knobwright --version
run /usr/bin/python3 -c 'import knobwright, sys
shader = knobwright.load("plastic", path=sys.argv[1])
assert shader["Kd"].default == 0.5, shader["Kd"].default' "$examples"
# The program's listing of the installed examples is valid under the installed schema.
run knobwright --json -p "$examples" plastic matte fog >"$work/listing.json"
run /usr/bin/python3 -c 'import json, jsonschema, sys
schema = json.load(open("/usr/share/knobwright/json-listing-2.schema.json"))
jsonschema.Draft202012Validator(schema).validate(json.load(open(sys.argv[1])))' \
    "$work/listing.json"
# bash-completion finds the completion where the package put it, by the command's name.
run bash -c 'source /usr/share/bash-completion/bash_completion &&
    _completion_loader knobwright; complete -p knobwright' | grep -q -- '-F _knobwright'
run zsh -n /usr/share/zsh/vendor-completions/_knobwright
run pkg-config --exists knobwright
echo "== installed: the program, the module (byte-compiled), the schema and the completion work"
