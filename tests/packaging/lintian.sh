#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later

# lintian on the Debian packages made by deb.sh: its warnings are shown, an
# error fails.
#   lintian.sh DEBS_DIR
# Exit status 77: skipped (no lintian).
set -euo pipefail

debs=$1
if ! command -v lintian >/dev/null 2>&1; then
    echo "lintian: skipped: lintian is not installed"
    exit 77
fi
compgen -G "$debs/*.deb" >/dev/null || { echo "lintian: FAIL: no packages in $debs" >&2; exit 1; }
rc=0
out=$(lintian --fail-on error --tag-display-limit 0 "$debs"/*.deb 2>&1) || rc=$?
echo "$out" | grep -v 'running with root privileges' || true
[ "$rc" -ne 1 ] || { echo "lintian: FAIL: lintian reports errors" >&2; exit 1; }
[ "$rc" -eq 0 ] || { echo "lintian: FAIL: lintian did not run (exit status $rc)" >&2; exit 1; }
echo "lintian: no error"
