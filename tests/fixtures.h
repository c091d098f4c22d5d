#pragma once

// Small fixture builders shared by the tests: temporary working directories, console capture,
// hand-built meshes and mesh files.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "mesh/MeshView.h"
#include "pipeline/MyMesh.h"

namespace moraquin {

namespace fixtures {

inline std::string sample_path(const std::string& name)
{
    return std::string(MORAQUIN_SAMPLES_DIR) + "/" + name;
}

inline std::string test_data_path(const std::string& name)
{
    return std::string(MORAQUIN_TEST_DATA_DIR) + "/" + name;
}

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void write_file(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
}

inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A fresh directory that is the working directory for the fixture's lifetime.
class ScopedTempDir {
public:
    ScopedTempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "moraquin-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~ScopedTempDir()
    {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// Captures std::cout and std::cerr for its lifetime.
class CaptureConsole {
public:
    CaptureConsole() : out_(std::cout.rdbuf(out_text_.rdbuf())), err_(std::cerr.rdbuf(err_text_.rdbuf())) {}
    ~CaptureConsole()
    {
        std::cout.rdbuf(out_);
        std::cerr.rdbuf(err_);
    }
    CaptureConsole(const CaptureConsole&) = delete;
    CaptureConsole& operator=(const CaptureConsole&) = delete;
    std::string out() const { return out_text_.str(); }
    std::string err() const { return err_text_.str(); }
    std::vector<std::string> out_lines() const { return lines_of(out()); }

private:
    std::ostringstream out_text_;
    std::ostringstream err_text_;
    std::streambuf* out_;
    std::streambuf* err_;
};

// Gives `mesh` the properties the loader requests, the given vertices and triangles, normals
// computed and every colour black, as after a successful load (without the measures).
inline void build_mesh(MyMesh& mesh, const std::vector<std::array<float, 3>>& points,
                       const std::vector<std::array<int, 3>>& triangles)
{
    mesh.trimesh.request_vertex_normals();
    mesh.trimesh.request_face_normals();
    mesh.trimesh.request_vertex_colors();
    std::vector<TriMesh::VertexHandle> handles;
    for (const auto& p : points)
        handles.push_back(mesh.trimesh.add_vertex(TriMesh::Point(p[0], p[1], p[2])));
    for (const auto& t : triangles)
        mesh.trimesh.add_face(handles[t[0]], handles[t[1]], handles[t[2]]);
    mesh.trimesh.update_normals();
    for (auto v : mesh.trimesh.vertices())
        mesh.trimesh.set_color(v, MeshColor(0, 0, 0));
}

// A planar grid of nx by ny vertices with the given spacing, lifted by height(x, y); vertex
// index = y * nx + x.
inline void build_grid(
    MyMesh& mesh, int nx, int ny, float spacing,
    const std::function<float(float, float)>& height = [](float, float) { return 0.0f; })
{
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<int, 3>> triangles;
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x)
            points.push_back({x * spacing, y * spacing, height(x * spacing, y * spacing)});
    for (int y = 0; y + 1 < ny; ++y)
        for (int x = 0; x + 1 < nx; ++x) {
            const int a = y * nx + x;
            triangles.push_back({a, a + 1, a + nx + 1});
            triangles.push_back({a, a + nx + 1, a + nx});
        }
    build_mesh(mesh, points, triangles);
}

// The meshes whose loading must not depend on the thread count: the samples as the loader reads
// them (one worker), and a lifted grid large enough to be split between workers, with an open
// border, isolated vertices among its own and a face of zero area (three vertices on a line).
inline std::vector<std::pair<std::string, std::unique_ptr<MyMesh>>> thread_count_meshes()
{
    std::vector<std::pair<std::string, std::unique_ptr<MyMesh>>> meshes;
    for (const char* sample : {"bunny.off", "camelhead.off", "horse.ply", "spot.obj"}) {
        auto mesh = std::make_unique<MyMesh>();
        DetectionParams params;
        params.threads = 1;
        std::ostringstream ignored;
        if (mesh->load_from_file(sample_path(sample), params, ignored))
            meshes.emplace_back(sample, std::move(mesh));
    }
    const int side = 200;
    std::vector<std::array<float, 3>> points;
    std::vector<int> index(side * side);
    for (int k = 0; k < side * side; ++k) {
        if (k % 7919 == 0)
            points.push_back({-1.0f, -1.0f, static_cast<float>(k)});
        const float x = 0.05f * static_cast<float>(k % side), y = 0.05f * static_cast<float>(k / side);
        index[static_cast<size_t>(k)] = static_cast<int>(points.size());
        points.push_back({x, y, 0.3f * x * x - 0.2f * x * y});
    }
    std::vector<std::array<int, 3>> triangles;
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x) {
            const int a = y * side + x;
            triangles.push_back({index[a], index[a + 1], index[a + side + 1]});
            triangles.push_back({index[a], index[a + side + 1], index[a + side]});
        }
    const int line = static_cast<int>(points.size());
    points.insert(points.end(), {{-1.0f, 0.0f, 0.0f}, {-2.0f, 1.0f, 0.5f}, {-3.0f, 2.0f, 1.0f}});
    triangles.push_back({line, line + 1, line + 2});
    auto open = std::make_unique<MyMesh>();
    build_mesh(*open, points, triangles);
    meshes.emplace_back("open grid, isolated vertices, flat face", std::move(open));
    return meshes;
}

// Vertices and triangles of a mesh, as a file holds them.
struct MeshData {
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<int, 3>> triangles;
    std::vector<float> flat_points() const
    {
        std::vector<float> flat;
        for (const auto& p : points)
            flat.insert(flat.end(), p.begin(), p.end());
        return flat;
    }
    std::vector<int32_t> flat_triangles() const
    {
        std::vector<int32_t> flat;
        for (const auto& t : triangles)
            flat.insert(flat.end(), t.begin(), t.end());
        return flat;
    }
};

// The grid of build_grid (spacing 1) cut into patches_x by patches_y patches of cells, each with
// vertices of its own, patch after patch, row by row inside each: along the seams between the
// patches the vertices are coincident but not shared, as in meshes made of patches.
inline MeshData split_grid(
    int nx, int ny, int patches_x, int patches_y,
    const std::function<float(float, float)>& height = [](float, float) { return 0.0f; })
{
    MeshData mesh;
    for (int py = 0; py < patches_y; ++py)
        for (int px = 0; px < patches_x; ++px) {
            const int x0 = px * (nx - 1) / patches_x, x1 = (px + 1) * (nx - 1) / patches_x;
            const int y0 = py * (ny - 1) / patches_y, y1 = (py + 1) * (ny - 1) / patches_y;
            const int first = static_cast<int>(mesh.points.size());
            const int width = x1 - x0 + 1;
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    mesh.points.push_back({static_cast<float>(x), static_cast<float>(y),
                                           height(static_cast<float>(x), static_cast<float>(y))});
            for (int y = 0; y < y1 - y0; ++y)
                for (int x = 0; x < x1 - x0; ++x) {
                    const int a = first + y * width + x;
                    mesh.triangles.push_back({a, a + 1, a + width + 1});
                    mesh.triangles.push_back({a, a + width + 1, a + width});
                }
        }
    return mesh;
}

// Writes an ASCII OFF file of the given vertices and triangles.
inline void write_off(const std::string& path, const std::vector<std::array<float, 3>>& points,
                      const std::vector<std::array<int, 3>>& triangles)
{
    std::ostringstream out;
    out << "OFF\n" << points.size() << " " << triangles.size() << " 0\n";
    for (const auto& p : points)
        out << p[0] << " " << p[1] << " " << p[2] << "\n";
    for (const auto& t : triangles)
        out << "3 " << t[0] << " " << t[1] << " " << t[2] << "\n";
    write_file(path, out.str());
}

// A fan around vertex 0 at `centre`: ring vertex i + 1 is ring[i], each joined to the next (and,
// when `closed`, the last to the first). The centre's neighbours circulate in ring order, 1, 2, ...;
// a closed fan has an interior centre, an open one a boundary centre.
inline void build_fan(MyMesh& mesh, const std::array<float, 3>& centre, const std::vector<std::array<float, 3>>& ring,
                      bool closed = true)
{
    std::vector<std::array<float, 3>> points{centre};
    points.insert(points.end(), ring.begin(), ring.end());
    std::vector<std::array<int, 3>> triangles;
    const int n = static_cast<int>(ring.size());
    for (int i = 0; i + 1 < n || (closed && i < n); ++i)
        triangles.push_back({0, 1 + (i + 1) % n, 1 + i});
    build_mesh(mesh, points, triangles);
}

// The closed fan of four vertices at 0.5 on the axes around the origin (vertices 1 to 4, circulating
// +x, +y, -x, -y), an outer vertex 5 at `outer` joined to 1 and 4, a far vertex 6 at (0, -10, 0)
// joined to 5 and 4, and, when `tail` is given, vertex 7 there, joined to 5 and 6 only.
inline void build_fan_with_tail(MyMesh& mesh, const std::array<float, 3>& outer, const std::array<float, 3>* tail)
{
    std::vector<std::array<float, 3>> points{{0, 0, 0},     {0.5f, 0, 0}, {0, 0.5f, 0}, {-0.5f, 0, 0},
                                             {0, -0.5f, 0}, outer,        {0, -10, 0}};
    std::vector<std::array<int, 3>> triangles{{0, 2, 1}, {0, 3, 2}, {0, 4, 3}, {0, 1, 4}, {4, 1, 5}, {4, 5, 6}};
    if (tail) {
        points.push_back(*tail);
        triangles.push_back({5, 7, 6});
    }
    build_mesh(mesh, points, triangles);
}

// A closed octahedron with vertices at distance `radius` from the origin on the six axis directions.
inline void build_octahedron(MyMesh& mesh, float radius = 1.0f)
{
    const float r = radius;
    build_mesh(mesh, {{r, 0, 0}, {-r, 0, 0}, {0, r, 0}, {0, -r, 0}, {0, 0, r}, {0, 0, -r}},
               {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}});
}

// The neighbours of `vertex` in circulation order, as every stage visits them.
inline std::vector<int> neighbours_of(const MeshView& view, int vertex)
{
    return std::vector<int>(view.begin(vertex), view.end(vertex));
}

// The view of a mesh built as build_mesh builds it: OpenMesh's circulation order and normals.
inline MeshView view_of(const std::vector<std::array<float, 3>>& points,
                        const std::vector<std::array<int, 3>>& triangles)
{
    MyMesh mesh;
    build_mesh(mesh, points, triangles);
    return build_mesh_view(mesh.trimesh);
}

// A view written by hand: the points, each vertex's neighbours in the order given, normals
// (0, 0, 1) unless given, black colours, and the boundary flags given (none by default).
inline MeshView view_from_neighbours(const std::vector<std::array<float, 3>>& points,
                                     const std::vector<std::vector<int>>& neighbours,
                                     const std::vector<int>& boundary_vertices = {},
                                     const std::vector<std::array<float, 3>>& normals = {})
{
    std::vector<float> flat_points, flat_normals;
    std::vector<uint32_t> offsets{0};
    std::vector<int32_t> adjacency;
    for (size_t v = 0; v < points.size(); ++v) {
        flat_points.insert(flat_points.end(), points[v].begin(), points[v].end());
        const std::array<float, 3> normal = normals.empty() ? std::array<float, 3>{0, 0, 1} : normals[v];
        flat_normals.insert(flat_normals.end(), normal.begin(), normal.end());
        adjacency.insert(adjacency.end(), neighbours[v].begin(), neighbours[v].end());
        offsets.push_back(static_cast<uint32_t>(adjacency.size()));
    }
    std::vector<uint8_t> boundary(points.size(), 0);
    for (int v : boundary_vertices)
        boundary[static_cast<size_t>(v)] = 1;
    return MeshView(flat_points, flat_normals, std::vector<uint8_t>(3 * points.size(), 0), offsets, adjacency,
                    boundary);
}

// A planar nx by ny grid of the given spacing, vertex index y * nx + x, cut into triangles along
// the diagonal (x, y)-(x + 1, y + 1), written by hand: each vertex's neighbours in the order
// right, upper right, up, left, lower left, down; the border vertices are the boundary.
inline MeshView grid_view(int nx, int ny, float spacing)
{
    std::vector<std::array<float, 3>> points;
    std::vector<std::vector<int>> neighbours;
    std::vector<int> boundary;
    const int steps[6][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 0}, {-1, -1}, {0, -1}};
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            points.push_back({x * spacing, y * spacing, 0.0f});
            std::vector<int> around;
            for (const auto& step : steps) {
                const int nx_ = x + step[0], ny_ = y + step[1];
                if (nx_ >= 0 && nx_ < nx && ny_ >= 0 && ny_ < ny)
                    around.push_back(ny_ * nx + nx_);
            }
            neighbours.push_back(around);
            if (x == 0 || y == 0 || x == nx - 1 || y == ny - 1)
                boundary.push_back(y * nx + x);
        }
    return view_from_neighbours(points, neighbours, boundary);
}

