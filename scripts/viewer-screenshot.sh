#!/usr/bin/env bash
# Regenerates docs/images/viewer-camelhead.png: builds the command line into build/ (as
# scripts/build.sh configures it), has it write the viewer page of samples/camelhead.off, and
# lets the browser check take the picture of the page as it first opens, after checking it as in
# CTest. Needs node, npm (at configure time) and chromium on PATH.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${MORAQUIN_BUILD_DIR:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMORAQUIN_WERROR=ON
fi
cmake --build "$build" --target moraquin_cli -j "$(nproc)"
if ! grep -q '^MORAQUIN_VIEWER_ASSETS_BUILT:INTERNAL=ON' "$build/CMakeCache.txt"; then
  echo "viewer-screenshot: $build has no viewer page assets (npm ci failed or npm is missing)" >&2
  exit 1
fi
pages=$(mktemp -d)
trap 'rm -rf "$pages"' EXIT
mkdir -p docs/images
NODE_PATH="$PWD/$build/viewer/npm/node_modules" node tests/cli/viewer_output_check.cjs "$build/cli/moraquin" \
  samples/camelhead.off "$pages/page" --screenshot docs/images/viewer-camelhead.png
echo "viewer-screenshot: wrote docs/images/viewer-camelhead.png"
