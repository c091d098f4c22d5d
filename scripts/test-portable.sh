#!/usr/bin/env bash
# The portable configuration: every processor-specific inner loop in its plain form (no SSE or
# AVX intrinsics, MORAQUIN_PORTABLE=ON). Configures build-portable/ with warnings as errors,
# checks that the inner loops' libraries hold no AVX or FMA instruction, builds the tests of the
# stages and the pipeline, and runs the equivalence and reference-run tests: bit for bit the
# results of the fast forms.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-portable
jobs="${MORAQUIN_JOBS:-6}"
mkdir -p "$build"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMORAQUIN_WERROR=ON -DMORAQUIN_PORTABLE=ON \
  -DMORAQUIN_BUILD_BENCHMARKS=OFF -DMORAQUIN_BUILD_PYTHON=OFF >"$build/configure.log" ||
  { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" --target saliency_tests selection_tests pipeline_tests performance_tests

for library in saliency/libmoraquin_saliency.a selection/libmoraquin_selection.a; do
  if objdump -d "$build/$library" | grep -Eq '%ymm|%zmm|vfn?m(add|sub)'; then
    echo "test-portable: $library holds AVX or FMA instructions" >&2
    exit 1
  fi
done

# Every test of the four suites built above.
suites='GaussianWeights|GaussianWeightForms|RingGathering|ScaleMap|VertexStage'
suites+='|ScaleNormalisation|RegionGrowth|Inhibition|UnionOfScales|BoundaryInhibition|NonMaximumSuppression'
suites+='|BoundaryZoneReport|DetectionParams|ParameterVector|DetectionDriver|SampleMeshes/ReferenceRuns'
suites+='|ReferenceRunBoundaryFile|SelectionEndToEnd|RigidMotion'
suites+='|ParallelDetection|ForEachIndexInOrder|WorkerCount'
ctest --test-dir "$build" --no-tests=error --output-on-failure -j "$jobs" -R "^($suites)\\."