// A view no mesh gives, for walks that must not depend on the neighbour lists being tidy:
// `vertex_count` random points in the unit cube, each with 0 to 12 neighbours taken among its
// nearest points in a random order, and, in the lists of vertices from 1 on, repeated
// neighbours and indices outside the mesh (-1, vertex_count, vertex_count + 3). Seeded: the
// same arguments give the same view.
inline MeshView irregular_view(int vertex_count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> coordinate(0.0f, 1.0f);
    std::vector<std::array<float, 3>> points(static_cast<size_t>(vertex_count));
    for (auto& point : points)
        point = {coordinate(random), coordinate(random), coordinate(random)};
    std::vector<std::vector<int>> neighbours(points.size());
    for (int v = 0; v < vertex_count; ++v) {
        std::vector<std::pair<float, int>> by_distance;
        for (int w = 0; w < vertex_count; ++w)
            if (w != v) {
                const float dx = points[v][0] - points[w][0], dy = points[v][1] - points[w][1],
                            dz = points[v][2] - points[w][2];
                by_distance.push_back({dx * dx + dy * dy + dz * dz, w});
            }
        std::sort(by_distance.begin(), by_distance.end());
        const int degree = std::uniform_int_distribution<int>(0, 12)(random);
        std::vector<int>& list = neighbours[static_cast<size_t>(v)];
        for (int i = 0; i < degree && i < static_cast<int>(by_distance.size()); ++i)
            list.push_back(by_distance[static_cast<size_t>(i)].second);
        std::shuffle(list.begin(), list.end(), random);
        if (v == 0 || list.empty())
            continue;
        std::uniform_int_distribution<size_t> place(0, list.size());
        if (random() % 4 == 0)
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(place(random)), list[place(random) % list.size()]);
        if (random() % 8 == 0) {
            const int outside[] = {-1, vertex_count, vertex_count + 3};
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(place(random)), outside[random() % 3]);
        }
    }
    return view_from_neighbours(points, neighbours);
}

