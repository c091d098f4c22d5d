#pragma once

#include <string>

// Checks, before OpenMesh's reader sees it, that a mesh file is a regular file whose header
// the reader can get through; fills `reason` when it is not.
bool mesh_file_is_safe_to_read(const std::string& path, std::string& reason);
