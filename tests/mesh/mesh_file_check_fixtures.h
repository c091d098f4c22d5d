#pragma once

// What the tests of the mesh-file checks share: a table runner for files that must be refused,
// by the check and by the loader, and the sample rewritten by OpenMesh's writers that must be
// accepted.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "mesh/mesh_file_check.h"
#include "reliability/reliability_fixtures.h"

namespace moraquin {

namespace file_checks {

// The 3-4-5 triangle's nine coordinates as little-endian floats, the vertices of binary files.
inline std::string triangle_le32f()
{
    using reliability::le32f;
    return le32f(0) + le32f(0) + le32f(0) + le32f(3) + le32f(0) + le32f(0) + le32f(0) + le32f(4) + le32f(0);
}

struct RefusedFile {
    const char* what;
    std::string content;
    const char* reason;  // part of the refusal's reason
};

// Each file's content, with `extension`, is refused for its reason in memory, and on disk the
// loader refuses it before a reader sees it.
inline void expect_refused(const std::string& extension, const std::vector<RefusedFile>& files)
{
    for (const RefusedFile& file : files) {
        SCOPED_TRACE(file.what);
        const std::string problem = mesh_content_problem(extension, file.content);
        EXPECT_NE(problem.find(file.reason), std::string::npos) << problem;
        fixtures::ScopedTempDir dir;
        const std::string path = "mesh." + extension;
        std::string reason;
        EXPECT_FALSE(mesh_bytes_are_safe_to_read(path, file.content, reason));
        EXPECT_EQ(reason, problem);
        fixtures::write_file(path, file.content);
        fixtures::expect_loader_refuses(path);
    }
}

// The bunny sample as OpenMesh's writer stores it in `file` with `flags` passes the check and
// loads with all its vertices and faces.
inline void expect_written_sample_accepted(const char* file, OpenMesh::IO::Options::Flag flags)
{
    SCOPED_TRACE(file);
    fixtures::ScopedTempDir dir;
    ASSERT_TRUE(reliability::rewrite_sample("bunny.off", file, OpenMesh::IO::Options(flags)));
    std::string reason;
    EXPECT_TRUE(mesh_file_is_safe_to_read(file, reason)) << reason;
    DetectionParams params;
    MyMesh mesh;
    fixtures::CaptureConsole console;
    ASSERT_TRUE(mesh.load_from_file(file, params, std::cout));
    EXPECT_EQ(mesh.trimesh.n_vertices(), 1839u);
    EXPECT_EQ(mesh.trimesh.n_faces(), 3674u);
}

// The sample mesh `name` passes the check.
inline void expect_sample_accepted(const char* name)
{
    std::string reason;
    EXPECT_TRUE(mesh_file_is_safe_to_read(fixtures::sample_path(name), reason)) << name << ": " << reason;
}

}  // namespace file_checks

}  // namespace moraquin
