#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/uninitialised_allocator.h"
#include "mesh/mesh_types.h"

namespace moraquin {

// A vertex's neighbours as the hot loops read them: up to eight indices side by side, padded with
// the mesh's vertex count, on a cache line's half of their own.
struct alignas(32) NeighbourRow {
    static constexpr int width = 8;
    // Most vertices of a triangle mesh have at most six neighbours: the walks read the last two
    // places only for the others.
    static constexpr int short_width = 6;
    // The row length of a vertex with more neighbours than the row holds.
    static constexpr uint8_t wide = 255;
    int32_t vertex[width];
};

// A row again, with the positions of its neighbours place by place (zero in the padding), on two
// whole cache lines of its own: a walk that computes the distances of the new neighbours reads
// the row and their positions from one pair of lines instead of fetching each neighbour's point.
struct alignas(128) NeighbourRowPoints {
    int32_t vertex[NeighbourRow::width];
    float x[NeighbourRow::width];
    float y[NeighbourRow::width];
    float z[NeighbourRow::width];
};

// What the stages read of a mesh, built once when it is loaded and read-only afterwards:
// positions, normals and colours as contiguous arrays, every vertex's neighbours in
// vertex-vertex circulation order (from the outgoing halfedge, then next(opposite(h))) as a
// compressed adjacency table, and OpenMesh's boundary flag of every vertex. An isolated vertex
// has no neighbours and counts as a boundary vertex.
//
// For the walks over the mesh the view also holds every vertex's row: its neighbours inside the
// mesh, each at its first place in circulation order, padded with vertex_count(). A vertex with
// more than NeighbourRow::width of them has an empty row and the row length NeighbourRow::wide;
// a walk then reads its neighbours from the table. Each row is held twice: alone, for the walks
// that need only the indices, and with the positions of its neighbours (NeighbourRowPoints). A
// walk that skips neighbours outside the mesh and those met before meets the same vertices in the
// same order either way.
class MeshView {
public:
    MeshView() = default;
    // Takes the arrays as they are: 3 floats per vertex for points and normals, 3 bytes for
    // colours, vertex_count + 1 offsets into `neighbours` (ascending, from 0), one boundary flag
    // per vertex. Throws std::invalid_argument when the sizes do not fit together. Neighbour
    // indices are not checked: the stages skip those outside the mesh. The rows are built on up
    // to worker_count(threads) workers, the same for any count.
    MeshView(std::vector<float> points, std::vector<float> normals, std::vector<uint8_t> colours,
             std::vector<uint32_t> offsets, std::vector<int32_t> neighbours, std::vector<uint8_t> boundary,
             int threads = 1);

    int32_t vertex_count() const { return static_cast<int32_t>(boundary_.size()); }
    const int32_t* begin(int32_t v) const { return neighbours_.data() + offsets_[static_cast<size_t>(v)]; }
    const int32_t* end(int32_t v) const { return neighbours_.data() + offsets_[static_cast<size_t>(v) + 1]; }
    bool isolated(int32_t v) const { return offsets_[static_cast<size_t>(v)] == offsets_[static_cast<size_t>(v) + 1]; }
    bool is_boundary(int32_t v) const { return boundary_[static_cast<size_t>(v)] != 0; }
    const float* point(int32_t v) const { return points_.data() + 3 * static_cast<size_t>(v); }
    const float* normal(int32_t v) const { return normals_.data() + 3 * static_cast<size_t>(v); }
    const uint8_t* colour(int32_t v) const { return colours_.data() + 3 * static_cast<size_t>(v); }

    // The flat arrays, for the hot loops. points() holds one float more than the positions, so
    // that a position may be read as four floats (the fourth is the next position's x, or 0).
    const float* points() const { return points_.data(); }
    const uint32_t* offsets() const { return offsets_.data(); }
    const int32_t* neighbours() const { return neighbours_.data(); }
    const NeighbourRow* rows() const { return rows_.data(); }
    const NeighbourRowPoints* row_points() const { return row_points_.data(); }
    bool wide(int32_t v) const { return row_lengths_[static_cast<size_t>(v)] == NeighbourRow::wide; }
    // Per vertex, how many of its row's places hold a neighbour, or NeighbourRow::wide.
    const uint8_t* row_lengths() const { return row_lengths_.data(); }

private:
    std::vector<float> points_;
    std::vector<float> normals_;
    std::vector<uint8_t> colours_;
    std::vector<uint32_t> offsets_{0};
    std::vector<int32_t> neighbours_;
    std::vector<uint8_t> boundary_;
    // Written whole by the workers that build the rows.
    FilledLaterVector<NeighbourRow> rows_;
    FilledLaterVector<NeighbourRowPoints> row_points_;
    std::vector<uint8_t> row_lengths_;
};

// The view of `mesh`: its points, vertex normals and vertex colours as they are now (normals
// and colours zero where the mesh lacks the property). Built on up to worker_count(threads)
// workers (DetectionParams::threads' meaning), the same view for any count.
MeshView build_mesh_view(const TriMesh& mesh, int threads = 1);

// Single-precision Euclidean distance, summed as (dx*dx + dy*dy) + dz*dz.
inline float point_distance(const float* a, const float* b)
{
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return std::sqrt((dx * dx + dy * dy) + dz * dz);
}

// The least float s whose square root (std::sqrt, rounded) is not below `radius`, so that for
// every s that is not negative, std::sqrt(s) < radius exactly when s < the bound: 0 for a radius
// that is not positive, infinity for an infinite one.
float squared_radius_bound(float radius);

}  // namespace moraquin
