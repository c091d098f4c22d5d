#pragma once

// Small fixture builders shared by the tests: temporary working directories, console capture,
// hand-built meshes and mesh files.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "pipeline/MyMesh.h"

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
    std::vector<std::string> out_lines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(out());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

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
inline std::vector<int> neighbours_of(MyMesh& mesh, int vertex)
{
    mesh.refresh_topology();
    return std::vector<int>(mesh.topology.begin(vertex), mesh.topology.end(vertex));
}

// Builds the filter table for `epsilon` without its console lines.
inline void set_epsilon_quietly(DetectionParams& params, float epsilon)
{
    std::ostringstream discarded;
    std::streambuf* previous = std::cout.rdbuf(discarded.rdbuf());
    params.set_epsilon(epsilon);
    std::cout.rdbuf(previous);
}

// One record per vertex, built from `params` and marked processed, as the selection stages
// find them after the per-vertex stage.
inline void prepare_records(MyMesh& mesh, const DetectionParams& params)
{
    mesh.vnv.assign(mesh.trimesh.n_vertices(), VertexNeighbour(params));
    for (auto& record : mesh.vnv)
        record.is_processed = true;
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
