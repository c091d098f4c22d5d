// Timings of loading and of the heavy stages, each on the sample meshes and on noisy spheres of
// growing size, with one worker and with every hardware thread. Benchmark names are
// <stage>/<mesh>/threads:<n>; the counters give the vertex count, vertices per second and, for
// the whole detection, the resident memory.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/noisy_sphere.h"
#include "common/parallel.h"
#include "diagnostics/coloured_mesh.h"
#include "mesh/mesh_loading.h"
#include "output/result_files.h"
#include "pipeline/MyMesh.h"
#include "pipeline/parameter_vector.h"
#include "reference/plain_stages.h"
#include "saliency/gaussian_weights.h"
#include "saliency/ring_gathering.h"
#include "saliency/scale_map.h"
#include "saliency/vertex_stage.h"
#include "selection/boundary_inhibition.h"

using namespace moraquin;

namespace {

// The stages print their progress; while they are timed it goes nowhere.
class SilencedConsole {
public:
    SilencedConsole() : previous_(std::cout.rdbuf(nullptr)) {}
    ~SilencedConsole() { std::cout.rdbuf(previous_); }
    SilencedConsole(const SilencedConsole&) = delete;
    SilencedConsole& operator=(const SilencedConsole&) = delete;

private:
    std::streambuf* previous_;
};

struct MeshSource {
    std::string name;
    std::string sample;          // file under samples/, or empty for a sphere
    int sphere_levels = 0;       // subdivisions of the icosahedron
    int geodesic_frequency = 0;  // or parts of each of its edges
    // The plain design allocates storage for the whole mesh at every vertex: a million vertices
    // would take it hours.
    bool plain_design = true;
};

const std::vector<MeshSource>& mesh_sources()
{
    static const std::vector<MeshSource> sources = {
        {"bunny", "bunny.off"}, {"spot", "spot.obj"}, {"camelhead", "camelhead.off"}, {"horse", "horse.ply"},
        {"sphere10k", "", 5},   {"sphere40k", "", 6}, {"sphere160k", "", 7},          {"sphere1m", "", 0, 317, false},
    };
    return sources;
}

NoisySphere sphere_of(const MeshSource& source)
{
    return source.geodesic_frequency > 0 ? make_noisy_geodesic_sphere(source.geodesic_frequency)
                                         : make_noisy_sphere(source.sphere_levels);
}

// Loads the sample, or builds the sphere the way the loader prepares a mesh it has read.
void load_mesh(const MeshSource& source, MyMesh& mesh, DetectionParams& params)
{
    SilencedConsole silenced;
    if (!source.sample.empty()) {
        if (!mesh.load_from_file(std::string(MORAQUIN_SAMPLES_DIR) + "/" + source.sample, params, std::cout)) {
            std::cerr << "cannot read sample " << source.sample << std::endl;
            std::exit(1);
        }
        return;
    }
    const NoisySphere sphere = sphere_of(source);
    TriMesh& trimesh = mesh.trimesh;
    trimesh.request_vertex_normals();
    trimesh.request_face_normals();
    trimesh.request_vertex_colors();
    std::vector<TriMesh::VertexHandle> handles;
    handles.reserve(sphere.points.size());
    for (const auto& p : sphere.points)
        handles.push_back(trimesh.add_vertex(TriMesh::Point(p[0], p[1], p[2])));
    for (const auto& t : sphere.triangles)
        trimesh.add_face(handles[t[0]], handles[t[1]], handles[t[2]]);
    for (auto vertex : trimesh.vertices())
        trimesh.set_color(vertex, MeshColor(0, 0, 0));
    trimesh.update_normals();
    mesh.prepare(params, std::cout);
}

// Every vertex's record, computed as the driver computes them when there is no cache file.
void compute_records(MyMesh& mesh, const DetectionParams& params)
{
    compute_vertex_records(mesh.view(), params, 0, mesh.view().vertex_count(), mesh.vnv.data(), std::cout);
}

// A loaded mesh with its records as they are where the timed selection stages start.
struct PreparedMesh {
    MyMesh mesh;
    DetectionParams params;
    VertexNeighbourVector computed;            // after the per-vertex stage
    VertexNeighbourVector before_inhibition;   // after weight_scale_maps
    VertexNeighbourVector after_inhibition;    // after inhibit_scales
    VertexNeighbourVector before_suppression;  // after inhibit_boundary
};

PreparedMesh& prepared_mesh(const MeshSource& source)
{
    static std::map<std::string, std::unique_ptr<PreparedMesh>> prepared;
    std::unique_ptr<PreparedMesh>& entry = prepared[source.name];
    if (!entry) {
        entry = std::make_unique<PreparedMesh>();
        MyMesh& mesh = entry->mesh;
        DetectionParams& params = entry->params;
        apply_default_parameters(params);
        load_mesh(source, mesh, params);
        SilencedConsole silenced;
        params.threads = 0;
        compute_records(mesh, params);
        entry->computed = mesh.vnv;
        mesh.compute_scale_maxima(params);
        mesh.normalize_scale_maps(params);
        mesh.weight_scale_maps(params);
        entry->before_inhibition = mesh.vnv;
        mesh.inhibit_scales(params);
        entry->after_inhibition = mesh.vnv;
        mesh.unite_scales(params);
        mesh.inhibit_boundary(params);
        entry->before_suppression = mesh.vnv;
    }
    return *entry;
}

void set_rate(benchmark::State& state, size_t vertices)
{
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["vertices_per_second"] =
        benchmark::Counter(static_cast<double>(vertices), benchmark::Counter::kIsIterationInvariantRate);
}

double peak_resident_mib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

double resident_mib()
{
    long pages_total = 0, pages_resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages_total >> pages_resident;
    return static_cast<double>(pages_resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// What the data itself needs: OpenMesh's connectivity and the properties the loader requests,
// and the records with their per-scale arrays (each a small heap block of 32 bytes).
double mesh_and_records_mib(const MyMesh& mesh)
{
    const TriMesh& trimesh = mesh.trimesh;
    const double vertex_bytes = 4 + 12 + 12 + 3;  // outgoing halfedge, point, normal, colour
    const double edge_bytes = 2 * 16;             // two halfedges: face, vertex, next, prev
    const double face_bytes = 4 + 12;             // halfedge, normal
    const double mesh_bytes =
        vertex_bytes * trimesh.n_vertices() + edge_bytes * trimesh.n_edges() + face_bytes * trimesh.n_faces();
    const double record_bytes = sizeof(VertexNeighbour) + 3 * 32;
    return (mesh_bytes + record_bytes * mesh.vnv.size()) / (1024.0 * 1024.0);
}

// Ring gathering alone, one worker, as the per-vertex stage runs it (the list left in the
// workspace): the share of the stage spent walking the mesh.
void ring_gathering(benchmark::State& state, const MeshSource& source)
{
    PreparedMesh& prepared = prepared_mesh(source);
    const MeshView& view = prepared.mesh.view();
    RingWorkspace workspace;
    const int32_t vertex_count = view.vertex_count();
    size_t entries = 0;
    for (auto _ : state) {
        entries = 0;
        for (int32_t j = 0; j < vertex_count; ++j) {
            if (view.isolated(j))
                continue;
            gather_rings_in_place(view, prepared.params.filter_table, j, workspace);
            benchmark::DoNotOptimize(workspace.list.data());
            entries += workspace.gathered;
        }
    }
    set_rate(state, static_cast<size_t>(vertex_count));
    // Entries gathered per pass over the mesh, and the time each takes (shown as seconds).
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["per_entry"] = benchmark::Counter(
        static_cast<double>(entries), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The per-vertex stage: ring gathering and the ring filters of every vertex.
void vertex_stage(benchmark::State& state, const MeshSource& source, int threads)
{
    PreparedMesh& prepared = prepared_mesh(source);
    prepared.params.threads = threads;
    SilencedConsole silenced;
    for (auto _ : state)
        compute_records(prepared.mesh, prepared.params);
    set_rate(state, prepared.mesh.vnv.size());
}

// The per-vertex stage with the library's walk and filters, but with storage allocated and
// cleared for every vertex as a design without workspaces needs it: a working list with room
// for every vertex, one visit bit per vertex and ten buckets of 1000 entries. Shows what the
// storage alone costs.
void vertex_stage_fresh_storage(benchmark::State& state, const MeshSource& source)
{
    PreparedMesh& prepared = prepared_mesh(source);
    MyMesh& mesh = prepared.mesh;
    const DetectionParams& params = prepared.params;
    const VertexStage stage(mesh.view(), params);
    VertexStageWorkspace workspace;
    const int32_t vertex_count = mesh.view().vertex_count();
    for (auto _ : state) {
        for (int32_t j = 0; j < vertex_count; ++j) {
            std::vector<RingEntry> itervec;
            itervec.reserve(static_cast<size_t>(vertex_count));
            std::vector<bool> visit_flags(static_cast<size_t>(vertex_count));
            std::vector<std::vector<RingEntry>> filter_buckets(params.filter_table.size());
            for (auto& bucket : filter_buckets)
                bucket.reserve(1000);
            benchmark::DoNotOptimize(itervec.data());
            benchmark::DoNotOptimize(filter_buckets.data());
            benchmark::DoNotOptimize(visit_flags);
            VertexNeighbour record(params);
            if (stage.compute(j, workspace, record))
                mesh.vnv[j] = std::move(record);
        }
    }
    set_rate(state, static_cast<size_t>(vertex_count));
}

// The per-vertex stage of the plain design (tests/reference/plain_stages.h), one worker.
void vertex_stage_plain(benchmark::State& state, const MeshSource& source)
{
    PreparedMesh& prepared = prepared_mesh(source);
    MyMesh& mesh = prepared.mesh;
    const DetectionParams& params = prepared.params;
    const TriMesh& trimesh = mesh.trimesh;
    const int32_t vertex_count = static_cast<int32_t>(trimesh.n_vertices());
    bool checked = false;
    for (auto _ : state) {
        for (int32_t j = 0; j < vertex_count; ++j) {
            VertexNeighbour record;
            if (!plain_vertex_record(trimesh, params, j, record))
                continue;
            if (!checked && record.ScaleMap != prepared.computed[j].ScaleMap) {
                state.SkipWithError("the plain design gathers another neighbourhood");
                return;
            }
            benchmark::DoNotOptimize(record.ScaleMap.data());
        }
        checked = true;
    }
    set_rate(state, static_cast<size_t>(vertex_count));
}

// Entries as the filters see them (distances up to the largest radius) and the eight largest
// radii of the default filter table, for the exponential timed alone in each vector form.
struct FilterInput {
    std::vector<float> squared, positions;
    float denominators[8];
    size_t prefix_end[8];
};

const FilterInput& filter_input()
{
    static const FilterInput input = [] {
        FilterInput made;
        const size_t entries = 2048;
        std::mt19937 random(5);
        std::uniform_real_distribution<float> distance(0.0f, 0.12f), coordinate(-1.0f, 1.0f);
        for (size_t e = 0; e < entries; ++e) {
            const float d = distance(random);
            made.squared.push_back(d * d);
            for (int axis = 0; axis < 3; ++axis)
                made.positions.push_back(coordinate(random));
            made.positions.push_back(1.0f);
        }
        const float radii[8] = {0.0224594f, 0.0299459f, 0.0374324f, 0.0449188f,
                                0.0598917f, 0.0748647f, 0.0898376f, 0.119783f};
        for (size_t l = 0; l < 8; ++l) {
            made.denominators[l] = (radii[l] * radii[l]) * 0.5f;
            made.prefix_end[l] = entries * (l + 1) / 8;
        }
        return made;
    }();
    return input;
}

// The weights of the eight filters over all entries, in one form; the rate is weights per second.
void weights_in_form(benchmark::State& state, VectorForm form)
{
    const FilterInput& input = filter_input();
    const size_t count = input.squared.size();
    std::vector<float> weights(count);
    if (!gaussian_weights_vector_form(form, input.squared.data(), 1.0f, weights.data(), count)) {
        state.SkipWithError("this form does not run here");
        return;
    }
    for (auto _ : state)
        for (float denominator : input.denominators) {
            gaussian_weights_vector_form(form, input.squared.data(), denominator, weights.data(), count);
            benchmark::DoNotOptimize(weights.data());
        }
    state.counters["weights_per_second"] =
        benchmark::Counter(static_cast<double>(8 * count), benchmark::Counter::kIsIterationInvariantRate);
}

// The eight filters side by side over their prefixes (an eighth to all of the entries).
void filter_sums_in_form(benchmark::State& state, VectorForm form)
{
    const FilterInput& input = filter_input();
    const float start[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float sums[8][4];
    std::vector<float> rows;
    auto sum = [&] {
        return gaussian_filter_sums_vector_form(form, input.squared.data(), input.positions.data(), input.denominators,
                                                input.prefix_end, 8, start, sums, rows);
    };
    if (!sum()) {
        state.SkipWithError("this form does not run here");
        return;
    }
    for (auto _ : state) {
        sum();
        benchmark::DoNotOptimize(sums);
    }
    size_t weights = 0;
    for (size_t end : input.prefix_end)
        weights += end;
    state.counters["weights_per_second"] =
        benchmark::Counter(static_cast<double>(weights), benchmark::Counter::kIsIterationInvariantRate);
}

// One selection stage, each iteration from the records it starts from.
template <class Stage>
void selection_stage(benchmark::State& state, PreparedMesh& prepared, const VertexNeighbourVector& start, Stage&& stage)
{
    SilencedConsole silenced;
    for (auto _ : state) {
        state.PauseTiming();
        prepared.mesh.vnv = start;
        state.ResumeTiming();
        stage(prepared.mesh, prepared.params);
    }
    set_rate(state, prepared.mesh.vnv.size());
}

void inhibition(benchmark::State& state, const MeshSource& source, int threads)
{
    PreparedMesh& prepared = prepared_mesh(source);
    prepared.params.threads = threads;
    selection_stage(state, prepared, prepared.before_inhibition,
                    [](MyMesh& mesh, const DetectionParams& params) { mesh.inhibit_scales(params); });
}

void non_maximum_suppression(benchmark::State& state, const MeshSource& source)
{
    PreparedMesh& prepared = prepared_mesh(source);
    selection_stage(state, prepared, prepared.before_suppression,
                    [](MyMesh& mesh, const DetectionParams& params) { mesh.non_maximum_suppression(params); });
}

// The whole detection on a mesh of its own, so that the resident memory is that of one run:
// load, records, selection. Best run alone in a process (see scripts/bench-table.sh).
void detection(benchmark::State& state, const MeshSource& source, int threads)
{
    const double resident_before = resident_mib();
    MyMesh mesh;
    DetectionParams params;
    apply_default_parameters(params);
    load_mesh(source, mesh, params);
    params.threads = threads;
    SilencedConsole silenced;
    for (auto _ : state)
        mesh.detect_salient_vertices(params, source.name, false, false);
    set_rate(state, mesh.vnv.size());
    state.counters["peak_rss_MiB"] = peak_resident_mib();
    state.counters["start_rss_MiB"] = resident_before;
    state.counters["data_MiB"] = mesh_and_records_mib(mesh);
}

// The file a mesh is loaded from: the sample, or the sphere written once as an ASCII OFF file
// into the working directory (nine significant digits: every coordinate reads back as it was).
std::string mesh_file(const MeshSource& source)
{
    if (!source.sample.empty())
        return std::string(MORAQUIN_SAMPLES_DIR) + "/" + source.sample;
    const std::string path = source.name + ".off";
    if (!std::filesystem::exists(path)) {
        const NoisySphere sphere = sphere_of(source);
        std::FILE* file = std::fopen(path.c_str(), "w");
        if (file == nullptr) {
            std::perror(path.c_str());
            std::exit(1);
        }
        std::fprintf(file, "OFF\n%zu %zu 0\n", sphere.points.size(), sphere.triangles.size());
        for (const auto& p : sphere.points)
            std::fprintf(file, "%.9g %.9g %.9g\n", p[0], p[1], p[2]);
        for (const auto& t : sphere.triangles)
            std::fprintf(file, "3 %d %d %d\n", t[0], t[1], t[2]);
        std::fclose(file);
    }
    return path;
}

// Loading as a run begins: the file read and checked, OpenMesh's reader, the normals, the
// measures, the filter table, the mesh view and the placeholder records.
void load(benchmark::State& state, const MeshSource& source, int threads)
{
    const std::string path = mesh_file(source);
    size_t vertices = 0;
    for (auto _ : state) {
        MyMesh mesh;
        DetectionParams params;
        apply_default_parameters(params);
        params.threads = threads;
        SilencedConsole silenced;
        if (!mesh.load_from_file(path, params, std::cout)) {
            state.SkipWithError("the mesh file cannot be loaded");
            return;
        }
        vertices = mesh.vnv.size();
    }
    set_rate(state, vertices);
    state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
}

// The steps of a run outside the two heavy stages, each timed alone (milliseconds per run, as
// counters): reading the file (format checks, OpenMesh's reader and the normals), the normals
// alone, the measures, the mesh view, the linear selection steps before the inhibition, the union
// of scales, the boundary zone, its file, the non-maximum suppression and the CSV table. The
// reading, the normals, the view, the boundary file and the table take `threads` workers; the
// others one.
void serial_steps(benchmark::State& state, const MeshSource& source, int threads)
{
    PreparedMesh& prepared = prepared_mesh(source);
    const std::string path = mesh_file(source);
    std::map<std::string, double> milliseconds;
    auto timed = [&](const char* step, auto&& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        milliseconds[step] +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    SilencedConsole silenced;
    MyMesh& mesh = prepared.mesh;
    DetectionParams& params = prepared.params;
    for (auto _ : state) {
        MyMesh loaded;
        DetectionParams loaded_params;
        apply_default_parameters(loaded_params);
        loaded_params.threads = threads;
        timed("read_ms", [&] { read_mesh_file(path, loaded.trimesh, std::cout, nullptr, nullptr, threads); });
        timed("normals_ms", [&] { update_normals(loaded.trimesh, threads); });
        timed("measures_ms", [&] {
            // As a detection measures a loaded mesh, on the run's threads.
            MeshMeasures measures;
            compute_bounding_box(loaded.trimesh, loaded_params.epsilon_factor, measures, std::cout);
            compute_mesh_resolution(loaded.trimesh, measures, std::cout, threads);
        });
        timed("view_ms", [&] { benchmark::DoNotOptimize(build_mesh_view(loaded.trimesh, threads)); });
        state.PauseTiming();
        mesh.vnv = prepared.computed;
        state.ResumeTiming();
        timed("scales_ms", [&] {
            mesh.compute_scale_maxima(params);
            mesh.normalize_scale_maps(params);
            mesh.weight_scale_maps(params);
        });
        state.PauseTiming();
        mesh.vnv = prepared.after_inhibition;
        state.ResumeTiming();
        timed("union_ms", [&] { mesh.unite_scales(params); });
        std::vector<uint8_t> zone;
        timed("boundary_zone_ms",
              [&] { zone = inhibit_boundary(mesh.view(), params, mesh.resolution_median, mesh.vnv); });
        timed("boundary_file_ms", [&] {
            VertexColours colours = colours_of(mesh.trimesh);
            paint_boundary_zone(colours, mesh.view(), zone);
            std::string reason;
            write_coloured_mesh(mesh.trimesh, colours, "boundary_inhibited_in_red.off", reason, threads);
        });
        timed("nms_ms", [&] { mesh.non_maximum_suppression(params); });
        timed("faces_ms", [&] { benchmark::DoNotOptimize(triangle_corners(mesh.trimesh)); });
        state.PauseTiming();
        Result result;
        result.settings.threads = threads;
        const size_t count = mesh.vnv.size();
        result.points.assign(mesh.view().points(), mesh.view().points() + 3 * count);
        result.normals.assign(mesh.view().normal(0), mesh.view().normal(0) + 3 * count);
        result.colours.assign(3 * count, 0);
        for (const VertexNeighbour& record : mesh.vnv)
            result.saliency.push_back(record.United_scalevalue);
        state.ResumeTiming();
        timed("csv_ms", [&] {
            std::string reason;
            write_results_csv(result, "results.csv", reason);
        });
    }
    for (const auto& [step, total] : milliseconds)
        state.counters[step] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
    set_rate(state, mesh.vnv.size());
}

// The selection stages write the boundary file into the working directory: give them one.
class ScratchDirectory {
public:
    ScratchDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "moraquin-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        path_ = pattern;
        std::filesystem::current_path(path_);
    }
    ~ScratchDirectory()
    {
        std::error_code ignored;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

private:
    std::filesystem::path path_;
};

// Repetitions are summarised by their minimum too: on a machine shared with other jobs, the
// fastest run is the one least disturbed.
benchmark::internal::Benchmark* with_minimum(benchmark::internal::Benchmark* registered)
{
    return registered->ComputeStatistics(
        "min", [](const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); });
}

}  // namespace

int main(int argc, char** argv)
{
    ScratchDirectory scratch;
    // One worker and every hardware thread, or the counts listed in MORAQUIN_BENCH_THREADS
    // ("1 2 4 8") for a scaling curve.
    std::vector<int> thread_counts;
    if (const char* listed = std::getenv("MORAQUIN_BENCH_THREADS")) {
        std::istringstream in(listed);
        for (int threads = 0; in >> threads;)
            if (threads > 0)
                thread_counts.push_back(threads);
    }
    if (thread_counts.empty()) {
        thread_counts.push_back(1);
        if (worker_count(0) > 1)
            thread_counts.push_back(worker_count(0));
    }
    const std::pair<const char*, VectorForm> forms[] = {
        {"plain", VectorForm::plain}, {"avx2", VectorForm::avx2}, {"avx512", VectorForm::avx512}};
    for (const auto& [name, form] : forms) {
        with_minimum(
            benchmark::RegisterBenchmark((std::string("GaussianWeights/") + name).c_str(), weights_in_form, form))
            ->Unit(benchmark::kMicrosecond);
        if (form != VectorForm::plain)
            with_minimum(
                benchmark::RegisterBenchmark((std::string("FilterSums/") + name).c_str(), filter_sums_in_form, form))
                ->Unit(benchmark::kMicrosecond);
    }
    for (const MeshSource& source : mesh_sources()) {
        const std::string& mesh = source.name;
        with_minimum(
            benchmark::RegisterBenchmark(("RingGathering/" + mesh + "/threads:1").c_str(), ring_gathering, source))
            ->Unit(benchmark::kMillisecond);
        if (source.plain_design) {
            with_minimum(benchmark::RegisterBenchmark(("VertexStageFreshStorage/" + mesh + "/threads:1").c_str(),
                                                      vertex_stage_fresh_storage, source))
                ->Unit(benchmark::kMillisecond);
            with_minimum(benchmark::RegisterBenchmark(("VertexStagePlain/" + mesh + "/threads:1").c_str(),
                                                      vertex_stage_plain, source))
                ->Unit(benchmark::kMillisecond);
        }
        with_minimum(benchmark::RegisterBenchmark(("NonMaximumSuppression/" + mesh + "/threads:1").c_str(),
                                                  non_maximum_suppression, source))
            ->Unit(benchmark::kMillisecond);
        using ThreadedBenchmark = void (*)(benchmark::State&, const MeshSource&, int);
        const std::pair<const char*, ThreadedBenchmark> threaded[] = {{"Load", load},
                                                                      {"SerialSteps", serial_steps},
                                                                      {"VertexStage", vertex_stage},
                                                                      {"Inhibition", inhibition},
                                                                      {"Detection", detection}};
        for (int threads : thread_counts)
            for (const auto& [name, function] : threaded)
                with_minimum(
                    benchmark::RegisterBenchmark((name + ("/" + mesh + "/threads:" + std::to_string(threads))).c_str(),
                                                 function, source, threads))
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
