#!/usr/bin/env bash
# Ensembles of the event model through the program: check (a bad member named with its key), member K's
# file run by `quorvale run` giving the ensemble's numbers bit for bit, 1 and 4 threads giving the same
# tables, quantiles and exceedance against NumPy on the members' peaks read back, the rank correlation
# asked for, the netCDF file against the GeoPackage, and Ctrl-C keeping the members done.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
build="${QUORVALE_EVENT_BUILD:-$QUORVALE_ROOT/build/release}"
q="$build/bin/quorvale"
[ -x "$q" ] || { echo "SKIPPED: $q not built"; exit 0; }
/usr/bin/python3 -c "import numpy, netCDF4" 2>/dev/null || { echo "SKIPPED: python3-numpy or python3-netcdf4 missing"; exit 0; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
example="$QUORVALE_ROOT/examples/little-creek-ensemble.toml"

"$q" ensemble --help | grep -q "member" || fail "quorvale ensemble --help does not list member"
"$q" ensemble check "$example" | grep -q "the ensemble is valid: 200 members" || fail "check of the example"

# A perturbation that makes some members invalid: named by member and key, exit 1.
sed -e 's/^key = "k"$/key = "x"/' -e 's/^distribution = { type = "normal", mean = 1.0, sd = 0.1 }$/distribution = { type = "uniform", low = 1.0, high = 4.0 }/' \
  "$example" >"$work/bad.toml"
sed -i "s|^model = \"little-creek.toml\"|model = \"$QUORVALE_ROOT/examples/little-creek.toml\"|" "$work/bad.toml"
set +e; "$q" ensemble check "$work/bad.toml" >/dev/null 2>"$work/err"; rc=$?; set -e
[ "$rc" = 1 ] || fail "check of a bad ensemble ended with $rc"
grep -q "^error: member [0-9]*: reach.WestChannel.x: \[reach.WestChannel\]: 'x' is" "$work/err" || fail "no member/key message: $(head -3 "$work/err")"

# Runs on 1 and 4 threads: the same members' tables.
"$q" ensemble run "$example" -o "$work/e1.gpkg" -j 1 --quiet
"$q" ensemble run "$example" -o "$work/e4.gpkg" --netcdf "$work/e4.nc" -j 4 --quiet
if command -v ogrinfo >/dev/null; then
  for layer in ensemble members member_values member_peaks quantiles exceedance frequency units; do
    ogrinfo -ro -q "$work/e4.gpkg" | grep -q ": $layer (None)" || fail "GDAL lists no $layer"
  done
fi
for m in 17 151; do "$q" ensemble member "$example" "$m" -o "$work/m$m.toml"; "$q" run "$work/m$m.toml" -o "$work/m$m.gpkg" --quiet; done

/usr/bin/python3 - "$work" <<'PY' || fail "the ensemble's results do not hold"
import sqlite3, sys
import numpy as np
import netCDF4
w = sys.argv[1]
def rows(path, sql):
    with sqlite3.connect(path) as con:
        return con.execute(sql).fetchall()
peaks = "SELECT member, element, peak_flow, time_of_peak, volume FROM member_peaks ORDER BY member, element"
assert rows(f"{w}/e1.gpkg", peaks) == rows(f"{w}/e4.gpkg", peaks), "1 and 4 threads differ"
# Member K's file run on its own: the same bits.
for m in (17, 151):
    mine = rows(f"{w}/e4.gpkg", f"SELECT element, peak_flow, time_of_peak, volume FROM member_peaks WHERE member = {m} ORDER BY element")
    own = rows(f"{w}/m{m}.gpkg", "SELECT element, peak_flow, time_of_peak, volume FROM summary ORDER BY element")
    assert mine == own, (m, mine[:2], own[:2])
# Quantiles and exceedance against NumPy on the peaks read back.
for element, q05, q10, q50, q90, q95, n in rows(f"{w}/e4.gpkg", "SELECT element, q05, q10, q50, q90, q95, members FROM quantiles"):
    p = np.array([v for v, in rows(f"{w}/e4.gpkg", f"SELECT peak_flow FROM member_peaks WHERE element = '{element}'")])
    assert n == p.size == 200
    expected = np.quantile(p, [0.05, 0.10, 0.50, 0.90, 0.95])
    assert np.allclose([q05, q10, q50, q90, q95], expected, rtol=1e-12, atol=0), (element, expected)
for element, threshold, probability in rows(f"{w}/e4.gpkg", "SELECT element, threshold, probability FROM exceedance"):
    p = np.array([v for v, in rows(f"{w}/e4.gpkg", f"SELECT peak_flow FROM member_peaks WHERE element = '{element}'")])
    assert probability == np.mean(p > threshold), (element, threshold)
# The rank correlation asked for between lag and curve-number (-0.3), and 0.7 within the loss rates, with
# 200 members: a standard error of about 1/sqrt(199) = 0.07.
def ranks(v):
    return np.argsort(np.argsort(v))
def values(name):
    return np.array([v for v, in rows(f"{w}/e4.gpkg", f"SELECT value FROM member_values WHERE name = '{name}' ORDER BY member")])
spearman = lambda a, b: np.corrcoef(ranks(a), ranks(b))[0, 1]
assert abs(spearman(values("lag"), values("curve-number")) + 0.3) < 0.15
assert abs(spearman(values("loss-rate:UpperEast"), values("loss-rate:Hillside")) - 0.7) < 0.15
# The storm table's rows are drawn by weight: 80 % of members take the first (Latin hypercube: exactly).
rows_drawn = np.array([v for v, in rows(f"{w}/e4.gpkg", "SELECT storm_row FROM members ORDER BY member")])
assert np.sum(rows_drawn == 1) == 160 and np.sum(rows_drawn == 5) == 2, np.bincount(rows_drawn)
# The frequency curve: AEPs in (0, 1), increasing as the peaks fall.
curve = rows(f"{w}/e4.gpkg", "SELECT peak_flow, aep FROM frequency WHERE element = 'Outlet' ORDER BY rank")
assert len(curve) == 200 and all(a[0] >= b[0] and a[1] < b[1] for a, b in zip(curve, curve[1:]))
# The netCDF file holds the GeoPackage's numbers.
with netCDF4.Dataset(f"{w}/e4.nc") as nc:
    names = [bytes(n).rstrip(b"\0").decode() for n in nc["element"][:].data]
    outlet = names.index("Outlet")
    gp = np.array([v for v, in rows(f"{w}/e4.gpkg", "SELECT peak_flow FROM member_peaks WHERE element = 'Outlet' ORDER BY member")])
    assert np.array_equal(nc["peak_flow"][:, outlet].data, gp)
    flows = nc["outflow"][:].data
    assert flows.shape == (200, 2, 289) and np.allclose(flows[:, 0, :].max(axis=1), gp, rtol=0, atol=0)
PY

# Ctrl-C: the members done are written, the rest marked not run, exit 130.
"$build/bin/qv-watershed" --subbasins 400 --days 3 -o "$work/w.toml"
cat >"$work/big.toml" <<EOF
format_version = 1
model = "w.toml"
members = 4000
seed = 3
[[perturb]]
name = "lag"
key = "transform.lag"
mode = "factor"
distribution = { type = "uniform", low = 0.8, high = 1.2 }
EOF
set +e
"$q" ensemble run "$work/big.toml" -o "$work/big.gpkg" -j 2 --quiet & pid=$!
sleep 2; kill -INT "$pid"; wait "$pid"; rc=$?
set -e
if [ "$rc" = 0 ]; then
  echo "note: the interrupted run had ended before Ctrl-C came; not checked"
else
  [ "$rc" = 130 ] || fail "an interrupted run ended with $rc, not 130"
  counts="$(sqlite3 "$work/big.gpkg" "SELECT sum(status = 'computed'), sum(status = 'not run') FROM members")"
  computed="${counts%|*}"; not_run="${counts#*|}"
  [ "$computed" -gt 0 ] && [ "$not_run" -gt 0 ] || fail "after Ctrl-C: $computed computed, $not_run not run"
fi
echo "ensemble: check, member files, threads, quantiles, exceedance, correlation, netCDF and Ctrl-C checked"
