#!/usr/bin/env bash
# Regenerates docs/images/viewer-camelhead.png: builds the sample-page writer into build/ (as
# scripts/build.sh configures it), writes the browser check's pages, and lets the check itself
# take the picture of the camelhead page as it first opens, after checking the page as in CTest.
# Needs node, npm (at configure time) and chromium on PATH.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${MORAQUIN_BUILD_DIR:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMORAQUIN_WERROR=ON
fi
cmake --build "$build" --target write_sample_pages -j "$(nproc)"
if ! grep -q '^MORAQUIN_VIEWER_ASSETS_BUILT:INTERNAL=ON' "$build/CMakeCache.txt"; then
  echo "viewer-screenshot: $build has no viewer page assets (npm ci failed or npm is missing)" >&2
  exit 1
fi
pages=$(mktemp -d)
trap 'rm -rf "$pages"' EXIT
"$build/tests/viewer/write_sample_pages" "$pages"
mkdir -p docs/images
NODE_PATH="$PWD/$build/viewer/npm/node_modules" node tests/viewer/browser_check.cjs "$pages/manifest.json" \
  --only camelhead --screenshot docs/images/viewer-camelhead.png
echo "viewer-screenshot: wrote docs/images/viewer-camelhead.png"
