#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <OpenMesh/Core/IO/MeshIO.hh>

#include "fixtures.h"
#include "mesh/vertex_count_estimate.h"
#include "reliability/reliability_fixtures.h"

using namespace moraquin;

namespace {

size_t loaded_vertices(const std::string& path, size_t* faces = nullptr)
{
    DetectionParams params;
    MyMesh mesh;
    fixtures::CaptureConsole quiet;
    EXPECT_TRUE(mesh.load_from_file(path, params, std::cout)) << path;
    if (faces != nullptr)
        *faces = mesh.trimesh.n_faces();
    return mesh.trimesh.n_vertices();
}

}  // namespace

// Every format and encoding OpenMesh writes, and the samples as they were found: the count of the
// mesh that loading the file gives, or for STL, which stores triangles alone, half their number.
TEST(VertexCountEstimate, IsTheLoadedMeshsCountInEveryFormat)
{
    fixtures::ScopedTempDir directory;
    using Options = OpenMesh::IO::Options;
    const struct {
        const char* file;
        Options::Flag options;
    } writes[] = {
        {"ascii.ply", Options::Default}, {"binary.ply", Options::Binary}, {"ascii.off", Options::Default},
        {"binary.off", Options::Binary}, {"plain.obj", Options::Default}, {"native.om", Options::Binary},
        {"ascii.stl", Options::Default}, {"binary.stl", Options::Binary},
    };
    for (const auto& write : writes)
        ASSERT_TRUE(reliability::rewrite_sample("spot.obj", write.file, write.options)) << write.file;
    for (const auto& write : writes) {
        const std::string file = write.file;
        size_t faces = 0;
        const size_t vertices = loaded_vertices(file, &faces);
        EXPECT_EQ(estimated_vertex_count(file), file.find(".stl") == std::string::npos ? vertices : faces / 2)
            << file;
    }
    for (const char* sample : {"bunny.off", "camelhead.off", "horse.ply", "spot.obj"})
        EXPECT_EQ(estimated_vertex_count(fixtures::sample_path(sample)), loaded_vertices(fixtures::sample_path(sample)))
            << sample;
}

// What announces no count is 0, and nothing that is not a regular file is opened: a pipe would
// hold the caller until something wrote to it.
TEST(VertexCountEstimate, IsZeroForWhatAnnouncesNoCount)
{
    fixtures::ScopedTempDir directory;
    const struct {
        const char* file;
        const char* content;
    } files[] = {
        {"no_vertices.ply", "ply\nformat ascii 1.0\nelement face 0\nend_header\n"},
        {"not_ply.ply", "plyx\nelement vertex 3\nend_header\n"},
        {"after_header.ply", "ply\nformat ascii 1.0\nend_header\nelement vertex 3\n"},
        {"no_counts.off", "OFF\n"},
        {"not_off.off", "4OFF\n3 1 0\n"},
        {"short.om", "OMT"},
        {"short.stl", "solid x\n"},
        {"mesh.xyz", "OFF\n3 1 0\n"},
        {"empty.obj", ""},
    };
    for (const auto& file : files) {
        fixtures::write_file(file.file, file.content);
        EXPECT_EQ(estimated_vertex_count(file.file), 0u) << file.file;
    }
    ASSERT_EQ(mkfifo("pipe.off", 0600), 0);
    std::filesystem::create_directory("directory.ply");
    for (const char* path : {"pipe.off", "directory.ply", "missing.ply"})
        EXPECT_EQ(estimated_vertex_count(path), 0u) << path;
}
