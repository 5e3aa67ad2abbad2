#!/usr/bin/env bash
# The large-model goal of the event model: a generated model of N subbasins (default 100000) and as many
# reaches, 5 days at 5 minutes, run by `quorvale run --series outlets`: its peak memory (GNU time's maximum
# resident set) and its wall time against the computation alone (the runner on the same model, measured by
# qv_event_bench in the same script), with the machine's load before and after.
#   bench/event_scale.sh [N] [THREADS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${QUORVALE_BIN:-$root/build/release/bin}"
n="${1:-100000}"
threads="${2:-8}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "load before: $(cat /proc/loadavg)"
"$bin/qv-watershed" --subbasins "$n" --days 5 --interval 5 -o "$work/m.toml"
echo "model: $n subbasins, $(du -h "$work/m.toml" | cut -f1) of TOML"
/usr/bin/time -f "quorvale run --series outlets -j $threads: %e s wall, %M KB peak resident" \
  "$bin/quorvale" run "$work/m.toml" --output "$work/r.gpkg" --series outlets -j "$threads" --quiet
QV_EVENT_BENCH_SUBBASINS="$n" QV_EVENT_BENCH_DAYS=5 "$bin/qv_event_bench" \
  --benchmark_filter="BM_RunnerOutlets/threads:$threads/" 2>/dev/null | grep BM_
echo "load after: $(cat /proc/loadavg)"
