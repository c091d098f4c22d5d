#!/usr/bin/env bash
# pip sees the Python package, whether cmake --install put it into a virtual environment or pip
# installed the build's wheel (--no-index: nothing downloaded). Each time pip list shows it, it
# imports and detects the salient vertices of a sample, and pip uninstall removes all of it.
#
# Usage: pip_test.sh BUILD_DIR SOURCE_DIR PYTHON WHEEL
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
python=$3
wheel=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "pip_test: $*" >&2
  exit 1
}
unset PYTHONPATH
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INPUT=1

# --system-site-packages: Debian's numpy, which the package requires.
"$python" -m venv --system-site-packages "$scratch/venv" >"$scratch/venv.log" 2>&1 ||
  { cat "$scratch/venv.log"; fail "no virtual environment (Debian: python3-venv)"; }
venv_python=$scratch/venv/bin/python
site=$("$venv_python" -c 'import sysconfig; print(sysconfig.get_path("platlib"))')
pip() { "$venv_python" -m pip "$@"; }

# $1 says how the package came in.
check_and_uninstall() {
  pip list --format=freeze >"$scratch/list.txt" 2>&1 || { cat "$scratch/list.txt"; fail "$1: pip list failed"; }
  grep -qx 'moraquin==1.0.0' "$scratch/list.txt" || fail "$1: pip list does not show moraquin 1.0.0"
  (cd "$scratch" && "$venv_python" -c "
import sys, moraquin
assert moraquin.__file__.startswith(sys.argv[2]), moraquin.__file__
result = moraquin.detect_file(sys.argv[1])
assert len(result.salient_indices) == 50, result
" "$source/samples/bunny.off" "$site") || fail "$1: the package does not work"
  pip uninstall -y moraquin >"$scratch/uninstall.log" 2>&1 || { cat "$scratch/uninstall.log"; fail "$1: pip uninstall failed"; }
  left=$(find "$site" -maxdepth 1 -name 'moraquin*')
  [ -z "$left" ] || fail "$1: pip uninstall left $left"
  ! pip list --format=freeze | grep -q '^moraquin==' || fail "$1: pip still lists moraquin after uninstalling it"
}

cmake --install "$build" --component python --prefix "$scratch/venv" >"$scratch/install.log" ||
  fail "cmake --install --component python failed"
check_and_uninstall "cmake --install"

[ -f "$wheel" ] || fail "no wheel at $wheel"
pip install "$wheel" >"$scratch/wheel.log" 2>&1 || { cat "$scratch/wheel.log"; fail "pip install --no-index of the wheel failed"; }
check_and_uninstall "the wheel"
echo "pip_test: passed"
