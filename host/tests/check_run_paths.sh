#!/usr/bin/env bash
# Reads the run path (RUNPATH or RPATH) of every ELF program and library under the build tree, the
# installed copy included, and fails on an entry that is empty or relative: the loader would take either
# from the current folder, so whoever chooses where a program is started would choose its libraries. Then
# checks that every installed file finds all of its libraries and that an installed program runs.
#   check_run_paths.sh BUILD_DIR INSTALL_PREFIX
set -uo pipefail
build=${1:?build directory}
install=${2:?installation prefix}
failures=0
checked=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

is_elf() { [ "$(head -c 4 "$1" 2>/dev/null | od -An -c | tr -d ' ')" = "177ELF" ]; }

if [ ! -d "$install" ]; then
  echo "FAIL: no installation at $install (the install step of the tests did not run)"
  exit 1
fi
build=$(realpath "$build")
install=$(realpath "$install")
build_real=$build

while IFS= read -r -d '' file; do
  is_elf "$file" || continue
  case "$(readelf -h "$file" 2>/dev/null | awk '/Type:/ {print $2}')" in
    EXEC | DYN) ;;
    *) continue ;;
  esac
  checked=$((checked + 1))
  paths=$(readelf -d "$file" 2>/dev/null | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
  [ -n "$paths" ] || continue
  installed=0
  case "$file" in "$install"/*) installed=1 ;; esac
  while IFS= read -r line; do
    # Split on ':' keeping empty entries, including a leading or trailing one.
    IFS=':' read -r -a entries <<<"$line:"
    for entry in "${entries[@]}"; do
      case "$entry" in
        '') fail "$file: empty run path entry in '$line'" ;;
        '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
        /*)
          if [ "$installed" = 1 ] && [[ "$entry" == "$build_real"* ]]; then
            fail "$file: installed file has a run path into the build tree: '$entry'"
          fi
          ;;
        *) fail "$file: relative run path entry '$entry' in '$line'" ;;
      esac
    done
  done <<<"$paths"
done < <(find "$build" -type f ! -name '*.o' ! -name '*.a' ! -path '*/CMakeFiles/*' -print0)

if [ "$checked" = 0 ]; then
  echo "FAIL: no ELF file found under $build"
  exit 1
fi

# Installed files find their libraries from where they lie, whatever the current folder and library path.
installed_files=0
while IFS= read -r -d '' file; do
  is_elf "$file" || continue
  installed_files=$((installed_files + 1))
  missing=$(cd / && env -u LD_LIBRARY_PATH ldd "$file" 2>&1 | grep "not found")
  [ -z "$missing" ] || fail "$file: $missing"
done < <(find "$install" -type f -print0)
[ "$installed_files" -gt 0 ] || fail "no ELF file installed under $install"

register=$(find "$install" -type f -name quorvale-register | head -1)
if [ -n "$register" ]; then
  out=$(cd / && env -u LD_LIBRARY_PATH "$register" --help 2>&1) || fail "installed $register --help: $out"
fi

echo "$checked ELF files checked, $installed_files of them installed; $failures failures"
[ "$failures" = 0 ]
