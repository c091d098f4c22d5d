#!/usr/bin/env bash
# Configures and builds Moraquin (library, MEX modules, command line, tests) into build/, with
# MORAQUIN_JOBS parallel jobs (default: the cores).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMORAQUIN_WERROR=ON "$@"
cmake --build build -j "${MORAQUIN_JOBS:-$(nproc)}"
