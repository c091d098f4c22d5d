/*
 * Holds one mesh with its measures, view and vertex records, and lets the detector's steps be run
 * on them one at a time. load_from_file or prepare must come first, since it sets the console, the
 * measures, the epsilon in the parameters and the view. The selection steps then work on the
 * shared records in vnv, so the caller keeps their order: scale maxima, normalisation, weighting,
 * inhibition, union, boundary zone, non-maximum suppression. Painting goes into the mesh's own
 * colours, which the coloured files then show.
 */
#include "pipeline/MyMesh.h"

#include "diagnostics/coloured_mesh.h"
#include "mesh/mesh_loading.h"
#include "neighbourhood/cache_key.h"
#include "saliency/scale_map.h"
#include "saliency/vertex_stage.h"
#include "selection/boundary_inhibition.h"
#include "selection/inhibition.h"
#include "selection/non_maximum_suppression.h"
#include "selection/scale_normalisation.h"
#include "selection/union_of_scales.h"

namespace moraquin {

namespace {

MeshMeasures measures_of(const MyMesh& mesh)
{
    // Filled by position, so the four values must stay in the order MeshMeasures takes them; all
    // are floats, and a swap would still compile.
    return {mesh.bbox_diagonal, mesh.epsilon, mesh.resolution_average, mesh.resolution_median};
}

void take_measures(MyMesh& mesh, const MeshMeasures& measures)
{
    mesh.bbox_diagonal = measures.bbox_diagonal;
    mesh.epsilon = measures.epsilon;
    mesh.resolution_average = measures.resolution_average;
    mesh.resolution_median = measures.resolution_median;
}

// `colours` needs an entry for every vertex, as it is indexed by vertex number without a check.
void paint(TriMesh& mesh, const VertexColours& colours)
{
    for (const auto vertex : mesh.vertices())
        mesh.set_color(vertex, colours[static_cast<size_t>(vertex.idx())]);
}

}  // namespace

std::ostream& MyMesh::console() const
{
    // Until load_from_file or prepare has set a console, output goes to the null stream. The
    // console is kept by address, so the stream given must outlive the later calls that print.
    return console_ != nullptr ? *console_ : nowhere_;
}

bool MyMesh::load_from_file(const std::string& path, DetectionParams& params, std::ostream& console,
                            std::string* reason)
{
    console_ = &console;
    std::string content;
    if (!read_mesh_file(path, trimesh, console, reason, &loaded_.reader_notes, params.threads, &content)) {
        console << "Error loading mesh from file " << path << std::endl;
        return false;
    }
    loaded_.path = path;
    loaded_.content_known =
        hash_content(content.data(), content.size(), loaded_.content_bytes, loaded_.content_hash);
    content = std::string();
    prepare(params, console);
    return true;
}

// The bounding box comes before set_epsilon, which passes on the `epsilon` that the box
// measurement has just set from the parameters' factor.
void MyMesh::prepare(DetectionParams& params, std::ostream& console)
{
    console_ = &console;
    compute_bounding_box(params);
    compute_mesh_resolution();
    params.set_epsilon(epsilon, console);
    loaded_.view = build_mesh_view(trimesh, params.threads);
    vnv.resize(trimesh.n_vertices());
}

const LoadedMesh& MyMesh::loaded()
{
    // Measures set by hand since loading count.
    loaded_.measures = measures_of(*this);
    // Epsilon belongs to a run and not to the mesh: a Detection works out its own from the
    // diagonal and its factor.
    loaded_.measures.epsilon = 0.0f;
    return loaded_;
}

void MyMesh::compute_bounding_box(const DetectionParams& params)
{
    // All four measures go in and come back, so those the stage function leaves alone keep their
    // values.
    MeshMeasures measures = measures_of(*this);
    // The namespace is spelled out here and in the methods below because the plain name would find
    // this member and not the free function.
    moraquin::compute_bounding_box(trimesh, params.epsilon_factor, measures, console());
    take_measures(*this, measures);
}

void MyMesh::compute_mesh_resolution()
{
    MeshMeasures measures = measures_of(*this);
    moraquin::compute_mesh_resolution(trimesh, measures, console());
    take_measures(*this, measures);
}

DriverOutcome MyMesh::detect_salient_vertices(DetectionParams& params, const std::string& file_name,
                                              bool write_diagnostics, bool write_cache,
                                              const ProgressCallback& progress)
{
    return moraquin::detect_salient_vertices(*this, params, file_name, write_diagnostics, write_cache, console(),
                                             progress);
}

void MyMesh::take_results(Detection& detection)
{
    // A detection paints its own copy of the colours and leaves the mesh alone, so they have to be
    // brought into trimesh here.
    paint(trimesh, detection.colours());
    boundary_zone_ = detection.boundary_zone();
    salient_order_ = detection.salient_order();
    vnv = detection.take_records();
}

std::pair<int32_t, std::vector<int32_t>> MyMesh::face_vertex_indices(int32_t face) const
{
    return moraquin::face_vertex_indices(trimesh, face);
}

float MyMesh::vertex_distance(TriMesh::VertexHandle a, TriMesh::HalfedgeHandle h) const
{
    // The far end is the vertex `h` points to, so the result is an edge length only when `h`
    // starts at `a`.
    return point_distance(view().point(a.idx()), view().point(trimesh.to_vertex_handle(h).idx()));
}

RingNeighbourhood MyMesh::gather_rings(TriMesh::VertexHandle seed, const DetectionParams& params) const
{
    return moraquin::gather_rings(view(), params, seed.idx());
}

void MyMesh::compute_scale_map(const RingNeighbourhood& rings, const DetectionParams& params,
                               VertexNeighbour& record) const
{
    moraquin::compute_scale_map(view(), rings, params, record);
}

VertexNeighbour MyMesh::compute_vertex_neighbour(TriMesh::VertexHandle vertex, const DetectionParams& params)
{
    VertexNeighbour record = moraquin::compute_vertex_neighbour(view(), params, vertex.idx(), console());
    // Marked at once because this handles a single vertex; Detection::compute_records paints such
    // vertices in one pass after its workers have finished.
    if (record.is_singlepoint)
        trimesh.set_color(vertex, MeshColor(255, 255, 255));
    return record;
}

VertexNeighbour MyMesh::isolated_vertex_neighbour(TriMesh::VertexHandle vertex, const DetectionParams& params)
{
    trimesh.set_color(vertex, MeshColor(255, 255, 255));
    return moraquin::isolated_vertex_neighbour(view(), params, vertex.idx(), console());
}

void MyMesh::compute_scale_maxima(const DetectionParams& params)
{
    // Kept in the member because normalize_scale_maps takes the maxima from there, so this has to
    // run on the records before they are normalised.
    scale_maxima = moraquin::compute_scale_maxima(params, vnv);
}

void MyMesh::normalize_scale_maps(const DetectionParams& params)
{
    moraquin::normalize_scale_maps(params, scale_maxima, vnv);
}

void MyMesh::weight_scale_maps(const DetectionParams& params)
{
    moraquin::weight_scale_maps(view(), params, vnv);
}

std::vector<RegionEntry> MyMesh::collect_region(float radius, TriMesh::VertexHandle centre) const
{
    return moraquin::collect_region(view(), radius, centre.idx());
}

void MyMesh::inhibit_scales(const DetectionParams& params)
{
    moraquin::inhibit_scales(view(), params, bbox_diagonal, vnv, console());
}

void MyMesh::unite_scales(const DetectionParams& params)
{
    moraquin::unite_scales(params, vnv, console());
}

void MyMesh::inhibit_boundary(const DetectionParams& params)
{
    boundary_zone_ = moraquin::inhibit_boundary(view(), params, resolution_median, vnv);
    // Starts from the mesh's current colours, so whatever was painted earlier stays visible
    // outside the zone.
    VertexColours colours = colours_of(trimesh);
    paint_boundary_zone(colours, view(), boundary_zone_);
    paint(trimesh, colours);
    // A failed write leaves an error line on the console and the zone stays in force.
    write_coloured_mesh(params.output_prefix + boundary_file_name, params.threads);
}

void MyMesh::non_maximum_suppression(const DetectionParams& params)
{
    salient_order_ = moraquin::non_maximum_suppression(view(), params, bbox_diagonal, vnv, console());
}

bool MyMesh::write_coloured_mesh(const std::string& file_name, int threads) const
{
    std::string reason;
    if (moraquin::write_coloured_mesh(trimesh, colours_of(trimesh), file_name, reason, threads))
        return true;
    console() << "Error: cannot write mesh to " << file_name << std::endl;
    return false;
}

bool MyMesh::write_isolated_vertices(const std::string& prefix, const std::string& name, MeshColor colour)
{
    VertexColours colours = colours_of(trimesh);
    paint_isolated_vertices(colours, vnv, colour);
    // The paint stays in trimesh after the file is written, so later coloured files show it too
    // unless something covers it.
    paint(trimesh, colours);
    return write_coloured_mesh(prefix + name + "_isolated_vertices.off");
}

bool MyMesh::write_salient_vertices(const std::string& prefix, const std::string& name, MeshColor colour)
{
    VertexColours colours = colours_of(trimesh);
    paint_salient_vertices(colours, vnv, colour);
    paint(trimesh, colours);
    // A prefix of `out/` and a name of `horse` give `out/horse_salient_vertices.off`.
    return write_coloured_mesh(prefix + name + "_salient_vertices.off");
}

}  // namespace moraquin
