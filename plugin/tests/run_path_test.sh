#!/bin/sh
# Every run path entry of the plug-in is its own folder ($ORIGIN): nothing above it, nothing absolute.
plugin="$1"
command -v readelf >/dev/null || { echo "readelf (binutils) missing"; exit 1; }
paths="$(readelf -d "$plugin" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')"
echo "run path of $plugin: ${paths:-none}"
old_ifs="$IFS"; IFS=:
for entry in $paths; do
  [ "$entry" = '$ORIGIN' ] || { echo "FAIL: run path entry '$entry' is not the plug-in's own folder"; exit 1; }
done
IFS="$old_ifs"
exit 0
