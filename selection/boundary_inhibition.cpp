#include <cstdint>

#include "mesh/MyMesh.h"
#include "selection/region_growth.h"

void MyMesh::inhibit_boundary(const DetectionParams& params)
{
    refresh_topology();
    // A negative factor is read as the unsigned number with the same bits: a huge radius.
    const float radius = static_cast<float>(static_cast<uint32_t>(params.boundary_radius_factor)) * resolution_median;

    const MeshColor interior_colour(0, 0, 200);
    const MeshColor inhibited_colour(200, 0, 0);
    for (auto vertex : trimesh.vertices())
        if (!trimesh.is_boundary(vertex))
            trimesh.set_color(vertex, interior_colour);

    RegionWorkspace workspace;
    for (auto vertex : trimesh.vertices()) {
        if (!trimesh.is_boundary(vertex))
            continue;
        collect_region_into(topology, radius, vertex.idx(), workspace);
        for (const RegionEntry& entry : workspace.region) {
            vnv[entry.vertex].is_boundary_inhibited = true;
            trimesh.set_color(TriMesh::VertexHandle(entry.vertex), inhibited_colour);
        }
    }

    write_coloured_mesh(params.output_prefix + "boundary_inhibited_in_red.off");
}