// Builds the filter table for `epsilon` without its console lines.
inline void set_epsilon_quietly(DetectionParams& params, float epsilon)
{
    std::ostringstream discarded;
    std::streambuf* previous = std::cout.rdbuf(discarded.rdbuf());
    params.set_epsilon(epsilon, std::cout);
    std::cout.rdbuf(previous);
}

// One record per vertex, built from `params` and marked processed, as the selection stages
// find them after the per-vertex stage.
inline VertexNeighbourVector processed_records(const DetectionParams& params, size_t vertex_count)
{
    VertexNeighbourVector records(vertex_count, VertexNeighbour(params));
    for (auto& record : records)
        record.is_processed = true;
    return records;
}

// Loads `path`, expecting the loader to refuse it with its one error line on its console and
// nothing else, and to leave the mesh, its records and the parameters' filter table empty.
inline void expect_loader_refuses(const std::string& path)
{
    DetectionParams params;
    MyMesh mesh;
    CaptureConsole process;
    std::ostringstream console;
    EXPECT_FALSE(mesh.load_from_file(path, params, console));
    EXPECT_EQ(console.str(), "Error loading mesh from file " + path + "\n");
    EXPECT_EQ(process.out(), "");
    EXPECT_EQ(process.err(), "");
    EXPECT_EQ(mesh.trimesh.n_vertices(), 0u);
    EXPECT_TRUE(mesh.vnv.empty());
    EXPECT_TRUE(params.filter_table.empty());
}

// What an ASCII OFF file with vertex colours holds: its header word, face count and one
// colour per vertex. `valid` is false when the text does not parse as such a file.
struct ColouredOff {
    bool valid = false;
    std::string header;
    size_t face_count = 0;
    std::vector<std::array<int, 3>> colours;
};

inline ColouredOff read_coloured_off(const std::string& path)
{
    ColouredOff result;
    std::ifstream in(path);
    size_t vertex_count = 0, edge_count = 0;
    if (!(in >> result.header >> vertex_count >> result.face_count >> edge_count))
        return result;
    std::string line;
    std::getline(in, line);
    for (size_t v = 0; v < vertex_count; ++v) {
        if (!std::getline(in, line))
            return result;
        std::istringstream fields(line);
        float x, y, z;
        std::array<int, 3> colour{};
        std::string extra;
        if (!(fields >> x >> y >> z >> colour[0] >> colour[1] >> colour[2]) || (fields >> extra))
            return result;
        result.colours.push_back(colour);
    }
    result.valid = true;
    return result;
}

}  // namespace fixtures

}  // namespace moraquin
