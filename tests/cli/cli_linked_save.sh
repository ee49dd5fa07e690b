#!/usr/bin/env bash
# ondulor-cli saving over a file with a second name (a hard link) where the
# disk has room for the new file but not for a copy of the old one: it fails
# with the reason, and both names keep the old bytes.
#
#   cli_linked_save.sh ONDULOR_CLI INPUT FOLDER
set -euo pipefail
cli=$1 input=$2 folder=$3
here=$(dirname "${BASH_SOURCE[0]}")
bash "$here/../codecs/linked_old_files.sh" "$folder"
cp "$folder/picture.png" "$folder/before"
status=0
bash "$here/../codecs/file_size_limit.sh" 64 "$cli" -a 0 "$input" "$folder/picture.png" \
    >"$folder/out" 2>"$folder/err" || status=$?
rm -f "$folder/out"
failed=0
[ "$status" -eq 2 ] || { echo "FAIL: exit status $status, not 2"; failed=1; }
tr -d '\r' <"$folder/err" >"$folder/lines"
printf 'Cannot save file.\n%s: not enough room to keep a copy of the old file\n' "$folder/picture.png" \
    >"$folder/expected"
cmp -s "$folder/lines" "$folder/expected" || {
    echo "FAIL: the failure says:"; cat "$folder/lines"; failed=1; }
cmp -s "$folder/picture.png" "$folder/before" || { echo "FAIL: the old file changed"; failed=1; }
cmp -s "$folder/link.png" "$folder/before" || { echo "FAIL: its other name changed"; failed=1; }
[ "$(stat -c %h "$folder/picture.png")" -eq 2 ] || { echo "FAIL: the names were parted"; failed=1; }
left=$(ls "$folder" | grep -v -x -e 'before' -e 'err' -e 'lines' -e 'expected' | wc -l)
[ "$left" -eq 10 ] || { echo "FAIL: $left files in the folder, not 10"; ls "$folder"; failed=1; }
[ "$failed" -eq 0 ] && echo "passed"
exit "$failed"
