#!/usr/bin/env bash
# Runs a Windows program as if the disk were nearly full: every file it writes
# stops growing at KIB kibibytes and writes beyond fail.
#
#   file_size_limit.sh KIB PROGRAM [ARGS...]
set -euo pipefail
kib=$1
shift
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-env"
ondulor_prepare_prefix
# Wine's server writes the prefix's registry: it must not start under the
# limit, so make sure one is running (it stays a few seconds after its last
# client) before the limit is set.
"$ONDULOR_WINESERVER" -p5 >/dev/null 2>&1 || true
# A write past the limit then fails with EFBIG instead of ending the process.
trap '' XFSZ
ulimit -f "$kib"
exec "$ONDULOR_WINE" "$@"
