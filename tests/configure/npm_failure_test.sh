#!/usr/bin/env bash
# A failing `npm ci` (here an npm that always fails) leaves the viewer without its page script and
# warns, but under CI=true it is a configure error: CI must not pass with the browser tests left out.
#
# Usage: npm_failure_test.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "npm_failure_test: $*" >&2
  exit 1
}
printf '#!/bin/sh\necho "npm ERR! network unreachable" >&2\nexit 1\n' >"$scratch/npm"
chmod +x "$scratch/npm"

configure() {
  cmake -S "$source/tests/configure/viewer_only" -B "$scratch/$1" -DMORAQUIN_NPM="$scratch/npm" \
    -DMORAQUIN_NODE=/bin/true >"$scratch/$1.log" 2>&1
}

(unset CI && configure plain) ||
  { cat "$scratch/plain.log"; fail "without CI, a failing npm ci stopped the configuration"; }
grep -q "npm ci failed" "$scratch/plain.log" || { cat "$scratch/plain.log"; fail "no warning about npm ci"; }
grep -q "^MORAQUIN_VIEWER_ASSETS_BUILT:INTERNAL=OFF" "$scratch/plain/CMakeCache.txt" ||
  fail "the viewer assets count as built after a failed npm ci"

if CI=true configure ci; then
  cat "$scratch/ci.log"
  fail "under CI=true, a failing npm ci did not stop the configuration"
fi
grep -q "npm ERR! network unreachable" "$scratch/ci.log" || { cat "$scratch/ci.log"; fail "the error does not show npm's log"; }
echo "npm_failure_test: passed"
