#pragma once

#include <string>
#include <vector>

#include "common/DetectionParams.h"
#include "pipeline/MyMesh.h"

// Whether this build can write viewer pages (the page script was bundled when it was built).
bool viewer_pages_available();

// The ranked JSON summary of a finished detection of `mesh` (its file name `mesh_name`, its
// responses as the per-vertex stage left them): measures, the seven parameters, the boundary
// zone and the salient vertices in selection order. False with a one-line `error` naming the
// file when it cannot be written.
bool write_result_json(const MyMesh& mesh, const DetectionParams& params, const std::vector<float>& responses,
                       const std::string& mesh_name, const std::string& path, std::string& error);

// The same result as a self-contained viewer page.
bool write_result_page(const MyMesh& mesh, const DetectionParams& params, const std::vector<float>& responses,
                       const std::string& mesh_name, const std::string& path, std::string& error);
