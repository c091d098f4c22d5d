#include "pipeline/MyMesh.h"

#include <iostream>

#include "diagnostics/coloured_mesh.h"
#include "mesh/mesh_loading.h"
#include "saliency/scale_map.h"
#include "saliency/vertex_stage.h"
#include "selection/boundary_inhibition.h"
#include "selection/inhibition.h"
#include "selection/non_maximum_suppression.h"
#include "selection/scale_normalisation.h"
#include "selection/union_of_scales.h"

namespace {

MeshMeasures measures_of(const MyMesh& mesh)
{
    return {mesh.bbox_diagonal, mesh.epsilon, mesh.resolution_average, mesh.resolution_median};
}

void take_measures(MyMesh& mesh, const MeshMeasures& measures)
{
    mesh.bbox_diagonal = measures.bbox_diagonal;
    mesh.epsilon = measures.epsilon;
    mesh.resolution_average = measures.resolution_average;
    mesh.resolution_median = measures.resolution_median;
}

}  // namespace

bool MyMesh::load_from_file(const std::string& path, DetectionParams& params, std::string* reason)
{
    if (!read_mesh_file(path, trimesh, reason))
        return false;
    prepare(params);
    return true;
}

void MyMesh::prepare(DetectionParams& params)
{
    compute_bounding_box(params);
    compute_mesh_resolution();
    params.set_epsilon(epsilon);
    view_ = build_mesh_view(trimesh);
    vnv.resize(trimesh.n_vertices());
}

void MyMesh::compute_bounding_box(const DetectionParams& params)
{
    MeshMeasures measures = measures_of(*this);
    ::compute_bounding_box(trimesh, params.epsilon_factor, measures);
    take_measures(*this, measures);
}

void MyMesh::compute_mesh_resolution()
{
    MeshMeasures measures = measures_of(*this);
    ::compute_mesh_resolution(trimesh, measures);
    take_measures(*this, measures);
}

void MyMesh::detect_salient_vertices(DetectionParams& params, const std::string& file_name, bool write_diagnostics,
                                     bool write_cache, const ProgressCallback& progress)
{
    ::detect_salient_vertices(*this, params, file_name, write_diagnostics, write_cache, progress);
}

DetectionOutcome MyMesh::detect_salient_vertices(DetectionParams& params, const std::string& file_name,
                                                 const DetectionRequest& request)
{
    return ::detect_salient_vertices(*this, params, file_name, request);
}

std::pair<int32_t, std::vector<int32_t>> MyMesh::face_vertex_indices(int32_t face) const
{
    return ::face_vertex_indices(trimesh, face);
}

float MyMesh::vertex_distance(TriMesh::VertexHandle a, TriMesh::HalfedgeHandle h) const
{
    return point_distance(view_.point(a.idx()), view_.point(trimesh.to_vertex_handle(h).idx()));
}

RingNeighbourhood MyMesh::gather_rings(TriMesh::VertexHandle seed, const DetectionParams& params) const
{
    return ::gather_rings(view_, params, seed.idx());
}

void MyMesh::compute_scale_map(const RingNeighbourhood& rings, const DetectionParams& params,
                               VertexNeighbour& record) const
{
    ::compute_scale_map(view_, rings, params, record);
}

VertexNeighbour MyMesh::compute_vertex_neighbour(TriMesh::VertexHandle vertex, const DetectionParams& params)
{
    VertexNeighbour record = ::compute_vertex_neighbour(view_, params, vertex.idx(), std::cout);
    if (record.is_singlepoint)
        trimesh.set_color(vertex, MeshColor(255, 255, 255));
    return record;
}

VertexNeighbour MyMesh::isolated_vertex_neighbour(TriMesh::VertexHandle vertex, const DetectionParams& params)
{
    trimesh.set_color(vertex, MeshColor(255, 255, 255));
    return ::isolated_vertex_neighbour(view_, params, vertex.idx(), std::cout);
}

void MyMesh::compute_scale_maxima(const DetectionParams& params)
{
    scale_maxima = ::compute_scale_maxima(params, vnv);
}

void MyMesh::normalize_scale_maps(const DetectionParams& params)
{
    ::normalize_scale_maps(params, scale_maxima, vnv);
}

void MyMesh::weight_scale_maps(const DetectionParams& params)
{
    ::weight_scale_maps(view_, params, vnv);
}

std::vector<RegionEntry> MyMesh::collect_region(float radius, TriMesh::VertexHandle centre) const
{
    return ::collect_region(view_, radius, centre.idx());
}

void MyMesh::inhibit_scales(const DetectionParams& params)
{
    ::inhibit_scales(view_, params, bbox_diagonal, vnv);
}

void MyMesh::unite_scales(const DetectionParams& params)
{
    ::unite_scales(params, vnv);
}

void MyMesh::inhibit_boundary(const DetectionParams& params)
{
    inhibit_boundary(params, params.output_prefix + boundary_file_name);
}

bool MyMesh::inhibit_boundary(const DetectionParams& params, const std::string& zone_file)
{
    boundary_zone_ = ::inhibit_boundary(view_, params, resolution_median, vnv);
    // A caller that wants no file names none.
    if (zone_file.empty())
        return false;
    return write_boundary_zone(trimesh, view_, boundary_zone_, zone_file);
}

void MyMesh::non_maximum_suppression(const DetectionParams& params)
{
    salient_order_ = ::non_maximum_suppression(view_, params, bbox_diagonal, vnv);
}

bool MyMesh::write_coloured_mesh(const std::string& file_name) const
{
    return ::write_coloured_mesh(trimesh, file_name);
}

bool MyMesh::write_isolated_vertices(const std::string& prefix, const std::string& name, MeshColor colour)
{
    return ::write_isolated_vertices(trimesh, vnv, prefix, name, colour);
}

bool MyMesh::write_salient_vertices(const std::string& prefix, const std::string& name, MeshColor colour)
{
    return ::write_salient_vertices(trimesh, vnv, prefix, name, colour);
}
