#!/usr/bin/env bash
# Cross-builds the MEX side of Moraquin for 64-bit Windows with MinGW-w64 and runs its entry point
# under Wine, comparing the salient vertices with the Linux command line's.
#
# 1. Installs the Debian packages that are missing (with sudo when not root).
# 2. Builds OpenMesh (static, from Debian's source package) for MinGW-w64 into a prefix cached in
#    $MORAQUIN_MINGW_CACHE (default: ${XDG_CACHE_HOME:-$HOME/.cache}/moraquin-mingw), unless it is
#    there already; adds a deb-src entry for Debian's own archive when apt has none.
# 3. Configures build-mingw/ with cmake/mingw-w64-x86_64.cmake in the MEX-only configuration (no
#    command line, tests or benchmarks; OpenMP when MinGW's libgomp is there) and builds it, with
#    tests/windows/mex_smoke.cpp: mexFunction through the host-less MEX layer, as a console program.
# 4. Checks that the program needs no MinGW DLL, then runs it under Wine (when wine64 is present)
#    and the Linux command line (built in build-mingw/linux-cli/) on the four sample meshes,
#    printing the Windows console of the bunny run.
#
# Exit status 0 when every output of every mesh is bit for bit the Linux command line's, 1
# otherwise or when a step fails. Per-vertex values that differ are counted and the first few
# shown; MORAQUIN_WINDOWS_EXACT=0 lets them pass when the salient vertices agree. MORAQUIN_JOBS
# (default: the cores) is the parallelism of the builds.
set -euo pipefail
cd "$(dirname "$0")/.."
repository=$PWD
started=$SECONDS

say() { echo "cross-build-windows: $*"; }
fail() {
  echo "cross-build-windows: $*" >&2
  exit 1
}

cache=${MORAQUIN_MINGW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/moraquin-mingw}
openmesh_prefix=$cache/openmesh-mingw64
build=$repository/build-mingw
triplet=x86_64-w64-mingw32
wine=/usr/lib/wine/wine64
jobs=${MORAQUIN_JOBS:-$(nproc)}

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
apt_get() {
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"
}

# ---------------------------------------------------------------- packages

# The cross toolchain, dpkg-source for apt-get source, Wine for the Windows program, and the
# project's own packages for the Linux command line to compare with.
./scripts/install-deps.sh g++-mingw-w64-x86-64-posix ninja-build dpkg-dev wine64

# ---------------------------------------------------------------- OpenMesh for MinGW-w64

# Adds deb-src twins of the system's Debian entries, so that apt-get source reaches the same archive.
enable_debian_sources() {
  if apt-cache showsrc openmesh 2>/dev/null | grep -q '^Package: openmesh'; then
    return
  fi
  local sources=/etc/apt/sources.list.d
  if [ -f $sources/debian.sources ]; then
    say "adding deb-src entries: $sources/moraquin-deb-src.sources"
    sed 's/^Types:.*/Types: deb-src/' $sources/debian.sources |
      "${sudo_cmd[@]}" tee $sources/moraquin-deb-src.sources >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    say "adding deb-src entries: $sources/moraquin-deb-src.list"
    sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list |
      "${sudo_cmd[@]}" tee $sources/moraquin-deb-src.list >/dev/null
  else
    fail "no Debian apt entry found to add deb-src entries to"
  fi
  apt_get update -qq
}

# The cached build is kept while the toolchain file it was built with stays the same.
toolchain_hash=$(sha256sum cmake/mingw-w64-x86_64.cmake | cut -c 1-16)
if [ -f "$openmesh_prefix/installed" ] && [ "$(sed -n 2p "$openmesh_prefix/installed")" = "$toolchain_hash" ]; then
  say "OpenMesh $(head -n 1 "$openmesh_prefix/installed") for MinGW-w64 cached in $openmesh_prefix"
