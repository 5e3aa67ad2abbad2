#!/usr/bin/env bash
# ABI guard of libquorvale: compares the ABI of a built library with the stored description of the
# released interface (tests/install/abi/libquorvale.abi) and fails on an incompatible change.
#
#   tests/install/abi-check.sh <path of libquorvale.so.N>            check
#   tests/install/abi-check.sh <path of libquorvale.so.N> --update   store the library's ABI as the released one
#
# The description is written by abidw from the library's debug information (a RelWithDebInfo or Debug
# build), restricted to what the public header declares, with the checkout's own paths taken out so that
# it does not depend on where the tree was built.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
library="${1:?usage: abi-check.sh <libquorvale.so> [--update]}"
stored="$root/tests/install/abi/libquorvale.abi"

describe() {
  abidw --no-corpus-path --no-comp-dir-path --no-show-locs --type-id-style hash --drop-private-types \
    --exported-interfaces-only --headers-dir "$root/include/quorvale" "$1" | sed "s|path='$root/|path='|g"
}

[ -f "$library" ] || { echo "abi-check: $library is not a file" >&2; exit 2; }
current="$(mktemp)"
trap 'rm -f "$current" "$current.removed"' EXIT
describe "$library" >"$current"
symbols="$(grep -c "<elf-symbol " "$current" || true)"
if [ "${2:-}" = --update ]; then
  cp "$current" "$stored"
  chmod 644 "$stored"
  echo "abi-check: stored the ABI of $library ($symbols exported symbols) in ${stored#$root/}"
  exit 0
fi
[ -f "$stored" ] || { echo "abi-check: no stored ABI at $stored; run with --update" >&2; exit 2; }

# The guard must be able to fail: the stored ABI without one routine must read as incompatible.
python3_bin=/usr/bin/python3
"$python3_bin" - "$stored" "$current.removed" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
text = re.sub(r"\n\s*<elf-symbol name='_?ROUTEMUSKINGUM(@48)?'[^\n]*", "", text)
text = re.sub(r"\n\s*<function-decl name='ROUTEMUSKINGUM'.*?</function-decl>", "", text, flags=re.S)
open(sys.argv[2], "w").write(text)
PY
set +e
abidiff "$stored" "$current.removed" >/dev/null
selftest=$?
abidiff "$stored" "$current"
status=$?
set -e
if (( (selftest & 8) == 0 )); then
  echo "abi-check: abidiff did not see a removed routine as incompatible (exit $selftest); the guard is not working" >&2
  exit 1
fi
if (( status & 3 )); then
  echo "abi-check: abidiff failed (exit $status)" >&2
  exit 1
fi
if (( status & 8 )); then
  echo "abi-check: INCOMPATIBLE change of the ABI of $library against ${stored#$root/}." >&2
  echo "  Callers built against the released library would break. Restore the interface, or, for a new" >&2
  echo "  major version, raise QUORVALE_VERSION_MAJOR and store the new ABI with: $0 $library --update" >&2
  exit 1
fi
if (( status & 4 )); then
  echo "abi-check: compatible ABI change (above); store it on purpose with: $0 $library --update"
else
  echo "abi-check: ABI of $library ($symbols exported symbols) matches ${stored#$root/}"
fi
