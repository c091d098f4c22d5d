#!/usr/bin/env bash
# The configuration a MATLAB build uses (docs/matlab-octave.md), on Debian: no command line, no
# test suite, no benchmarks, so that the library and the MEX module need OpenMesh (and OpenMP)
# alone. Configures build-module/ that way with warnings as errors, checks that none of the
# other packages was even looked for, builds it and runs the Octave tests of its module.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-module
mkdir -p "$build"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMORAQUIN_WERROR=ON \
  -DMORAQUIN_BUILD_CLI=OFF -DMORAQUIN_BUILD_TESTS=OFF -DMORAQUIN_BUILD_BENCHMARKS=OFF >"$build/configure.log" ||
  { cat "$build/configure.log"; exit 1; }
for package in CLI11 GTest benchmark; do
  if grep -q "^${package}_DIR:" "$build/CMakeCache.txt"; then
    echo "test-module-only: the configuration looked for $package" >&2
    exit 1
  fi
done
jobs=${MORAQUIN_JOBS:-$(nproc)}
cmake --build "$build" -j "$jobs"
for module in Moraquin MoraquinMesh; do
  [ -f "$build/mex/$module.mex" ] || { echo "test-module-only: no Octave module $module.mex built" >&2; exit 1; }
done
ctest --test-dir "$build" -L octave --no-tests=error --output-on-failure -j "$jobs"
