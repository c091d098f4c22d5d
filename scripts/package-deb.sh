#!/usr/bin/env bash
# Builds the Debian packages of Moraquin into build-deb/ (configured for /usr, without the tests)
# and checks what each holds: moraquin (the command line and its manual page, the Octave module,
# the Python package) and moraquin-dev (the public header, the static libraries, the CMake
# package). Prints their paths and control fields.
#
# MORAQUIN_DEB_CHECK=1 then installs both into a fresh Debian 12 root made with debootstrap and,
# there, runs `moraquin samples/bunny.off`, detects on it from Python, and builds and runs
# examples/ against the installed CMake package (the same salient vertices as the command line).
# MORAQUIN_JOBS (default: the cores) is the parallelism of the build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${MORAQUIN_JOBS:-$(nproc)}
fail() {
  echo "package-deb: $*" >&2
  exit 1
}
./scripts/install-deps.sh dpkg-dev debootstrap help2man >/dev/null
rm -f build-deb/moraquin*.deb
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DMORAQUIN_BUILD_TESTS=OFF \
  -DMORAQUIN_BUILD_BENCHMARKS=OFF -DMORAQUIN_LINK_CHECKS=OFF -DMORAQUIN_MAN_PAGE=ON >build-deb.log 2>&1 ||
  { tail -n 30 build-deb.log; exit 1; }
cmake --build build-deb -j "$jobs" >>build-deb.log 2>&1 || { tail -n 30 build-deb.log; exit 1; }
(cd build-deb && cpack -G DEB >>"$root/build-deb.log" 2>&1) || { tail -n 30 build-deb.log; exit 1; }
runtime=$(ls build-deb/moraquin_*.deb)
dev=$(ls build-deb/moraquin-dev_*.deb)
version=$(dpkg-deb --field "$runtime" Version)

# ---------------------------------------------------------------- what each package holds

contents() { dpkg-deb -c "$1" | awk '{ print $6 }' | sed 's|^\./|/|'; }
contents "$runtime" >build-deb/runtime-files.txt
contents "$dev" >build-deb/dev-files.txt
for pattern in /usr/bin/moraquin /usr/share/man/man1/moraquin.1.gz /usr/share/doc/moraquin/copyright \
  '/usr/lib/.*/moraquin/mex/Moraquin.mex' /usr/lib/python3/dist-packages/moraquin/__init__.py \
  '/usr/lib/python3/dist-packages/moraquin/_moraquin\..*\.so' "/usr/lib/python3/dist-packages/moraquin-$version.dist-info/METADATA"; do
  grep -qx "$pattern" build-deb/runtime-files.txt || fail "$(basename "$runtime") lacks $pattern"
done
for pattern in /usr/include/moraquin/detect.h /usr/share/doc/moraquin-dev/copyright \
  '/usr/lib/.*/cmake/Moraquin/MoraquinConfig.cmake' '/usr/lib/.*/libmoraquin_pipeline.a'; do
  grep -qx "$pattern" build-deb/dev-files.txt || fail "$(basename "$dev") lacks $pattern"
done
if grep -E '^/usr/include/.|\.a$|/cmake/' build-deb/runtime-files.txt; then
  fail "development files in $(basename "$runtime")"
fi
if grep -E '^/usr/bin/.|dist-packages|/mex/|/man/' build-deb/dev-files.txt; then
  fail "runtime files in $(basename "$dev")"
fi
for deb in "$runtime" "$dev"; do
  echo "package-deb: $deb"
  dpkg-deb --field "$deb" Package Version Depends Suggests
done

# ---------------------------------------------------------------- a fresh Debian 12 root

if [ "${MORAQUIN_DEB_CHECK:-0}" = 1 ]; then
  # The packages and their dependencies from Debian, the compiler and CMake for the example.
  chroot_dir=$(mktemp -d)
  trap 'rm -rf "$chroot_dir"' EXIT
  log=$root/build-deb-root.log
  debootstrap --variant=minbase bookworm "$chroot_dir" http://deb.debian.org/debian >"$log" 2>&1 ||
    { tail -n 20 "$log"; exit 1; }
  mkdir "$chroot_dir/tmp/check"
  cp "$runtime" "$dev" samples/bunny.off "$chroot_dir/tmp/check/"
  cp -r examples "$chroot_dir/tmp/check/example"
  chroot "$chroot_dir" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "/tmp/check/$(basename "$runtime")" "/tmp/check/$(basename "$dev")" cmake g++ make >>"$log" 2>&1 ||
    { tail -n 20 "$log"; exit 1; }
  chroot "$chroot_dir" sh -ec '
    cd /tmp/check
    moraquin -q bunny.off >command_line.txt
    test "$(head -n 1 command_line.txt)" = "salient vertices: 50"
    test -s /usr/share/doc/moraquin/copyright && test -s /usr/share/doc/moraquin-dev/copyright
    test -s /usr/share/man/man1/moraquin.1.gz
    python3 -c "
import importlib.metadata, moraquin
assert importlib.metadata.version(\"moraquin\") == \"$1\"
assert len(moraquin.detect_file(\"bunny.off\").salient_indices) == 50
"
    cmake -S example -B example-build -DCMAKE_BUILD_TYPE=Release >example.log 2>&1 &&
      cmake --build example-build >>example.log 2>&1 || { cat example.log; exit 1; }
    example-build/salient_vertices bunny.off >example.txt
    cmp example.txt command_line.txt
  ' sh "$version" >"$root/build-deb-run.txt" 2>&1 || { cat "$root/build-deb-run.txt"; fail "the installed packages failed in the fresh root"; }
  echo "package-deb: both install in a fresh Debian 12 root; the command line, the Python package and" \
    "examples/ built against moraquin-dev give the same 50 salient vertices"
fi
