/*
 * Builds the page data that viewer tests display, from sample meshes, generated surfaces and one
 * small result written out by hand. Generated and loaded geometry goes through synthetic_result,
 * which measures the mesh, computes normals, marks the boundary zone, derives responses per scale
 * and finally selects salient vertices. These stages share one PageData and must keep that order,
 * since each reads fields filled by earlier ones. browser_pages then alters some finished results
 * to produce special cases, such as a page without salient vertices or a point cloud.
 */
#include "sample_pages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <unordered_map>

#include <OpenMesh/Core/IO/MeshIO.hh>
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>

namespace moraquin {

namespace sample_pages {

namespace {

using Vector = std::array<double, 3>;

// These values drive the stages below and are also written to the page's parameters, so what a
// page reports matches how its data was made.
constexpr float kEpsilonFactor = 0.003f;
constexpr int kBoundaryRadiusFactor = 7;
constexpr float kSuppressionRatio = 0.2f;
constexpr float kSuppressionRadiusFactor = 0.07f;
constexpr int kMostSalient = 50;

// Points are stored flat as x, y, z triples. Widening to double here keeps the later differences
// and sums out of single precision.
Vector point_of(const std::vector<float>& points, size_t vertex)
{
    return {points[3 * vertex], points[3 * vertex + 1], points[3 * vertex + 2]};
}

Vector minus(const Vector& a, const Vector& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double dot(const Vector& a, const Vector& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double length(const Vector& a)
{
    return std::sqrt(dot(a, a));
}
Vector cross(const Vector& a, const Vector& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Builds sorted neighbour lists without duplicates. A vertex that no face uses gets an empty list,
// which callers have to handle before dividing by its size.
std::vector<std::vector<int32_t>> neighbours_of(size_t vertices, const std::vector<int32_t>& faces)
{
    std::vector<std::vector<int32_t>> neighbours(vertices);
    for (size_t corner = 0; corner < faces.size(); ++corner) {
        // The first corner of the face closes its last edge: for corner 5, first is 3 and the edge
        // runs from faces[5] to faces[3].
        const size_t first = corner - corner % 3;
        const int32_t from = faces[corner];
        const int32_t to = faces[first + (corner + 1) % 3];
        neighbours[from].push_back(to);
        neighbours[to].push_back(from);
    }
    // An edge shared by two faces was added once from each, so duplicates must go or that
    // neighbour would weigh double in the smoothing.
    for (auto& list : neighbours) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    return neighbours;
}

// Area-weighted face normals summed at each corner; isolated vertices keep (0, 0, 0).
std::vector<Vector> vertex_normals(const std::vector<float>& points, const std::vector<int32_t>& faces)
{
    std::vector<Vector> normals(points.size() / 3, Vector{0, 0, 0});
    for (size_t face = 0; face < faces.size(); face += 3) {
        const Vector a = point_of(points, faces[face]);
        // The cross product is twice as long as the face's area, so summing it before normalising
        // gives the area weighting.
        const Vector normal =
            cross(minus(point_of(points, faces[face + 1]), a), minus(point_of(points, faces[face + 2]), a));
        for (size_t corner = 0; corner < 3; ++corner)
            for (int axis = 0; axis < 3; ++axis)
                normals[faces[face + corner]][axis] += normal[axis];
    }
    for (Vector& normal : normals) {
        const double size = length(normal);
        // Without this check a vertex outside all faces would divide by zero and get NaN instead
        // of a zero normal.
        if (size > 0)
            normal = {normal[0] / size, normal[1] / size, normal[2] / size};
    }
    return normals;
}

// Vertices on an edge that only one face has.
std::vector<size_t> boundary_vertices(const std::vector<int32_t>& faces)
{
    std::vector<std::pair<int32_t, int32_t>> edges;
    for (size_t corner = 0; corner < faces.size(); ++corner) {
        const int32_t from = faces[corner];
        const int32_t to = faces[corner - corner % 3 + (corner + 1) % 3];
        // Neighbouring faces usually run along a shared edge in opposite directions. Putting the
        // smaller index first makes both entries equal, so sorting brings them together.
        edges.emplace_back(std::min(from, to), std::max(from, to));
    }
    std::sort(edges.begin(), edges.end());
    std::vector<size_t> boundary;
    for (size_t at = 0; at < edges.size();) {
        size_t next = at;
        // Measures the run of equal edges starting at `at`. A run of length one means a single
        // face has the edge.
        while (next < edges.size() && edges[next] == edges[at])
            ++next;
        if (next - at == 1) {
            boundary.push_back(static_cast<size_t>(edges[at].first));
            boundary.push_back(static_cast<size_t>(edges[at].second));
        }
        at = next;
    }
    // Boundary edges meet at their end points, so a vertex is usually listed more than once.
    std::sort(boundary.begin(), boundary.end());
    boundary.erase(std::unique(boundary.begin(), boundary.end()), boundary.end());
    return boundary;
}

// Marks the vertices within seven epsilons of a boundary vertex, looking only at the boundary
// vertices in the cells of a grid of that size next to a vertex's own.
void mark_boundary_zone(viewer::PageData& data)
{
    const size_t vertices = viewer::vertex_count(data);
    // The flags are sized before the early return, so select can index them even when no zone is
    // marked.
    data.boundary.assign(vertices, 0);
    // With epsilon at 0.003 of the bounding-box diagonal, the zone reaches 0.021 of the diagonal.
    const double zone = kBoundaryRadiusFactor * data.epsilon;
    // A mesh without extent has zone 0, which cell_of would divide by; written this way, the test
    // also stops a NaN.
    if (!(zone > 0))
        return;
    const auto cell_of = [&](const Vector& point, int axis) {
        // floor rather than truncation keeps cells equally wide around zero: -0.5 zones falls in
        // cell -1, while a plain cast would put it in cell 0 with +0.5.
        return static_cast<int64_t>(std::floor(point[axis] / zone));
    };
    // Different cells may share a key. That only adds candidates, because the exact distance is
    // tested before a vertex is marked.
    const auto key = [](int64_t x, int64_t y, int64_t z) { return (x * 73856093) ^ (y * 19349663) ^ (z * 83492791); };
    std::unordered_map<int64_t, std::vector<size_t>> cells;
    for (size_t vertex : boundary_vertices(data.faces)) {
        const Vector point = point_of(data.points, vertex);
        cells[key(cell_of(point, 0), cell_of(point, 1), cell_of(point, 2))].push_back(vertex);
    }
    // A closed mesh has no boundary vertices, so the loop ends at once and the flags stay 0.
    for (size_t vertex = 0; vertex < vertices && !cells.empty(); ++vertex) {
        const Vector point = point_of(data.points, vertex);
        // One cell in each direction is enough: a point at 0.9 zones in cell 0 reaches at most 1.9
        // zones, which is still cell 1. The loops stop as soon as the vertex is marked.
        for (int64_t dx = -1; dx <= 1 && !data.boundary[vertex]; ++dx)
            for (int64_t dy = -1; dy <= 1 && !data.boundary[vertex]; ++dy)
                for (int64_t dz = -1; dz <= 1 && !data.boundary[vertex]; ++dz) {
                    const auto cell =
                        cells.find(key(cell_of(point, 0) + dx, cell_of(point, 1) + dy, cell_of(point, 2) + dz));
                    if (cell == cells.end())
                        continue;
                    // The limit is inclusive, and a boundary vertex finds itself at distance 0, so
                    // it belongs to its own zone.
                    for (size_t other : cell->second)
                        if (length(minus(point, point_of(data.points, other))) <= zone)
                            data.boundary[vertex] = 1;
                }
    }
}

// Fills the bounding-box diagonal, epsilon and edge resolutions. Epsilon and the diagonal set the
// radii of later stages, so this has to run first.
void measure(viewer::PageData& data)
{
    const size_t vertices = viewer::vertex_count(data);
    Vector low{0, 0, 0}, high{0, 0, 0};
    for (size_t vertex = 0; vertex < vertices; ++vertex)
        for (int axis = 0; axis < 3; ++axis) {
            const double value = data.points[3 * vertex + axis];
            // The first vertex sets both limits; starting from the zeros would stretch the box to
            // the origin.
            low[axis] = vertex == 0 ? value : std::min(low[axis], value);
            high[axis] = vertex == 0 ? value : std::max(high[axis], value);
        }
    data.bbox_diagonal = static_cast<float>(length(minus(high, low)));
    data.epsilon = kEpsilonFactor * data.bbox_diagonal;

    std::vector<double> edge_lengths;
    const auto neighbours = neighbours_of(vertices, data.faces);
    // The lists hold each edge from both ends. Taking only the higher-numbered neighbour counts it
    // once.
    for (size_t vertex = 0; vertex < vertices; ++vertex)
        for (int32_t other : neighbours[vertex])
            if (static_cast<size_t>(other) > vertex)
                edge_lengths.push_back(length(minus(point_of(data.points, vertex), point_of(data.points, other))));
    // Without edges there is no mean or median, so both resolutions keep the values they came
    // with.
    if (edge_lengths.empty())
        return;
    data.resolution_mean =
        static_cast<float>(std::accumulate(edge_lengths.begin(), edge_lengths.end(), 0.0) / edge_lengths.size());
    // Only the middle element needs its sorted place. For an even count this is the upper of the
    // two middle values: index 2 of 4 lengths.
    std::nth_element(edge_lengths.begin(), edge_lengths.begin() + edge_lengths.size() / 2, edge_lengths.end());
    data.resolution_median = static_cast<float>(edge_lengths[edge_lengths.size() / 2]);
}

// Each scale's response is the offset of a vertex from its umbrella-smoothed position after 2, 4,
// ..., 64 passes, along its normal: positive on tips and ridges, negative in hollows.
void respond(viewer::PageData& data, const std::vector<Vector>& normals)
{
    const size_t vertices = viewer::vertex_count(data);
    const auto neighbours = neighbours_of(vertices, data.faces);
    std::vector<Vector> smooth(vertices), next(vertices);
    for (size_t vertex = 0; vertex < vertices; ++vertex)
        smooth[vertex] = point_of(data.points, vertex);
    data.responses.assign(vertices * viewer::kResponseScales, 0.0f);
    int passes = 0;
    for (int scale = 0; scale < viewer::kResponseScales; ++scale) {
        // Passes carry on from the previous scale instead of restarting: scale 0 stops after 2,
        // scale 1 adds 2 more to reach 4, and scale 2 adds 4 to reach 8.
        for (; passes < (2 << scale); ++passes) {
            for (size_t vertex = 0; vertex < vertices; ++vertex) {
                // An isolated vertex stays where it is, so its offset and response are 0. The copy
                // is needed because the buffers are swapped after the pass.
                if (neighbours[vertex].empty()) {
                    next[vertex] = smooth[vertex];
                    continue;
                }
                Vector sum{0, 0, 0};
                for (int32_t other : neighbours[vertex])
                    for (int axis = 0; axis < 3; ++axis)
                        sum[axis] += smooth[other][axis];
                // The vertex's own position is left out of the mean. Reading from `smooth` and
                // writing to `next` keeps the result independent of vertex order.
                for (int axis = 0; axis < 3; ++axis)
                    next[vertex][axis] = sum[axis] / static_cast<double>(neighbours[vertex].size());
            }
            smooth.swap(next);
        }
        // Responses are stored vertex by vertex with the scales side by side, the layout select
        // takes apart with division and remainder.
        for (size_t vertex = 0; vertex < vertices; ++vertex)
            data.responses[vertex * viewer::kResponseScales + scale] =
                static_cast<float>(dot(minus(point_of(data.points, vertex), smooth[vertex]), normals[vertex]));
    }
}

// Sums the responses scaled by each scale's largest magnitude, smooths the sums, keeps the
// strongest tenth above the rest, clears the boundary zone, and picks like the detector: strongest
// first, at least the suppression ratio of the strongest, nothing within the suppression radius
// of a pick.
void select(viewer::PageData& data)
{
    const size_t vertices = viewer::vertex_count(data);
    // Dividing by the largest magnitude puts each scale into -1 to 1, so no scale outweighs the
    // others. A scale that is 0 everywhere is skipped, which avoids 0 / 0.
    std::array<double, viewer::kResponseScales> largest{};
    for (size_t at = 0; at < data.responses.size(); ++at)
        largest[at % viewer::kResponseScales] =
            std::max(largest[at % viewer::kResponseScales], std::abs(double{data.responses[at]}));
    std::vector<double> sums(vertices, 0.0);
    for (size_t at = 0; at < data.responses.size(); ++at)
        if (largest[at % viewer::kResponseScales] > 0)
            sums[at / viewer::kResponseScales] += data.responses[at] / largest[at % viewer::kResponseScales];
    // A few umbrella passes turn single bright vertices into the patches a region vote leaves.
    const auto neighbours = neighbours_of(vertices, data.faces);
    for (int pass = 0; pass < 4; ++pass) {
        std::vector<double> smoothed = sums;
        for (size_t vertex = 0; vertex < vertices; ++vertex) {
            // Unlike the smoothing in respond, this mean includes the vertex's own value, hence
            // the + 1. It also leaves an isolated vertex's sum unchanged.
            for (int32_t other : neighbours[vertex])
                smoothed[vertex] += sums[other];
            smoothed[vertex] /= static_cast<double>(neighbours[vertex].size() + 1);
        }
        sums.swap(smoothed);
    }
    std::vector<double> sorted = sums;
    const size_t tenth = vertices - vertices / 10;
    std::nth_element(sorted.begin(), sorted.begin() + tenth, sorted.end());
    // The threshold never drops below 0, so saliency stays positive or zero even where the
    // strongest tenth reaches into negative sums.
    const double threshold = std::max(0.0, sorted[tenth]);
    data.saliency.assign(vertices, 0.0f);
    for (size_t vertex = 0; vertex < vertices; ++vertex)
        if (!data.boundary[vertex] && sums[vertex] > threshold)
            data.saliency[vertex] = static_cast<float>((sums[vertex] - threshold) * 100.0);

    std::vector<int32_t> order(vertices);
    std::iota(order.begin(), order.end(), 0);
    // A stable sort keeps equal saliencies in index order, so the picks are the same on each run.
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return data.saliency[a] > data.saliency[b]; });
    const double radius = kSuppressionRadiusFactor * data.bbox_diagonal;
    // If the strongest saliency is 10, vertices below 2 are not picked.
    const float weakest = vertices > 0 ? kSuppressionRatio * data.saliency[order[0]] : 0.0f;
    data.salient.clear();
    for (int32_t vertex : order) {
        // Leaving the loop is right because the order is descending. The test against 0 is needed
        // where all saliencies are 0: `weakest` is then 0 too and would let them through.
        if (data.saliency[vertex] <= 0 || data.saliency[vertex] < weakest || data.salient.size() == kMostSalient)
            break;
        const Vector position = point_of(data.points, vertex);
        const bool suppressed = std::any_of(data.salient.begin(), data.salient.end(), [&](int32_t pick) {
            // The distance is a straight line through space, and a vertex exactly at the radius
            // may still be picked.
            return length(minus(point_of(data.points, pick), position)) < radius;
        });
        if (!suppressed)
            data.salient.push_back(vertex);
    }
}

// Samples a height function over the square from -1 to 1, row by row with x running fastest, the
// numbering grid_faces relies on. The side must be at least 2, as the step divides by side - 1.
std::vector<float> grid_points(int side, double (*height)(double, double))
{
    std::vector<float> points;
    for (int row = 0; row < side; ++row)
        for (int column = 0; column < side; ++column) {
            const double x = column / (side - 1.0) * 2 - 1;
            const double y = row / (side - 1.0) * 2 - 1;
            points.insert(points.end(),
                          {static_cast<float>(x), static_cast<float>(y), static_cast<float>(height(x, y))});
        }
    return points;
}

std::vector<int32_t> grid_faces(int side)
{
    std::vector<int32_t> faces;
    for (int row = 0; row + 1 < side; ++row)
        for (int column = 0; column + 1 < side; ++column) {
            const int32_t corner = row * side + column;
            // Splits each cell along one diagonal, counter-clockwise seen from +z. For side 3 the
            // first cell gives 0, 1, 4 and 0, 4, 3.
            faces.insert(faces.end(),
                         {corner, corner + 1, corner + side + 1, corner, corner + side + 1, corner + side});
        }
    return faces;
}

// A closed UV sphere of `rings` x `segments`, scaled by `scale` per axis, its radius times
// 1 + `bumps`(x, y, z) at each point of the unit sphere.
std::pair<std::vector<float>, std::vector<int32_t>> bumpy_sphere(int rings, int segments, const Vector& scale,
                                                                 double (*bumps)(double, double, double))
{
    const double pi = std::acos(-1.0);
    std::vector<float> points;
    const auto add = [&](double x, double y, double z) {
        // Bumps are evaluated on the unit sphere before the axes are scaled, so stretching the
        // shape stretches its bumps along with it.
        const double radius = 1 + bumps(x, y, z);
        points.insert(points.end(),
                      {static_cast<float>(x * radius * scale[0]), static_cast<float>(y * radius * scale[1]),
                       static_cast<float>(z * radius * scale[2])});
    };
    add(0, 1, 0);
    for (int ring = 1; ring < rings; ++ring)
        for (int segment = 0; segment < segments; ++segment) {
            const double polar = pi * ring / rings;
            const double azimuth = 2 * pi * segment / segments;
            add(std::sin(polar) * std::cos(azimuth), std::cos(polar), std::sin(polar) * std::sin(azimuth));
        }
    add(0, -1, 0);
    const int32_t south = static_cast<int32_t>(points.size() / 3 - 1);
    // The remainder joins the last segment to the first: with 48 segments, at(1, 48) is vertex 1
    // again. Index 0 is the north pole, so rings start at 1.
    const auto at = [&](int ring, int segment) { return 1 + (ring - 1) * segments + segment % segments; };
    std::vector<int32_t> faces;
    for (int segment = 0; segment < segments; ++segment) {
        // The corner order at both poles and between rings turns the face normals outward, which
        // makes responses positive on bumps.
        faces.insert(faces.end(), {0, at(1, segment + 1), at(1, segment)});
        faces.insert(faces.end(), {south, at(rings - 1, segment), at(rings - 1, segment + 1)});
        for (int ring = 1; ring + 1 < rings; ++ring)
            faces.insert(faces.end(), {at(ring, segment), at(ring, segment + 1), at(ring + 1, segment + 1),
                                       at(ring, segment), at(ring + 1, segment + 1), at(ring + 1, segment)});
    }
    return {std::move(points), std::move(faces)};
}

double ripples(double x, double y, double z)
{
    // The first term stays within 0.06 and the second between 0 and 0.15, so the radius factor
    // remains between 0.94 and 1.21. The second peaks at x = 0.6, y = 0, which the unit sphere
    // meets twice, at z = 0.8 and z = -0.8.
    return 0.06 * std::sin(9 * x) * std::sin(8 * y) * std::cos(7 * z) +
           0.15 * std::exp(-30 * ((x - 0.6) * (x - 0.6) + y * y));
}

// Replaces the picks by up to `count` vertices, strongest first, none within `radius_factor`
// bounding-box diagonals of another: far more markers than the detector's default.
void pick_densely(viewer::PageData& data, size_t count, double radius_factor)
{
    std::vector<int32_t> order(viewer::vertex_count(data));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return data.saliency[a] > data.saliency[b]; });
    const double radius = radius_factor * data.bbox_diagonal;
    data.salient.clear();
    for (int32_t vertex : order) {
        // There is no ratio to the strongest value here, so weak but positive vertices can be
        // picked until `count` is reached.
        if (data.saliency[vertex] <= 0 || data.salient.size() == count)
            break;
        const Vector position = point_of(data.points, vertex);
        if (std::none_of(data.salient.begin(), data.salient.end(),
                         [&](int32_t pick) { return length(minus(point_of(data.points, pick), position)) < radius; }))
            data.salient.push_back(vertex);
    }
}

}  // namespace

// Faces must hold three valid vertex indices each, as the stages index the points with them
// unchecked. Vertices outside all faces are allowed and end with zero normals and zero saliency.
viewer::PageData synthetic_result(const std::string& mesh_name, std::vector<float> points, std::vector<int32_t> faces)
{
    viewer::PageData data;
    data.mesh_name = mesh_name;
    data.points = std::move(points);
    data.faces = std::move(faces);
    measure(data);

    const std::vector<Vector> normals = vertex_normals(data.points, data.faces);
    for (const Vector& normal : normals)
        for (double value : normal)
            data.normals.push_back(static_cast<float>(value));

    // This needs the epsilon from measure and has to come before select, which gives vertices in
    // the zone no saliency.
    mark_boundary_zone(data);

    respond(data, normals);
    select(data);
    data.parameters = {{"epsilon_factor", kEpsilonFactor},
                       {"inhibition_ratio", 0.75f},
                       {"inhibition_radius_factor", 0.05f},
                       {"max_salient_vertices", kMostSalient},
                       {"nms_ratio", kSuppressionRatio},
                       {"nms_radius_factor", kSuppressionRadiusFactor},
                       {"boundary_radius_factor", kBoundaryRadiusFactor}};
    return data;
}

// Everything is a literal and no stage runs, so this result stays the same when the stages above
// change. Vertex 4 belongs to no face and has a zero normal.
viewer::PageData hand_made_result()
{
    viewer::PageData data;
    data.mesh_name = "square.off";
    data.points = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0.1f, 0.5f, 0.5f, 2};
    data.faces = {0, 1, 2, 0, 2, 3};
    data.saliency = {0, 0.1f, 1.0f / 3.0f, 0, 7.25e-5f};
    for (int value = 0; value < 5 * viewer::kResponseScales; ++value)
        data.responses.push_back(static_cast<float>(value % 7) * 0.37f - 1.1f);
    data.boundary = {1, 1, 0, 0, 0};
    data.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, -0.0995037183f, 0.995037198f, 0, 0, 0};
    // Listed strongest first: saliencies 1/3, 0.1 and 0.0000725.
    data.salient = {2, 1, 4};
    data.parameters = {{"epsilon_factor", 0.003f},   {"inhibition_ratio", 0.75f}, {"inhibition_radius_factor", 0.05f},
                       {"max_salient_vertices", 50}, {"nms_ratio", 0.2f},         {"nms_radius_factor", 0.07f},
                       {"boundary_radius_factor", 7}};
    data.bbox_diagonal = 2.29128789f;
    data.epsilon = 0.00687386375f;
    data.resolution_mean = 1.08265567f;
    data.resolution_median = 1.0f;
    return data;
}

