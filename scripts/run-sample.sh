#!/usr/bin/env bash
# README's first command: installs what is missing, builds, and runs the detector on a bundled
# sample mesh, printing the salient vertices.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
mkdir -p build/sample-run
cd build/sample-run
../cli/moraquin --csv bunny.csv "$@" ../../samples/bunny.off
echo "per-vertex results written to build/sample-run/bunny.csv"
