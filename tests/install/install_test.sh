#!/usr/bin/env bash
# Installs the build into a fresh prefix and uses it the way another project and a user would:
# builds examples/ against it with find_package(Moraquin), runs the example and the installed
# command line on a sample mesh (the same salient vertices), checks that no installed file names
# the build tree, runs the installed command line with the build tree hidden (as root, in a mount
# namespace of its own), and imports the installed Python package.
#
# Usage: install_test.sh BUILD_DIR SOURCE_DIR [PYTHON]
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
python=${3:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
fail() {
  echo "install_test: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" || fail "cmake --install failed"
for path in bin/moraquin include/moraquin/pipeline/detect.h include/moraquin/pipeline/MyMesh.h \
  lib/cmake/Moraquin/MoraquinConfig.cmake lib/cmake/Moraquin/MoraquinConfigVersion.cmake; do
  [ -e "$prefix/$path" ] || fail "$path is not installed"
done

cmake -S "$source/examples" -B "$scratch/example" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
  >"$scratch/example.log" 2>&1 || { cat "$scratch/example.log"; fail "the example does not configure"; }
cmake --build "$scratch/example" -j "$(nproc)" >>"$scratch/example.log" 2>&1 ||
  { tail -n 30 "$scratch/example.log"; fail "the example does not build"; }

mkdir -p "$scratch/run"
cd "$scratch/run"
"$scratch/example/salient_vertices" "$source/samples/bunny.off" >example.txt
"$prefix/bin/moraquin" -q "$source/samples/bunny.off" >command_line.txt 2>/dev/null
cmp -s example.txt command_line.txt || fail "the example and the installed command line disagree"
[ "$(head -n 1 example.txt)" = "salient vertices: 50" ] || fail "unexpected result: $(head -n 1 example.txt)"
"$prefix/bin/moraquin" --version | grep -q '^moraquin [0-9]' || fail "--version does not name the version"

if grep -rlF "$build" "$prefix" >"$scratch/pointing.txt"; then
  fail "installed files name the build tree: $(tr '\n' ' ' <"$scratch/pointing.txt")"
fi
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
  mkdir -p "$scratch/empty"
  unshare -m sh -c "mount --bind '$scratch/empty' '$build' && '$prefix/bin/moraquin' -q '$source/samples/bunny.off'" \
    >hidden.txt 2>/dev/null || fail "the installed command line does not run with the build tree hidden"
  cmp -s hidden.txt command_line.txt || fail "the installed command line differs with the build tree hidden"
fi

if [ -n "$python" ]; then
  site=$(find "$prefix" -type d -name moraquin -path '*-packages/*' | head -n 1)
  [ -n "$site" ] || fail "the Python package is not installed"
  PYTHONPATH=$(dirname "$site") "$python" -c "
import sys, moraquin
result = moraquin.detect_file(sys.argv[1])
assert len(result.salient_indices) == 50, result
assert moraquin.__file__.startswith(sys.argv[2]), moraquin.__file__
" "$source/samples/bunny.off" "$prefix" || fail "the installed Python package does not work"
fi
echo "install_test: passed"