viewer::PageData sample(const std::string& file_name)
{
    OpenMesh::TriMesh_ArrayKernelT<> mesh;
    const std::string path = std::string(MORAQUIN_SAMPLES_DIR) + "/" + file_name;
    // A failed read throws, so a missing sample does not turn into an empty page.
    if (!OpenMesh::IO::read_mesh(mesh, path))
        throw std::runtime_error("cannot read " + path);
    std::vector<float> points;
    for (const auto& vertex : mesh.vertices()) {
        const auto& point = mesh.point(vertex);
        points.insert(points.end(), {point[0], point[1], point[2]});
    }
    std::vector<int32_t> faces;
    for (const auto& face : mesh.faces())
        for (const auto& vertex : mesh.fv_range(face))
            faces.push_back(vertex.idx());
    return synthetic_result(file_name, std::move(points), std::move(faces));
}

viewer::PageData camelhead()
{
    return sample("camelhead.off");
}

viewer::PageData large_bumpy_grid()
{
    // This gives 390 * 390 = 152100 vertices and 2 * 389 * 389 = 302642 triangles.
    constexpr int side = 390;
    return synthetic_result("large-bumps.off",
                            grid_points(side,
                                        [](double x, double y) {
                                            return 0.08 * std::exp(-40 * ((x - 0.4) * (x - 0.4) + y * y)) +
                                                   0.05 *
                                                       std::exp(-60 * ((x + 0.5) * (x + 0.5) + (y - 0.3) * (y - 0.3))) +
                                                   0.01 * std::sin(9 * x) * std::sin(7 * y);
                                        }),
                            grid_faces(side));
}

