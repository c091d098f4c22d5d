/*
 * Runs the OFF check over files it has to let through, written with several option sets or taken
 * from the samples, and over small hand-made files it has to refuse. The refused ones are ASCII
 * and binary, and declare more vertices, faces or corners than their bytes can hold.
 */
#include <gtest/gtest.h>

#include <string>

#include "mesh_file_check_fixtures.h"

using namespace moraquin;

using Options = OpenMesh::IO::Options;

// The check must never stand between a user and a well-formed mesh.
TEST(OffFileCheck, WellFormedFilesAreAccepted)
{
    file_checks::expect_written_sample_accepted("ascii.off", Options::Default);
    file_checks::expect_written_sample_accepted("binary.off", Options::Binary);
    file_checks::expect_written_sample_accepted("coloured.off", Options::VertexColor);
    // Combining the flags with | yields an integer, hence the conversion back to Options::Flag.
    file_checks::expect_written_sample_accepted(
        "binary_normals_colours.off", Options::Flag(Options::Binary | Options::VertexNormal | Options::VertexColor));
    file_checks::expect_sample_accepted("bunny.off");
    file_checks::expect_sample_accepted("camelhead.off");
}

// Counts the reader would reserve gigabytes for, or faces it would spin on a failed stream over.
TEST(OffFileCheck, FilesTheReaderWouldExhaustMemoryOrSpinOnAreRefused)
{
    using reliability::le32;
    // Three vertices that match a declared count of 3, so the face cases fail on their faces and
    // not on these lines.
    const std::string triangle = "0 0 0\n3 0 0\n0 4 0\n";
    // Faces are numbered from 0 in the reasons: with two declared and one present, it is face 1
    // that is missing.
    file_checks::expect_refused(
        "off",
        {
            {"vertex count of -1 (read as 4294967295)", "OFF\n-1 1 0\n" + triangle, "counts"},
            {"face count far beyond the data", "OFF\n3 2000000000 0\n" + triangle + "3 0 1 2\n", "too short"},
            {"faces ending early", "OFF\n3 2 0\n" + triangle + "3 0 1 2\n", "ends before face 1"},
            {"face with a huge corner count", "OFF\n3 1 0\n" + triangle + "2000000000 0 1 2\n", "ends inside face 0"},
            {"binary, more vertices than bytes",
             "OFF BINARY\n" + le32(100000000) + le32(0) + le32(0) + reliability::le32f(1), "too short"},
            {"binary face with a huge corner count",
             "OFF BINARY\n" + le32(3) + le32(1) + le32(0) + file_checks::triangle_le32f() + le32(0x40000000) + le32(0),
             "ends inside"},
        });
}
