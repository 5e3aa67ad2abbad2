#!/usr/bin/env bash
# The desktop demo of a build tree: quorvale-muskingum-demo of BUILD_DIR, which copies the sample into the
# user's data directory when it is missing, registers the plug-in and opens the desktop on the copy, or,
# without a display (or with QUORVALE_OFFSCREEN=1), routes and calibrates it offscreen and writes two
# pictures (BUILD_DIR/demo/frmMuskingum.png and frmMuskingum-calibrated.png unless given).
#
#   plugin/run-demo.sh BUILD_DIR [PICTURE.png [CALIBRATED.png]]
set -euo pipefail
if [[ $# -lt 1 || $# -gt 3 ]]; then
  echo "usage: $0 BUILD_DIR [PICTURE.png [CALIBRATED.png]]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
demo=$build/bin/quorvale-muskingum-demo
if [[ ! -x $demo ]]; then
  echo "$0: $demo is missing; build the project first" >&2
  exit 1
fi
exec "$demo" "${2:-$build/demo/frmMuskingum.png}" "${3:-$build/demo/frmMuskingum-calibrated.png}"
