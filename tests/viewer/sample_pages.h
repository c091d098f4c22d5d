#pragma once

// Results to draw: meshes with a saliency that looks like a detection's (tips and ridges lit, most
// vertices 0) without running the detector, so the viewer's tests depend on nothing but the
// viewer and OpenMesh's reader.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "viewer/page_data.h"

namespace moraquin {

namespace sample_pages {

// Fills every field of a result for the triangle soup `points`, `faces`: vertex normals, the mesh
// measures, a boundary zone of seven epsilons around the boundary, per-scale responses from
// umbrella smoothing at six scales, a saliency from them (0 in the boundary zone and below the
// strongest tenth), the salient vertices picked greedily with suppression, and the default
// parameters.
viewer::PageData synthetic_result(const std::string& mesh_name, std::vector<float> points, std::vector<int32_t> faces);

// A square of two triangles and an isolated vertex above it, every field set by hand, with
// floats that need all nine digits; three salient vertices, the isolated one among them.
viewer::PageData hand_made_result();

// samples/FILE_NAME read with OpenMesh, then synthetic_result.
viewer::PageData sample(const std::string& file_name);

// sample("camelhead.off").
viewer::PageData camelhead();

// A 390 x 390 grid (152 100 vertices) with a few bumps: the size of a large scan.
viewer::PageData large_bumpy_grid();

// The pages the browser checks: camelhead; a wavy grid with no salient vertex and no responses;
// a bumpy grid with isolated vertices, one of them salient; camelhead's vertices as a point
// cloud (0 faces); large_bumpy_grid; samples/horse.ply (a tall real mesh); generated closed meshes,
// one tall and one wide, the wide one with 300 markers; a flat plate seen nearly edge on, with its strongest values in the boundary zone. Each with
// the stem of its file name.
std::vector<std::pair<std::string, viewer::PageData>> browser_pages();

}  // namespace sample_pages

}  // namespace moraquin
