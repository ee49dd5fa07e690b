#!/usr/bin/env bash
# Makes FOLDER/picture.EXT for every format, each 100 KiB of noise with a
# second name FOLDER/link.EXT (a hard link): files larger than the limit of
# file_size_limit.sh, so that a program running under it has room for a small
# new file but not for a copy of the old one.
#
#   linked_old_files.sh FOLDER
set -euo pipefail
folder=$1
rm -rf "$folder"
mkdir -p "$folder"
for ext in png jpg tif bmp gif; do
    head -c 102400 /dev/urandom >"$folder/picture.$ext"
    ln "$folder/picture.$ext" "$folder/link.$ext"
done
