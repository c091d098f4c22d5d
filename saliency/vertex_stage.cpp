/*
 * Turns mesh vertices into saliency records: a vertex's rings are gathered into its worker's
 * workspace, the filters sum that list in place, and the responses land in the record. Vertices
 * the stage rejects take a separate path that prints, so workers only flag them and the in-order
 * callback builds their records. The two callbacks share arrays indexed by offset from the start
 * of the range, not by vertex.
 */
#include "saliency/vertex_stage.h"

#include <chrono>
#include <utility>
#include <vector>

namespace moraquin {

namespace {

// Vertices between two progress lines.
constexpr int32_t progress_interval = 500;

void fill_seed(const MeshView& view, int32_t vertex, VertexSeed& seed)
{
    const float* point = view.point(vertex);
    const float* normal = view.normal(vertex);
    const uint8_t* colour = view.colour(vertex);
    for (int axis = 0; axis < 3; ++axis) {
        seed.point[axis] = point[axis];
        seed.normals[axis] = normal[axis];
        seed.color[axis] = colour[axis];
    }
}

}  // namespace

bool VertexStage::compute(int32_t vertex, VertexStageWorkspace& workspace, VertexNeighbour& record) const
{
    // Both rejections come before the first write to the record, which keeps the caller's record
    // unchanged on false.
    if (view_.isolated(vertex))
        return false;
    gather_rings_in_place(view_, params_.filter_table, vertex, workspace.rings);
    if (workspace.rings.rings.invalid_neighbour)
        return false;
    // Assigning a new record drops whatever an earlier vertex left. The seed must follow it, and
    // precede the scale map, which reads position and normal from there.
    record = VertexNeighbour(params_);
    fill_seed(view_, vertex, record.seed);
    // The list keeps its full size between seeds, so only its first `gathered` entries belong to
    // this vertex.
    compute_scale_map(view_, workspace.rings.rings, workspace.rings.list.data(), workspace.rings.gathered, params_,
                      record, workspace.filters);
    return true;
}

VertexNeighbour isolated_vertex_neighbour(const MeshView& view, const DetectionParams& params, int32_t vertex,
                                          std::ostream& console)
{
    VertexNeighbour record(params);
    fill_seed(view, vertex, record.seed);
    // The vertex is painted white before its colour is read.
    for (uint32_t& channel : record.seed.color)
        channel = 255;
    record.is_singlepoint = true;
    record.is_salientvertex = false;
    console << vertex << " Is a not_valid/isolated point!!!!" << std::endl;
    return record;
}

// Unlike the range version, this does not set is_processed itself.
VertexNeighbour compute_vertex_neighbour(const MeshView& view, const DetectionParams& params, int32_t vertex,
                                         std::ostream& console)
{
    VertexStageWorkspace workspace;
    VertexNeighbour record;
    if (!VertexStage(view, params).compute(vertex, workspace, record))
        return isolated_vertex_neighbour(view, params, vertex, console);
    return record;
}

void compute_vertex_records(const MeshView& view, const DetectionParams& params, int32_t begin, int32_t end,
                            VertexNeighbour* records, std::ostream& console, const IndexObserver& finished)
{
    if (end <= begin)
        return;
    const int32_t count = end - begin;
    const VertexStage stage(view, params);
    const int threads = worker_count(params.threads);
    std::vector<VertexStageWorkspace> workspaces(static_cast<size_t>(threads));
    // What the workers leave for the in-order messages: which vertices need the isolated
    // record, and the time of every vertex that gets a progress line.
    std::vector<uint8_t> isolated(static_cast<size_t>(count));
    // Milliseconds, divided by 1000 for the progress line: 250 prints as 0.25sec.
    std::vector<float> elapsed(static_cast<size_t>(count));

    for_each_index_in_order(
        count, threads,
        [&](int32_t i, int worker) {
            const auto start = std::chrono::steady_clock::now();
            // The stage builds the record from the parameters itself.
            VertexNeighbour record;
            const bool computed = stage.compute(begin + i, workspaces[worker], record);
            record.is_processed = true;
            elapsed[i] = std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - start).count();
            // A whole byte per flag lets workers write neighbouring entries at once; the packed
            // bits of a vector<bool> would race.
            isolated[i] = computed ? 0 : 1;
            if (computed)
                records[i] = std::move(record);
        },
        [&](int32_t i) {
            const int32_t vertex = begin + i;
            if (isolated[i]) {
                records[i] = isolated_vertex_neighbour(view, params, vertex, console);
                records[i].is_processed = true;
            }
            // Tests the mesh index, not the offset, so splitting a range moves no line: with begin
            // 750 the first comes at i = 250, vertex 1000.
            if (vertex % progress_interval == 0)
                console << "finito il  " << vertex << " in " << elapsed[i] / 1000.0f << "sec" << std::endl;
            if (finished)
                finished(vertex);
        });
}

}  // namespace moraquin
