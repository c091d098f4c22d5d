#!/usr/bin/env bash
# README's second command: installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
if [ -x scripts/reliability.sh ]; then
  ./scripts/reliability.sh
fi
ctest --test-dir build --output-on-failure -j "$(nproc)"
# The MATLAB-side configuration (no command line, tests or benchmarks) and its Octave module.
./scripts/test-module-only.sh
# The MATLAB-side configuration cross-built for Windows and run under Wine (docs/matlab-octave.md).
if [ "${MORAQUIN_SKIP_WINDOWS:-0}" != 1 ]; then
  ./scripts/cross-build-windows.sh
fi
# The Debian package, installed and run in a fresh Debian 12 root.
if [ "${MORAQUIN_SKIP_DEB:-0}" != 1 ]; then
  MORAQUIN_DEB_CHECK=1 ./scripts/package-deb.sh
fi
