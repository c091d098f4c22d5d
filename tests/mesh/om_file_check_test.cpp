#include <gtest/gtest.h>

#include <string>

#include "mesh_file_check_fixtures.h"

using namespace moraquin;

using Options = OpenMesh::IO::Options;
using reliability::from_hex;
using reliability::le32;
using reliability::le32f;
using reliability::triangle_om;

TEST(OmFileCheck, WellFormedFilesAreAccepted)
{
    file_checks::expect_written_sample_accepted("plain.om", Options::Default);
    file_checks::expect_written_sample_accepted("normals_colours.om",
                                                Options::Flag(Options::VertexNormal | Options::VertexColor));
    // The hand-made native triangle the refusals below start from is what OpenMesh's writer
    // makes of a 3-4-5 triangle.
    fixtures::ScopedTempDir dir;
    fixtures::write_file("triangle.om", triangle_om());
    DetectionParams params;
    MyMesh mesh;
    fixtures::CaptureConsole console;
    ASSERT_TRUE(mesh.load_from_file("triangle.om", params, std::cout));
    EXPECT_EQ(mesh.resolution_median, 4.0f);
}

// Connectivity the reader would write outside its arrays with or build circulations that never
// end from, and chunks it would lose its place in the file over and abort on.
TEST(OmFileCheck, FilesTheReaderWouldCrashOrAbortOnAreRefused)
{
    std::string bad_vertex = triangle_om();
    bad_vertex[57] = 9;  // halfedge 0 ends at vertex 9 of 3
    std::string bad_next = triangle_om();
    bad_next[56] = 4;  // halfedges 0 and 2 both continue at halfedge 4
    std::string huge = triangle_om();
    huge.replace(4, 4, le32(0xffffffffu));
    std::string mesh_texcoord = triangle_om();
    mesh_texcoord.insert(mesh_texcoord.size() - 2, from_hex("440e") + le32f(1) + le32f(2));
    // A named custom vertex chunk "v:points" of type "float" and 4 bytes, before the closing chunk.
    std::string own_name = triangle_om();
    own_name.insert(own_name.size() - 2,
                    from_hex("c200 08") + "v:points" + from_hex("05") + "float" + le32(4) + le32f(1));

    file_checks::expect_refused(
        "om",
        {
            {"halfedge naming a missing vertex", bad_vertex, "does not exist"},
            {"halfedges that do not form faces", bad_next, "inconsistent"},
            {"vertex count beyond its data", huge, "more elements"},
            {"custom property named like OpenMesh's own", own_name, "named like"},
            // Found by fuzzing: an assertion in OpenMesh's property access aborts the reader.
            {"format version 0", from_hex("4f4d5400 1c001c00 01000000 00000000 0000"), "version 0.0"},
            // Found by fuzzing: the reader skips chunks of a kind its writer never stores by a
            // size of its own, loses its place in the file and aborts on an assertion at a later
            // chunk; a position chunk of four dimensions aborts it at once.
            {"chunk of a kind OpenMesh never writes", mesh_texcoord, "unknown kind"},
            {"positions of four dimensions", from_hex("4f4d5442 001abb00 1c002f00 bb001c00 001a"), "unknown layout"},
            {"cut short", triangle_om().substr(0, 82), "closing chunk"},
        });
}
