/*
 * Counts the vertices in the boundary zone and how many of the strongest candidates lie there,
 * leaving the records unchanged. Each candidate becomes one integer key, so picking the strongest
 * is a partial sort of plain numbers.
 */
#include "pipeline/boundary_zone_report.h"

#include <algorithm>
#include <cstddef>

#include "selection/non_maximum_suppression.h"

namespace moraquin {

BoundaryZoneReport report_boundary_zone(const VertexNeighbourVector& records, const std::vector<uint8_t>& zone,
                                        int32_t max_salient_vertices)
{
    BoundaryZoneReport report;
    report.vertices = records.size();
    const auto in_zone = [&zone](size_t vertex) { return vertex < zone.size() && zone[vertex] != 0; };
    std::vector<uint64_t> candidates;
    for (size_t i = 0; i < records.size(); ++i) {
        if (in_zone(i))
            ++report.in_zone;
        if (is_active(records[i]) && records[i].United_scalevalue > 0)
            candidates.push_back(candidate_key(records[i].United_scalevalue, static_cast<int32_t>(i)));
    }
    // With 5 candidates, a limit of 3 gives 3 and a limit of 10 gives 5, so strongest_end cannot
    // pass the end.
    report.strongest = max_salient_vertices > 0 ? std::min(candidates.size(), static_cast<size_t>(max_salient_vertices))
                                                : candidates.size();
    // Only which candidates are the strongest counts here, not their order among themselves.
    const auto strongest_end = candidates.begin() + static_cast<std::ptrdiff_t>(report.strongest);
    // The smallest keys move to the front, so candidate_key has to give stronger vertices smaller
    // keys.
    if (strongest_end != candidates.end())
        std::nth_element(candidates.begin(), strongest_end, candidates.end());
    for (auto it = candidates.begin(); it != strongest_end; ++it)
        if (in_zone(static_cast<size_t>(candidate_of(*it))))
            ++report.strongest_in_zone;
    return report;
}

}  // namespace moraquin
