#!/usr/bin/env bash
# The Debian package of this build, made by CPack into a temporary folder, passes lintian with
# no error and no warning.
#   lintian_test.sh <build folder>
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/quillmarch_*.deb)
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
lintian --fail-on error,warning --display-level '>=warning' "$deb"
echo "lintian: no errors, no warnings in $(basename "$deb")."
