#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures.h"
#include "neighbourhood/VertexNeighbourFile.h"
#include "pipeline/parameter_vector.h"

using namespace moraquin;

// Saliency is a property of the shape: turning and moving a mesh changes its results only by
// rounding. The radii are fractions of the diagonal of the axis-aligned bounding box, which a
// quarter turn keeps and other turns do not: the motion here is a turn by quarter turns and a
// shift.

namespace {

struct Outcome {
    std::vector<float> responses;  // raw, after the per-vertex stage
    std::vector<int> salient;
};

Outcome detect(const std::string& path)
{
    fixtures::CaptureConsole console;
    DetectionParams params;
    apply_default_parameters(params);
    MyMesh mesh;
    Outcome outcome;
    if (!mesh.load_from_file(path, params, std::cout))
        return outcome;
    mesh.detect_salient_vertices(params, "moved", false, true);
    VertexNeighbourVector raw(mesh.vnv.size());
    DetectionParams reading;
    VertexNeighbourFile cache;
    EXPECT_TRUE(cache.read_neighbour_vector(raw, reading, 0, "moved_partial_results", std::cout));
    for (const VertexNeighbour& record : raw)
        outcome.responses.insert(outcome.responses.end(), record.ScaleMap.begin(), record.ScaleMap.end());
    for (size_t v = 0; v < mesh.vnv.size(); ++v)
        if (mesh.vnv[v].is_salientvertex)
            outcome.salient.push_back(static_cast<int>(v));
    return outcome;
}

// The mesh of `sample`, turned so that (x, y, z) becomes (x, z, -y) and shifted, written as OFF.
void write_moved(const std::string& sample, const std::string& path)
{
    MyMesh mesh;
    DetectionParams params;
    {
        fixtures::CaptureConsole console;
        ASSERT_TRUE(mesh.load_from_file(fixtures::sample_path(sample), params, std::cout));
    }
    std::vector<std::array<float, 3>> points;
    for (auto vertex : mesh.trimesh.vertices()) {
        const auto& p = mesh.trimesh.point(vertex);
        points.push_back({p[0] + 0.5f, p[2] - 0.25f, -p[1] + 1.0f});
    }
    std::vector<std::array<int, 3>> triangles;
    for (size_t f = 0; f < mesh.trimesh.n_faces(); ++f) {
        const auto corners = mesh.face_vertex_indices(static_cast<int32_t>(f)).second;
        triangles.push_back({corners[0], corners[1], corners[2]});
    }
    // Nine digits: the moved coordinates read back as the same floats.
    std::string text = "OFF\n" + std::to_string(points.size()) + " " + std::to_string(triangles.size()) + " 0\n";
    char line[128];
    for (const auto& p : points) {
        std::snprintf(line, sizeof line, "%.9g %.9g %.9g\n", p[0], p[1], p[2]);
        text += line;
    }
    for (const auto& t : triangles)
        text += "3 " + std::to_string(t[0]) + " " + std::to_string(t[1]) + " " + std::to_string(t[2]) + "\n";
    fixtures::write_file(path, text);
}

}  // namespace

TEST(RigidMotion, ResultsOfSampleMeshesDoNotChangeBeyondRounding)
{
    for (const char* sample : {"bunny.off", "spot.obj", "camelhead.off"}) {
        SCOPED_TRACE(sample);
        fixtures::ScopedTempDir directory;
        const Outcome original = detect(fixtures::sample_path(sample));
        write_moved(sample, "moved.off");
        std::remove("moved_partial_results_0.vnb");
        const Outcome moved = detect("moved.off");
        ASSERT_EQ(moved.responses.size(), original.responses.size());
        ASSERT_FALSE(original.responses.empty());

        const float largest = *std::max_element(original.responses.begin(), original.responses.end());
        size_t far_apart = 0;
        for (size_t i = 0; i < original.responses.size(); ++i)
            far_apart += std::fabs(moved.responses[i] - original.responses[i]) > 1e-3f * largest ? 1 : 0;
        // A vertex right at a filter radius may fall on the other side of it.
        EXPECT_LE(far_apart, original.responses.size() / 1000) << "responses that moved apart";

        std::vector<int> common;
        std::set_intersection(original.salient.begin(), original.salient.end(), moved.salient.begin(),
                              moved.salient.end(), std::back_inserter(common));
        EXPECT_GE(common.size() * 10, original.salient.size() * 9) << "salient vertices kept";
    }
}
