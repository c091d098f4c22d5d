#pragma once

#include <string>

namespace moraquin {

// OpenMesh's readers trust what a file says about itself: a PLY header without `end_header`
// makes the PLY reader loop forever, a vertex count of 4294967295 makes the OFF reader reserve
// 17 GB, a face list longer than the file makes the readers spin on a failed stream, and an OBJ
// face without vertices trips an assertion that aborts the process. The checks below walk a file
// the way its reader will and refuse it before the reader sees it when it would not get through.
// They never refuse a well-formed file.

// What follows the last dot of the file name `path`, lower case; empty when the name has no dot.
// A name that is only a dot and an extension ("dir/.off") has that extension.
std::string lower_case_extension(const std::string& path);

// What is wrong with `bytes` as the content of a mesh file whose extension (lower case, without
// the dot) is `extension`: off, obj, ply, stl or om. An empty text when the reader for that
// extension can be given the bytes; otherwise one line saying why not.
std::string mesh_content_problem(const std::string& extension, const std::string& bytes);

// Checks that `path` names a regular file, neither missing nor a directory, device or pipe: a
// caller that reads the file itself asks this first, as reading a device or a pipe may never
// end. Returns true when it is; otherwise false with `reason` set.
bool mesh_path_is_regular_file(const std::string& path, std::string& reason);

// Checks `bytes`, the content of the file at `path`, as the reader that `path`'s extension
// selects will read them, and, for an OBJ file, that every material library it names is a
// regular file or absent (relative to `path`'s directory). Reads no other file; the file at
// `path` itself is not looked at. Returns true when OpenMesh may read the bytes; otherwise false
// with `reason` set.
bool mesh_bytes_are_safe_to_read(const std::string& path, const std::string& bytes, std::string& reason);

// Checks that `path` names a regular file (mesh_path_is_regular_file) and reads it whole into
// `bytes`. Returns true when it was read; otherwise false with `reason` set.
bool read_mesh_file_bytes(const std::string& path, std::string& bytes, std::string& reason);

// Reads the file at `path` (read_mesh_file_bytes) and checks its bytes
// (mesh_bytes_are_safe_to_read). Returns true when OpenMesh may read it; otherwise false with
// `reason` set.
bool mesh_file_is_safe_to_read(const std::string& path, std::string& reason);

}  // namespace moraquin
