#!/usr/bin/env bash
# Reliability checks, run by scripts/test.sh in its full mode (CI=true or MORAQUIN_FULL=1):
#  1. the whole GoogleTest suite built with AddressSanitizer and UndefinedBehaviorSanitizer
#     (LeakSanitizer included) into build-asan/, Octave-hosted tests excepted;
#  2. every libFuzzer target of fuzz/ for a bounded time, from the seeds in fuzz/corpus/;
#  3. valgrind's leak check on the command line and on repeated in-process MEX calls, with the
#     plain build of scripts/build.sh.
# Any crash, hang (an input running longer than the timeout), leak or sanitizer report fails it.
#
# Environment: MORAQUIN_PLAIN_BUILD (default build) is the plain build directory for valgrind;
# MORAQUIN_FUZZ_SECONDS (default 60) is the time of each main fuzz target, the
# obj, stl and om loaders get a quarter of it; MORAQUIN_RELIABILITY_JOBS (default: MORAQUIN_JOBS, else the
# cores) the parallel jobs; MORAQUIN_SKIP_FUZZ=1 or MORAQUIN_SKIP_VALGRIND=1 leave those parts out.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${MORAQUIN_RELIABILITY_JOBS:-${MORAQUIN_JOBS:-$(nproc)}}
fuzz_seconds=${MORAQUIN_FUZZ_SECONDS:-60}
build=build-asan
plain=${MORAQUIN_PLAIN_BUILD:-build}
started=$SECONDS

step() { echo "reliability: $* ($((SECONDS - started)) s)"; }

# --- 1. Sanitizer build and suite --------------------------------------------------------------
# clang, so that the same build carries the fuzz targets; optimised lightly, with line tables for
# the reports. Warnings are the plain build's business.
step "sanitizer build in $build"
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++' "$build/CMakeCache.txt"; then
  rm -rf "$build"  # configured with another compiler
fi
mkdir -p "$build"
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" -DMORAQUIN_FUZZ=ON -DMORAQUIN_BUILD_BENCHMARKS=OFF \
  -DMORAQUIN_OCTAVE_MEX=OFF -DMORAQUIN_MATLAB_MEX=OFF >"$build/reliability-configure.log" 2>&1 ||
  { cat "$build/reliability-configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" >"$build/reliability-build.log" 2>&1 || { tail -n 60 "$build/reliability-build.log"; exit 1; }

export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Idle OpenMP workers sleep instead of spinning: the suite shares the cores with itself.
export KMP_BLOCKTIME=0
step "GoogleTest suite under ASan, UBSan and LSan (Octave-hosted tests excluded: label octave)"
ctest --test-dir "$build" -LE octave -j "$jobs" --output-on-failure --timeout 1200 >"$build/reliability-ctest.log" 2>&1 ||
  { grep -E "Failed|\*\*\*|ERROR|runtime error" "$build/reliability-ctest.log" | head -n 60; tail -n 40 "$build/reliability-ctest.log"; exit 1; }
tail -n 3 "$build/reliability-ctest.log"

# --- 2. Fuzzing --------------------------------------------------------------------------------
if [ "${MORAQUIN_SKIP_FUZZ:-0}" != 1 ]; then
  step "fuzzing, $fuzz_seconds s a main target, $jobs at a time"
  declare -A seconds=(
    [cache_file]=$fuzz_seconds [load_off]=$fuzz_seconds [load_ply]=$fuzz_seconds
    [parameter_vector]=$fuzz_seconds [mex_entry]=$fuzz_seconds [mesh_entry]=$fuzz_seconds
    [load_obj]=$((fuzz_seconds / 4)) [load_stl]=$((fuzz_seconds / 4)) [load_om]=$((fuzz_seconds / 4))
  )
  run_dir=$root/$build/fuzz-runs
  rm -rf "$run_dir"
  running=0
  for target in "${!seconds[@]}"; do
    binary=$root/$build/fuzz/fuzz_$target
    [ -x "$binary" ] || { echo "reliability: missing fuzz target $binary"; exit 1; }
    mkdir -p "$run_dir/$target/corpus" "$run_dir/$target/artifacts"
    # Paths are absolute: each target works in a scratch directory of its own.
    "$binary" -max_total_time="${seconds[$target]}" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
      -print_final_stats=1 -artifact_prefix="$run_dir/$target/artifacts/" \
      "$run_dir/$target/corpus" "$root/fuzz/corpus/$target" >"$run_dir/$target/log.txt" 2>&1 &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
      wait -n || true
      running=$((running - 1))
    fi
  done
  wait || true
  failed=0
  for target in $(printf '%s\n' "${!seconds[@]}" | sort); do
    log=$run_dir/$target/log.txt
    executions=$(grep -a -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
    if [ -n "$(ls -A "$run_dir/$target/artifacts")" ] || ! grep -a -q '^Done ' "$log"; then
      echo "reliability: fuzz_$target FAILED after $executions executions; inputs kept in $run_dir/$target/artifacts"
      grep -a -E "ERROR|SUMMARY|runtime error|Assertion" "$log" | head -n 10
      failed=1
    else
      echo "reliability: fuzz_$target clean: $executions executions in ${seconds[$target]} s"
    fi
  done
  [ "$failed" = 0 ] || exit 1
fi

# --- 3. valgrind on the plain build ------------------------------------------------------------
if [ "${MORAQUIN_SKIP_VALGRIND:-0}" != 1 ]; then
  if [ ! -x "$plain/cli/moraquin" ] || [ ! -x "$plain/tests/reliability/reliability_tests" ]; then
    cmake -S . -B "$plain" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$plain" -j "$jobs" --target moraquin_cli reliability_tests >/dev/null
  fi
  step "valgrind leak check of the command line and of repeated MEX calls"
  valgrind_run() {
    local expected=$1
    shift
    local status=0
    # nouserintercepts: the repeated-call test counts heap blocks with its own operator new.
    valgrind --quiet --soname-synonyms=somalloc=nouserintercepts --leak-check=full --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
      --error-exitcode=99 "$@" >"$scratch/valgrind.out" 2>"$scratch/valgrind.err" || status=$?
    if [ "$status" -ne "$expected" ]; then
      echo "reliability: valgrind $* ended with status $status (expected $expected)"
      tail -n 40 "$scratch/valgrind.err"
      exit 1
    fi
  }
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  printf 'ply\nformat ascii 1.0\nelement vertex 3\n' >"$scratch/endless.ply"
  (
    cd "$scratch"
    valgrind_run 0 "$root/$plain/cli/moraquin" --quiet --threads 1 --csv bunny.csv "$root/samples/bunny.off"
    valgrind_run 0 "$root/$plain/cli/moraquin" --quiet --threads 1 --params 0.004,0.6,0.04,30,0.3,0.05,4 -d \
      "$root/fuzz/data/bunny_patch.off"
    valgrind_run 1 "$root/$plain/cli/moraquin" --quiet "$scratch/missing.off"
    valgrind_run 1 "$root/$plain/cli/moraquin" --quiet "$scratch/endless.ply"
    valgrind_run 2 "$root/$plain/cli/moraquin" --quiet --params 1,2 "$root/samples/bunny.off"
    valgrind_run 0 "$root/$plain/tests/reliability/reliability_tests" --gtest_filter='RepeatedMexCalls.*'
  )
fi

step "all reliability checks passed"
