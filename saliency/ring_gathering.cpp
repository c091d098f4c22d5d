#include "saliency/ring_gathering.h"

#include <algorithm>
#include <cmath>
#include <utility>

RingNeighbourhood gather_rings(const MeshView& view, const DetectionParams& params, int32_t seed)
{
    RingWorkspace workspace;
    gather_rings(view, params.filter_table, seed, workspace);
    return std::move(workspace.rings);
}

void gather_rings(const MeshView& view, const std::vector<FilterSpec>& filters, int32_t seed,
                  RingWorkspace& workspace)
{
    const int32_t filter_count = static_cast<int32_t>(filters.size());
    const int32_t vertex_count = view.vertex_count();
    workspace.visited.start(vertex_count);
    workspace.filter_buckets.resize(filters.size());
    for (auto& bucket : workspace.filter_buckets)
        bucket.clear();

    RingNeighbourhood& rings = workspace.rings;
    std::vector<RingEntry>& itervec = rings.itervec;
    std::vector<std::vector<RingEntry>>& buckets = workspace.filter_buckets;
    itervec.clear();
    rings.pos_stop.assign(filters.size(), 0);
    rings.has_range.assign(filters.size(), 0);
    rings.first_filter = 0;
    rings.invalid_neighbour = false;

    workspace.visited.visit(seed);
    const float* seed_point = view.point(seed);
    size_t waiting = 0;

    // First ring: the bucket index is set once and carried from one neighbour to the next, so a
    // far first neighbour sends nearer later ones to its bucket, and a neighbour outside every
    // filter ends the ring.
    int32_t bucket_index = 0;
    for (const int32_t* it = view.begin(seed); it != view.end(seed); ++it) {
        const int32_t neighbour = *it;
        if (neighbour < 0 || neighbour >= vertex_count) {
            rings.invalid_neighbour = true;
            return;
        }
        const float distance = point_distance(seed_point, view.point(neighbour));
        while (bucket_index < filter_count) {
            if (distance < filters[bucket_index].radius) {
                buckets[bucket_index].push_back({-1, bucket_index, distance, neighbour});
                workspace.visited.visit(neighbour);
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
    const uint8_t generation = workspace.visited.generation();
    uint8_t* const stamps = workspace.visited.data();
    const uint32_t* const offsets = view.offsets();
    const int32_t* const adjacency = view.neighbours();
    const float* const points = view.points();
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
                // Outside the mesh (unsigned: a negative index too) or met before; the seed is
                // marked too.
                if (static_cast<uint32_t>(neighbour) >= static_cast<uint32_t>(vertex_count) ||
                    stamps[neighbour] == generation)
                    continue;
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
