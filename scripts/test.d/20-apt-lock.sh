#!/usr/bin/env bash
# The package installs of scripts/run and scripts/test wait for the package lock that another apt-get (or
# the machine's automatic updates) holds, instead of failing at once. A stand-in apt-get that behaves like
# the real one while the lock is held (it fails unless told to wait) checks ensure_packages.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir "$work/bin"
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/bash
echo "apt-get $*" >>"$QV_APT_LOG"
for a in "$@"; do [[ $a == DPkg::Lock::Timeout=* ]] && exit 0; done
echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
exit 100
STUB
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\n[ "$1" = -u ] && echo 0 || exec /usr/bin/id "$@"\n' >"$work/bin/id"
chmod +x "$work/bin/"*
export QV_APT_LOG="$work/apt.log"
PATH="$work/bin:$PATH" bash -c "source '$root/scripts/lib.sh' && ensure_packages some-package" >"$work/out" 2>&1 \
  || { cat "$work/out"; fail "ensure_packages gave up while another apt-get held the lock"; }
grep -q "install .*some-package" "$QV_APT_LOG" || fail "ensure_packages did not install the missing package"
if grep -v "DPkg::Lock::Timeout=" "$QV_APT_LOG"; then fail "an apt-get call above does not wait for the lock"; fi
echo "apt-get waits for the package lock: ok"
