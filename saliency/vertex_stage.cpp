#include <iostream>

#include "mesh/MyMesh.h"
#include "saliency/ring_gathering.h"

namespace {

void fill_seed(const TriMesh& trimesh, TriMesh::VertexHandle vertex, VertexSeed& seed)
{
    const auto& point = trimesh.point(vertex);
    const auto& normal = trimesh.normal(vertex);
    const auto& colour = trimesh.color(vertex);
    for (int axis = 0; axis < 3; ++axis) {
        seed.point[axis] = point[axis];
        seed.normals[axis] = normal[axis];
        seed.color[axis] = colour[axis];
    }
}

}  // namespace

bool MyMesh::compute_vertex_record(int32_t vertex, const DetectionParams& params, RingWorkspace& workspace,
                                   VertexNeighbour& record) const
{
    if (topology.isolated(vertex))
        return false;
    gather_rings(vertex, params, workspace);
    if (workspace.rings.invalid_neighbour)
        return false;
    record = VertexNeighbour(params);
    fill_seed(trimesh, TriMesh::VertexHandle(vertex), record.seed);
    compute_scale_map(workspace.rings, params, record, workspace.scale_map);
    return true;
}

VertexNeighbour MyMesh::compute_vertex_neighbour(TriMesh::VertexHandle vertex, const DetectionParams& params)
{
    refresh_topology();
    RingWorkspace workspace;
    VertexNeighbour record;
    if (!compute_vertex_record(vertex.idx(), params, workspace, record))
        return isolated_vertex_neighbour(vertex, params);
    return record;
}

VertexNeighbour MyMesh::isolated_vertex_neighbour(TriMesh::VertexHandle vertex, const DetectionParams& params)
{
    VertexNeighbour record(params);
    trimesh.set_color(vertex, MeshColor(255, 255, 255));
    fill_seed(trimesh, vertex, record.seed);
    record.is_singlepoint = true;
    record.is_salientvertex = false;
    std::cout << vertex.idx() << " Is a not_valid/isolated point!!!!" << std::endl;
    return record;
}
