#!/usr/bin/env bash
# The outputs of run, route-network and calibrate-muskingum: refused before any work when they would
# replace an input or another output, or are not regular files; symbolic links written through; modes
# kept; temporaries removed on a signal, and the one a killed run left removed by the next run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
build="${QUORVALE_OUTPUTS_BUILD:-$QUORVALE_ROOT/build/release}"
bin="$build/bin"
for exe in quorvale qv-network-gen; do
  [ -x "$bin/$exe" ] || { echo "SKIPPED: $bin/$exe not built"; exit 0; }
done
export QT_QPA_PLATFORM=offscreen
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
q="$bin/quorvale"
cd "$work"

# expect_refused SAYS COMMAND...: exit 1, SAYS on standard error, and every file of the folder as it was.
expect_refused() {
  local says="$1"; shift
  local before after rc
  before="$(find . -path ./lib -prune -o -type f -print0 | sort -z | xargs -0 sha256sum)"
  set +e; "$@" >out 2>err; rc=$?; set -e
  after="$(find . -path ./lib -prune -o -type f -not -name out -not -name err -print0 | sort -z | xargs -0 sha256sum)"
  [ "$rc" = 1 ] || fail "exit $rc, not 1, for: $* ($(cat err))"
  grep -q -- "$says" err || fail "no '$says' for: $* (said: $(cat err))"
  grep -q "Success" err && fail "'Success' as an error text for: $*"
  [ "$(grep -v ' ./out$\| ./err$' <<<"$before")" = "$after" ] || fail "files changed by the refused: $*"
  return 0
}

# ---- quorvale run: a small model whose source element is named like its data file --------------------
mkdir data folder
printf 'time,flow\n2024-05-10T00:00:00,1.0\n2024-05-10T02:00:00,3.0\n2024-05-10T04:00:00,1.0\n' >data/spring.csv
cat >m.toml <<'TOML'
format_version = 1
[control]
name = "outputs"
units = "SI"
start = 2024-05-10T00:00:00
end = 2024-05-10T04:00:00
interval_minutes = 60
[source.spring]
csv = "data/spring.csv"
column = "flow"
TOML
"$q" run m.toml -o r.gpkg -q || fail "the small model does not run"
rm r.gpkg
mkfifo fifo
expect_refused "is the model file" "$q" run m.toml -o m.toml -q
expect_refused "is the model file" "$q" run m.toml -o r.gpkg --plot m.toml -q
expect_refused "is the model's data file" "$q" run m.toml -o data/spring.csv -q
expect_refused "is the model's data file" "$q" run m.toml -o r.gpkg --csv data -q
expect_refused "is a folder" "$q" run m.toml -o folder -q
expect_refused "is a device" "$q" run m.toml -o /dev/null -q
expect_refused "is a FIFO" "$q" run m.toml -o fifo -q
expect_refused "are the same file" "$q" run m.toml -o r.gpkg --plot r.gpkg -q
expect_refused "does not exist" "$q" run m.toml -o no-folder/r.gpkg -q
[ -c /dev/null ] || fail "/dev/null is no longer a device"

# A link is written through (the link stays, its target gets the results) and a replaced file keeps its
# mode; a new file has the mode the umask gives.
echo old >target.gpkg
chmod 0444 target.gpkg
ln -s target.gpkg link.gpkg
"$q" run m.toml -o link.gpkg -q || fail "run through a link"
[ -L link.gpkg ] || fail "the link was replaced by a file"
[ "$(head -c 15 target.gpkg)" = "SQLite format 3" ] || fail "the link's target does not hold the results"
[ "$(stat -c %a target.gpkg)" = 444 ] || fail "a 0444 results file came back $(stat -c %a target.gpkg)"
(umask 002 && "$q" run m.toml -o new.gpkg --csv csv -q) || fail "run into new files"
[ "$(stat -c %a new.gpkg)" = 664 ] && [ "$(stat -c %a csv/spring.csv)" = 664 ] \
  || fail "new files are $(stat -c %a new.gpkg) / $(stat -c %a csv/spring.csv) under umask 002, not 664"
ls | grep -q '\.part-' && fail "a temporary was left: $(ls)"

# ---- route-network ---------------------------------------------------------------------------------------
"$bin/qv-network-gen" n -n 201 --steps 2000 --seed 3 >/dev/null 2>&1
mkdir lib  # not a --lateral of its own, only a place for the GeoPackage network
"$bin/qv-network-gen" lib/g -n 21 --steps 20 --seed 5 >/dev/null 2>&1
short=(--start 2024-01-01T00:00 --end 2024-01-01T01:00 --interval 5 -q)
net=(route-network n.csv --lateral n-lateral.nc "${short[@]}")
expect_refused "is the lateral inflow" "$q" "${net[@]}" --output n-lateral.nc
expect_refused "is the network" "$q" "${net[@]}" --output n.csv
expect_refused "is the network" "$q" route-network lib/g.gpkg --lateral lib/g-lateral.nc "${short[@]}" \
  --output o.nc --summary lib/g.gpkg
expect_refused "are the same file" "$q" "${net[@]}" --output o.nc --summary o.nc
expect_refused "is a folder" "$q" "${net[@]}" --output folder
expect_refused "is a device" "$q" "${net[@]}" --output o.nc --summary /dev/null
expect_refused "has no layers" "$q" "${net[@]}" --output o.nc --layer reaches
for t in 100000 -1; do
  expect_refused "threads" "$q" "${net[@]}" --output o.nc --threads "$t"
done

