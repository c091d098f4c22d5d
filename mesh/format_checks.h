#pragma once

// Internal to mesh/: the content check of each format that mesh_file_check.cpp dispatches to.
// Each reads `bytes`, the whole content of a non-empty file of its format, walks it the way
// OpenMesh's reader of that format will, and returns an empty text when the reader can be given
// the bytes, otherwise one line saying why not.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace moraquin {

namespace mesh_checks {

std::string off_content_problem(std::string_view bytes);
std::string ply_content_problem(std::string_view bytes);
std::string stl_content_problem(std::string_view bytes);
std::string om_content_problem(std::string_view bytes);

// Also appends to `material_libraries`, when it is not null, the name of every material library
// the file gives, as the reader takes it (relative to the OBJ file's directory): the caller checks
// what those names reach. What it holds after a refusal is of no use.
std::string obj_content_problem(std::string_view bytes, std::vector<std::string>* material_libraries);

// What an OFF file's first line (without its line feed) announces besides the geometry, as the
// reader takes it. False when the line is not an OFF header line.
struct OffHeader {
    bool normals = false;
    bool colours = false;
    bool texture = false;
    bool binary = false;
};
bool read_off_header_line(std::string_view line, OffHeader& header);

// Whether an STL file of `file_size` bytes whose first bytes are `head` (84 at least for a
// binary one) is binary, as the reader decides, with the triangle count its preamble gives.
bool binary_stl_triangles(std::string_view head, uint64_t file_size, uint64_t& triangles);

// Where the data of a binary little-endian PLY of the plainest layout lies: a vertex element of
// scalar properties, x, y and z among them as floats, then a face element of one list of
// corners, each face's count a uchar and its corners ints or uints.
struct PlainPlyLayout {
    size_t vertex_start = 0;
    size_t vertex_size = 0;
    size_t coordinate_offsets[3] = {0, 0, 0};
    uint64_t vertex_count = 0;
    size_t face_start = 0;
    uint64_t face_count = 0;
};

// Whether `bytes`, which ply_content_problem accepts, are of that layout, which is then in
// `layout`. Only the property names and types below are: those whose reading by OpenMesh's
// reader is known, tested, to add nothing to the points and the faces.
bool plain_ply_layout(std::string_view bytes, PlainPlyLayout& layout);

}  // namespace mesh_checks

}  // namespace moraquin
