#pragma once

// Helpers of the tests that run whole detections: the reference runs and their results as text,
// console text with its timings masked, a grid mesh file, and comparisons of whole records and
// of long texts.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"

namespace moraquin {

namespace run_fixtures {

// The two timed lines with their seconds shown as "<seconds>".
inline std::string mask_timing(const std::string& line)
{
    static const std::regex progress("^(finito il  [0-9]+ in ).*(sec)$");
    static const std::regex inhibition("^(Inibition\\.\\.\\.  time elapsed : ).*( sec)$");
    std::string masked = std::regex_replace(line, progress, "$1<seconds>$2");
    return std::regex_replace(masked, inhibition, "$1<seconds>$2");
}

inline std::vector<std::string> masked_lines(const std::vector<std::string>& lines)
{
    std::vector<std::string> masked;
    for (const std::string& line : lines)
        masked.push_back(mask_timing(line));
    return masked;
}

// Console text as the reference runs record it: the timings and every `mesh_path` masked.
inline std::string mask_console(const std::string& text, const std::string& mesh_path)
{
    std::string masked;
    for (std::string line : fixtures::lines_of(text)) {
        for (size_t at = line.find(mesh_path); !mesh_path.empty() && at != std::string::npos;
             at = line.find(mesh_path, at))
            line.replace(at, mesh_path.size(), "<mesh path>");
        masked += mask_timing(line) + "\n";
    }
    return masked;
}

// The four reference runs of tests/data/expected, made by a separate implementation of the
// same design: each folder holds the cache file after the per-vertex stage (records.vnb), the
// per-vertex results (results.csv), the faces (faces.txt) and the console (console.txt).
struct ReferenceRun {
    const char* folder;
    const char* mesh;
    std::vector<double> parameters;  // empty: no parameter vector
};

inline const std::vector<ReferenceRun>& reference_runs()
{
    static const std::vector<ReferenceRun> runs = {
        {"bunny", "bunny.off", {}},
        {"camelhead", "camelhead.off", {}},
        {"camelhead_params7", "camelhead.off", {0.004, 0.6, 0.04, 30, 0.3, 0.05, 4}},
        {"spot_params1", "spot.obj", {20}},
    };
    return runs;
}

inline void PrintTo(const ReferenceRun& run, std::ostream* out)
{
    *out << run.folder;
}

inline std::string expected_file(const ReferenceRun& run, const std::string& file)
{
    return fixtures::read_file(fixtures::test_data_path(std::string("expected/") + run.folder + "/" + file));
}

// Outputs 1, 2, 3, 5 and 6 per vertex, as results.csv holds them.
inline std::string results_text(const VertexNeighbourVector& records)
{
    std::string text = "vertex,x,y,z,nx,ny,nz,r,g,b,saliency,salient\n";
    char row[512];
    for (size_t i = 0; i < records.size(); ++i) {
        const VertexNeighbour& record = records[i];
        const VertexSeed& seed = record.seed;
        std::snprintf(row, sizeof row, "%zu,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%u,%u,%u,%.9g,%d\n", i, seed.point[0],
                      seed.point[1], seed.point[2], seed.normals[0], seed.normals[1], seed.normals[2], seed.color[0],
                      seed.color[1], seed.color[2], record.United_scalevalue, record.is_salientvertex ? 1 : 0);
        text += row;
    }
    return text;
}

// Output 4: the vertices of each face, numbered from 1.
inline std::string faces_text(const MyMesh& mesh)
{
    std::string text;
    for (size_t f = 0; f < mesh.trimesh.n_faces(); ++f) {
        const auto face = mesh.face_vertex_indices(static_cast<int32_t>(f));
        EXPECT_EQ(face.first, 3);
        text += std::to_string(face.second[0] + 1) + " " + std::to_string(face.second[1] + 1) + " " +
                std::to_string(face.second[2] + 1) + "\n";
    }
    return text;
}

// The lines from the first one equal to `first` on (none when it is missing).
inline std::vector<std::string> lines_from(const std::vector<std::string>& lines, const std::string& first)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == first)
            return {lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end()};
    return {};
}

// A planar nx by ny grid of unit spacing with a smooth bump in the middle, written as OFF.
// With `isolate_first` the two triangles at vertex 0 are left out, so vertex 0 belongs to no face.
inline void write_grid(const std::string& path, int nx, int ny, bool isolate_first)
{
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<int, 3>> triangles;
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            const float dx = static_cast<float>(x) - 0.5f * static_cast<float>(nx);
            const float dy = static_cast<float>(y) - 0.4f * static_cast<float>(ny);
            points.push_back(
                {static_cast<float>(x), static_cast<float>(y), 4.0f / (1.0f + 0.05f * (dx * dx + dy * dy))});
        }
    for (int y = 0; y + 1 < ny; ++y)
        for (int x = 0; x + 1 < nx; ++x) {
            const int a = y * nx + x;
            if (isolate_first && a == 0)
                continue;
            triangles.push_back({a, a + 1, a + nx + 1});
            triangles.push_back({a, a + nx + 1, a + nx});
        }
    fixtures::write_off(path, points, triangles);
}

inline uint32_t bits_of(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Every field of two record vectors is equal, floats bit for bit.
inline void expect_same_records(const VertexNeighbourVector& actual, const VertexNeighbourVector& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    size_t differing = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const VertexNeighbour& a = actual[i];
        const VertexNeighbour& e = expected[i];
        bool same = a.ScaleMap.size() == e.ScaleMap.size() && a.is_local_maximum == e.is_local_maximum &&
                    a.saliency_vector == e.saliency_vector &&
                    bits_of(a.United_scalevalue) == bits_of(e.United_scalevalue) &&
                    a.is_singlepoint == e.is_singlepoint && a.is_processed == e.is_processed &&
                    a.is_salientvertex == e.is_salientvertex && a.is_boundary_inhibited == e.is_boundary_inhibited;
        for (size_t k = 0; same && k < e.ScaleMap.size(); ++k)
            same = bits_of(a.ScaleMap[k]) == bits_of(e.ScaleMap[k]);
        for (int axis = 0; axis < 3; ++axis)
            same = same && bits_of(a.seed.point[axis]) == bits_of(e.seed.point[axis]) &&
                   bits_of(a.seed.normals[axis]) == bits_of(e.seed.normals[axis]) &&
                   a.seed.color[axis] == e.seed.color[axis];
        if (!same && ++differing <= 5)
            ADD_FAILURE() << "record " << i << " differs";
    }
    EXPECT_EQ(differing, 0u) << "records that differ";
}

// Two texts are equal; on failure names the first line that differs instead of printing both.
inline void expect_same_text(const std::string& actual, const std::string& expected, const std::string& what)
{
    if (actual == expected)
        return;
    std::istringstream actual_in(actual), expected_in(expected);
    std::string actual_line, expected_line;
    for (size_t number = 1;; ++number) {
        const bool more_actual = static_cast<bool>(std::getline(actual_in, actual_line));
        const bool more_expected = static_cast<bool>(std::getline(expected_in, expected_line));
        if (!more_actual && !more_expected)
            break;
        if (!more_actual || !more_expected || actual_line != expected_line) {
            ADD_FAILURE() << what << " differs first at line " << number
                          << "\n  actual:   " << (more_actual ? actual_line : "<end>")
                          << "\n  expected: " << (more_expected ? expected_line : "<end>");
            return;
        }
    }
    ADD_FAILURE() << what << " differs in its bytes (" << actual.size() << " bytes, expected " << expected.size()
                  << ")";
}

}  // namespace run_fixtures

}  // namespace moraquin
