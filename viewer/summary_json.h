#pragma once

#include <string>

#include "viewer/page_data.h"

namespace moraquin {

namespace viewer {

// Writes `data` to `path` as the ranked JSON summary of a run: mesh file name, vertex and face
// counts, bounding-box diagonal, epsilon, mean and median resolution, the parameters by name,
// the boundary zone (vertex count and share), and the salient vertices in selection order with
// rank, index, saliency, position and, when `data` has normals, normal. Floats are written as
// their "%.9g" text, so they read back exactly. Returns false with a one-line `error` naming the
// file when the data is inconsistent (see page_data_problem) or the file cannot be written.
bool write_summary_json(const PageData& data, const std::string& path, std::string& error);

// The same text, without a file; false with `problem` when the data is inconsistent.
bool summary_json_text(const PageData& data, std::string& text, std::string& problem);

}  // namespace viewer

}  // namespace moraquin
