#!/usr/bin/env bash
# Runs a Windows program on a screen of DPI dots per inch, in a Wine prefix of
# that resolution's own (the project's prefix stays at 96):
#
#   at_dpi.sh DPI PROGRAM [ARGS...]
#
# The program finds the resolution it should see in ONDULOR_TEST_DPI.
set -euo pipefail
dpi=$1
shift
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-env"
# One prefix is made at a time, even when tests run side by side.
exec 9>"$BUILD_DIR/wine-dpi$dpi.lock"
flock 9
ondulor_use_dpi_prefix "$dpi"
# The test's windows are left unmanaged while it runs, as scripts/test does
# for the project's prefix: with no window manager to answer, Wine would
# otherwise wait for one on every hide and destroy.
x11='HKCU\Software\Wine\X11 Driver'
"$ONDULOR_WINE" reg add "$x11" /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
status=0
ONDULOR_TEST_DPI=$dpi "$ONDULOR_WINE" "$@" || status=$?
"$ONDULOR_WINE" reg delete "$x11" /v Managed /f >/dev/null 2>&1 || true
flock -u 9
exit "$status"
