#!/usr/bin/env bash
# Regenerates the viewer pictures of README.md and docs/: builds the command line and the Python
# package into build/ (as scripts/build.sh configures it), then
# - docs/images/viewer-horse.png and viewer-camelhead.png: the command line writes the viewer page
#   of samples/horse.ply (a tall mesh) and samples/camelhead.off, and the browser check takes the
#   picture of each page as it first opens (1400 x 900), after checking it as in CTest;
# - docs/images/viewer-notebook.png: jupyter-nbconvert executes a notebook that shows the result
#   of samples/bunny.off inline, and the notebook check takes the picture of its HTML export.
# The pictures are made smaller with pngquant and optipng where they are installed. Needs node,
# npm (at configure time), chromium and jupyter-nbconvert on PATH.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${MORAQUIN_BUILD_DIR:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMORAQUIN_WERROR=ON
fi
cmake --build "$build" --target moraquin_cli moraquin_python -j "${MORAQUIN_JOBS:-$(nproc)}"
if ! grep -q '^MORAQUIN_VIEWER_ASSETS_BUILT:INTERNAL=ON' "$build/CMakeCache.txt"; then
  echo "viewer-screenshot: $build has no viewer page assets (npm ci failed or npm is missing)" >&2
  exit 1
fi
pages=$(mktemp -d)
trap 'rm -rf "$pages"' EXIT
mkdir -p docs/images
export NODE_PATH="$PWD/$build/viewer/npm/node_modules"
pictures=()
for mesh in horse.ply camelhead.off; do
  picture="docs/images/viewer-${mesh%.*}.png"
  node tests/cli/viewer_output_check.cjs "$build/cli/moraquin" "samples/$mesh" "$pages/${mesh%.*}" \
    --screenshot "$picture"
  pictures+=("$picture")
done
PYTHONPATH="$PWD/$build/python" /usr/bin/python3 tests/notebook/run_notebook.py "$build/cli/moraquin" \
  samples/bunny.off "$pages/notebook" --screenshot docs/images/viewer-notebook.png
pictures+=(docs/images/viewer-notebook.png)
for picture in "${pictures[@]}"; do
  if command -v pngquant >/dev/null 2>&1; then
    pngquant --force --skip-if-larger --quality 70-95 --output "$picture" "$picture" || true
  fi
  if command -v optipng >/dev/null 2>&1; then
    optipng -quiet -o2 "$picture"
  fi
  echo "viewer-screenshot: wrote $picture ($(stat -c %s "$picture") bytes)"
done