else
  enable_debian_sources
  version=$(apt-cache showsrc openmesh | sed -n 's/^Version: //p' | head -n 1)
  [ -n "$version" ] || fail "apt knows no source package openmesh"
  say "building OpenMesh $version for MinGW-w64 into $openmesh_prefix"
  source_root=$cache/source
  rm -rf "$source_root" "$cache/openmesh-build" "$openmesh_prefix"
  mkdir -p "$source_root"
  # As root, apt warns that its download user cannot write here; the download works all the same.
  (cd "$source_root" && apt-get source -qq "openmesh=$version") 2>&1 | grep -v '^W: Download is performed unsandboxed' || true
  source_dir=$(find "$source_root" -mindepth 1 -maxdepth 1 -type d -name 'openmesh-*' | head -n 1)
  if [ -z "$source_dir" ] || [ ! -f "$source_dir/CMakeLists.txt" ]; then
    fail "apt-get source openmesh unpacked nothing"
  fi
  # A Windows target builds OpenMesh static (OPENMESH_BUILD_SHARED=OFF): Core and Tools, nothing else.
  cmake -S "$source_dir" -B "$cache/openmesh-build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$repository/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$openmesh_prefix" \
    -DOPENMESH_BUILD_SHARED=OFF -DBUILD_APPS=OFF -DOPENMESH_DOCS=OFF -DOPENMESH_BUILD_UNIT_TESTS=OFF \
    >"$cache/openmesh-configure.log" 2>&1 || fail "OpenMesh configure failed: see $cache/openmesh-configure.log"
  cmake --build "$cache/openmesh-build" -j "$jobs" >"$cache/openmesh-build.log" 2>&1 ||
    fail "OpenMesh build failed: see $cache/openmesh-build.log"
  cmake --install "$cache/openmesh-build" >"$cache/openmesh-install.log" 2>&1 ||
    fail "OpenMesh install failed: see $cache/openmesh-install.log"
  printf '%s\n%s\n' "$version" "$toolchain_hash" >"$openmesh_prefix/installed"
  rm -rf "$source_root" "$cache/openmesh-build"
fi

# ---------------------------------------------------------------- Moraquin for Windows

libgomp=$($triplet-g++-posix -print-file-name=libgomp.a)
if [ -f "$libgomp" ]; then
  openmp=ON
  say "OpenMP from $libgomp"
else
  openmp=OFF
  say "MinGW's libgomp.a not found: building without OpenMP (the results are the same)"
fi

say "configuring and building $build (MEX-only configuration)"
mkdir -p "$build"
cmake -S tests/windows -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$repository/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DOpenMesh_DIR="$openmesh_prefix/lib/cmake/OpenMesh" \
  -DMORAQUIN_BUILD_CLI=OFF -DMORAQUIN_BUILD_TESTS=OFF -DMORAQUIN_BUILD_BENCHMARKS=OFF \
  -DMORAQUIN_OCTAVE_MEX=OFF -DMORAQUIN_MATLAB_MEX=OFF \
  -DMORAQUIN_OPENMP=$openmp -DMORAQUIN_WERROR=ON >"$build/configure.log" ||
  fail "configure failed: see $build/configure.log"
cmake --build "$build" -j "$jobs"
program=$build/moraquin_mex_smoke.exe

# Windows loads only its own DLLs for this program when the MinGW runtime went in statically.
dlls=$($triplet-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p' | sort -u | tr '\n' ' ')
say "$(basename "$program") imports: $dlls"
for dll in $dlls; do
  case "${dll,,}" in
    libgcc* | libstdc++* | libwinpthread* | libgomp* | libopenmesh*) fail "$dll is linked dynamically" ;;
  esac
done

# ---------------------------------------------------------------- the same meshes on Linux

say "building the Linux command line in $build/linux-cli"
cmake -S . -B "$build/linux-cli" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DMORAQUIN_BUILD_TESTS=OFF -DMORAQUIN_BUILD_BENCHMARKS=OFF -DMORAQUIN_OCTAVE_MEX=OFF \
  -DMORAQUIN_MATLAB_MEX=OFF >"$build/linux-cli-configure.log" ||
  fail "Linux configure failed: see $build/linux-cli-configure.log"
cmake --build "$build/linux-cli" -j "$jobs" --target moraquin_cli >/dev/null ||
  fail "Linux build failed: run cmake --build $build/linux-cli --target moraquin_cli"

if [ ! -x "$wine" ]; then
  say "wine64 not found: $program is built but not run ($((SECONDS - started)) s)"
  exit 0
fi

windows_run=$build/windows-run
linux_run=$build/linux-run
rm -rf "$windows_run" "$linux_run"
mkdir -p "$windows_run" "$linux_run"
# A prefix of our own, kept in the cache; no Mono or Gecko, which Wine would offer to install.
export WINEPREFIX=$cache/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

