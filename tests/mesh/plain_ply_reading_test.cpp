/*
 * Compares two ways of reading a binary PLY file: the loader's own reading of a plain layout, and
 * OpenMesh's reader, which serves as the reference. Files are built in memory, read by OpenMesh
 * for the expected mesh and notes, then given to read_plain_ply directly and finally to
 * read_mesh_file from disk. The direct call shows whether the loader's own reading takes the file;
 * the last step shows that the result is the same either way. A second test looks at the header
 * parsing alone, with its sizes and byte offsets.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <istream>
#include <sstream>
#include <string>
#include <vector>

#include <OpenMesh/Core/IO/MeshIO.hh>

#include "fixtures.h"
#include "mesh/format_checks.h"
#include "mesh/mesh_file_check.h"
#include "mesh/mesh_loading.h"
#include "mesh/openmesh_messages.h"
#include "mesh/plain_ply_reading.h"
#include "reliability/reliability_fixtures.h"

using namespace moraquin;

namespace {

using reliability::le32;
using reliability::le32f;

// A binary little-endian PLY of `vertex_count` vertices with the given property lines, their
// bytes, and faces of uchar counts and corners of `corner_type`.
std::string binary_ply(const std::string& vertex_properties, int vertex_count, const std::string& vertex_bytes,
                       const std::vector<std::vector<uint32_t>>& faces, const std::string& corner_type = "int",
                       const std::string& corner_name = "vertex_indices")
{
    // The face count comes from `faces`, but `vertex_count` is taken on trust from the caller, who
    // must pass exactly that many vertices in `vertex_bytes`. The data begins directly after the
    // newline of end_header.
    std::string bytes = "ply\nformat binary_little_endian 1.0\ncomment written by a test\nelement vertex " +
                        std::to_string(vertex_count) + "\n" + vertex_properties + "element face " +
                        std::to_string(faces.size()) + "\nproperty list uchar " + corner_type + " " + corner_name +
                        "\nend_header\n" + vertex_bytes;
    // A face is one count byte followed by its corners. Corners are written as four bytes whatever
    // `corner_type` says, so that type has to be a four-byte one such as int or uint.
    for (const auto& face : faces) {
        bytes.push_back(static_cast<char>(face.size()));
        for (uint32_t corner : face)
            bytes += le32(corner);
    }
    return bytes;
}

const char* const xyz = "property float x\nproperty float y\nproperty float z\n";

// A 3 x 3 grid, its middle raised, as x y z floats: eight triangles around the middle vertex.
std::string grid_points()
{
    // Vertex number is 3 * row + column, at 12 bytes a vertex. Row 1, column 1 is vertex 4, at
    // (0.5, 0.25, 0.3).
    std::string bytes;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            bytes += le32f(0.5f * static_cast<float>(column)) + le32f(0.25f * static_cast<float>(row)) +
                     le32f(row == 1 && column == 1 ? 0.3f : 0.0f);
    return bytes;
}

// Two triangles for each of the four cells, wound the same way, so neighbouring faces run their
// shared edge in opposite directions and the surface is manifold.
const std::vector<std::vector<uint32_t>> grid_faces = {{0, 1, 4}, {0, 4, 3}, {1, 2, 5}, {1, 5, 4},
                                                       {3, 4, 7}, {3, 7, 6}, {4, 5, 8}, {4, 8, 7}};

// The grid's vertices with every other property the plain layout admits, in a scrambled order.
std::string scrambled_grid()
{
    // The offsets that follow from this order are red 0, z 1, nx 5, alpha 9, x 10, green 14, ny
    // 15, nz 19, blue 23 and y 24, which makes 28 bytes a vertex. The header test below relies on
    // these numbers, so a change of order has to be made there too.
    const std::string properties =
        "property uchar red\nproperty float z\nproperty float nx\nproperty uchar alpha\nproperty float x\n"
        "property uchar green\nproperty float ny\nproperty float nz\nproperty uchar blue\nproperty float y\n";
    std::string bytes;
    const std::string points = grid_points();
    for (size_t v = 0; v < 9; ++v) {
        const std::string x = points.substr(12 * v, 4), y = points.substr(12 * v + 4, 4), z = points.substr(12 * v + 8, 4);
        // The values must be appended in the order of the property lines above. The normal is (0,
        // 0, 1), scattered over three places; most floats start at offsets that are not multiples
        // of four.
        bytes += std::string("\x11", 1) + z + le32f(0.0f) + std::string("\xff", 1) + x + std::string("\x22", 1) +
                 le32f(0.0f) + le32f(1.0f) + std::string("\x33", 1) + y;
    }
    return binary_ply(properties, 9, bytes, grid_faces);
}

// Every vertex, halfedge and face of both meshes the same, handles and positions bit for bit.
void expect_same_mesh(const TriMesh& read, const TriMesh& expected)
{
    // The counts are asserted first because the loops below use handles of `expected` to look
    // things up in `read`.
    ASSERT_EQ(read.n_vertices(), expected.n_vertices());
    ASSERT_EQ(read.n_halfedges(), expected.n_halfedges());
    ASSERT_EQ(read.n_faces(), expected.n_faces());
    for (auto vertex : expected.vertices()) {
        ASSERT_EQ(0, std::memcmp(read.point(vertex).data(), expected.point(vertex).data(), 3 * sizeof(float)))
            << "vertex " << vertex.idx();
        // The outgoing halfedge stored at a vertex decides where circulation around it starts, so
        // two meshes with equal faces can still differ here.
        ASSERT_EQ(read.halfedge_handle(vertex), expected.halfedge_handle(vertex)) << "vertex " << vertex.idx();
    }
    for (auto halfedge : expected.halfedges()) {
        ASSERT_EQ(read.to_vertex_handle(halfedge), expected.to_vertex_handle(halfedge)) << halfedge.idx();
        ASSERT_EQ(read.next_halfedge_handle(halfedge), expected.next_halfedge_handle(halfedge)) << halfedge.idx();
        ASSERT_EQ(read.face_handle(halfedge), expected.face_handle(halfedge)) << halfedge.idx();
    }
    for (auto face : expected.faces())
        ASSERT_EQ(read.halfedge_handle(face), expected.halfedge_handle(face)) << "face " << face.idx();
}

// What OpenMesh's PLY reader makes of `bytes`, with the properties the loader requests, and
// what it says meanwhile.
void read_by_openmesh(const std::string& bytes, TriMesh& mesh, std::vector<std::string>& notes)
{
    // The properties are requested before the read, so that the reader finds them on the mesh and
    // can fill them.
    mesh.request_vertex_normals();
    mesh.request_face_normals();
    mesh.request_vertex_colors();
    // Created before the read so that it is in place when the reader speaks; the notes are taken
    // once reading is over.
    OpenMeshMessages messages;
    std::istringstream stream(bytes);
    OpenMesh::IO::Options options;
    ASSERT_TRUE(OpenMesh::IO::read_mesh(mesh, stream, ".ply", options));
    notes = messages.notes();
}

// `plain` is the result expected of read_plain_ply, and it also decides whether the mesh passed to
// it should be filled or still empty.
struct PlyCase {
    const char* what;
    std::string bytes;
    bool plain;  // the loader builds it itself
};

}  // namespace

// Whichever way the loader takes, it ends with the mesh OpenMesh's reader makes of the file,
// halfedge for halfedge, and with what that reader says: the plain files by the loader's own
// reading, the others (a face the importer refuses or splits off, a polygon, a layout outside
// the plain one) by OpenMesh's.
TEST(PlainPlyReading, GivesTheMeshAndNotesOfOpenMeshsReader)
{
    const std::string grid = grid_points();
    // Three faces on one edge: the third is not manifold and gets vertices of its own.
    const std::string fan = le32f(0) + le32f(0) + le32f(0) + le32f(1) + le32f(0) + le32f(0) + le32f(0) + le32f(1) +
                            le32f(0) + le32f(0) + le32f(-1) + le32f(0) + le32f(0) + le32f(0) + le32f(1);
    // In the fan, faces {0, 1, 2} and {1, 0, 3} use edge 0-1 in its two directions; {0, 1, 4} asks
    // for direction 0 to 1 again, which is already taken. Its header is as plain as the others, so
    // the refusal has to come from the faces. The unused vertex is a tenth one at (9, 9, 9) that
    // no face names.
    const PlyCase cases[] = {
        {"the horse sample: points, normals, triangles", fixtures::read_file(fixtures::sample_path("horse.ply")), true},
        {"points and triangles", binary_ply(xyz, 9, grid, grid_faces), true},
        {"uint corners", binary_ply(xyz, 9, grid, grid_faces, "uint"), true},
        {"every admitted property, scrambled", scrambled_grid(), true},
        {"an unused vertex", binary_ply(xyz, 10, grid + le32f(9) + le32f(9) + le32f(9), grid_faces), true},
        {"no face", binary_ply(xyz, 9, grid, {}), true},
        {"a face not manifold", binary_ply(xyz, 5, fan, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}), false},
        {"a face with a repeated corner", binary_ply(xyz, 9, grid, {{0, 1, 4}, {4, 4, 3}, {1, 2, 5}}), false},
        {"a face of two corners", binary_ply(xyz, 9, grid, {{0, 1, 4}, {0, 4}, {1, 2, 5}}), false},
        {"a quadrilateral", binary_ply(xyz, 9, grid, {{0, 1, 4}, {1, 2, 5, 4}, {3, 4, 7}}), false},
        {"corners named vertex_index", binary_ply(xyz, 9, grid, grid_faces, "int", "vertex_index"), false},
        {"a vertex property outside the plain layout",
         binary_ply(std::string(xyz) + "property float quality\n", 9,
                    [&] {
                        // Puts a fourth float behind each position, so a vertex grows from 12 to
                        // 16 bytes, as the extra property line declares.
                        std::string bytes;
                        for (size_t v = 0; v < 9; ++v)
                            bytes += grid.substr(12 * v, 12) + le32f(0.5f);
                        return bytes;
                    }(),
                    grid_faces),
         false},
    };
    for (const PlyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The content check has to find nothing wrong first: even the files that are not plain are
        // ones it lets through to a reader.
        ASSERT_EQ(mesh_content_problem("ply", c.bytes), "");
        TriMesh expected;
        std::vector<std::string> expected_notes;
        read_by_openmesh(c.bytes, expected, expected_notes);

        TriMesh own;
        own.request_vertex_normals();
        own.request_face_normals();
        own.request_vertex_colors();
        {
            // The block ends this capture before read_mesh_file reads the same bytes below.
            OpenMeshMessages messages;
            EXPECT_EQ(read_plain_ply(c.bytes, own, messages), c.plain);
            EXPECT_TRUE(messages.quiet()) << "what the loader's reading said is dropped with its mesh";
        }
        // A file that is turned down must leave no vertices behind, even when the trouble sits in
        // a later face, as with the fan.
        if (c.plain)
            expect_same_mesh(own, expected);
        else
            EXPECT_EQ(own.n_vertices(), 0u);

        fixtures::ScopedTempDir dir;
        fixtures::write_file("mesh.ply", c.bytes);
        TriMesh loaded;
        std::vector<std::string> notes;
        std::ostringstream console;
        // Here the loader chooses the way itself. Equal notes also mean that an attempt given up
        // halfway adds nothing to what OpenMesh's reader says.
        ASSERT_TRUE(read_mesh_file("mesh.ply", loaded, console, nullptr, &notes));
        expect_same_mesh(loaded, expected);
        EXPECT_EQ(notes, expected_notes);
    }
}

// The layout is told from the header alone, and only the plainest is taken.
TEST(PlainPlyReading, OnlyThePlainLayoutIsTakenFromTheHeader)
{
    const std::string grid = grid_points();
    const std::string plain = binary_ply(xyz, 9, grid, grid_faces);
    mesh_checks::PlainPlyLayout layout;
    ASSERT_TRUE(mesh_checks::plain_ply_layout(plain, layout));
    EXPECT_EQ(layout.vertex_count, 9u);
    EXPECT_EQ(layout.vertex_size, 12u);
    EXPECT_EQ(layout.face_count, grid_faces.size());
    // Nine vertices of 12 bytes put the faces 108 bytes after the first vertex.
    EXPECT_EQ(layout.face_start, layout.vertex_start + 9 * 12);
    EXPECT_EQ(plain.substr(layout.vertex_start, 12), grid.substr(0, 12));
    // The same `layout` is used again, so values left from the first header must be overwritten.
    ASSERT_TRUE(mesh_checks::plain_ply_layout(scrambled_grid(), layout));
    // Six floats and four single bytes make 28. Before x come red, z, nx and alpha, 1 + 4 + 4 + 1
    // = 10 bytes; z follows red alone, and y comes last. The offsets are indexed as x, y, z, not
    // in file order.
    EXPECT_EQ(layout.vertex_size, 28u);
    EXPECT_EQ(layout.coordinate_offsets[0], 10u);
    EXPECT_EQ(layout.coordinate_offsets[1], 24u);
    EXPECT_EQ(layout.coordinate_offsets[2], 1u);

    // Changes the first occurrence of `from`, which has to be present: otherwise find gives npos
    // and replace throws. The data behind the header is not adapted to the new header.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string bytes = plain;
        bytes.replace(bytes.find(from), from.size(), to);
        return bytes;
    };
    // These headers differ from the plain one in a single respect or in the order of their
    // elements. False means that the layout is not the plain one, not that the file is broken.
    const struct {
        const char* what;
        std::string bytes;
    } others[] = {
        {"ASCII", "ply\nformat ascii 1.0\nelement vertex 3\n" + std::string(xyz) +
                      "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"},
        {"big-endian", replaced("binary_little_endian", "binary_big_endian")},
        {"double coordinates", replaced("property float x", "property double x")},
        {"a coordinate twice", replaced("property float z", "property float x")},
        {"no z", replaced("property float z\n", "property float nz\n")},
        {"int counts", replaced("list uchar int", "list int int")},
        {"short corners", replaced("list uchar int", "list uchar short")},
        {"float32 spelt so", replaced("property float x", "property float32 x")},
        {"a third element", replaced("end_header", "element edge 0\nproperty int vertex1\nend_header")},
        {"faces first", "ply\nformat binary_little_endian 1.0\nelement face 0\nproperty list uchar int "
                        "vertex_indices\nelement vertex 0\n" +
                            std::string(xyz) + "end_header\n"},
    };
    for (const auto& other : others)
        EXPECT_FALSE(mesh_checks::plain_ply_layout(other.bytes, layout)) << other.what;
}
