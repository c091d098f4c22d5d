#pragma once

// Internal to mesh/: the loader's own reading of the commonest binary PLY.

#include <string>

#include "mesh/mesh_types.h"
#include "mesh/openmesh_messages.h"

namespace moraquin {

// Builds `mesh` from `bytes`, a binary PLY that the format check accepts, when it is of the
// plain layout (mesh_checks::plain_ply_layout) and holds only triangles: through OpenMesh's
// importer, as OpenMesh's PLY reader builds it, every vertex in order and then every face in
// order. OpenMesh's reader takes a stream call for every value, a third of its time on a scan
// (the halfedges are the rest). Anything out of the plain (a face of other than three corners,
// a face the importer refuses or gives vertices of its own, anything OpenMesh says on
// `messages`) clears the mesh and what was said and returns false: the file is then for
// OpenMesh's reader, which has the last word on it.
bool read_plain_ply(const std::string& bytes, TriMesh& mesh, OpenMeshMessages& messages);

}  // namespace moraquin
