#!/usr/bin/env bash
# Installs a build into a fresh prefix and uses it the ways callers do: a CMake project with
# find_package(Quorvale CONFIG REQUIRED), the same program built with pkg-config, the Python package
# from the prefix (finding the library it was installed with), and the Python package installed by pip
# into a virtual environment without any download.
#
#   tests/install/install-test.sh <build dir>
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:?usage: install-test.sh <build dir>}" && pwd)"
work="$build/install-test"
prefix="$work/prefix"
rm -rf "$work"
mkdir -p "$work"

echo "-- install into $prefix"
# The library, its development files and the rest of the build (component Unspecified), and the Python package.
for component in Unspecified Python; do
  cmake --install "$build" --prefix "$prefix" --component "$component" >"$work/install-$component.log"
done
libdir="$(dirname "$(find "$prefix" -name 'libquorvale.so.*' -type f | head -1)")"
library="$(find "$libdir" -maxdepth 1 -name 'libquorvale.so.[0-9]' | head -1)"
[ -n "$library" ] || { echo "no libquorvale.so.N symbolic link in $libdir" >&2; exit 1; }
soname="$(readelf -d "$libdir"/libquorvale.so.*.*.* | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')"
[ "$soname" = "$(basename "$library")" ] || { echo "SONAME $soname does not name $library" >&2; exit 1; }
for f in include/quorvale/quorvale.h include/quorvale/quorvale.f90; do
  [ -f "$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done

echo "-- find_package(Quorvale CONFIG REQUIRED)"
cmake -S "$root/tests/install/outside" -B "$work/outside-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  >"$work/outside-cmake.log" 2>&1 || { cat "$work/outside-cmake.log"; exit 1; }
cmake --build "$work/outside-cmake" >>"$work/outside-cmake.log" 2>&1 || { cat "$work/outside-cmake.log"; exit 1; }
"$work/outside-cmake/route_outside" "$library"

echo "-- pkg-config --cflags --libs quorvale"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
version="$(pkg-config --modversion quorvale)"
# shellcheck disable=SC2046  # the flags are words
cc -std=c99 -Wall -Wextra -Werror -o "$work/route_outside_pc" "$root/tests/install/outside/route_outside.c" \
  $(pkg-config --cflags --libs quorvale) -DPACKAGE_VERSION_TEXT="\"$version\"" \
  -Wl,-rpath,"$(pkg-config --variable=libdir quorvale)" -ldl -lm
"$work/route_outside_pc" "$library"

echo "-- Python package from the prefix"
site="$(find "$prefix" -type d -name dist-packages | head -1)"
(cd "$work" && env -u QUORVALE_LIBRARY -u QUORVALE_MODEL_LIBRARY -u QUORVALE_BUILD_DIR PYTHONPATH="$site" \
  PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 - "$prefix" <<'PY'
import sys
import quorvale
from quorvale import _library
path = _library.core_library_path()
print(f"quorvale {quorvale.__version__} from {quorvale.__file__}, library {path}")
assert quorvale.__file__.startswith(sys.argv[1]) and path.startswith(sys.argv[1]), "not the installed tree"
r = quorvale.route_muskingum(60, 2.0, 0.2, [5.0], [5.0] * 10)
assert r.outflow.tolist() == [5.0] * 10
PY
)

echo "-- pip install --no-build-isolation --no-index ./python into a virtual environment"
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
rm -rf "$work/python-source" && cp -r "$root/python" "$work/python-source"
# pip builds in place: a copy keeps the checkout clean. The header travels with it for the version.
mkdir -p "$work/include/quorvale" && cp "$root/include/quorvale/quorvale.h" "$work/include/quorvale/"
"$work/venv/bin/pip" install -q --no-build-isolation --no-index "$work/python-source" >"$work/pip.log" 2>&1 ||
  { cat "$work/pip.log"; exit 1; }
(cd "$work" && env -u PYTHONPATH QUORVALE_LIBRARY="$library" PYTHONDONTWRITEBYTECODE=1 "$work/venv/bin/python" -c "
import quorvale
assert '/venv/' in quorvale.__file__, quorvale.__file__
print('pip-installed quorvale', quorvale.__version__, 'routes', quorvale.route_muskingum(60, 2.0, 0.2, [1.0], [1.0, 1.0]).outflow)
")
echo "-- install tree works for C (CMake and pkg-config) and Python callers"
