#include "mesh/MeshView.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace moraquin {

MeshView::MeshView(std::vector<float> points, std::vector<float> normals, std::vector<uint8_t> colours,
                   std::vector<uint32_t> offsets, std::vector<int32_t> neighbours, std::vector<uint8_t> boundary)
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
    for (size_t v = 0; v < n; ++v)
        if (offsets_[v] > offsets_[v + 1])
            throw std::invalid_argument("mesh view: the offsets are not ascending");

    const int32_t count = static_cast<int32_t>(n);
    rows_.resize(n);
    row_points_.resize(n);
    row_lengths_.assign(n, 0);
    for (size_t v = 0; v < n; ++v) {
        NeighbourRow& row = rows_[v];
        int filled = 0;
        for (uint32_t at = offsets_[v]; at < offsets_[v + 1]; ++at) {
            const int32_t neighbour = neighbours_[at];
            if (neighbour < 0 || neighbour >= count ||
                std::find(row.vertex, row.vertex + filled, neighbour) != row.vertex + filled)
                continue;
            if (filled == NeighbourRow::width) {
                filled = NeighbourRow::wide;
                break;
            }
            row.vertex[filled++] = neighbour;
        }
        row_lengths_[v] = static_cast<uint8_t>(filled);
        std::fill(row.vertex + (filled == NeighbourRow::wide ? 0 : filled), row.vertex + NeighbourRow::width, count);
        NeighbourRowPoints& row_points = row_points_[v];
        for (int place = 0; place < NeighbourRow::width; ++place) {
            const bool inside = row.vertex[place] < count;
            const float* q = points_.data() + 3 * static_cast<size_t>(inside ? row.vertex[place] : 0);
            row_points.x[place] = inside ? q[0] : 0.0f;
            row_points.y[place] = inside ? q[1] : 0.0f;
            row_points.z[place] = inside ? q[2] : 0.0f;
        }
    }
}

MeshView build_mesh_view(const TriMesh& mesh)
{
    const size_t n = mesh.n_vertices();
    std::vector<float> points(3 * n), normals(3 * n, 0.0f);
    std::vector<uint8_t> colours(3 * n, 0), boundary(n, 0);
    std::vector<uint32_t> offsets(n + 1, 0);
    std::vector<int32_t> neighbours;
    neighbours.reserve(mesh.n_halfedges());
    // A circulation that never comes back to its start (a broken connectivity) stops after as
    // many steps as there are halfedges.
    const size_t guard = mesh.n_halfedges();
    for (size_t v = 0; v < n; ++v) {
        const TriMesh::VertexHandle vertex(static_cast<int>(v));
        for (int axis = 0; axis < 3; ++axis) {
            points[3 * v + axis] = mesh.point(vertex)[axis];
            if (mesh.has_vertex_normals())
                normals[3 * v + axis] = mesh.normal(vertex)[axis];
            if (mesh.has_vertex_colors())
                colours[3 * v + axis] = mesh.color(vertex)[axis];
        }
        boundary[v] = mesh.is_boundary(vertex) ? 1 : 0;
        const TriMesh::HalfedgeHandle start = mesh.halfedge_handle(vertex);
        if (start.is_valid()) {
            TriMesh::HalfedgeHandle halfedge = start;
            size_t steps = 0;
            do {
                neighbours.push_back(mesh.to_vertex_handle(halfedge).idx());
                halfedge = mesh.next_halfedge_handle(mesh.opposite_halfedge_handle(halfedge));
            } while (halfedge != start && ++steps < guard);
        }
        offsets[v + 1] = static_cast<uint32_t>(neighbours.size());
    }
    return MeshView(std::move(points), std::move(normals), std::move(colours), std::move(offsets),
                    std::move(neighbours), std::move(boundary));
}

float squared_radius_bound(float radius)
{
    if (!(radius > 0.0f))
        return 0.0f;
    if (radius == std::numeric_limits<float>::infinity())
        return radius;
    // r * r is within an ulp or two of the bound; the square root is monotone.
    float bound = radius * radius;
    while (bound > 0.0f && std::sqrt(std::nextafter(bound, 0.0f)) >= radius)
        bound = std::nextafter(bound, 0.0f);
    while (std::sqrt(bound) < radius)
        bound = std::nextafter(bound, std::numeric_limits<float>::infinity());
    return bound;
}

}  // namespace moraquin
