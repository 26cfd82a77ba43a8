#!/bin/sh
# quorvel --version prints the product name and version from the program's
# own version resource and exits 0.
# Usage: version_switch_test.sh <path of quorvel>
set -u
out=$("$1" --version)
status=$?
echo "exit $status, printed: $out"
[ "$status" -eq 0 ] && [ "$out" = "Quorvel 1.0.4 (7)" ]
