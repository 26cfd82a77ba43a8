#!/bin/sh
# quorvel --version prints the product name and version from the version
# resource of its own file and exits 0; a stripped copy elsewhere still does,
# since the block lives in an allocated section that strip keeps.
# Usage: version_switch_test.sh <path of quorvel>
set -u
check() {
  out=$("$1" --version)
  status=$?
  echo "$1: exit $status, printed: $out"
  [ "$status" -eq 0 ] && [ "$out" = "Quorvel 1.0.4 (7)" ]
}
copy_dir=$(mktemp -d) || exit 1
trap 'rm -rf "$copy_dir"' EXIT
check "$1" || exit 1
strip -o "$copy_dir/quorvel-stripped" "$1" || exit 1
check "$copy_dir/quorvel-stripped"
