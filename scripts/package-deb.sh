#!/usr/bin/env bash
# Builds the Debian package of Moraquin into build-deb/ (configured for /usr, without the tests),
# and prints its path. MORAQUIN_DEB_CHECK=1 then installs it into a fresh Debian 12 root made with
# debootstrap and runs `moraquin samples/bunny.off` there.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
./scripts/install-deps.sh dpkg-dev debootstrap >/dev/null
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DMORAQUIN_BUILD_TESTS=OFF \
  -DMORAQUIN_BUILD_BENCHMARKS=OFF -DMORAQUIN_LINK_CHECKS=OFF >build-deb.log 2>&1 || { tail -n 30 build-deb.log; exit 1; }
cmake --build build-deb -j "$(nproc)" >>build-deb.log 2>&1 || { tail -n 30 build-deb.log; exit 1; }
(cd build-deb && cpack -G DEB >>"$root/build-deb.log" 2>&1) || { tail -n 30 build-deb.log; exit 1; }
deb=$(ls -t build-deb/moraquin_*.deb | head -n 1)
echo "package-deb: $deb"
dpkg-deb --field "$deb" Package Version Depends Suggests

if [ "${MORAQUIN_DEB_CHECK:-0}" = 1 ]; then
  # A fresh Debian 12 root: the package and its dependencies from Debian, nothing else.
  chroot_dir=$(mktemp -d)
  trap 'umount "$chroot_dir/proc" 2>/dev/null || true; rm -rf "$chroot_dir"' EXIT
  debootstrap --variant=minbase bookworm "$chroot_dir" http://deb.debian.org/debian >"$root/build-deb-root.log" 2>&1 ||
    { tail -n 20 "$root/build-deb-root.log"; exit 1; }
  cp "$deb" samples/bunny.off "$chroot_dir/tmp/"
  chroot "$chroot_dir" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "/tmp/$(basename "$deb")" >>"$root/build-deb-root.log" 2>&1 || { tail -n 20 "$root/build-deb-root.log"; exit 1; }
  (cd "$chroot_dir/tmp" && chroot "$chroot_dir" sh -c 'cd /tmp && moraquin -q bunny.off') >"$root/build-deb-run.txt"
  head -n 1 "$root/build-deb-run.txt"
  grep -q '^salient vertices: 50$' "$root/build-deb-run.txt" || { echo "package-deb: the installed package failed"; exit 1; }
  echo "package-deb: installs and runs in a fresh Debian 12 root"
fi
