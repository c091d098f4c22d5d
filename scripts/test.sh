#!/usr/bin/env bash
# README's second command: installs the Debian packages that are missing, builds into build/ and
# runs the whole test suite (every CTest test: unit, end-to-end, Octave, Python, browser), then the
# MATLAB-side configuration in build-module/. It changes nothing else on the system.
#
# With CI=true or MORAQUIN_FULL=1 (.ci/run) it also runs, after those:
#   scripts/reliability.sh            sanitizer suite, fuzzing, valgrind (build-asan/)
#   scripts/test-portable.sh          every SIMD fast path off (when the script is there)
#   scripts/cross-build-windows.sh    installs Wine and MinGW, adds a deb-src apt entry (build-mingw/)
#   scripts/package-deb.sh            the Debian packages, checked in a fresh Debian 12 root (build-deb/)
# MORAQUIN_SKIP_WINDOWS=1 or MORAQUIN_SKIP_DEB=1 leave those two out of the full run.
#
# MORAQUIN_JOBS (default: the cores) is the parallelism of every build and test run.
set -euo pipefail
cd "$(dirname "$0")/.."
export MORAQUIN_JOBS=${MORAQUIN_JOBS:-$(nproc)}
full=0
if [ "${CI:-}" = true ] || [ "${MORAQUIN_FULL:-0}" = 1 ]; then
  full=1
fi
started=$SECONDS
step() { echo "test: $* ($((SECONDS - started)) s)"; }

step "$([ "$full" = 1 ] && echo full || echo default) run, $MORAQUIN_JOBS jobs"
./scripts/install-deps.sh
./scripts/build.sh
step "CTest suite in build/"
ctest --test-dir build --output-on-failure -j "$MORAQUIN_JOBS"
step "the MATLAB-side configuration in build-module/"
./scripts/test-module-only.sh

if [ "$full" = 1 ]; then
  step "reliability checks"
  ./scripts/reliability.sh
  if [ -x scripts/test-portable.sh ]; then
    step "portable build"
    ./scripts/test-portable.sh
  fi
  if [ "${MORAQUIN_SKIP_WINDOWS:-0}" != 1 ]; then
    step "Windows cross-build under Wine"
    ./scripts/cross-build-windows.sh
  fi
  if [ "${MORAQUIN_SKIP_DEB:-0}" != 1 ]; then
    step "Debian packages in a fresh Debian 12 root"
    MORAQUIN_DEB_CHECK=1 ./scripts/package-deb.sh
  fi
fi
step "every test passed"
