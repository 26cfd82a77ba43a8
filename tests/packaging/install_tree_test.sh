#!/usr/bin/env bash
# `make install` into a DESTDIR at the configured prefix: every file in its
# place, the metadata tree consistent (desktop entry, icon and metainfo found
# by AppStream), and the uninstall script removing exactly what was installed.
#   install_tree_test.sh BUILD_DIR PREFIX APPSTREAM_ID SOURCE_DIR
set -euo pipefail
build=$1 prefix=$2 id=$3 source=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$scratch" cmake --install "$build" --component quorvel >/dev/null
tree="$scratch$prefix"
expected=(bin/quorvel share/applications/quorvel.desktop "share/metainfo/$id.metainfo.xml"
  share/man/man1/quorvel.1 share/icons/hicolor/scalable/apps/quorvel.svg)
for size in 16 24 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x${size}/apps/quorvel.png"); done
for file in "${expected[@]}"; do
  [ -f "$tree/$file" ] || fail "not installed: $prefix/$file"
done
[ -x "$tree/bin/quorvel" ] || fail "the program is not executable"
installed=$(cd "$scratch" && find . -type f | sort)
[ "$(wc -l <<<"$installed")" -eq "${#expected[@]}" ] || fail "unexpected files installed: $installed"
# Each picture is the size its folder names.
for size in 16 24 32 48 64 128 256; do
  png="$tree/share/icons/hicolor/${size}x${size}/apps/quorvel.png"
  [ "$(od --endian=big -An -tu4 -j16 -N8 "$png" | tr -s ' ')" = " $size $size" ] || fail "$png is not $size x $size"
done
appstreamcli validate-tree --no-net "$tree"

manifest="$build/install_manifest_quorvel.txt"
while read -r file; do
  case "$file" in "$prefix"/*) ;; *) fail "the manifest lists $file outside $prefix" ;; esac
done <"$manifest"
DESTDIR="$scratch" cmake -DMANIFEST="$manifest" -P "$source/packaging/uninstall.cmake" >/dev/null
left=$(cd "$scratch" && find . -type f)
[ -z "$left" ] || fail "left after uninstall: $left"
echo "installed and removed ${#expected[@]} files under $prefix"
