/*
 * Builds a vertex's record by walking outward from it over the mesh's edges and summing weighted
 * positions for each filter. One bucket walk serves both neighbour sources, a view's table or
 * halfedges, and lists the reached vertices as consecutive ranges, nearer bands first. The scale
 * map reads those ranges back in the same order, so that list with its range ends is the contract
 * between the two steps. The record function runs them in sequence and fills in the seed before
 * the sums, which start from its position.
 */
#include "reference/plain_stages.h"

#include <cmath>
#include <cstddef>

#include "saliency/scale_map.h"

namespace moraquin {

namespace {

// The bucket walk over any neighbour circulation: for_each_neighbour(v, f) calls f(w) for the
// neighbours of v in circulation order, point(v) gives v's position.
template <class ForEachNeighbour, class Point>
RingNeighbourhood bucket_walk(int32_t vertex_count, const std::vector<FilterSpec>& filters, int32_t seed,
                              ForEachNeighbour&& for_each_neighbour, Point&& point)
{
    const int32_t filter_count = static_cast<int32_t>(filters.size());
    RingNeighbourhood rings;
    // A stop of 0 is also the real end of a range holding one entry, so has_range alone tells
    // which filters own a range.
    rings.pos_stop.assign(filters.size(), 0);
    rings.has_range.assign(filters.size(), 0);
    // Room for every vertex and a thousand per bucket, as such a design sizes its storage.
    rings.itervec.reserve(static_cast<size_t>(vertex_count));
    std::vector<bool> visited(static_cast<size_t>(vertex_count));
    std::vector<std::vector<RingEntry>> buckets(filters.size());
    for (auto& bucket : buckets)
        bucket.reserve(1000);
    visited[static_cast<size_t>(seed)] = true;
    const float* seed_point = point(seed);

    // Kept across the first ring's neighbours and never lowered. With radii 1, 2, 3 and distances
    // 1.5 then 0.5, both land in bucket 1; after a distance of 5 the index is 3 and later
    // neighbours are not stored or marked visited, though the walk may still reach them from
    // another vertex.
    int32_t bucket_index = 0;
    for_each_neighbour(seed, [&](int32_t neighbour) {
        if (rings.invalid_neighbour)
            return;
        if (neighbour < 0 || neighbour >= vertex_count) {
            // Returning from the callback cannot stop the circulation, so this flag makes the
            // remaining calls do nothing. The list is still empty when the walk gives up.
            rings.invalid_neighbour = true;
            return;
        }
        const float distance = point_distance(seed_point, point(neighbour));
        for (; bucket_index < filter_count; ++bucket_index)
            if (distance < filters[bucket_index].radius) {
                buckets[bucket_index].push_back({1, bucket_index, distance, neighbour});
                visited[static_cast<size_t>(neighbour)] = true;
                break;
            }
    });
    if (rings.invalid_neighbour)
        return rings;

    auto lowest_waiting = [&](int32_t from) {
        while (from < filter_count && buckets[from].empty())
            ++from;
        return from;
    };
    int32_t current = lowest_waiting(0);
    if (current == filter_count)
        return rings;
    std::vector<RingEntry>& list = rings.itervec;
    list = buckets[current];
    buckets[current].clear();
    for (size_t pos = 0;;) {
        // The position carries over between rounds, so each entry is expanded once, including
        // those appended meanwhile. Indexing stays valid when push_back reallocates the list.
        for (; pos < list.size(); ++pos) {
            for_each_neighbour(list[pos].vertex, [&](int32_t neighbour) {
                if (neighbour < 0 || neighbour >= vertex_count || visited[static_cast<size_t>(neighbour)])
                    return;
                // Marked before the distance is tested: a vertex beyond every radius is dropped
                // for good and the walk does not continue through it.
                visited[static_cast<size_t>(neighbour)] = true;
                const float distance = point_distance(seed_point, point(neighbour));
                // Starting at the current band keeps closed ranges closed: a vertex near enough
                // for a smaller filter still joins the current one.
                int32_t band = current;
                while (band < filter_count && !(distance < filters[band].radius))
                    ++band;
                if (band == current)
                    list.push_back({1, band, distance, neighbour});
                else if (band < filter_count)
                    buckets[band].push_back({1, band, distance, neighbour});
            });
        }
        const int32_t next = lowest_waiting(current + 1);
        if (next == filter_count)
            break;
        rings.pos_stop[current] = static_cast<int32_t>(list.size()) - 1;
        rings.has_range[current] = 1;
        list.insert(list.end(), buckets[next].begin(), buckets[next].end());
        // Emptied because the bucket can fill again. With five filters, current 1 and next 4,
        // these entries become the range of filter 2, and later finds may go to bucket 4 once
        // more.
        buckets[next].clear();
        // The last bucket joins as the range of the next filter up.
        current = next < filter_count - 1 ? next : current + 1;
    }
    rings.pos_stop[current] = static_cast<int32_t>(list.size()) - 1;
    rings.has_range[current] = 1;
    rings.first_filter = list.front().filter;
    return rings;
}

}  // namespace

RingNeighbourhood plain_gather_rings(const MeshView& view, const std::vector<FilterSpec>& filters, int32_t seed)
{
    return bucket_walk(
        view.vertex_count(), filters, seed,
        [&](int32_t vertex, auto&& meet) {
            for (const int32_t* it = view.begin(vertex); it != view.end(vertex); ++it)
                meet(*it);
        },
        [&](int32_t vertex) { return view.point(vertex); });
}

RingNeighbourhood plain_gather_rings(const TriMesh& mesh, const std::vector<FilterSpec>& filters, int32_t seed)
{
    return bucket_walk(
        static_cast<int32_t>(mesh.n_vertices()), filters, seed,
        [&](int32_t vertex, auto&& meet) {
            const TriMesh::HalfedgeHandle first = mesh.halfedge_handle(TriMesh::VertexHandle(vertex));
            if (!first.is_valid())
                return;
            TriMesh::HalfedgeHandle h = first;
            // The opposite halfedge points back at the vertex and its successor leaves it again,
            // so each step turns to the next outgoing edge until the first returns.
            do {
                meet(mesh.to_vertex_handle(h).idx());
                h = mesh.next_halfedge_handle(mesh.opposite_halfedge_handle(h));
            } while (h != first);
        },
        [&](int32_t vertex) { return mesh.point(TriMesh::VertexHandle(vertex)).data(); });
}

void plain_scale_map(const TriMesh& mesh, const RingNeighbourhood& rings, const DetectionParams& params,
                     VertexNeighbour& record)
{
    const std::vector<FilterSpec>& filters = params.filter_table;
    const size_t filter_count = filters.size();
    const float* seed_point = record.seed.point;
    // The walk never lists the seed, so it enters here with weight 1, the value of the exponential
    // at distance 0.
    std::vector<FilterSums> sums(filter_count, {seed_point[0], seed_point[1], seed_point[2], 1.0f});
    std::vector<float> weight_denominators(filter_count);
    for (size_t m = 0; m < filter_count; ++m) {
        const float radius = filters[m].radius;
        // Gives a Gaussian whose standard deviation is half the radius: radius 2 and distance 1
        // weigh exp(-0.5), about 0.61.
        weight_denominators[m] = (radius * radius) * 0.5f;
    }
    if (!rings.itervec.empty()) {
        size_t range_start = 0;
        for (size_t k = static_cast<size_t>(rings.first_filter); k < filter_count; ++k) {
            if (!rings.has_range[k])
                continue;
            const size_t range_end = static_cast<size_t>(rings.pos_stop[k]) + 1;
            for (size_t position = range_start; position < range_end; ++position) {
                const RingEntry& entry = rings.itervec[position];
                const float squared = entry.distance * entry.distance;
                const float* q = mesh.point(TriMesh::VertexHandle(entry.vertex)).data();
                // A range counts for its own filter and all larger ones, so with three filters an
                // entry of range 1 adds to sums 1 and 2 only.
                for (size_t m = k; m < filter_count; ++m) {
                    const float weight = std::exp(-(squared / weight_denominators[m]));
                    sums[m].x += weight * q[0];
                    sums[m].y += weight * q[1];
                    sums[m].z += weight * q[2];
                    sums[m].weight += weight;
                }
            }
            range_start = range_end;
        }
    }
    scale_map_responses(sums, params, record);
}

bool plain_vertex_record(const TriMesh& mesh, const DetectionParams& params, int32_t vertex, VertexNeighbour& record)
{
    const TriMesh::VertexHandle handle(vertex);
    // Both refusals come before the record is assigned, so the caller's record stays untouched on
    // false.
    if (!mesh.halfedge_handle(handle).is_valid())
        return false;
    const RingNeighbourhood rings = plain_gather_rings(mesh, params.filter_table, vertex);
    if (rings.invalid_neighbour)
        return false;
    record = VertexNeighbour(params);
    for (int axis = 0; axis < 3; ++axis) {
        record.seed.point[axis] = mesh.point(handle)[axis];
        record.seed.normals[axis] = mesh.normal(handle)[axis];
        record.seed.color[axis] = mesh.color(handle)[axis];
    }
    plain_scale_map(mesh, rings, params, record);
    return true;
}

}  // namespace moraquin
