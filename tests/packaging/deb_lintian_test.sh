#!/usr/bin/env bash
# Debian's own checks of the package: no error; warnings and notes are shown.
#   deb_lintian_test.sh PACKAGE_DIR
set -euo pipefail
deb=$(echo "$1"/quorvel_*.deb)
lintian --fail-on error --display-info "$deb"
