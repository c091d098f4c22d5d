#pragma once

// The notes a run gives on standard error besides errors: what the boundary zone took and what
// became of the neighbourhood cache. Plain functions over what the run found, so that the text
// is tested without running a detection.

#include <cstdint>
#include <string>

#include "neighbourhood/cache_key.h"
#include "pipeline/boundary_zone_report.h"
#include "pipeline/detection_driver.h"

// Empty when the zone holds none of the strongest candidates; otherwise how many vertices lie in
// the zone (count and share), how many of the strongest candidates it took, and how to keep them.
std::string boundary_zone_note(const BoundaryZoneReport& report, int32_t boundary_radius_factor);

// What became of the cache at `cache_path`, from its check before the detection and what the
// detection did; empty when there was no cache. `write_cache`: the run replaces a cache it
// computes the records for.
std::string cache_note(const CacheKeyCheck& check, const DetectionOutcome& outcome, const std::string& cache_path,
                       bool write_cache);