std::vector<std::pair<std::string, viewer::PageData>> browser_pages()
{
    std::vector<std::pair<std::string, viewer::PageData>> pages;
    pages.emplace_back("camelhead", camelhead());

    constexpr int side = 40;
    viewer::PageData flat = synthetic_result(
        "waves.off", grid_points(side, [](double x, double y) { return 0.2 * std::sin(3 * x) * std::cos(2 * y); }),
        grid_faces(side));
    // The results are emptied after the stages have run. Saliency keeps one zero per vertex, while
    // picks and responses are removed entirely.
    flat.saliency.assign(flat.saliency.size(), 0.0f);
    flat.salient.clear();
    flat.responses.clear();
    pages.emplace_back("no-salient", std::move(flat));

    std::vector<float> bumpy =
        grid_points(side, [](double x, double y) { return 0.4 * std::exp(-8 * (x * x + y * y)); });
    // Taken before the extra points are added, so it is also the index of the first isolated
    // vertex: 40 * 40 = 1600.
    const size_t surface_vertices = bumpy.size() / 3;
    for (float x : {-0.6f, 0.0f, 0.6f})
        bumpy.insert(bumpy.end(), {x, 0.9f, 0.5f});
    viewer::PageData isolated = synthetic_result("bump-with-isolated-vertices.off", std::move(bumpy), grid_faces(side));
    // The middle isolated vertex, 1601, gets twice the largest saliency. It then goes to the front
    // of the picks to keep them strongest first.
    isolated.saliency[surface_vertices + 1] = 2 * *std::max_element(isolated.saliency.begin(), isolated.saliency.end());
    isolated.salient.insert(isolated.salient.begin(), static_cast<int32_t>(surface_vertices + 1));
    pages.emplace_back("isolated-vertices", std::move(isolated));

    viewer::PageData cloud = camelhead();
    cloud.mesh_name = "camelhead-points.xyz";
    // Clearing the faces only now leaves the normals, saliency and picks that were computed from
    // the surface.
    cloud.faces.clear();
    pages.emplace_back("point-cloud", std::move(cloud));
    pages.emplace_back("large", large_bumpy_grid());
    pages.emplace_back("horse", sample("horse.ply"));

    auto [tall_points, tall_faces] = bumpy_sphere(60, 48, {0.5, 2.5, 0.5}, ripples);
    pages.emplace_back("tall", synthetic_result("tall.off", std::move(tall_points), std::move(tall_faces)));
    auto [wide_points, wide_faces] = bumpy_sphere(60, 96, {3, 0.6, 0.8}, ripples);
    viewer::PageData wide = synthetic_result("wide.off", std::move(wide_points), std::move(wide_faces));
    // Replaces up to 50 picks spaced 0.07 diagonals apart with up to 300 spaced 0.004 apart.
    pick_densely(wide, 300, 0.004);
    pages.emplace_back("wide-300-markers", std::move(wide));
    std::vector<float> plate =
        grid_points(60, [](double x, double y) { return 0.02 * std::sin(6 * x) * std::cos(5 * y); });
    // Swapping two axes mirrors the plate, so its face normals point towards -y. It must happen
    // before the stages, which compute normals from these points.
    for (size_t at = 0; at < plate.size(); at += 3)
        std::swap(plate[at + 1], plate[at + 2]);  // the plate lies in the x-z plane, seen nearly edge on
    viewer::PageData flat_plate = synthetic_result("flat.off", std::move(plate), grid_faces(60));
    // As on a scan with open seams: the strongest values lie in the boundary zone, out of reach.
    const float strongest = *std::max_element(flat_plate.saliency.begin(), flat_plate.saliency.end());
    // The zone is about 0.059 wide and the grid spacing 2 / 59, about 0.034, so it covers the two
    // outermost rows. Picks stay as they were, so the raised vertices are not among them.
    for (size_t vertex = 0; vertex < flat_plate.boundary.size(); vertex += 7)
        if (flat_plate.boundary[vertex])
            flat_plate.saliency[vertex] = 3 * strongest;
    pages.emplace_back("flat", std::move(flat_plate));
    return pages;
}

}  // namespace sample_pages

}  // namespace moraquin
