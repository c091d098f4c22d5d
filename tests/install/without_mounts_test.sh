#!/usr/bin/env bash
# The install test where the system refuses a mount namespace, as an unprivileged container or a
# chroot does (here: root without CAP_SYS_ADMIN): the run with the build tree hidden is skipped
# with a note and everything else still passes.
#
# Usage: without_mounts_test.sh BUILD_DIR SOURCE_DIR [PYTHON]; exit status 77 (skipped) when the
# capability cannot be dropped (not root, no setpriv).
set -euo pipefail
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null || ! setpriv --bounding-set -sys_admin true 2>/dev/null; then
  echo "without_mounts_test: cannot drop CAP_SYS_ADMIN here (needs root and setpriv); skipped"
  exit 77
fi
output=$(setpriv --bounding-set -sys_admin "$(dirname "$0")/install_test.sh" "$@" 2>&1) || {
  echo "$output"
  exit 1
}
echo "$output"
grep -q "note: the system refuses a private mount" <<<"$output" ||
  { echo "without_mounts_test: the refused mount was not noted" >&2; exit 1; }
