#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Moraquin need, and those named
# as arguments, skipping those already present. Uses sudo when not run as root.
set -euo pipefail

packages=(
  g++ cmake make pkg-config          # toolchain
  libopenmesh-dev                    # mesh data structure and readers
  libcli11-dev                       # command-line parsing
  libxxhash-dev                      # content hashes of the neighbourhood cache keys
  googletest libgtest-dev libgmock-dev  # unit tests
  libbenchmark-dev                   # benchmarks
  octave liboctave-dev               # the MEX module's test host and its headers
  clang libclang-rt-14-dev libomp-dev  # sanitizer and fuzzing builds (clang with OpenMP)
  valgrind                           # leak checks
  help2man                           # the manual page, made from moraquin --help
  nlohmann-json3-dev zlib1g-dev      # the viewer page and the JSON summary
  chromium                           # the viewer's browser tests (headless)
  python3-dev pybind11-dev python3-numpy python3-pytest  # the Python package and its tests
  python3-venv                       # the pip test: a virtual environment with pip, offline
  python3-dask python3-distributed   # its distributed runs
  jupyter-nbconvert python3-nbconvert python3-nbformat python3-ipykernel  # the notebook test (inline viewer)
  "$@"
)
# Node.js and npm bundle the viewer's page script; a machine that has them from elsewhere keeps them.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: every package is present"
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
