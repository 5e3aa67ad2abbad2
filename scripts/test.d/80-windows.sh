#!/usr/bin/env bash
# The 32-bit Windows DLL: cross-built with MinGW-w64, its export table checked name for name against the
# export table of the sources, its imports checked for MinGW runtime DLLs, and the Windows caller's tests
# run under Wine. Skipped, with the reason, when the cross compiler or Wine cannot be installed.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$QUORVALE_ROOT"

packages=(gcc-mingw-w64-i686 g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" != 0 ]; then
    echo "SKIPPED: the Windows build needs ${missing[*]}; as root run: dpkg --add-architecture i386 &&" \
      "apt-get update && apt-get install -y ${missing[*]}"
    exit 0
  fi
  # wine32 is an i386 package.
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  quorvale_apt_get update -qq
  if ! DEBIAN_FRONTEND=noninteractive quorvale_apt_get install -y -qq --no-install-recommends "${missing[@]}"; then
    echo "SKIPPED: apt-get could not install ${missing[*]}"
    exit 0
  fi
fi

scripts/build-windows
dll=build/windows/quorvale.dll

# Exactly the bare name and _NAME@N of every routine of the export table, nothing else.
sed -n 's/^QV_EXPORT(\([A-Z0-9]*\), *\([0-9]*\).*/\1 \2/p' src/abi/exports.def |
  while read -r name words; do printf '%s\n_%s@%d\n' "$name" "$name" $((4 * words)); done | sort >build/windows/expected-exports.txt
i686-w64-mingw32-objdump -p "$dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort >build/windows/exports.txt
if ! diff -u build/windows/expected-exports.txt build/windows/exports.txt; then
  echo "quorvale.dll does not export exactly the table's names (- expected, + found)" >&2
  exit 1
fi
echo "quorvale.dll exports exactly $(wc -l <build/windows/exports.txt) names"

# The DLL can be copied alone: it imports only from Windows itself.
imports=$(i686-w64-mingw32-objdump -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u | tr '\n' ' ')
for name in $imports; do
  case "${name,,}" in
    kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll) ;;
    *) echo "quorvale.dll depends on $name, which a Windows machine does not have" >&2; exit 1 ;;
  esac
done
echo "quorvale.dll imports only: $imports"

export WINEPREFIX="$QUORVALE_ROOT/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf build/windows/work && mkdir -p build/windows/work
work=$(winepath -w build/windows/work 2>/dev/null)
(cd build/windows && wine ./dll_test.exe quorvale.dll "$work")
(cd build/windows && wine ./link_test.exe)
# The library's ABI test table, the same rows the Linux build runs, against the DLL.
if [ -x build/windows/abi_table_test.exe ]; then
  (cd build/windows && wine ./abi_table_test.exe --gtest_brief=1)
else
  echo "SKIPPED: the ABI table for Windows was not built (googletest sources missing: install libgtest-dev)"
fi
