#!/usr/bin/env bash
# Network routing end to end: the command line on a synthetic network in both input formats, the results
# read back by the ecosystem's tools (ncdump, ogrinfo, xarray), bad networks, thread counts and chunks.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
build="${QUORVALE_NETWORK_BUILD:-$QUORVALE_ROOT/build/release}"
bin="$build/bin"
for exe in quorvale qv-network-gen; do
  [ -x "$bin/$exe" ] || { echo "SKIPPED: $bin/$exe not built"; exit 0; }
done
command -v ncdump >/dev/null && command -v ogrinfo >/dev/null || { echo "SKIPPED: ncdump or ogrinfo missing"; exit 0; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$bin/qv-network-gen" "$work/n" -n 301 --steps 97 --seed 11 --lateral-csv 2>/dev/null
common=(--start 2024-01-01T00:00 --end 2024-01-01T08:00 --interval 5 --quiet)

# GeoPackage network with netCDF lateral inflow; CSV network with CSV lateral inflow: the same flows.
"$bin/quorvale" route-network "$work/n.gpkg" --lateral "$work/n-lateral.nc" "${common[@]}" \
  --output "$work/a.nc" --summary "$work/a.gpkg" --threads 4
"$bin/quorvale" route-network "$work/n.csv" --lateral "$work/n-lateral.csv" "${common[@]}" \
  --output "$work/b.nc" --threads 1
header="$(ncdump -s -h "$work/a.nc")"
grep -q ':featureType = "timeSeries"' <<<"$header" || fail "no featureType in the results"
grep -q 'reach_id:cf_role = "timeseries_id"' <<<"$header" || fail "no timeseries_id"
grep -q 'flow:_DeflateLevel = 4' <<<"$header" || fail "flow not compressed"
cmp <(ncdump -v flow "$work/a.nc" | sed -n '/^data:/,$p') <(ncdump -v flow "$work/b.nc" | sed -n '/^data:/,$p') \
  || fail "GeoPackage+netCDF and CSV+CSV inputs (4 and 1 threads) gave different flows"
summary="$(ogrinfo -so "$work/a.gpkg" network_summary)"
grep -q "Feature Count: 301" <<<"$summary" || fail "summary layer not readable"
grep -q "Geometry: Line String" <<<"$summary" || fail "summary without geometry"

# Muskingum in chunks equals the unchunked run.
"$bin/quorvale" route-network "$work/n.csv" --lateral "$work/n-lateral.nc" "${common[@]}" --method muskingum \
  --output "$work/m1.nc"
"$bin/quorvale" route-network "$work/n.csv" --lateral "$work/n-lateral.nc" "${common[@]}" --method muskingum \
  --output "$work/m2.nc" --chunk-steps 10 --threads 3
cmp <(ncdump -v flow "$work/m1.nc" | sed -n '/^data:/,$p') <(ncdump -v flow "$work/m2.nc" | sed -n '/^data:/,$p') \
  || fail "Muskingum in chunks of 10 differs from one run"

# A bad network: exit 1, every fault named, nothing written.
{
  echo "id,downstream,length,slope,mannings_n,bottom_width,side_slope"
  echo "1,,1000,0.001,0.04,10,2"
  echo "2,77,1000,0.001,0.04,10,2"
  echo "3,4,1000,0.001,0.04,10,2"
  echo "4,3,0,0.001,0.04,10,2"
} >"$work/bad.csv"
set +e
"$bin/quorvale" route-network "$work/bad.csv" --lateral "$work/n-lateral.csv" "${common[@]}" \
  --output "$work/bad.nc" 2>"$work/bad.err"
rc=$?
set -e
[ "$rc" = 1 ] || fail "bad network: exit $rc, expected 1"
for fragment in "2 -> 77" "3 -> 4 -> 3" "(1): 4"; do
  grep -qF -- "$fragment" "$work/bad.err" || fail "bad network: '$fragment' not reported: $(cat "$work/bad.err")"
done
[ ! -e "$work/bad.nc" ] || fail "bad network left an output file"

if /usr/bin/python3 -c "import xarray" 2>/dev/null; then
  /usr/bin/python3 - "$work/a.nc" <<'PY'
import sys, xarray as xr
ds = xr.open_dataset(sys.argv[1])
assert ds.flow.dims == ("reach", "time") and ds.flow.attrs["units"] == "m3 s-1", ds
assert str(ds.time.values[1]) .startswith("2024-01-01T00:05"), ds.time.values[:2]
assert float(ds.flow.max()) > 0
PY
else
  echo "xarray not installed: xarray read-back skipped"
fi
# Restarts from the command line: a run continued from --write-state FILE@TIME equals the whole run from
# that time on, bit for bit (ncdump prints every double to 17 digits), for both restartable methods; the
# library's Muskingum-Cunge refuses them.
for method in muskingum muskingum-cunge-cell; do
  "$bin/quorvale" route-network "$work/n.csv" --lateral "$work/n-lateral.nc" "${common[@]}" --method "$method" \
    --output "$work/r-whole.nc" --write-state "$work/r-state.nc@2024-01-01T03:25"
  "$bin/quorvale" route-network "$work/n.csv" --lateral "$work/n-lateral.nc" --start 2024-01-01T03:25 \
    --end 2024-01-01T08:00 --interval 5 --quiet --method "$method" --initial-state "$work/r-state.nc" \
    --output "$work/r-tail.nc"
  cmp <(ncdump -p 17,17 -v flow "$work/r-whole.nc" | sed -n '/^ flow =/,$p' | sed 1d | tr -d ' \n;}' | tr ',' '\n' |
        awk -v n=97 -v from=41 '{ if ((NR - 1) % n >= from) print }') \
      <(ncdump -p 17,17 -v flow "$work/r-tail.nc" | sed -n '/^ flow =/,$p' | sed 1d | tr -d ' \n;}' | tr ',' '\n' |
        awk '{ print }') \
    || fail "$method: the run continued from its state differs from the whole run"
done
if "$bin/quorvale" route-network "$work/n.csv" --lateral "$work/n-lateral.nc" "${common[@]}" \
  --output "$work/r-mc.nc" --write-state "$work/r-mc-state.nc" 2>"$work/err"; then
  fail "--write-state accepted with the library's Muskingum-Cunge"
fi
grep -q "cannot continue a run exactly" "$work/err" || fail "no reason given for refusing --write-state"

# Values, not only exit codes: two reaches in a chain by Muskingum, a pulse of lateral inflow into the upper
# one. The upper reach's outflow is the core's Muskingum routing of its lateral inflow (lateral inflow joins
# at the upstream end), the lower one's that of the upper one's outflow; the summary holds their peaks.
{
  echo "id,downstream,length,k_hours,x,sub_reaches"
  echo "up,down,1000,1.5,0.2,1"
  echo "down,,1000,2.0,0.1,2"
} >"$work/v.csv"
{
  echo "time,reach,value"
  for h in 0 1 2 3 4 5 6 7 8 9 10 11; do
    v=1; [ "$h" = 2 ] && v=9; [ "$h" = 3 ] && v=5
    printf '2024-01-01T%02d:00,up,%s\n2024-01-01T%02d:00,down,0\n' "$h" "$v" "$h"
  done
} >"$work/v-lateral.csv"
"$bin/quorvale" route-network "$work/v.csv" --lateral "$work/v-lateral.csv" --start 2024-01-01T00:00 \
  --end 2024-01-01T11:00 --interval 60 --quiet --method muskingum --output "$work/v.nc" || fail "value network"
ncdump -p 17,17 -v flow,reach_id "$work/v.nc" >"$work/v.cdl"
QUORVALE_BUILD_DIR="$build" PYTHONPATH="$QUORVALE_ROOT/python" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 - \
  "$work/v.cdl" <<'PY' || fail "routed values differ from the core's Muskingum called by hand"
import re, sys
import numpy as np
import quorvale as qv
text = open(sys.argv[1]).read()
flow = np.array([float(v) for v in re.search(r"flow =(.*?);", text, re.S).group(1).replace("\n", " ").split(",")])
flow = flow.reshape(2, 12)
ids = re.findall(r'"(\w+)"', re.search(r"reach_id =(.*?);", text, re.S).group(1))
assert ids == ["up", "down"], ids
lateral = np.ones(12)
lateral[2], lateral[3] = 9.0, 5.0
up = qv.route_muskingum(60, 1.5, 0.2, [lateral[0]], lateral).outflow
down = qv.route_muskingum(60, 2.0, 0.1, [up[0]] * 2, up, sub_reach_count=2).outflow
assert np.allclose(flow[0], up, rtol=1e-12), (flow[0], up)
assert np.allclose(flow[1], down, rtol=1e-12), (flow[1], down)
print(f"network values: peaks {flow[0].max():.4f} and {flow[1].max():.4f} m3/s as routed by hand")
PY

# The Dask runner against the single-process router on a LocalCluster of 3 worker processes (loopback).
# Its Python packages are heavy and optional for the main build: installed here.
if ensure_packages python3-distributed python3-netcdf4 python3-xarray python3-pytest >/dev/null; then
  lib="$build/lib"
  QUORVALE_LIBRARY="$lib/libquorvale.so" QUORVALE_MODEL_LIBRARY="$lib/libquorvale-model.so" \
    PYTHONPATH="$QUORVALE_ROOT/python" PYTHONDONTWRITEBYTECODE=1 \
    /usr/bin/python3 -m pytest -q -p no:cacheprovider -W ignore::DeprecationWarning \
    "$QUORVALE_ROOT/python/tests/test_distributed_network.py" || fail "Dask runner tests"
else
  echo "python3-distributed could not be installed: Dask runner tests skipped"
fi
echo "network: command line, files, bad networks, threads, chunks and the Dask runner OK"
