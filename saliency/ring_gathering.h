#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/DetectionParams.h"
#include "common/visit_stamps.h"
#include "mesh/MeshView.h"

namespace moraquin {

// One vertex reached by the ring gathering.
struct RingEntry {
    int32_t state = -1;     // -1 pending, 1 expanded
    int32_t filter = 0;     // bucket or current filter under which the entry was added
    float distance = 0.0f;  // Euclidean distance from the seed
    int32_t vertex = -1;
};

// The gathered neighbourhood of one seed: `itervec` cut into one range per filter that
// became current, range k ending at pos_stop[k].
struct RingNeighbourhood {
    std::vector<RingEntry> itervec;
    std::vector<int32_t> pos_stop;
    std::vector<char> has_range;  // filter k became current
    int32_t first_filter = 0;
    bool invalid_neighbour = false;
};

// Scratch storage of the ring gathering, reused from one seed to the next by one worker, so
// that starting a seed costs almost nothing proportional to the mesh. `list` is where the
// neighbourhood grows, its first `gathered` entries the last seed's (gather_rings then copies
// them to rings.itervec); `waiting` holds the entries met beyond the current band, in the order
// met, until their band becomes current. Both keep their full size from one seed to the next.
struct RingWorkspace {
    RingNeighbourhood rings;
    std::vector<RingEntry> list;
    std::vector<RingEntry> waiting;
    VisitStamps visited;
    size_t gathered = 0;
};

// Gathers the neighbourhood of `seed` band by band within the radii of `filters` into
// workspace.rings: the first ring from the seed's neighbours in circulation order, then pass
// after pass over the vertices gathered so far. A first-ring neighbour index outside the mesh
// sets `invalid_neighbour` and ends the gathering. Touches nothing but the workspace.
void gather_rings(const MeshView& view, const std::vector<FilterSpec>& filters, int32_t seed, RingWorkspace& workspace);

// The same, leaving rings.itervec empty and the entries in the first workspace.gathered places
// of workspace.list, where the per-vertex stage reads them without a copy of the list.
void gather_rings_in_place(const MeshView& view, const std::vector<FilterSpec>& filters, int32_t seed,
                           RingWorkspace& workspace);

// The same for one seed, with storage of its own.
RingNeighbourhood gather_rings(const MeshView& view, const DetectionParams& params, int32_t seed);

}  // namespace moraquin
