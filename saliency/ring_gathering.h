#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

// Weighted coordinate sums and weight sum of one ring filter.
struct FilterSums {
    float x, y, z, weight;
};

// Scratch storage of the ring filters: the entries' squared distances and positions side by
// side, every filter's weights (filter m's from row_start[m]) and the filters' sums.
struct ScaleMapScratch {
    std::vector<float> squared, x, y, z;
    std::vector<size_t> prefix_end;
    std::vector<size_t> row_start;
    std::vector<float> weights;
    std::vector<FilterSums> sums;
};

// Scratch storage of the ring gathering, reused from one seed to the next by one worker.
// Visit marks are generation stamps: a seed starts by moving to the next generation, and the
// marks are cleared only once in 255 seeds, so starting a seed costs almost nothing
// proportional to the mesh while the marks take one byte per vertex. Workspaces of different
// workers never share a cache line.
struct alignas(64) RingWorkspace {
    RingNeighbourhood rings;
    std::vector<std::vector<RingEntry>> filter_buckets;
    std::vector<uint8_t> visit_stamp;
    uint8_t generation = 0;
    std::vector<float> radii;  // the filters' radii, side by side
    ScaleMapScratch scale_map;

    // Prepares the marks for a new seed on a mesh of `vertex_count` vertices.
    void start_seed(int32_t vertex_count, size_t filter_count);
    bool visited(int32_t vertex) const { return visit_stamp[vertex] == generation; }
    void visit(int32_t vertex) { visit_stamp[vertex] = generation; }
};
