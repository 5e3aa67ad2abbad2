#!/usr/bin/env bash
# The QGIS Processing provider (qgis/) under Debian's QGIS, headless: every algorithm on the sample files
# against the quorvale package and program called directly, bad tables, cancellation, the installer and
# qgis_process. QGIS is large and optional for library users: it is installed here, as its own step, when
# it is missing and we are root (unless QUORVALE_NO_QGIS_INSTALL is set); otherwise this stage says why it
# is skipped.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
build="${QUORVALE_QGIS_BUILD:-$QUORVALE_ROOT/build/release}"
packages=(qgis python3-qgis python3-netcdf4 python3-pytest python3-numpy python3-matplotlib)

for file in lib/libquorvale.so.0 lib/libquorvale-model.so.0 bin/quorvale bin/quorvale-sample bin/qv-network-gen \
  bin/qv-watershed; do
  [ -e "$build/$file" ] || { echo "SKIPPED: $build/$file is not built"; exit 0; }
done

have_qgis() {
  [ -x /usr/bin/qgis_process.bin ] && QT_QPA_PLATFORM=offscreen /usr/bin/python3 -c "import qgis.core, netCDF4" \
    >/dev/null 2>&1
}
if ! have_qgis; then
  if [ -n "${QUORVALE_NO_QGIS_INSTALL:-}" ]; then
    echo "SKIPPED: QGIS is not installed, and QUORVALE_NO_QGIS_INSTALL asks not to install it"
    exit 0
  fi
  missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ "$(id -u)" != 0 ]; then
    echo "SKIPPED: QGIS is not installed (missing: ${missing[*]:-none}); run: sudo apt-get install -y --no-install-recommends ${packages[*]}"
    exit 0
  fi
  echo "Installing QGIS from Debian (large; once): ${missing[*]:-}"
  if ! { quorvale_apt_get update -qq && DEBIAN_FRONTEND=noninteractive quorvale_apt_get install -y -qq --no-install-recommends \
    "${packages[@]}"; } >"$build/qgis-install.log" 2>&1; then
    echo "SKIPPED: QGIS could not be installed from Debian (see $build/qgis-install.log):"
    tail -5 "$build/qgis-install.log"
    exit 0
  fi
  have_qgis || { echo "SKIPPED: QGIS was installed but qgis.core or qgis_process.bin does not load"; exit 0; }
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# QGIS keeps settings and caches in its profile and runtime folders: both go to this run's own folder.
export QGIS_CUSTOM_CONFIG_PATH="$work/qgis-config" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
cd "$QUORVALE_ROOT/qgis/tests"
QUORVALE_BUILD_DIR="$build" PYTHONDONTWRITEBYTECODE=1 MPLBACKEND=Agg MPLCONFIGDIR="$work/mpl" \
  /usr/bin/python3 -m pytest -q -p no:cacheprovider --basetemp="$work/pytest" .
echo "qgis: the Processing provider's algorithms, bad layers, cancellation, installer and qgis_process OK"
