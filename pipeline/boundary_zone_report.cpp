#include "pipeline/boundary_zone_report.h"

#include <algorithm>

namespace moraquin {

BoundaryZoneReport report_boundary_zone(const VertexNeighbourVector& records, const std::vector<uint8_t>& zone,
                                        int32_t max_salient_vertices)
{
    BoundaryZoneReport report;
    report.vertices = records.size();
    const auto in_zone = [&zone](size_t vertex) { return vertex < zone.size() && zone[vertex] != 0; };
    std::vector<int32_t> candidates;
    for (size_t i = 0; i < records.size(); ++i) {
        if (in_zone(i))
            ++report.in_zone;
        if (is_active(records[i]) && records[i].United_scalevalue > 0)
            candidates.push_back(static_cast<int32_t>(i));
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](int32_t a, int32_t b) { return records[a].United_scalevalue > records[b].United_scalevalue; });
    report.strongest = max_salient_vertices > 0 ? std::min(candidates.size(), static_cast<size_t>(max_salient_vertices))
                                                : candidates.size();
    for (size_t k = 0; k < report.strongest; ++k)
        if (in_zone(static_cast<size_t>(candidates[k])))
            ++report.strongest_in_zone;
    return report;
}

}  // namespace moraquin
