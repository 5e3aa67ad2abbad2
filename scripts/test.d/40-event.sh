#!/usr/bin/env bash
# The watershed event model end to end: quorvale check and run on the example and on bad or failing
# models (exit codes 0, 1, 2 and what they print), the results read back by GDAL and pandas-free Python,
# the plot, and a synthetic watershed run on 1 and 8 threads giving the same bytes.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
build="${QUORVALE_EVENT_BUILD:-$QUORVALE_ROOT/build/release}"
bin="$build/bin"
for exe in quorvale qv-watershed; do
  [ -x "$bin/$exe" ] || { echo "SKIPPED: $bin/$exe not built"; exit 0; }
done
command -v ogrinfo >/dev/null || { echo "SKIPPED: ogrinfo (gdal-bin) missing"; exit 0; }
export QT_QPA_PLATFORM=offscreen
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
example="$QUORVALE_ROOT/examples/little-creek.toml"
q="$bin/quorvale"

# --help says what a user needs: the subcommands, every option, the exit codes.
"$q" --help | grep -q "check" || fail "quorvale --help does not list check"
help="$("$q" run --help)"
for word in --output --csv --plot --plot-element --threads --quiet --json "Exit codes" docs/model-file.md; do
  grep -q -- "$word" <<<"$help" || fail "quorvale run --help does not mention $word"
done

# check: 0 on the example, 1 with every problem (file:line:column) on a bad file.
"$q" check "$example" | grep -q "the model is valid" || fail "check of the example"
sed -e 's/^x = 0.2$/x = 0.8/' -e 's/^downstream = "Confluence"$/downstream = "Confluance"/' "$example" >"$work/bad.toml"
set +e
"$q" check "$work/bad.toml" >"$work/out" 2>"$work/err"; rc=$?
set -e
[ "$rc" = 1 ] || fail "check of a bad model ended with $rc, not 1"
grep -q "bad.toml:[0-9]*:[0-9]*: \[reach.WestChannel\]: 'x' is 0.8; give a value from 0 to 0.5" "$work/err" || fail "no x message: $(cat "$work/err")"
[ "$(grep -c "Confluance" "$work/err")" -ge 2 ] || fail "not every wrong downstream reported: $(cat "$work/err")"
set +e; "$q" run "$work/no-such.toml" 2>/dev/null; rc=$?; "$q" run "$example" --no-such-option 2>/dev/null; rc2=$?; set -e
[ "$rc" = 1 ] && [ "$rc2" = 1 ] || fail "a missing model or an unknown option ended with $rc / $rc2, not 1"

# run: results, CSV, plot; nothing on standard error (no terminal, so no progress bar).
"$q" run "$example" --output "$work/r.gpkg" --csv "$work/csv" --plot "$work/p.png" --plot-element LittleLake \
  >"$work/summary" 2>"$work/err" || fail "run of the example: $(cat "$work/err")"
