#!/usr/bin/env bash
# Makes the package the other package tests look at, from the build as it is.
#   deb_build_test.sh SOURCE_DIR BUILD_DIR OUTPUT_DIR
set -euo pipefail
source=$1 build=$2 out=$3
rm -rf "$out"
deb=$("$source/packaging/build-deb" "$build" "$out")
[ -f "$deb" ] || { echo "FAIL: build-deb made no package" >&2; exit 1; }
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
