#pragma once

// The detector for C++ programs: one call from a mesh file to its salient vertices, without
// MATLAB, without console text and without files written.
//
//     moraquin::Result result = moraquin::detect("bunny.off");
//     for (int32_t vertex : result.salient_order) ...
//
// Link Moraquin::moraquin (find_package(Moraquin 1.0)).

#include <cstdint>
#include <string>
#include <vector>

namespace moraquin {

// The seven detection parameters and the worker count, starting from the values of a call
// without a parameter vector (the command line's defaults).
struct Options {
    Options();
    float epsilon_factor;
    float inhibition_ratio;
    float inhibition_radius_factor;
    int32_t max_salient;  // 0: no limit
    float suppression_ratio;
    float suppression_radius_factor;
    int32_t boundary_radius_factor;  // 0: no boundary zone
    int threads = 0;                 // 0: every hardware thread
    // Merge the vertices at the same position before the detection (the command line's --weld):
    // the result is then the welded mesh's, its vertex count and numbering.
    bool weld = false;
};

// A detection's outcome, per vertex where not said otherwise.
struct Result {
    std::vector<float> points;           // 3 per vertex
    std::vector<float> normals;          // 3 per vertex
    std::vector<uint8_t> colours;        // 3 per vertex: white for an isolated vertex, else black
    std::vector<int32_t> faces;          // 3 per face, 0-based
    std::vector<float> saliency;         // the saliency value
    std::vector<uint8_t> salient;        // 1 for a salient vertex
    std::vector<uint8_t> boundary;       // 1 inside the boundary zone
    std::vector<float> responses;        // 6 per vertex, as the per-vertex stage left them
    std::vector<int32_t> salient_order;  // the salient vertices in selection order, strongest first
    float bbox_diagonal = 0.0f;
    float epsilon = 0.0f;
    float resolution_mean = 0.0f;
    float resolution_median = 0.0f;
    // The settings as the detector held them (the float values in single precision).
    Options settings;
    // What the run has to say besides its results, each a sentence: what OpenMesh's reader said
    // about the file, what the boundary zone took from the strongest candidates.
    std::vector<std::string> notes;
};

// Reads the mesh at `mesh_path` (any format OpenMesh reads, by extension) and detects its salient
// vertices with `options`; the same numbers as the command line and the MEX module. Prints
// nothing and writes no file; any number of threads may call it at once. Throws
// std::invalid_argument for an option that is not finite, out of range or meaningless,
// std::runtime_error naming the file and the reason when the mesh cannot be read, std::bad_alloc
// when memory runs out.
Result detect(const std::string& mesh_path, const Options& options = Options());

}  // namespace moraquin
