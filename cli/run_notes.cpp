/*
 * Words the notes of a run from values gathered earlier. Both functions build a string from their
 * arguments alone and print nothing; an empty result means there is nothing to tell. The cache
 * note joins two sources: the key check made before the detection and whether the records did come
 * from the cache.
 */
#include "cli/run_notes.h"

#include <cstdio>

std::string boundary_zone_note(const BoundaryZoneReport& report, int32_t boundary_radius_factor)
{
    // A zone that holds vertices but none of the strongest candidates stays silent too.
    if (report.strongest_in_zone == 0)
        return "";
    char share[32];
    // Share of all vertices: 50 of 400 gives "12.5 %". The test for zero vertices avoids 0/0.
    std::snprintf(share, sizeof share, "%.1f %%",
                  report.vertices == 0 ? 0.0 : 100.0 * static_cast<double>(report.in_zone) / report.vertices);
    return "the boundary zone (within " + std::to_string(boundary_radius_factor) +
           " median edge lengths of a boundary) holds " + std::to_string(report.in_zone) + " of " +
           std::to_string(report.vertices) + " vertices (" + share + ") and " +
           std::to_string(report.strongest_in_zone) + " of the " + std::to_string(report.strongest) +
           " strongest candidates, which cannot be selected; to keep them, add --boundary-factor 0 (no zone) "
           "or give a 7-value --params ending in 0";
}

std::string cache_note(const CacheKeyCheck& check, const DetectionOutcome& outcome, const std::string& cache_path,
                       bool write_cache)
{
    const std::string cache = "cache " + cache_path;
    const std::string computed = write_cache ? "the records were computed afresh and the cache replaced"
                                             : "the records were computed afresh (--write-cache replaces the cache)";
    switch (check.status) {
        case CacheKeyStatus::NoCache:
            return "";
        case CacheKeyStatus::Differs:
            return cache + " not read: " + check.reason + "; " + computed;
        // These three don't settle what happened; the outcome decides below.
        case CacheKeyStatus::Matches:
        case CacheKeyStatus::NoKey:
        case CacheKeyStatus::Unchecked:
            break;
    }
    // Comes before the status tests because even a matching key doesn't prove that the records
    // were used.
    if (!outcome.records_from_cache)
        return cache + " not usable (records for another vertex count, or a damaged file); " + computed;
    if (check.status == CacheKeyStatus::Matches)
        return "records read from " + cache + " (its key fits the mesh)";
    if (check.status == CacheKeyStatus::NoKey)
        return cache +
               " read without a check: it has no key file, so nothing shows that it was computed "
               "from this mesh and epsilon factor";
    // Only Unchecked reaches this line.
    return cache + " read without a check: " + check.reason;
}
