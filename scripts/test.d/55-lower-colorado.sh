#!/usr/bin/env bash
# A real river network end to end: the Lower Colorado (Texas) National Water Model files routed with their
# lakes for the run's 28 hours by Muskingum (the files' MusK/MusX) and by Muskingum-Cunge; the water
# balance checked from the files themselves, every gauged link compared with the USGS observations, and
# the picture docs/lower-colorado.png drawn again (into the scratch folder; scripts/lower_colorado.py plot
# draws the committed one).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
build="${QUORVALE_NETWORK_BUILD:-$QUORVALE_ROOT/build/release}"
bin="$build/bin"
data="$QUORVALE_ROOT/../shared/data/lower-colorado-tx"
[ -d "$data/domain" ] || { echo "SKIPPED: $data is absent (the Lower Colorado files are not in the repository)"; exit 0; }
[ -x "$bin/quorvale" ] || { echo "SKIPPED: $bin/quorvale not built"; exit 0; }
/usr/bin/python3 -c 'import netCDF4, numpy, matplotlib' 2>/dev/null ||
  { echo "SKIPPED: python3-netcdf4, python3-numpy or python3-matplotlib missing"; exit 0; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
check="$QUORVALE_ROOT/scripts/lower_colorado.py"

methods=(muskingum muskingum-cunge)
# The one-cell-per-reach Muskingum-Cunge method, when this build has it.
help="$("$bin/quorvale" route-network --help)"
one_cell="$(grep -o 'muskingum-cunge-[a-z-]*' <<<"$help" | head -1 || true)"
if [ -n "$one_cell" ]; then
  methods+=("$one_cell")
else
  echo "lower-colorado: the one-cell Muskingum-Cunge method is not in this build; routed by muskingum and muskingum-cunge"
fi

for m in "${methods[@]}"; do
  "$bin/quorvale" route-network --network "route-link:$data/domain/RouteLink.nc" \
    --lateral "$data/channel_forcing" --lakes "$data/domain/LAKEPARM.nc" \
    --compare-gauges "$data/usgs_TimeSlice" --method "$m" --quiet \
    --output "$work/$m.nc" --summary "$work/$m.gpkg" >"$work/$m.table" || fail "route-network --method $m"
  steps="$(ncdump -h "$work/$m.nc" | sed -n 's/^\ttime = \([0-9]*\) ;/\1/p')"
  [ "$steps" = 29 ] || fail "$m: $steps ordinates, expected 29 (12:00 and the 28 hours of the files)"
  rows="$(grep -c '^[0-9]' "$work/$m.table")"
  [ "$rows" = 76 ] || fail "$m: the printed table has $rows gauges, expected the 76 of the route-link file"
  exact=()
  [ "$m" = muskingum ] && exact=(--exact)
  /usr/bin/python3 "$check" check "$data" "$work/$m.nc" "$work/$m.gpkg" --method "$m" "${exact[@]}" ||
    fail "$m: water balance or gauge comparison"
done
ogrinfo -ro -so "$work/muskingum.gpkg" gauge_comparison | grep -q 'Feature Count: 76' || fail "gauge layer unreadable by GDAL"

# A bad route-link file: a `to` naming no link, refused before anything is routed.
/usr/bin/python3 - "$data/domain/RouteLink.nc" "$work/bad.nc" <<'PY'
import sys, netCDF4
with netCDF4.Dataset(sys.argv[1]) as src, netCDF4.Dataset(sys.argv[2], "w") as dst:
    dst.createDimension("feature_id", len(src.dimensions["feature_id"]))
    for name in ("link", "to", "Length", "MusK", "MusX"):
        v = dst.createVariable(name, src[name].dtype, ("feature_id",))
        v[:] = src[name][:]
    dst["to"][5] = 42
    dst["Length"][7] = -1.0
PY
if "$bin/quorvale" route-network --network "route-link:$work/bad.nc" --lateral "$data/channel_forcing" \
  --method muskingum --quiet --output "$work/bad-out.nc" 2>"$work/bad.err"; then
  fail "a bad route-link file was routed"
fi
grep -q -- '-> 42' "$work/bad.err" && grep -q 'Length' "$work/bad.err" || { cat "$work/bad.err"; fail "bad file message"; }
[ ! -e "$work/bad-out.nc" ] || fail "output written for a bad network"

# The run's restart holds 11,141 link flows without ids for the 11,248 links: it cannot be matched, and is
# refused rather than read in the wrong order.
if "$bin/quorvale" route-network --network "route-link:$data/domain/RouteLink.nc" --lateral "$data/channel_forcing" \
  --initial-flow "$data/restart/HYDRO_RST.2021-08-23_12:00_DOMAIN1" --method muskingum --quiet \
  --output "$work/rst.nc" 2>"$work/rst.err"; then
  fail "a restart of another link count was used"
fi
grep -q '11141 link flows and the network has 11248' "$work/rst.err" || { cat "$work/rst.err"; fail "restart message"; }

/usr/bin/python3 "$check" plot "$data" "$work/muskingum.nc" "$work/muskingum.gpkg" "$work/lower-colorado.png" >/dev/null
[ -s "$work/lower-colorado.png" ] || fail "no picture"
echo "lower-colorado: ${methods[*]} routed with 30 lakes, water balance and 76 gauge comparisons OK"
