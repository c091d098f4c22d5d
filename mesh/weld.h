#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "mesh/mesh_types.h"

namespace moraquin {

// What a weld did to a mesh.
struct WeldReport {
    size_t merged_vertices = 0;  // how many vertices fewer the welded mesh has
    size_t dropped_faces = 0;    // faces left with a repeated corner, left out
};

// Merges the vertices of `mesh` whose x, y and z are bitwise the same floats into the first of
// them in index order (the kept vertices stay in index order), renumbers the faces' corners,
// leaves out the faces that end with a repeated corner and rebuilds `mesh` from the result as
// the loader builds one from arrays (build_mesh: OpenMesh's importer, normals recomputed, every
// colour black). Writes what it did to `report` and what the importer said to `reader_notes`
// when it is given. Seams made of coincident but unshared vertices become shared edges. The
// normals are computed on up to worker_count(threads) workers, as build_mesh computes them.
void weld_coincident_vertices(TriMesh& mesh, WeldReport& report, std::vector<std::string>* reader_notes = nullptr,
                              int threads = 1);

// The boundary vertices of `mesh` (of a face, on a boundary) that share their position, bitwise,
// with another vertex: the sides of seams a weld would close.
size_t coincident_boundary_vertices(const TriMesh& mesh);

}  // namespace moraquin
