#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "mesh/mesh_file_check.h"
#include "reliability_fixtures.h"

namespace {

using Options = OpenMesh::IO::Options;

// Loads `path`, expecting the loader to refuse it with its one error line and nothing else.
void expect_refused_by_loader(const std::string& path)
{
    DetectionParams params;
    MyMesh mesh;
    fixtures::CaptureConsole console;
    EXPECT_FALSE(mesh.load_from_file(path, params));
    EXPECT_EQ(console.err(), "Error loading mesh from file " + path + "\n");
    EXPECT_EQ(console.out(), "");
    EXPECT_EQ(mesh.trimesh.n_vertices(), 0u);
}

}  // namespace

// The check must never stand between a user and a well-formed mesh: the samples and the bunny as
// every OpenMesh writer variant stores it pass and load with all their vertices.
TEST(MeshFileCheck, WellFormedFilesOfEveryFormatAreAccepted)
{
    fixtures::ScopedTempDir dir;
    struct Variant {
        const char* file;
        Options::Flag flags;
    };
    const Variant variants[] = {
        {"ascii.off", Options::Default},
        {"binary.off", Options::Binary},
        {"coloured.off", Options::VertexColor},
        {"binary_normals_colours.off", Options::Flag(Options::Binary | Options::VertexNormal | Options::VertexColor)},
        {"ascii.ply", Options::Default},
        {"coloured.ply", Options::VertexColor},
        {"binary.ply", Options::Flag(Options::Binary | Options::VertexNormal)},
        {"big_endian.ply", Options::Flag(Options::Binary | Options::MSB)},
        {"plain.obj", Options::Default},
        {"normals.obj", Options::VertexNormal},
        {"ascii.stl", Options::Default},
        {"binary.stl", Options::Binary},
        {"plain.om", Options::Default},
        {"normals_colours.om", Options::Flag(Options::VertexNormal | Options::VertexColor)},
    };
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.file);
        ASSERT_TRUE(reliability::rewrite_sample("bunny.off", variant.file, Options(variant.flags)));
        std::string reason;
        EXPECT_TRUE(mesh_file_is_safe_to_read(variant.file, reason)) << reason;
        DetectionParams params;
        MyMesh mesh;
        fixtures::CaptureConsole console;
        ASSERT_TRUE(mesh.load_from_file(variant.file, params));
        EXPECT_EQ(mesh.trimesh.n_vertices(), 1839u);
        EXPECT_EQ(mesh.trimesh.n_faces(), 3674u);
    }
    for (const char* sample : {"bunny.off", "camelhead.off", "spot.obj"}) {
        std::string reason;
        EXPECT_TRUE(mesh_file_is_safe_to_read(fixtures::sample_path(sample), reason)) << sample << ": " << reason;
    }
    // The hand-made native triangle below is what OpenMesh's writer makes of a 3-4-5 triangle.
    fixtures::write_file("triangle.om", reliability::triangle_om());
    DetectionParams params;
    MyMesh mesh;
    fixtures::CaptureConsole console;
    ASSERT_TRUE(mesh.load_from_file("triangle.om", params));
    EXPECT_EQ(mesh.resolution_median, 4.0f);
}

