/*
 * Picks salient vertices greedily, strongest United_scalevalue first, and lets each pick knock out
 * the candidates its region reaches. A first pass gathers the eligible vertices into sorted keys;
 * the second walks those keys, skips the ones already knocked out, and grows a region from each
 * survivor. The result lists the picks in selection order, and their records are flagged as well.
 */
#include "selection/non_maximum_suppression.h"

#include <algorithm>

#include "selection/region_growth.h"

namespace moraquin {

namespace {

constexpr int32_t excluded = -1;
constexpr int32_t eligible = 0;
constexpr int32_t selected = 3;

}  // namespace

std::vector<int32_t> non_maximum_suppression(const MeshView& view, const DetectionParams& params, float bbox_diagonal,
                                             VertexNeighbourVector& records, std::ostream& console)
{
    console << "Non maximum suppression....." << std::endl;
    const int32_t vertex_count = static_cast<int32_t>(records.size());
    const float radius = bbox_diagonal * params.nms_radius_factor;

    std::vector<int32_t> state(static_cast<size_t>(vertex_count), excluded);
    std::vector<char> candidate(static_cast<size_t>(vertex_count), 0);
    // The best remaining candidate is always the first of this order that is still a
    // candidate: values descending, ties to the lower index. Candidates never come back. A key
    // holds both, which sorts faster than indices compared through their records.
    std::vector<uint64_t> order;
    for (int32_t i = 0; i < vertex_count; ++i) {
        const VertexNeighbour& record = records[i];
        if (!is_active(record) || record.is_boundary_inhibited)
            continue;
        if (record.United_scalevalue > 0) {
            state[i] = eligible;
            candidate[i] = 1;
            order.push_back(candidate_key(record.United_scalevalue, i));
        }
    }
    std::sort(order.begin(), order.end());

    RegionWorkspace workspace;
    std::vector<int32_t> selection;
    int32_t count = 0;
    for (const uint64_t key : order) {
        const int32_t centre = candidate_of(key);
        if (!candidate[centre])
            continue;
        const float value = records[centre].United_scalevalue;
        state[centre] = selected;
        records[centre].is_salientvertex = true;
        selection.push_back(centre);
        ++count;

        const float threshold = value * params.nms_ratio;
        const float* centre_point = view.point(centre);
        workspace.start(vertex_count);
        workspace.visited.visit(centre);
        grow_region(view, centre, workspace, [&](int32_t vertex) {
            // Vertices knocked out earlier stay eligible and can still carry the growth, whereas
            // excluded and already selected ones block it.
            if (state[vertex] != eligible)
                return false;
            if (!(radius > point_distance(centre_point, view.point(vertex))))
                return false;
            // Candidacy ends before the threshold test: with value 10 and nms_ratio 0.5, a vertex
            // at 4 is knocked out yet refused to the growth, while one at 6 is accepted.
            candidate[vertex] = 0;
            return records[vertex].United_scalevalue > threshold;
        });

        // Zero means no limit; a negative limit never equals count, so it also lets the loop run
        // out.
        if (params.max_salient_vertices != 0 && count == params.max_salient_vertices)
            break;
    }
    return selection;
}

}  // namespace moraquin
