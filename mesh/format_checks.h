#pragma once

// Internal to mesh/: the content check of each format that mesh_file_check.cpp dispatches to.
// Each reads `bytes`, the whole content of a non-empty file of its format, walks it the way
// OpenMesh's reader of that format will, and returns an empty text when the reader can be given
// the bytes, otherwise one line saying why not.

#include <string>
#include <string_view>
#include <vector>

namespace moraquin {

namespace mesh_checks {

std::string off_content_problem(std::string_view bytes);
std::string ply_content_problem(std::string_view bytes);
std::string stl_content_problem(std::string_view bytes);
std::string om_content_problem(std::string_view bytes);

// Also appends to `material_libraries`, when it is not null, the name of every material library
// the file gives, as the reader takes it (relative to the OBJ file's directory): the caller checks
// what those names reach. What it holds after a refusal is of no use.
std::string obj_content_problem(std::string_view bytes, std::vector<std::string>* material_libraries);

}  // namespace mesh_checks

}  // namespace moraquin
