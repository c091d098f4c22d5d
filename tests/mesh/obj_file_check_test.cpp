#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mesh_file_check_fixtures.h"

using namespace moraquin;

using Options = OpenMesh::IO::Options;

TEST(ObjFileCheck, WellFormedFilesAreAccepted)
{
    file_checks::expect_written_sample_accepted("plain.obj", Options::Default);
    file_checks::expect_written_sample_accepted("normals.obj", Options::VertexNormal);
    file_checks::expect_sample_accepted("spot.obj");
}

// Faces the reader would abort on an assertion for, or index its arrays out of range with.
TEST(ObjFileCheck, FacesTheReaderWouldAbortOrReadOutsideItsArraysOnAreRefused)
{
    file_checks::expect_refused(
        "obj", {
                   {"face without vertices", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf\n", "fewer than three"},
                   // Found by fuzzing: OpenMesh's OBJ reader aborts on an assertion.
                   {"face of one empty corner", "f /1", "fewer than three"},
                   {"face naming a texture coordinate that is not there",
                    "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/2 3/3\n", "texture coordinate"},
                   {"face mixing corner forms", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2 3\n", "mixes"},
               });
}

// The OBJ reader opens the material library it is told of, relative to the OBJ file, and reads
// it to its end: climbing to /dev/zero would make it read forever.
TEST(ObjFileCheck, MaterialLibraryMustBeARegularFileWhenPresent)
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
    fixtures::expect_loader_refuses("device.obj");

    // A missing library is the reader's business: it says so and reads the geometry.
    fixtures::write_file("missing.obj", "mtllib nowhere.mtl\n" + triangle);
    EXPECT_TRUE(mesh_file_is_safe_to_read("missing.obj", reason)) << reason;
}

// Bytes checked in memory still have their material libraries looked up beside the path they
// came from, not beside the working directory.
TEST(ObjFileCheck, MaterialLibraryOfBytesInMemoryIsLookedUpBesideTheirPath)
{
    fixtures::ScopedTempDir dir;
    std::filesystem::create_directories("with_folder/lib.mtl");
    std::filesystem::create_directory("without");
    const std::string bytes = "mtllib lib.mtl\nv 0 0 0\nv 3 0 0\nv 0 4 0\nf 1 2 3\n";
    std::string reason;
    EXPECT_FALSE(mesh_bytes_are_safe_to_read("with_folder/mesh.obj", bytes, reason));
    EXPECT_EQ(reason, "the material library \"lib.mtl\" is not a regular file");
    EXPECT_TRUE(mesh_bytes_are_safe_to_read("without/mesh.obj", bytes, reason)) << reason;
    std::filesystem::create_directory("lib.mtl");
    EXPECT_FALSE(mesh_bytes_are_safe_to_read("mesh.obj", bytes, reason));
}