# A signal removes the temporary being written; a run killed outright leaves it, and the next run writing
# the same file removes it and says so.
long=(route-network n.csv --lateral n-lateral.nc --start 2024-01-01T00:00 --end 2024-01-07T22:35 --interval 5
      --threads 1 -q --output long.nc)
wait_for_temporary() {
  for _ in $(seq 200); do
    compgen -G "long.nc.part-*" >/dev/null && return 0
    sleep 0.05
  done
  fail "no temporary file appeared while routing"
}
for signal in TERM INT KILL; do
  "$q" "${long[@]}" & pid=$!
  wait_for_temporary
  kill -"$signal" "$pid"
  set +e; wait "$pid"; rc=$?; set -e
  [ "$rc" -gt 128 ] || fail "route-network ended with $rc after SIG$signal"
  if [ "$signal" != KILL ]; then
    compgen -G "long.nc.part-*" >/dev/null && fail "SIG$signal left $(ls long.nc.part-*)"
  fi
done
left="$(ls long.nc.part-*)" || fail "kill -9 left no temporary (the test did not kill it while writing)"
[ ! -e long.nc ] || fail "a killed run left long.nc"
"$q" "${long[@]/--end/--end}" 2>err || fail "the run after the killed one failed: $(cat err)"
grep -q "removed .*$left.*earlier run" err || fail "the next run did not say it removed $left: $(cat err)"
[ ! -e "$left" ] || fail "the stale temporary $left is still there"
[ -s long.nc ] || fail "the run after the killed one wrote nothing"

# ---- calibrate-muskingum ---------------------------------------------------------------------------------
printf 'time,flow\n' >in.csv
for h in 00 01 02 03 04 05 06 07 08 09 10 11; do echo "2024-01-01T$h:00,$((10 + 10#$h * 3 % 17))" >>in.csv; done
cal=(calibrate-muskingum --inflow in.csv --observed in.csv -q)
expect_refused "an input of this run" "$q" "${cal[@]}" --routed in.csv
expect_refused "is a folder" "$q" "${cal[@]}" --routed folder
expect_refused "is a device" "$q" "${cal[@]}" --routed /dev/full

# ---- bounds and options ----------------------------------------------------------------------------------
for k in nan inf -inf 0 -2 1e999; do
  expect_refused "is not a positive number of hours" "$q" "${cal[@]}" --k-min "$k"
  expect_refused "is not a positive number of hours" "$q" "${cal[@]}" --k-max "$k"
done
# 12 ordinates, 300 routings per number of sub-reaches: N(N+1)/2 x 3600 sub-reach ordinates must stay
# within 2e10, so N(N+1) <= 11111111 and N = 3332 is the most (3332 x 3333 = 11105556, 3333 x 3334 more).
expect_refused "give --max-reaches 3332 or less" "$q" "${cal[@]}" --max-reaches 100000
"$q" calibrate-muskingum --inflow in.csv --observed in.csv --max-reaches 3 >/dev/null 2>err \
  || fail "--max-reaches 3: $(cat err)"
grep -q "fitting 1 to 3 sub-reaches: at most 900 routings of the series" err \
  || fail "--max-reaches 3 did not print its most routings (3 x 300): $(cat err)"

# ---- inputs route-network refuses ------------------------------------------------------------------------
printf 'id,downstream,length,k_hours,x\na,b,1000,1,0.2\nb,,1000,1,0.2\n' >two.csv
mus=(route-network two.csv --method muskingum --start 2024-01-01T00:00 --end 2024-01-01T04:00 --interval 1h -q
     --output two.nc)
{ echo time,reach,value; for h in 0 1 2 3 4; do echo "2024-01-01T0$h:00,a,1"; echo "2024-01-01T0$h:00,b,2"; done; } >lat.csv
"$q" "${mus[@]}" --lateral lat.csv || fail "the two-reach network does not route"
rm two.nc
{ cat lat.csv; echo "2024-01-01T02:00,a,3"; } >dup.csv  # line 12 repeats line 6
expect_refused "dup.csv line 12: reach a at 2024-01-01T02:00:00Z is given again (first on line 6)" \
  "$q" "${mus[@]}" --lateral dup.csv
if command -v ncgen >/dev/null; then
  cat >dup.cdl <<'CDL'
netcdf dup {
dimensions:
  time = 5 ;
  reach = 3 ;
variables:
  double time(time) ;
    time:units = "hours since 2024-01-01 00:00:00" ;
  string reach_id(reach) ;
    reach_id:cf_role = "timeseries_id" ;
  double q(time, reach) ;
    q:units = "m3 s-1" ;
data:
  time = 0, 1, 2, 3, 4 ;
  reach_id = "a", "b", "a" ;
  q = 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3 ;
}
CDL
  ncgen -k nc4 -o dup.nc dup.cdl
  expect_refused "reach id a is given twice, at reach indices 0 and 2" "$q" "${mus[@]}" --lateral dup.nc
else
  echo "SKIPPED (part): ncgen missing, the netCDF duplicate ids not checked"
fi
# Lateral inflow near the largest double: the routed volume overflows. An error naming the reach, exit 2,
# and nothing written.
sed 's/,1$/,1.7e308/; s/,2$/,1.7e308/' lat.csv >huge.csv
set +e; "$q" "${mus[@]}" --lateral huge.csv 2>err; rc=$?; set -e
[ "$rc" = 2 ] || fail "an overflowing routed volume ended with $rc, not 2: $(cat err)"
grep -q "reach a: the routed flow .* is not a finite number" err || fail "the overflow not named: $(cat err)"
[ ! -e two.nc ] && ! compgen -G "two.nc.part-*" >/dev/null || fail "an overflowing run left a file: $(ls)"
echo "outputs checked before work, links, modes and temporaries; bounds: ok"
