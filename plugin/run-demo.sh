#!/usr/bin/env bash
# Runs the desktop demo from a build tree: writes the sample GeoPackage if it is missing, registers the
# Muskingum command and opens quorvale-desktop on the sample.
#
#   plugin/run-demo.sh BUILD_DIR [PICTURE.png]
#
# With a display ($DISPLAY or $WAYLAND_DISPLAY) the desktop opens as a window. Without one, or with
# QUORVALE_OFFSCREEN=1, it runs offscreen: the routing form routes the sample's table "TimeSeries" with the
# form's initial parameters, a picture of the form is written (BUILD_DIR/demo/frmMuskingum.png unless
# PICTURE.png is given), what was routed is printed, and the script exits 0.
#
# The command is registered in the registry named by QUORVALE_COMMAND_REGISTRY, else in
# ~/.config/quorvale/commands.ini ($XDG_CONFIG_HOME/quorvale/commands.ini).
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 BUILD_DIR [PICTURE.png]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
picture=${2:-$build/demo/frmMuskingum.png}
sample=$build/share/quorvale/sample.gpkg

for program in quorvale-desktop quorvale-register quorvale-sample; do
  if [[ ! -x $build/bin/$program ]]; then
    echo "$0: $build/bin/$program is missing; build the project first" >&2
    exit 1
  fi
done
for library in libmuskingum.so libquorvale.so; do
  if [[ ! -e $build/lib/$library ]]; then
    echo "$0: $build/lib/$library is missing; build the project first" >&2
    exit 1
  fi
done

if [[ ! -f $sample ]]; then
  "$build/bin/quorvale-sample" "$sample"
fi
"$build/bin/quorvale-register" "$build/lib/libmuskingum.so"

if [[ ${QUORVALE_OFFSCREEN:-0} != 1 && ( -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ) ]]; then
  exec "$build/bin/quorvale-desktop" "$sample"
fi

mkdir -p "$(dirname "$picture")"
QT_QPA_PLATFORM=offscreen "$build/bin/quorvale-desktop" --offscreen-demo "$picture" --table TimeSeries "$sample"