summary() { sed -n '/^salient vertices: /,$p' "$1"; }
# Compares two --csv tables row by row: prints the number of rows that differ, the columns that do
# (with their counts), then the first three differing values, Linux's first.
csv_differences() {
  awk -F, 'NR == FNR { linux[FNR] = $0; next }
    FNR == 1 { for (c = 1; c <= NF; ++c) name[c] = $c; next }
    linux[FNR] != $0 {
      ++rows; split(linux[FNR], value, ",")
      for (c = 1; c <= NF; ++c) if (value[c] != $c) {
        ++count[c]
        if (++shown <= 3) example[shown] = sprintf("  vertex %s %s: %s (Linux) %s (Windows)", $1, name[c], value[c], $c)
      }
    }
    END {
      print rows + 0; columns = ""
      for (c = 1; c in name; ++c) if (c in count) columns = columns (columns == "" ? "" : ", ") name[c] " (" count[c] ")"
      print columns
      for (i = 1; i <= 3 && i <= shown; ++i) print example[i]
    }' "$1" "$2"
}
# One run of each on a sample mesh: the salient vertices (count, indices, order) must agree; the
# per-vertex values are compared bit for bit and their differences listed. (Saliency values differ
# in their last bits where MinGW-w64's expf differs from glibc's: the Gaussian weights follow the
# C library's exponential, see saliency/gaussian_weights.h.)
same_salient=1
inexact=0
compare_on() {
  local mesh=$1 show_console=${2:-} windows=$windows_run/$1 linux=$linux_run/$1
  (cd "$windows_run" && "$wine" "$program" ../../samples "$mesh" "$mesh.csv" >"$mesh.console" 2>"$mesh.errors") || {
    cat "$windows.errors" >&2
    fail "the Windows program failed on $mesh"
  }
  tr -d '\r' <"$windows.console" >"$windows.txt"
  tr -d '\r' <"$windows.csv" >"$windows.unix.csv"
  [ -z "$show_console" ] || cat "$windows.txt"
  # The command line's last column, the boundary zone flag, is no output of the MEX call.
  (cd "$linux_run" && "$build/linux-cli/cli/moraquin" -q --csv - "../../samples/$mesh" | cut -d , -f 1-12 >"$mesh.csv" &&
    "$build/linux-cli/cli/moraquin" -q "../../samples/$mesh" >"$mesh.txt")
  summary "$windows.txt" >"$windows.summary"
  summary "$linux.txt" >"$linux.summary"
  local rows differing
  rows=$(($(wc -l <"$linux.csv") - 1))
  differing=$(csv_differences "$linux.csv" "$windows.unix.csv" | head -n 1)
  if [ ! -s "$windows.summary" ] || ! cmp -s <(cut -d ' ' -f 1 "$windows.summary") <(cut -d ' ' -f 1 "$linux.summary"); then
    say "$mesh: the salient vertices differ (< Linux, > Windows):"
    diff "$linux.summary" "$windows.summary" || true
    same_salient=0
  elif [ "$differing" = 0 ] && cmp -s "$windows.summary" "$linux.summary"; then
    say "$mesh: $(head -n 1 "$windows.summary") on both; every output identical bit for bit ($rows vertices)"
  else
    say "$mesh: $(head -n 1 "$windows.summary") on both, the same ones in the same order;" \
      "values differ on $differing of $rows vertices, in: $(csv_differences "$linux.csv" "$windows.unix.csv" | sed -n 2p)"
    csv_differences "$linux.csv" "$windows.unix.csv" | sed -n '3,$p'
    inexact=1
  fi
}

say "running mexFunction under Wine on samples/bunny.off:"
compare_on bunny.off show-console
for mesh in camelhead.off spot.obj horse.ply; do
  compare_on "$mesh"
done
# Wine's server stays for a few seconds after its last program; wait for it rather than leave it.
/usr/lib/wine/wineserver64 -w || true

[ "$same_salient" = 1 ] || fail "Windows and Linux disagree on the salient vertices"
if [ "$inexact" = 1 ] && [ "${MORAQUIN_WINDOWS_EXACT:-1}" = 1 ]; then
  fail "not bit-identical to Linux"
fi
say "done in $((SECONDS - started)) s"
