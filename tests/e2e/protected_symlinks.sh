#!/usr/bin/env bash
# A link that the system refuses to follow is not followed: with fs.protected_symlinks on,
# a link another user made in a sticky world-writable folder does not let a run of root's
# replace the file it names. The setting is changed for the test and put back afterwards,
# so the test runs alone.
#
#   protected_symlinks.sh PROGRAM SOURCE_DIR
set -u
program=$1
source_dir=$2
setting=/proc/sys/fs/protected_symlinks
[ "$(id -u)" = 0 ] || { echo "skipped: changing $setting needs root"; exit 77; }
before=$(cat "$setting" 2>/dev/null) || { echo "skipped: no $setting"; exit 77; }
echo 1 >"$setting" 2>/dev/null || { echo "skipped: $setting cannot be changed here"; exit 77; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/knobwright-links.XXXXXX")
trap 'echo "$before" >"$setting"; rm -rf "$tmp"' EXIT
command -v setpriv >/dev/null && id nobody >/dev/null 2>&1 ||
    { echo "skipped: setpriv or the user nobody is missing"; exit 77; }
chmod 755 "$tmp"
cd "$tmp" || exit 1
cp "$source_dir/examples/plastic.slo" .
mkdir pub victim
chmod 1777 pub
echo precious >victim/p.conf
setpriv --reuid=nobody --regid=nogroup --clear-groups -- ln -s "$tmp/victim/p.conf" pub/RMshader.ds
env -i PATH="$PATH" HOME="$tmp" SOURCE_DATE_EPOCH=0 TZ=UTC "$program" -o pub plastic.slo \
    >stdout 2>stderr
status=$?
failed=0
[ "$status" = 2 ] || { echo "status $status, not 2"; failed=1; }
expected="knobwright: cannot open pub/RMshader.ds: Permission denied"
[ "$(cat stderr)" = "$expected" ] || { echo "standard error: $(cat stderr)"; failed=1; }
[ "$(cat victim/p.conf)" = precious ] || { echo "the linked file was changed"; failed=1; }
# Nothing new is left in the folder: the three files the run made are gone again.
listing=$(cd pub && ls -A)
[ "$listing" = RMshader.ds ] || { echo "pub holds: $listing"; failed=1; }
[ -L pub/RMshader.ds ] || { echo "the link is gone"; failed=1; }

# A link to nothing is refused as well, before anything is written (looking the name up
# follows the link as opening it would), and nothing is made where it points.
rm pub/RMshader.ds
setpriv --reuid=nobody --regid=nogroup --clear-groups -- ln -s "$tmp/victim/new.conf" pub/RMshader.ds
env -i PATH="$PATH" HOME="$tmp" SOURCE_DATE_EPOCH=0 TZ=UTC "$program" -o pub plastic.slo \
    >stdout 2>stderr
status=$?
[ "$status" = 2 ] || { echo "a link to nothing: status $status, not 2"; failed=1; }
expected="knobwright: cannot open pub/RMshader.ds: Permission denied"
[ "$(cat stderr)" = "$expected" ] || { echo "a link to nothing: standard error: $(cat stderr)"; failed=1; }
listing=$(cd pub && ls -A)
[ "$listing" = RMshader.ds ] || { echo "a link to nothing: pub holds: $listing"; failed=1; }
listing=$(cd victim && ls -A)
[ "$listing" = p.conf ] || { echo "a link to nothing: victim holds: $listing"; failed=1; }
exit "$failed"
