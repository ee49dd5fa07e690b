#!/usr/bin/env bash
# Unpacks the zip that scripts/package writes into a new Wine prefix, in a
# folder whose name is not ASCII, takes away the drive through which Windows
# programs reach this tree, and runs both programs from there: ondulor-cli
# waves a picture, and ondulor.exe opens it, shows its windows and is closed.
#
#   tests/package/package_test.sh BUILD_DIR   (run by ctest, on a display)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD_DIR=$(cd "$1" && pwd)
export BUILD_DIR

# Names that the user's code page can hold: é in Windows-1252; 波 and 表,
# whose second byte in Shift-JIS is a backslash, in code page 932.
case "${LANG:-}" in
    ja*) folder='波 Ondulor 表'; language=ja ;;
    *)   folder='Ondulor Café'; language=en ;;
esac
work=$BUILD_DIR/package-test-$language

fail() { echo "package_test: $*" >&2; exit 1; }

# 1. The zip, built from this tree.
rm -rf "$work"
mkdir -p "$work"
DIST_DIR=$work "$ROOT/scripts/package" >"$work/package.log" 2>&1 || { cat "$work/package.log" >&2; fail "scripts/package failed"; }
zip=$(echo "$work"/ondulor-*-win32.zip)
[ -f "$zip" ] || fail "scripts/package wrote no zip into $work"

# 2. A new prefix, prepared like the project's own; no window manager.
export ONDULOR_WINEPREFIX=$work/wine
source "$ROOT/scripts/wine-env"
program=
finish() {
    if [ -n "$program" ] && kill -0 "$program" 2>/dev/null; then
        kill "$program" 2>/dev/null || true
    fi
    ondulor_stop
}
trap finish EXIT
ondulor_start_display
ondulor_prepare_prefix

# 3. The zip unpacked into C:\<folder>, with a picture beside the programs;
#    then no drive leads out of the prefix.
dir=$WINEPREFIX/drive_c/$folder
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$dir"
for f in ondulor.exe ondulor-cli.exe README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt; do
    [ -s "$dir/$f" ] || fail "the zip holds no $f"
done
python3 "$ROOT/scripts/make-sample" "$dir/sample.png"
"$ONDULOR_WINESERVER" -w
rm -f "$WINEPREFIX/dosdevices/z:"
[ ! -e "$WINEPREFIX/dosdevices/z:" ] || fail "the prefix still has a drive Z:"
windir="C:\\$folder"
cd "$dir"

# 4. ondulor-cli: a relative input, an absolute output, both in the folder.
status=0
"$ONDULOR_WINE" "$windir\\ondulor-cli.exe" -a 20 -w 50% sample.png "$windir\\sample-wave.png" \
    </dev/null >"$work/cli.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$work/cli.log" >&2; fail "ondulor-cli ended with $status"; }
/usr/bin/python3 - "$dir/sample-wave.png" <<'EOF' || fail "ondulor-cli wrote a wrong picture"
import sys
from PIL import Image
picture = Image.open(sys.argv[1])
# The 320 x 240 sample, 20 pixels of amplitude: 40 rows taller, its corners
# left transparent by the wave, most of it opaque.
assert picture.size == (320, 280), picture.size
assert picture.mode == "RGBA", picture.mode
alpha = picture.getchannel("A")
assert alpha.getpixel((0, 0)) == 0 and alpha.getpixel((319, 279)) == 0
opaque = sum(1 for a in alpha.getdata() if a == 255)
assert opaque > 320 * 240 // 2, opaque
EOF

# 5. ondulor.exe with the picture: its main window, titled with the file's
#    name, and the Wave Setting dialog come up; then it is closed as a user
#    would close it.
"$ONDULOR_WINE" "$windir\\ondulor.exe" "$windir\\sample-wave.png" </dev/null >"$work/ondulor.log" 2>&1 &
program=$!
shown=
for _ in $(seq 1 600); do
    kill -0 "$program" 2>/dev/null || fail "ondulor.exe ended before its windows came up"
    if xdotool search --onlyvisible --name '^sample-wave\.png - Ondulor by Velbrunn$' >/dev/null 2>&1 &&
        xdotool search --onlyvisible --name '^(Wave Setting|波の設定)$' >/dev/null 2>&1; then
        shown=yes
        break
    fi
    sleep 0.1
done
[ -n "$shown" ] || fail "ondulor.exe did not show the picture and the Wave Setting dialog within 60 s"
"$ONDULOR_WINE" taskkill /IM ondulor.exe >/dev/null 2>&1 || true
for _ in $(seq 1 300); do
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$program" 2>/dev/null && fail "ondulor.exe did not end within 30 s of being closed"
status=0
wait "$program" || status=$?
program=
[ "$status" -eq 0 ] || fail "ondulor.exe ended with $status"

# Passed: the prefix goes.
cd /
ondulor_stop
trap - EXIT
rm -rf "$work"
