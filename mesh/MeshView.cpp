/*
 * Flattens an OpenMesh triangle mesh into the contiguous arrays of a MeshView. build_mesh_view
 * copies the vertex data and walks the halfedges around every vertex into a compressed table, then
 * moves the arrays into the constructor, which checks that they fit together before fill_rows
 * derives the fixed-width rows. The workers share the arrays without locks because a vertex's
 * values go to places of its own. squared_radius_bound stands apart: it turns a radius into a
 * threshold for squared distances.
 */
#include "mesh/MeshView.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "common/parallel.h"

namespace moraquin {

namespace {

// Every vertex's row, row length and row positions from the table, for vertices [begin, end).
void fill_rows(const std::vector<float>& points, const std::vector<uint32_t>& offsets,
               const std::vector<int32_t>& neighbours, size_t begin, size_t end, NeighbourRow* rows,
               NeighbourRowPoints* row_points, uint8_t* row_lengths)
{
    const int32_t count = static_cast<int32_t>(offsets.size() - 1);
    for (size_t v = begin; v < end; ++v) {
        NeighbourRow& row = rows[v];
        int filled = 0;
        // With 100 vertices, the circulation 4, 7, 4, -1, 9 gives the row 4, 7, 9 followed by five
        // times 100, and the length 3: the repeat and the index outside the mesh take no place.
        for (uint32_t at = offsets[v]; at < offsets[v + 1]; ++at) {
            const int32_t neighbour = neighbours[at];
            if (neighbour < 0 || neighbour >= count ||
                std::find(row.vertex, row.vertex + filled, neighbour) != row.vertex + filled)
                continue;
            // A ninth distinct neighbour makes the vertex wide. The test comes after the filter
            // above, so repeats and indices outside the mesh do not count towards the eight.
            if (filled == NeighbourRow::width) {
                filled = NeighbourRow::wide;
                break;
            }
            row.vertex[filled++] = neighbour;
        }
        row_lengths[v] = static_cast<uint8_t>(filled);
        // A wide row is padded from its first place, which wipes the eight neighbours already
        // stored; starting at `filled` would begin 255 places in, beyond the row.
        std::fill(row.vertex + (filled == NeighbourRow::wide ? 0 : filled), row.vertex + NeighbourRow::width, count);
        NeighbourRowPoints& places = row_points[v];
        std::copy(row.vertex, row.vertex + NeighbourRow::width, places.vertex);
        for (int place = 0; place < NeighbourRow::width; ++place) {
            const bool inside = row.vertex[place] < count;
            const float* q = points.data() + 3 * static_cast<size_t>(inside ? row.vertex[place] : 0);
            places.x[place] = inside ? q[0] : 0.0f;
            places.y[place] = inside ? q[1] : 0.0f;
            places.z[place] = inside ? q[2] : 0.0f;
        }
    }
}

}  // namespace

MeshView::MeshView(std::vector<float> points, std::vector<float> normals, std::vector<uint8_t> colours,
                   std::vector<uint32_t> offsets, std::vector<int32_t> neighbours, std::vector<uint8_t> boundary,
                   int threads)
    : points_(std::move(points)),
      normals_(std::move(normals)),
      colours_(std::move(colours)),
      offsets_(std::move(offsets)),
      neighbours_(std::move(neighbours)),
      boundary_(std::move(boundary))
{
    const size_t n = boundary_.size();
    if (points_.size() != 3 * n || normals_.size() != 3 * n || colours_.size() != 3 * n || offsets_.size() != n + 1)
        throw std::invalid_argument("mesh view: arrays of different vertex counts");
    if (offsets_.front() != 0 || offsets_.back() != neighbours_.size())
        throw std::invalid_argument("mesh view: the offsets do not span the neighbour table");
    // Together with the two end checks, ascending offsets keep every vertex's range inside the
    // neighbour table, which fill_rows reads without a check of its own.
    for (size_t v = 0; v < n; ++v)
        if (offsets_[v] > offsets_[v + 1])
            throw std::invalid_argument("mesh view: the offsets are not ascending");
    // One float past the last position, so that any position may be read as four floats.
    points_.push_back(0.0f);

    // Sized before the workers start, because they write through raw pointers that a later resize
    // could invalidate.
    rows_.resize(n);
    row_points_.resize(n);
    row_lengths_.assign(n, 0);
    for_each_range(static_cast<int64_t>(n), light_loop_workers(static_cast<int64_t>(n), 8192, threads),
                   [&](int64_t begin, int64_t end) {
                       fill_rows(points_, offsets_, neighbours_, static_cast<size_t>(begin), static_cast<size_t>(end),
                                 rows_.data(), row_points_.data(), row_lengths_.data());
                   });
}

MeshView build_mesh_view(const TriMesh& mesh, int threads)
{
    const size_t n = mesh.n_vertices();
    // Zeroed on this thread, each array's pages touched by the workers first; the positions with
    // room for the float the view adds after them.
    std::vector<float> points, normals;
    std::vector<uint8_t> colours, boundary;
    std::vector<uint32_t> offsets;
    reserve_touched(points, 3 * n + 1, threads);
    assign_touched(points, 3 * n, threads);
    assign_touched(normals, 3 * n, threads);
    assign_touched(colours, 3 * n, threads);
    assign_touched(boundary, n, threads);
    assign_touched(offsets, n + 1, threads);
    // A circulation that never comes back to its start (a broken connectivity) stops after as
    // many steps as there are halfedges.
    const size_t guard = mesh.n_halfedges();
    const int workers = light_loop_workers(static_cast<int64_t>(n), 8192, threads);
    auto circulate = [&](TriMesh::VertexHandle vertex, auto&& meet) {
        const TriMesh::HalfedgeHandle start = mesh.halfedge_handle(vertex);
        // An isolated vertex has no outgoing halfedge: nothing is met, and its two offsets come
        // out equal.
        if (!start.is_valid())
            return;
        TriMesh::HalfedgeHandle halfedge = start;
        size_t steps = 0;
        do {
            meet(mesh.to_vertex_handle(halfedge).idx());
            halfedge = mesh.next_halfedge_handle(mesh.opposite_halfedge_handle(halfedge));
        } while (halfedge != start && ++steps < guard);
    };
    const bool has_normals = mesh.has_vertex_normals();
    const bool has_colours = mesh.has_vertex_colors();
    auto copy_vertex = [&](size_t v) {
        const TriMesh::VertexHandle vertex(static_cast<int>(v));
        for (int axis = 0; axis < 3; ++axis) {
            points[3 * v + axis] = mesh.point(vertex)[axis];
            if (has_normals)
                normals[3 * v + axis] = mesh.normal(vertex)[axis];
            if (has_colours)
                colours[3 * v + axis] = mesh.color(vertex)[axis];
        }
        boundary[v] = mesh.is_boundary(vertex) ? 1 : 0;
    };
    std::vector<int32_t> neighbours;
    if (workers == 1) {
        neighbours.reserve(mesh.n_halfedges());
        for (size_t v = 0; v < n; ++v) {
            copy_vertex(v);
            circulate(TriMesh::VertexHandle(static_cast<int>(v)),
                      [&](int32_t neighbour) { neighbours.push_back(neighbour); });
            offsets[v + 1] = static_cast<uint32_t>(neighbours.size());
        }
    } else {
        // Two passes, each split between the workers: the circulation lengths, which place every
        // vertex's neighbours in the table, then the table itself.
        for_each_range(static_cast<int64_t>(n), workers, [&](int64_t begin, int64_t end) {
            for (size_t v = static_cast<size_t>(begin); v < static_cast<size_t>(end); ++v) {
                copy_vertex(v);
                uint32_t length = 0;
                circulate(TriMesh::VertexHandle(static_cast<int>(v)), [&](int32_t) { ++length; });
                // The length waits one place up, at v + 1, so that the sum below can run in place
                // and offsets[0] stays 0.
                offsets[v + 1] = length;
            }
        });
        // Runs on one thread because each sum needs the one before it. Lengths 3, 0, 2 stand as 0,
        // 3, 0, 2 and become 0, 3, 3, 5: the second vertex has an empty range and the table holds
        // 5 entries.
        for (size_t v = 0; v < n; ++v)
            offsets[v + 1] += offsets[v];
        assign_touched(neighbours, offsets[n], threads);
        for_each_range(static_cast<int64_t>(n), workers, [&](int64_t begin, int64_t end) {
            for (size_t v = static_cast<size_t>(begin); v < static_cast<size_t>(end); ++v) {
                // The second walk repeats the first over an unchanged mesh, so it fills exactly
                // the places counted for this vertex and stops where the next vertex's begin.
                int32_t* place = neighbours.data() + offsets[v];
                circulate(TriMesh::VertexHandle(static_cast<int>(v)), [&](int32_t neighbour) { *place++ = neighbour; });
            }
        });
    }
    return MeshView(std::move(points), std::move(normals), std::move(colours), std::move(offsets),
                    std::move(neighbours), std::move(boundary), workers);
}

float squared_radius_bound(float radius)
{
    // Written as a negation so that a NaN radius also ends here: no distance compares below NaN,
    // and no squared distance lies below 0.
    if (!(radius > 0.0f))
        return 0.0f;
    if (radius == std::numeric_limits<float>::infinity())
        return radius;
    // r * r is within an ulp or two of the bound; the square root is monotone.
    float bound = radius * radius;
    // Steps down while the next smaller float still has a root that reaches the radius. A radius
    // of 1e20 squares to infinity and stays there, which fits: the root of the largest float is
    // about 1.8e19.
    while (bound > 0.0f && std::sqrt(std::nextafter(bound, 0.0f)) >= radius)
        bound = std::nextafter(bound, 0.0f);
    // Covers a square that came out too small: a radius of 1e-30 squares to 0, and one step up
    // gives the smallest subnormal, whose root of about 3.7e-23 reaches it.
    while (std::sqrt(bound) < radius)
        bound = std::nextafter(bound, std::numeric_limits<float>::infinity());
    return bound;
}

}  // namespace moraquin
