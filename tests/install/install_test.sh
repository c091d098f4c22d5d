#!/usr/bin/env bash
# Installs the build into a fresh prefix (with the copyright file, and the manual page when the
# build made one) and uses it the way another project and a user would: builds examples/ against
# it with find_package(Moraquin), runs the example and the installed command line on a sample mesh
# (the same salient vertices), checks that no installed file names the build tree, runs the
# installed command line with the build tree hidden (in a mount namespace of its own, skipped with
# a note where the system refuses one), and imports the installed Python package.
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
for path in bin/moraquin include/moraquin/detect.h \
  lib/cmake/Moraquin/MoraquinConfig.cmake lib/cmake/Moraquin/MoraquinConfigVersion.cmake; do
  [ -e "$prefix/$path" ] || fail "$path is not installed"
done
[ -s "$prefix/share/doc/moraquin/copyright" ] || fail "share/doc/moraquin/copyright is not installed"
# The manual page, when help2man made one: moraquin --help's options in man format.
if [ -f "$build/packaging/moraquin.1.gz" ]; then
  gzip -dc "$prefix/share/man/man1/moraquin.1.gz" | grep -q -- 'max\\-salient' ||
    fail "share/man/man1/moraquin.1.gz is not installed or lacks the options"
fi
# Both Octave modules, each beside its help file, when the build has them.
if [ -e "$build/mex/Moraquin.mex" ]; then
  for path in Moraquin.mex Moraquin.m MoraquinMesh.mex MoraquinMesh.m; do
    [ -e "$prefix/lib/moraquin/mex/$path" ] || fail "lib/moraquin/mex/$path is not installed"
  done
fi
# Only the public headers: the folders' own stay in the source tree.
internal=$(find "$prefix/include" -name '*.h' ! -path "$prefix/include/moraquin/detect.h")
[ -z "$internal" ] || fail "internal headers are installed: $internal"
# The exported targets find their dependencies by name, wherever they are installed.
if grep -lE '["; ]/[^ "]*\.(a|so)' "$prefix"/lib/cmake/Moraquin/MoraquinTargets*.cmake >"$scratch/paths.txt"; then
  fail "the exported targets name library paths: $(tr '\n' ' ' <"$scratch/paths.txt")"
fi

cmake -S "$source/examples" -B "$scratch/example" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
  >"$scratch/example.log" 2>&1 || { cat "$scratch/example.log"; fail "the example does not configure"; }
cmake --build "$scratch/example" -j "${MORAQUIN_JOBS:-2}" >>"$scratch/example.log" 2>&1 ||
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
# Hiding the build tree needs a mount namespace of our own (as root, or as root of a user namespace);
# an unprivileged container or a chroot refuses one, and then only this check is skipped.
namespace=(unshare -m)
[ "$(id -u)" -eq 0 ] || namespace=(unshare -r -m)
mkdir -p "$scratch/empty"
if ! command -v unshare >/dev/null; then
  echo "install_test: note: unshare not found; the run with the build tree hidden is skipped"
elif ! "${namespace[@]}" mount --bind "$scratch/empty" "$build" 2>"$scratch/mount.txt"; then
  echo "install_test: note: the system refuses a private mount ($(head -n 1 "$scratch/mount.txt"));" \
    "the run with the build tree hidden is skipped"
else
  status=0
  "${namespace[@]}" sh -c 'mount --bind "$1" "$2" || exit 125; exec "$3" -q "$4"' sh \
    "$scratch/empty" "$build" "$prefix/bin/moraquin" "$source/samples/bunny.off" >hidden.txt 2>hidden.err || status=$?
  if [ "$status" -eq 125 ]; then
    echo "install_test: note: the system refuses a private mount ($(head -n 1 hidden.err));" \
      "the run with the build tree hidden is skipped"
  elif [ "$status" -ne 0 ]; then
    fail "the installed command line does not run with the build tree hidden: $(cat hidden.err)"
  elif ! cmp -s hidden.txt command_line.txt; then
    fail "the installed command line differs with the build tree hidden"
  fi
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
