#pragma once

#include <cstdint>
#include <ostream>

#include "common/DetectionParams.h"
#include "common/parallel.h"
#include "mesh/MeshView.h"
#include "neighbourhood/VertexNeighbour.h"
#include "saliency/ring_gathering.h"
#include "saliency/scale_map.h"

namespace moraquin {

// Working storage of one worker of the per-vertex stage. Workspaces of different workers never
// share a cache line.
struct alignas(64) VertexStageWorkspace {
    RingWorkspace rings;
    ScaleMapScratch filters;
};

// The per-vertex stage over one mesh view, built once and then run vertex by vertex, from any
// number of threads at once (each with its own workspace).
class VertexStage {
public:
    VertexStage(const MeshView& view, const DetectionParams& params) : view_(view), params_(params) {}

    // Fills `record` with the vertex's seed (position, normal, colour) and responses and returns
    // true; returns false, leaving `record` alone, for a vertex that takes the isolated-vertex
    // record: one without an edge, or with a first-ring neighbour outside the mesh. Prints
    // nothing and touches nothing but the workspace and the record.
    bool compute(int32_t vertex, VertexStageWorkspace& workspace, VertexNeighbour& record) const;

private:
    const MeshView& view_;
    const DetectionParams& params_;
};

// The record of an isolated vertex: its seed with the colour white, no response, marked a
// single point. Prints "<vertex> Is a not_valid/isolated point!!!!" on `console`.
VertexNeighbour isolated_vertex_neighbour(const MeshView& view, const DetectionParams& params, int32_t vertex,
                                          std::ostream& console);

// The record of one vertex, with storage of its own: the ordinary one, or the isolated one with
// its message on `console`.
VertexNeighbour compute_vertex_neighbour(const MeshView& view, const DetectionParams& params, int32_t vertex,
                                         std::ostream& console);

// The records of vertices [begin, end) into records[0 .. end - begin), each marked processed, on
// params.threads workers. In vertex order on `console`: the isolated-vertex lines and, for every
// vertex whose index is a multiple of 500, "finito il  <index> in <seconds>sec" with the time
// of that vertex alone. `finished` (when set) is called on the calling thread for every vertex
// in order once its record and lines are done. Running [0, n) as several ranges one after
// another gives the same records and the same text as one run. An exception from a worker or
// from `finished` stops the stage and is rethrown here; the records are then incomplete.
void compute_vertex_records(const MeshView& view, const DetectionParams& params, int32_t begin, int32_t end,
                            VertexNeighbour* records, std::ostream& console, const IndexObserver& finished = {});

}  // namespace moraquin
