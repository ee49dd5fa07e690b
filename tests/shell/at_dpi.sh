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
flock -u 9
export ONDULOR_TEST_DPI=$dpi
exec "$ONDULOR_WINE" "$@"
