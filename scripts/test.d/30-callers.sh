#!/usr/bin/env bash
# The library's callers: the install tree used from an outside CMake project, with pkg-config and from
# Python (prefix install and pip), then the ABI guard against the stored description of the released
# interface. The Python package's tests and the Fortran program run as CTest tests of both builds.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$QUORVALE_ROOT"
build=build/release
[ -f "$build/CMakeCache.txt" ] || { echo "30-callers: $build is not configured; run scripts/test" >&2; exit 1; }

echo "-- install tree"
tests/install/install-test.sh "$build"

echo "-- ABI guard"
library="$(find "$build/lib" -maxdepth 1 -name 'libquorvale.so.[0-9]' | head -1)"
tests/install/abi-check.sh "$library"