// Files on which a reader would loop forever, reserve gigabytes, read past its data, abort on an
// assertion or build a mesh whose circulations never end: each stands for a class of fault that
// fuzzing found or the readers' behaviour implies, and each is refused before a reader sees it.
TEST(MeshFileCheck, FilesTheReadersWouldHangOrCrashOnAreRefused)
{
    using reliability::le32;
    using reliability::le32f;
    const std::string triangle = "0 0 0\n3 0 0\n0 4 0\n";
    const std::string ply_header =
        "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"
        "property float y\nproperty float z\nelement face 1\n";
    const std::string ply_vertices =
        le32f(0) + le32f(0) + le32f(0) + le32f(3) + le32f(0) + le32f(0) + le32f(0) + le32f(4) + le32f(0);
    std::string om_bad_vertex = reliability::triangle_om();
    om_bad_vertex[57] = 9;  // halfedge 0 ends at vertex 9 of 3
    std::string om_bad_next = reliability::triangle_om();
    om_bad_next[56] = 4;  // halfedges 0 and 2 both continue at halfedge 4
    std::string om_huge = reliability::triangle_om();
    om_huge.replace(4, 4, le32(0xffffffffu));
    std::string om_mesh_texcoord = reliability::triangle_om();
    om_mesh_texcoord.insert(om_mesh_texcoord.size() - 2, reliability::from_hex("440e") + le32f(1) + le32f(2));
    // A named custom vertex chunk "v:points" of type "float" and 4 bytes, before the closing chunk.
    std::string om_own_name = reliability::triangle_om();
    om_own_name.insert(om_own_name.size() - 2, reliability::from_hex("c200 08") + "v:points" +
                                                   reliability::from_hex("05") + "float" + le32(4) + le32f(1));

    struct Case {
        const char* what;
        const char* extension;
        std::string content;
        const char* reason;  // part of the refusal's reason
    };
    const std::vector<Case> cases = {
        {"PLY header that never reaches end_header", "ply", "ply\nformat ascii 1.0\nelement vertex 3\n", "end_header"},
        {"PLY header line the reader does not know", "ply", "ply\nformat ascii 1.0\nelement vertex 1\nbogus\n",
         "unknown line"},
        {"PLY property of an unknown type", "ply",
         "ply\nformat ascii 1.0\nelement vertex 1\nproperty half x\n"
         "end_header\n0\n",
         "unknown type"},
        {"PLY element of four billion items without properties", "ply",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nelement junk 4000000000\nend_header\n0 0 0\n",
         "no property"},
        {"binary PLY with more vertices than bytes", "ply",
         "ply\nformat binary_little_endian 1.0\nelement vertex 2000000000\nproperty float x\nend_header\n" + le32f(1),
         "too short"},
        {"binary PLY face with a negative corner count", "ply",
         ply_header + "property list char int vertex_indices\nend_header\n" + ply_vertices + "\xff", "negative"},
        {"binary PLY face list longer than the file", "ply",
         ply_header + "property list uint int vertex_indices\nend_header\n" + ply_vertices + le32(0x7fffffff),
         "ends inside"},
        {"ASCII PLY with fewer values than declared", "ply",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
         "end_header\n" +
             triangle.substr(0, 12),
         "ends inside"},
        {"OFF vertex count of -1 (read as 4294967295)", "off", "OFF\n-1 1 0\n" + triangle, "counts"},
        {"OFF face count far beyond the data", "off", "OFF\n3 2000000000 0\n" + triangle + "3 0 1 2\n", "too short"},
        {"OFF faces ending early", "off", "OFF\n3 2 0\n" + triangle + "3 0 1 2\n", "ends before face 1"},
        {"OFF face with a huge corner count", "off", "OFF\n3 1 0\n" + triangle + "2000000000 0 1 2\n",
         "ends inside face 0"},
        {"binary OFF with more vertices than bytes", "off",
         "OFF BINARY\n" + le32(100000000) + le32(0) + le32(0) + le32f(1), "too short"},
        {"binary OFF face with a huge corner count", "off",
         "OFF BINARY\n" + le32(3) + le32(1) + le32(0) + ply_vertices + le32(0x40000000) + le32(0), "ends inside"},
        {"OBJ face without vertices", "obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf\n", "fewer than three"},
        // Found by fuzzing: OpenMesh's OBJ reader aborts on an assertion.
        {"OBJ face of one empty corner", "obj", "f /1", "fewer than three"},
        {"OBJ face naming a texture coordinate that is not there", "obj",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/2 3/3\n", "texture coordinate"},
        {"OBJ face mixing corner forms", "obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2 3\n", "mixes"},
        {"STL whose first line is blanks only", "stl", "   \nfacet normal 0 0 1\n", "neither"},
        {"STL that is neither ASCII nor of its binary size", "stl", std::string(100, 'x'), "neither"},
        {"native file whose halfedge names a missing vertex", "om", om_bad_vertex, "does not exist"},
        {"native file whose halfedges do not form faces", "om", om_bad_next, "inconsistent"},
        {"native file with a vertex count beyond its data", "om", om_huge, "more elements"},
        {"native custom property named like OpenMesh's own", "om", om_own_name, "named like"},
        // Found by fuzzing: an assertion in OpenMesh's property access aborts the reader.
        {"native file of format version 0", "om", reliability::from_hex("4f4d5400 1c001c00 01000000 00000000 0000"),
         "version 0.0"},
        // Found by fuzzing: the reader skips chunks of a kind its writer never stores by a size of
        // its own, loses its place in the file and aborts on an assertion at a later chunk; a
        // position chunk of four dimensions aborts it at once.
        {"native file with a chunk of a kind OpenMesh never writes", "om", om_mesh_texcoord, "unknown kind"},
        {"native positions of four dimensions", "om", reliability::from_hex("4f4d5442 001abb00 1c002f00 bb001c00 001a"),
         "unknown layout"},
        {"native file cut short", "om", reliability::triangle_om().substr(0, 82), "closing chunk"},
        {"extension of no mesh format", "txt", "OFF\n3 1 0\n" + triangle + "3 0 1 2\n", "extension"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string problem = mesh_content_problem(c.extension, c.content);
        EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
        fixtures::ScopedTempDir dir;
        const std::string path = std::string("mesh.") + c.extension;
        fixtures::write_file(path, c.content);
        expect_refused_by_loader(path);
    }
}

// The OBJ reader opens the material library it is told of, relative to the OBJ file, and reads
// it to its end: climbing to /dev/zero would make it read forever.
TEST(MeshFileCheck, ObjMaterialLibraryMustBeARegularFileWhenPresent)
{
    fixtures::ScopedTempDir dir;
    const std::string triangle = "v 0 0 0\nv 3 0 0\nv 0 4 0\nf 1 2 3\n";
    std::string up;
    for (auto part = dir.path(); part != part.root_path(); part = part.parent_path())
        up += "../";
    fixtures::write_file("device.obj", "mtllib " + up + "dev/zero\n" + triangle);
    std::string reason;
    EXPECT_FALSE(mesh_file_is_safe_to_read("device.obj", reason));
    EXPECT_NE(reason.find("not a regular file"), std::string::npos) << reason;
    expect_refused_by_loader("device.obj");

    // A missing library is the reader's business: it says so and reads the geometry.
    fixtures::write_file("missing.obj", "mtllib nowhere.mtl\n" + triangle);
    EXPECT_TRUE(mesh_file_is_safe_to_read("missing.obj", reason)) << reason;
}
