#!/usr/bin/env bash
# The documentation as a reader meets it: every sh, bash, console and Python block of the tracked Markdown
# files is run as printed (scripts/docblocks.py), on shipped and generated data, in a scratch copy of the
# repository with build/release's programs on PATH. A block that cannot run here says why in a
# "<!-- not run: ... -->" comment just before it, and is listed with that reason.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
cd "$QUORVALE_ROOT"
build=build/release
[ -x "$build/bin/quorvale" ] || { echo "SKIPPED: $build/bin/quorvale not built"; exit 0; }
export QT_QPA_PLATFORM=offscreen
/usr/bin/python3 scripts/docblocks.py --build "$build"
