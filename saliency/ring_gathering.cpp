#include "saliency/ring_gathering.h"

#include <algorithm>
#include <cmath>

#include "mesh/MyMesh.h"

void RingWorkspace::start_seed(int32_t vertex_count, size_t filter_count)
{
    if (visit_stamp.size() != static_cast<size_t>(vertex_count)) {
        visit_stamp.assign(static_cast<size_t>(vertex_count), 0);
        generation = 0;
    }
    if (++generation == 0) {
        std::fill(visit_stamp.begin(), visit_stamp.end(), 0);
        generation = 1;
    }
    filter_buckets.resize(filter_count);
    for (auto& bucket : filter_buckets)
        bucket.clear();
}

float MyMesh::vertex_distance(TriMesh::VertexHandle a, TriMesh::HalfedgeHandle h) const
{
    const auto& from = trimesh.point(a);
    const auto& to = trimesh.point(trimesh.to_vertex_handle(h));
    return point_distance(from.data(), to.data());
}

RingNeighbourhood MyMesh::gather_rings(TriMesh::VertexHandle seed, const DetectionParams& params)
{
    refresh_topology();
    RingWorkspace workspace;
    gather_rings(seed.idx(), params, workspace);
    return workspace.rings;
}

void MyMesh::gather_rings(int32_t seed, const DetectionParams& params, RingWorkspace& workspace) const
{
    const std::vector<FilterSpec>& filters = params.filter_table;
    const int32_t filter_count = static_cast<int32_t>(filters.size());
    const int32_t vertex_count = topology.vertex_count();
    workspace.start_seed(vertex_count, filters.size());

    RingNeighbourhood& rings = workspace.rings;
    std::vector<RingEntry>& itervec = rings.itervec;
    std::vector<std::vector<RingEntry>>& buckets = workspace.filter_buckets;
    itervec.clear();
    rings.pos_stop.assign(filters.size(), 0);
    rings.has_range.assign(filters.size(), 0);
    rings.first_filter = 0;
    rings.invalid_neighbour = false;

    workspace.visit(seed);
    const float* seed_point = topology.point(seed);
    size_t waiting = 0;

    // First ring: the bucket index is set once and carried from one neighbour to the next, so a
    // far first neighbour sends nearer later ones to its bucket, and a neighbour outside every
    // filter ends the ring.
    int32_t bucket_index = 0;
    for (const int32_t* it = topology.begin(seed); it != topology.end(seed); ++it) {
        const int32_t neighbour = *it;
        if (neighbour < 0 || neighbour >= vertex_count) {
            rings.invalid_neighbour = true;
            return;
        }
        const float distance = point_distance(seed_point, topology.point(neighbour));
        while (bucket_index < filter_count) {
            if (distance < filters[bucket_index].radius) {
                buckets[bucket_index].push_back({-1, bucket_index, distance, neighbour});
                workspace.visit(neighbour);
                ++waiting;
                break;
            }
            ++bucket_index;
        }
    }

    int32_t current = 0;
    while (current < filter_count && buckets[current].empty())
        ++current;
    if (current == filter_count)
        return;
    itervec.insert(itervec.end(), buckets[current].begin(), buckets[current].end());
    waiting -= buckets[current].size();
    buckets[current].clear();

    // The hot loop reads the marks, the adjacency and the positions through plain pointers:
    // appending to the lists may reallocate them, but never these.
    const uint8_t generation = workspace.generation;
    uint8_t* const stamps = workspace.visit_stamp.data();
    const uint32_t* const offsets = topology.offsets.data();
    const int32_t* const adjacency = topology.neighbours.data();
    const float* const points = topology.points.data();
    std::vector<float>& radii = workspace.radii;
    radii.resize(filters.size());
    for (size_t k = 0; k < filters.size(); ++k)
        radii[k] = filters[k].radius;

    size_t pos = 0;
    for (;;) {
        const size_t pass_end = itervec.size();
        size_t appended = 0;
        const float band_radius = radii[current];
        for (; pos < pass_end; ++pos) {
            const int32_t expanded = itervec[pos].vertex;
            const uint32_t last = offsets[expanded + 1];
            for (uint32_t at = offsets[expanded]; at < last; ++at) {
                const int32_t neighbour = adjacency[at];
                if (stamps[neighbour] == generation)
                    continue;  // the seed is marked too
                const float distance = point_distance(seed_point, points + 3 * static_cast<size_t>(neighbour));
                // A vertex dropped below lies outside the current filter and every later one; the
                // current filter only moves up, so it would be dropped at every later meeting too.
                // Marking it now spares its distance then.
                stamps[neighbour] = generation;
                if (distance < band_radius) {
                    itervec.push_back({-1, current, distance, neighbour});
                    ++appended;
                } else {
                    int32_t later = current + 1;
                    while (later < filter_count && !(distance < radii[later]))
                        ++later;
                    if (later < filter_count) {
                        buckets[later].push_back({-1, later, distance, neighbour});
                        ++waiting;
                    }
                }
            }
            itervec[pos].state = 1;
        }
        if (appended > 0)
            continue;
        if (waiting == 0)
            break;

        // Band change: the lowest waiting bucket joins the list. When it is the last bucket,
        // the next filter up becomes current instead, and those entries form its range.
        rings.pos_stop[current] = static_cast<int32_t>(itervec.size()) - 1;
        rings.has_range[current] = 1;
        int32_t next = current + 1;
        while (buckets[next].empty())
            ++next;
        itervec.insert(itervec.end(), buckets[next].begin(), buckets[next].end());
        waiting -= buckets[next].size();
        buckets[next].clear();
        current = next < filter_count - 1 ? next : current + 1;
    }
    rings.pos_stop[current] = static_cast<int32_t>(itervec.size()) - 1;
    rings.has_range[current] = 1;
    rings.first_filter = itervec.front().filter;
}