[ ! -s "$work/err" ] || fail "run wrote to standard error: $(cat "$work/err")"
grep -q "^Outlet .*computed" "$work/summary" || fail "no Outlet row in the summary"
[ "$(head -c 8 "$work/p.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the plot is not a PNG"
[ "$(ls "$work/csv"/*.csv | wc -l)" = 16 ] || fail "not one CSV per element"
[ "$(tail -n +2 "$work/csv/index.tsv" | wc -l)" = 16 ] || fail "index.tsv does not name the 16 files"
layers="$(ogrinfo -ro -q "$work/r.gpkg")"
for layer in run summary series units; do grep -q ": $layer (None)" <<<"$layers" || fail "ogrinfo lists no $layer"; done
ogrinfo -ro -q "$work/r.gpkg" -sql "SELECT count(*) AS n FROM summary WHERE status = 'computed'" | grep -q "n (Integer) = 16" \
  || fail "the summary does not hold 16 computed elements"
/usr/bin/python3 - "$work/r.gpkg" "$example" <<'PY' || fail "the GeoPackage does not hold what the run says"
import hashlib, sqlite3, sys
con = sqlite3.connect(sys.argv[1])
text, digest = con.execute("SELECT model_text, model_sha256 FROM run").fetchone()
model = open(sys.argv[2], "rb").read()
assert text.encode() == model and digest == hashlib.sha256(model).hexdigest()
peak, = con.execute("SELECT peak_flow FROM summary WHERE element = 'Outlet'").fetchone()
top, = con.execute("SELECT max(value) FROM series WHERE element = 'Outlet' AND quantity = 'outflow'").fetchone()
assert abs(peak - top) <= 1e-12 * top, (peak, top)
assert con.execute("PRAGMA integrity_check").fetchone()[0] == "ok"
PY

# --json on standard output, --quiet prints nothing.
"$q" run "$example" --output "$work/j.gpkg" --json | /usr/bin/python3 -c \
  'import json,sys; d=json.load(sys.stdin); assert len(d["elements"]) == 16 and d["elements"][0]["status"] == "computed"' \
  || fail "--json is not the summary as JSON"
[ -z "$("$q" run "$example" --output "$work/q.gpkg" --quiet)" ] || fail "--quiet printed something"

# The progress bar: on a terminal only (here one made by script(1)), and not with --quiet.
if command -v script >/dev/null; then
  QUORVALE_PROGRESS_DELAY_SECONDS=0 script -qec "'$q' run '$example' --output '$work/t.gpkg'" /dev/null >"$work/tty"
  tr '\r' '\n' <"$work/tty" | grep -q "16/16 elements" || fail "no progress bar on a terminal"
  QUORVALE_PROGRESS_DELAY_SECONDS=0 script -qec "'$q' run '$example' --output '$work/t.gpkg' --quiet" /dev/null >"$work/tty"
  ! grep -q "elements," "$work/tty" || fail "a progress bar with --quiet"
fi
# --series outlets: the outlet's series alone.
"$q" run "$example" --output "$work/o.gpkg" --series outlets --quiet
ogrinfo -ro -q "$work/o.gpkg" -sql "SELECT count(DISTINCT element) AS n FROM series" | grep -q "n (Integer) = 1" \
  || fail "--series outlets wrote other elements' series"

# The memory estimate: printed before the run; a run that would not fit in the memory available (here an
# address-space limit) is refused with what to change, and runs with --series outlets.
"$bin/qv-watershed" --subbasins 3000 --days 5 -o "$work/big.toml"
set +e
(ulimit -v 700000; "$q" run "$work/big.toml" --output "$work/big.gpkg" -j 2 >"$work/out" 2>"$work/err"); rc=$?
set -e
[ "$rc" = 1 ] || fail "a run too large for the memory ended with $rc, not 1: $(cat "$work/err")"
grep -q "^estimated: peak memory .* series rows" "$work/out" || fail "no estimate printed: $(cat "$work/out")"
grep -q "error: the run would need about .*--series outlets" "$work/err" || fail "no refusal: $(cat "$work/err")"
[ ! -e "$work/big.gpkg" ] || fail "a refused run wrote results"
(ulimit -v 700000; "$q" run "$work/big.toml" --output "$work/big.gpkg" -j 2 --series outlets --quiet) \
  || fail "the same run with --series outlets was refused"

# --series-format netcdf: CF time series that xarray reads back equal to the GeoPackage's series table.
"$q" run "$example" --output "$work/n.gpkg" --series-format netcdf --quiet
[ -s "$work/n-series.nc" ] || fail "--series-format netcdf wrote no n-series.nc"
/usr/bin/python3 - "$work/r.gpkg" "$work/n-series.nc" "$work/n.gpkg" <<'PY' || fail "the netCDF series do not read back"
import sqlite3, sys, math
import numpy as np, xarray as xr, pandas as pd
gpkg, nc, ncgpkg = sys.argv[1:4]
con = sqlite3.connect(gpkg)
ds = xr.open_dataset(nc)
assert ds.attrs["featureType"] == "timeSeries" and ds.attrs["Conventions"].startswith("CF-")
assert ds["element"].attrs["cf_role"] == "timeseries_id"
names = [str(v) for v in ds["element"].values]
ds = ds.assign_coords(element=names)
# The times decode to the GeoPackage's clock times.
times = [r[0] for r in con.execute("SELECT DISTINCT time FROM series ORDER BY time")]
assert list(pd.to_datetime(times).tz_localize(None)) == list(pd.DatetimeIndex(ds["time"].values)), "times"
checked = 0
for element, quantity, unit in con.execute("SELECT DISTINCT element, quantity, unit FROM series"):
    var = quantity.replace(" ", "_")
    got = ds[var].sel(element=element).values
    want = np.array([v if v is not None else np.nan for (v,) in con.execute(
        "SELECT value FROM series WHERE element = ? AND quantity = ? ORDER BY time", (element, quantity))])
    assert ds[var].attrs["units"] == unit, (var, unit)
    assert np.array_equal(got, want, equal_nan=True), (element, quantity)
    checked += 1
# A quantity an element does not have reads as the fill value (NaN).
junction = next(n for n, k in zip(names, ds["kind"].values) if str(k) == "junction")
assert np.isnan(ds["precipitation"].sel(element=junction).values).all()
# The GeoPackage written beside it keeps its summary and an empty series table.
other = sqlite3.connect(ncgpkg)
assert other.execute("SELECT count(*) FROM series").fetchone()[0] == 0
assert other.execute("SELECT count(*) FROM summary").fetchone()[0] == len(names)
print(f"netCDF series: {checked} series equal to the GeoPackage's")
PY

# A failing element: exit 2, the element and the library's message on standard error, its downstream not
# computed, an earlier results file kept and this run's results beside it.
sed -e 's/^outflow = \[0.0, 3.0, 12.0, 35.0, 80.0, 150.0\]$/outflow = [0.0, 0.01, 0.02, 0.03, 0.04, 0.05]/' \
  -e 's/^storage = \[0.0, 150.0, 420.0, 800.0, 1300.0, 1900.0\]/storage = [0.0, 1.0, 2.0, 3.0, 4.0, 5.0]/' \
  "$example" >"$QUORVALE_ROOT/build/event-failing.toml"
sed -i "s|\"data/|\"$QUORVALE_ROOT/examples/data/|" "$QUORVALE_ROOT/build/event-failing.toml"
cp "$work/r.gpkg" "$work/keep.gpkg"
set +e
"$q" run "$QUORVALE_ROOT/build/event-failing.toml" --output "$work/keep.gpkg" >"$work/out" 2>"$work/err"; rc=$?
set -e
rm -f "$QUORVALE_ROOT/build/event-failing.toml"
[ "$rc" = 2 ] || fail "a failing element ended with $rc, not 2: $(cat "$work/err")"
grep -q "error: reservoir 'LittleLake': RoutePulsReservoir (message 12)" "$work/err" || fail "no library message: $(cat "$work/err")"
grep -q "^LowerReach .*not computed" "$work/out" || fail "the reach below the failed reservoir was computed"
grep -q "^EastChannel .*computed" "$work/out" || fail "an independent branch was not computed"
cmp -s "$work/r.gpkg" "$work/keep.gpkg" || fail "a failed run replaced the earlier results"
[ -s "$work/keep.partial.gpkg" ] || fail "the failed run's results were not written beside"

# Values, not only exit codes: a subbasin with a unit hydrograph of its own under a gauge, and a constant
# source, meet at a junction. The junction's outflow is the core's convolution of the gauge's depths (no
# losses) plus the source, and its summary row holds that series' peak, time of peak and trapezoidal volume.
mkdir -p "$work/v"
printf 'time,depth\n2024-02-28T22:00:00,0\n2024-02-28T23:00:00,2\n2024-02-29T00:00:00,4\n2024-02-29T01:00:00,0\n' \
  >"$work/v/rain.csv"
printf 'time,q\n2024-02-28T22:00:00,1.5\n2024-02-29T06:00:00,1.5\n' >"$work/v/flow.csv"
cat >"$work/v/model.toml" <<'TOML'
format_version = 1
[control]
name = "values"
units = "SI"
start = 2024-02-28T22:00:00
end = 2024-02-29T04:00:00
interval_minutes = 60
[storm.gauge]
kind = "observed"
csv = "rain.csv"
column = "depth"
[subbasin.A]
area = 3.6
downstream = "J"
storm = "gauge"
loss = { method = "initial-constant", initial_loss = 0.0, constant_rate = 0.0 }
transform = { method = "unit-hydrograph", ordinates = [0.0, 0.5, 0.5] }
[source.S]
downstream = "J"
csv = "flow.csv"
column = "q"
[junction.J]
TOML
"$q" run "$work/v/model.toml" --output "$work/v/r.gpkg" --csv "$work/v/csv" --quiet || fail "run of the value model"
QUORVALE_BUILD_DIR="$build" PYTHONPATH="$QUORVALE_ROOT/python" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 - \
  "$work/v/r.gpkg" <<'PY' || fail "the value model's results differ from the core called by hand"
import sqlite3, sys
import numpy as np
import quorvale as qv
depths = np.array([0.0, 2.0, 4.0, 0.0, 0.0, 0.0, 0.0])
runoff, _ = qv.convolute_unitgraph([0.0, 0.5, 0.5], depths)
expected = runoff + 1.5
con = sqlite3.connect(sys.argv[1])
rows = con.execute("SELECT time, value FROM series WHERE element = 'J' AND quantity = 'outflow' ORDER BY time").fetchall()
got = np.array([v for _, v in rows])
assert np.allclose(got, expected, rtol=1e-12, atol=1e-12), (got, expected)
peak, when, volume, area = con.execute(
    "SELECT peak_flow, time_of_peak, volume, drainage_area FROM summary WHERE element = 'J'").fetchone()
assert abs(peak - expected.max()) < 1e-12 and when == rows[int(expected.argmax())][0], (peak, when)
# A unit-hydrograph ordinate m answers m - 1 intervals after its excess interval starts: the 2 and 4 mm
# ending at 23:00 and 00:00 give 0.5 x 2 + 0.5 x 4 = 3 m3/s of runoff at 00:00, the peak.
assert when == "2024-02-29T00:00:00.000Z" and abs(peak - 4.5) < 1e-12, (when, peak)
trapezoid = (expected.sum() - (expected[0] + expected[-1]) / 2) * 3600.0 / 1000.0
assert abs(volume - trapezoid) <= 1e-9 * trapezoid and area == 3.6, (volume, trapezoid, area)
print(f"event values: junction peak {peak} m3/s at {when}, volume {volume:.3f} thousand m3 as worked by hand")
PY

# A synthetic watershed: valid, and the same bytes on 1 and 8 threads.
"$bin/qv-watershed" --subbasins 300 --seed 7 --interval 15 -o "$work/w.toml"
"$q" check "$work/w.toml" --quiet || fail "the synthetic watershed is not a valid model"
"$q" run "$work/w.toml" --threads 1 --quiet --output "$work/w1.gpkg" --csv "$work/w1"
"$q" run "$work/w.toml" --threads 8 --quiet --output "$work/w8.gpkg" --csv "$work/w8"
diff -r -q "$work/w1" "$work/w8" >/dev/null || fail "1 and 8 threads gave different results"
echo "event model: command line, results files and thread counts checked"
