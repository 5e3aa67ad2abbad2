#!/usr/bin/env bash
# Style: every C and C++ file the repository tracks is laid out as .clang-format says (clang-format
# --dry-run -Werror); the sources of the library, the model layer, the command line and the desktop host
# are clean for the checks of .clang-tidy (each folder's own file says what it adds or leaves out), read
# against the compile commands of build/release (or the build directory named by QUORVALE_TIDY_BUILD);
# the Python package and the QGIS plug-in are clean for pyflakes.
# Skipped, with the reason, when clang-format, clang-tidy or pyflakes3 cannot be installed.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$QUORVALE_ROOT"

packages=(clang-format clang-tidy pyflakes3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" != 0 ]; then
    echo "SKIPPED: the style checks need ${missing[*]}; as root run: apt-get install -y ${missing[*]}"
    exit 0
  fi
  quorvale_apt_get update -qq
  if ! DEBIAN_FRONTEND=noninteractive quorvale_apt_get install -y -qq --no-install-recommends "${missing[@]}"; then
    echo "SKIPPED: apt-get could not install ${missing[*]}"
    exit 0
  fi
fi

status=0
mkdir -p build
log=build/style.log
: >"$log"

echo "clang-format: $(clang-format --version)"
mapfile -t sources < <(git ls-files --cached --others --exclude-standard -- '*.c' '*.h' '*.cc' '*.cpp' '*.hpp' '*.cxx' '*.hxx')
# Files can be listed by git and already deleted in the working tree while others are at work.
existing=()
for f in "${sources[@]}"; do [ -f "$f" ] && existing+=("$f"); done
if ! printf '%s\0' "${existing[@]}" | xargs -0 -n 40 -P "$(jobs)" clang-format --dry-run -Werror 2>>"$log"; then
  unformatted="$(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' "$log" | sort -u)"
  echo "Not laid out as .clang-format says ($(wc -l <<<"$unformatted") files); run clang-format -i on:" >&2
  sed 's/^/  /' <<<"$unformatted" >&2
  status=1
fi

build_dir="${QUORVALE_TIDY_BUILD:-build/release}"
if [ ! -f "$build_dir/compile_commands.json" ]; then
  echo "no $build_dir/compile_commands.json: configure $build_dir first (scripts/test does)" >&2
  exit 1
fi
echo "clang-tidy over src/, model/, cli/ and host/ with $build_dir/compile_commands.json"
# Only what the build compiles: a file of a part left out of this build has no compile command.
mapfile -t compiled < <(git ls-files --cached --others --exclude-standard -- 'src/*.cpp' 'model/*.cpp' 'cli/*.cpp' \
  'host/*.cpp' | grep -v '/tests/')
tidy_sources=()
for f in "${compiled[@]}"; do
  [ -f "$f" ] && grep -qF "\"file\": \"$QUORVALE_ROOT/$f\"" "$build_dir/compile_commands.json" && tidy_sources+=("$f")
done
tidy_log=build/tidy.log
if ! printf '%s\0' "${tidy_sources[@]}" |
  xargs -0 -n 2 -P "$(jobs)" clang-tidy -p "$build_dir" --quiet >"$tidy_log" 2>/dev/null; then
  grep -E "(warning|error):" "$tidy_log" | sort -u >&2 || true
  echo "clang-tidy found the faults above (.clang-tidy lists the checks; full output in $tidy_log)" >&2
  status=1
fi

echo "pyflakes over python/ and qgis/"
if ! pyflakes3 python qgis >&2; then
  echo "pyflakes found the faults above (unused imports and names, undefined names)" >&2
  status=1
fi
exit "$status"
