#pragma once

#include <cstdint>
#include <string>

namespace moraquin {

// About how many vertices the mesh in the file at `path` has, from what the file says of itself,
// before it is read and checked: for weighing detections against each other (a detection's work
// grows with the square of its vertex count, and a file's size tells it only to within the
// format's bytes per vertex). The header's count for PLY, OFF and OpenMesh's format, half the
// triangle count of a binary STL (a closed surface has about half as many vertices as
// triangles); the vertex lines of an OBJ and a sixth of the corner lines of an ASCII STL, which
// announce no count, so that those two are read through, a block at a time. 0 when the path is
// not a regular file or the file announces no count its reader would take.
uint64_t estimated_vertex_count(const std::string& path);

}  // namespace moraquin
