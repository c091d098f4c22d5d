#!/usr/bin/env bash
# Builds the benchmarks and prints, as Markdown, the loading time and the time of every heavy
# stage with one worker and with every core, on the sample meshes and on the generated spheres.
#
#   scripts/bench-table.sh                      every mesh
#   MESHES="bunny sphere40k" scripts/bench-table.sh
#
# sphere1m (a million vertices) alone takes about 40 minutes, most of it with one worker; the
# plain design is not run on it (it would take days).
#
# BUILD_DIR (default build-bench) is the CMake build directory, configured without the tests; REPETITIONS (default 1) runs each
# benchmark that many times and reports the fastest run. Every configuration runs in a process of
# its own, so the peak resident memory of a whole detection is that of one mesh and one thread
# count.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build-bench}
meshes=${MESHES:-"bunny spot camelhead horse sphere10k sphere40k sphere160k sphere1m"}
repetitions=${REPETITIONS:-1}
cores=$(nproc)
python=$(command -v /usr/bin/python3 || command -v python3)

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DMORAQUIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j "$cores" --target moraquin_bench >/dev/null
bench="$build_dir/bench/moraquin_bench"
if [ ! -x "$bench" ]; then
  echo "bench-table: $bench was not built (is Google Benchmark installed?)" >&2
  exit 1
fi

# Runs the benchmarks whose full name matches $1 and prints "name seconds counters..." lines:
# the real time in seconds, then the named counters in the order asked for, at full precision
# (the JSON output; the CSV one rounds counters to six digits).
run() {
  local filter=$1
  shift
  # A filter that matches nothing (the plain design on sphere1m) prints nothing.
  { "$bench" --benchmark_filter="$filter" --benchmark_format=json \
    --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only="$([ "$repetitions" -gt 1 ] && echo true || echo false)" \
    2>/dev/null || true; } | "$python" -c '
import json, sys
wanted = sys.argv[1].split()
aggregated = sys.argv[2] == "1"
try:
    report = json.load(sys.stdin)
except ValueError:
    sys.exit(0)
scale = {"s": 1.0, "ms": 1e-3, "us": 1e-6, "ns": 1e-9}
for result in report.get("benchmarks", []):
    if result.get("error_occurred"):
        continue
    if aggregated and result.get("aggregate_name") != "min":
        continue
    name = result["run_name"]
    if name.endswith("/real_time"):
        name = name[: -len("/real_time")]
    values = [repr(float(result.get(counter, 0))) for counter in wanted]
    print(name, repr(result["real_time"] * scale[result["time_unit"]]), *values)
' "$*" "$([ "$repetitions" -gt 1 ] && echo 1 || echo 0)"
}

field() { awk -v name="$1" -v index_="$2" '$1 == name { print $index_ }'; }

echo "Machine: $cores cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| mesh | vertices | threads | load s | vertex stage s | inhibition s | NMS s | detection s | vertices/s | peak RSS MiB | mesh + records MiB | speed-up stage / inhibition / detection | efficiency stage / inhibition / detection |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|---|"
baselines=()
for mesh in $meshes; do
  nms=$(run "^NonMaximumSuppression/$mesh/threads:1\$" | field "NonMaximumSuppression/$mesh/threads:1" 2)
  plain=$(run "^VertexStagePlain/$mesh/threads:1\$" | field "VertexStagePlain/$mesh/threads:1" 2)
  fresh=$(run "^VertexStageFreshStorage/$mesh/threads:1\$" | field "VertexStageFreshStorage/$mesh/threads:1" 2)
  declare -A one=()
  thread_counts=1
  [ "$cores" -gt 1 ] && thread_counts="1 $cores"
  for threads in $thread_counts; do
    load=$(run "^Load/$mesh/threads:$threads/real_time\$" | field "Load/$mesh/threads:$threads" 2)
    stages=$(run "^(VertexStage|Inhibition)/$mesh/threads:$threads/real_time\$")
    stage=$(echo "$stages" | field "VertexStage/$mesh/threads:$threads" 2)
    inhibition=$(echo "$stages" | field "Inhibition/$mesh/threads:$threads" 2)
    detection_line=$(run "^Detection/$mesh/threads:$threads/real_time\$" vertices peak_rss_MiB data_MiB)
    detection=$(echo "$detection_line" | awk '{ print $2 }')
    vertices=$(echo "$detection_line" | awk '{ printf "%d", $3 }')
    peak=$(echo "$detection_line" | awk '{ printf "%.0f", $4 }')
    data=$(echo "$detection_line" | awk '{ printf "%.1f", $5 }')
    if [ "$threads" -eq 1 ]; then
      one=([stage]=$stage [inhibition]=$inhibition [detection]=$detection)
      baselines+=("$mesh $vertices $plain $fresh $stage")
    fi
    awk -v mesh="$mesh" -v n="$vertices" -v t="$threads" -v l="$load" -v s="$stage" -v i="$inhibition" -v m="$nms" \
      -v d="$detection" -v peak="$peak" -v data="$data" -v s1="${one[stage]}" -v i1="${one[inhibition]}" \
      -v d1="${one[detection]}" 'BEGIN {
        printf "| %s | %d | %d | %.3f | %.3f | %.3f | %.4f | %.3f | %.0f | %s | %s | %.2f / %.2f / %.2f | %.0f %% / %.0f %% / %.0f %% |\n",
          mesh, n, t, l, s, i, m, d, n / d, peak, data, s1 / s, i1 / i, d1 / d,
          100 * s1 / s / t, 100 * i1 / i / t, 100 * d1 / d / t
      }'
  done
done

echo
echo "Per-vertex stage with one thread against a plain design (OpenMesh halfedge walk and storage"
echo "allocated and cleared for every vertex) and against the library's walk with such storage:"
echo
echo "| mesh | vertices | plain design s | fresh storage s | library s | speed-up over plain |"
echo "|---|---:|---:|---:|---:|---:|"
for line in "${baselines[@]}"; do
  # A mesh the plain design does not run on has no plain and fresh-storage times.
  echo "$line" | awk 'NF == 3 { printf "| %s | %d | – | – | %.3f | – |\n", $1, $2, $3; next }
    { printf "| %s | %d | %.3f | %.3f | %.3f | %.2f |\n", $1, $2, $3, $4, $5, $3 / $5 }'
done
echo
echo "The steps outside the two heavy stages, milliseconds per run (reading: format checks, OpenMesh's"
echo "reader and the normals; scales: maxima, normalisation and weights; boundary file: the coloured OFF"
echo "file; faces: the result's face array; CSV: the results table; the boundary zone, the suppression"
echo "and the faces run on one thread, the rest takes the thread count):"
echo
echo "| mesh | threads | read | normals | measures | mesh view | scales | union | boundary zone | boundary file | NMS | faces | CSV |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for mesh in $meshes; do
  for threads in $thread_counts; do
    run "^SerialSteps/$mesh/threads:$threads/real_time\$" read_ms normals_ms measures_ms view_ms scales_ms union_ms \
      boundary_zone_ms boundary_file_ms nms_ms faces_ms csv_ms | awk -v mesh="$mesh" -v t="$threads" 'NF == 13 {
        printf "| %s | %d | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f |\n", mesh, t, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13
      }'
  done
done
echo
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
