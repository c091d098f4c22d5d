#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>
#include <vector>

#include "fixtures.h"

namespace {

// Region radius 1.5: bbox diagonal 1 times the factor.
void set_region_radius(MyMesh& mesh, DetectionParams& params)
{
    mesh.bbox_diagonal = 1.0f;
    params.set_inhibition_radius_factor(1.5f);
}

// The centre of a closed fan votes among its ring (at 1 from it) with the default ratio 0.75; its
// scale-0 response is 1.
TEST(Inhibition, CentreKeepsScaleWhenLargerThanMoreThanRatioOfItsRegion)
{
    struct Case {
        const char* name;
        std::vector<float> ring;    // scale-0 responses of the ring vertices
        std::set<int> unprocessed;  // ring positions
        float kept;                 // factor on the centre's response; 0 when lost
    };
    const Case cases[] = {
        {"ThreeOfFourIsNotEnough", {0.5f, 0.5f, 0.5f, 2.0f}, {}, 0.0f},
        {"FourOfFiveKeepsWithFactorSquared", {0.5f, 0.5f, 0.5f, 0.5f, 2.0f}, {}, 0.8f * 0.8f},
        {"EqualResponseIsNotSmaller", {0.5f, 0.5f, 0.5f, 1.0f, 1.0f}, {}, 0.0f},
        {"UnprocessedVertexIsNotCounted", {0.5f, 0.5f, 0.5f, 0.5f, 2.0f}, {4}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::array<float, 3>> ring;
        const float pi = 3.14159265f;
        for (size_t i = 0; i < c.ring.size(); ++i) {
            const float angle = 2.0f * pi * static_cast<float>(i) / static_cast<float>(c.ring.size());
            ring.push_back({std::cos(angle), std::sin(angle), 0.0f});
        }
        MyMesh mesh;
        fixtures::build_fan(mesh, {0, 0, 0}, ring);
        DetectionParams params;
        set_region_radius(mesh, params);
        fixtures::prepare_records(mesh, params);
        mesh.vnv[0].ScaleMap[0] = 1.0f;
        for (size_t i = 0; i < c.ring.size(); ++i) {
            mesh.vnv[i + 1].ScaleMap[0] = c.ring[i];
            mesh.vnv[i + 1].is_processed = c.unprocessed.count(static_cast<int>(i)) == 0;
        }
        for (int k = 0; k < 6; ++k)
            mesh.vnv[0].saliency_vector[k] = true;  // every bit is rewritten

        fixtures::CaptureConsole console;
        mesh.inhibit_scales(params);
        const std::vector<std::string> lines = console.out_lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(Inibition\.\.\.  time elapsed : [0-9.e+-]+ sec)")))
            << lines[0];

        EXPECT_FLOAT_EQ(mesh.vnv[0].ScaleMap[0], c.kept);
        EXPECT_EQ(mesh.vnv[0].saliency_vector[0], c.kept > 0.0f);
        for (int k = 1; k < 6; ++k) {
            EXPECT_EQ(mesh.vnv[0].ScaleMap[k], 0.0f);
            EXPECT_FALSE(mesh.vnv[0].saliency_vector[k]);
        }
    }
}

// Vertex 3 lies within the radius of vertex 0 but only behind the unprocessed vertices 1 and 2:
// they carry the region without being counted. Vertex 4 is an isolated single point.
TEST(Inhibition, UnprocessedVerticesCarryRegionAndInactiveOnesEndAtZero)
{
    MyMesh mesh;
    fixtures::build_mesh(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {5, 5, 5}}, {{0, 1, 2}, {1, 3, 2}});
    DetectionParams params;
    set_region_radius(mesh, params);
    fixtures::prepare_records(mesh, params);
    const float responses[] = {1.0f, 2.0f, 2.0f, 0.5f, 0.7f};
    for (int v = 0; v < 5; ++v)
        mesh.vnv[v].ScaleMap[0] = responses[v];
    mesh.vnv[1].is_processed = false;
    mesh.vnv[2].is_processed = false;
    mesh.vnv[4].is_singlepoint = true;
    mesh.vnv[4].saliency_vector[0] = true;

    {
        fixtures::CaptureConsole console;
        mesh.inhibit_scales(params);
    }
    EXPECT_EQ(mesh.vnv[0].ScaleMap[0], 1.0f);  // larger than the one counted vertex, 3
    EXPECT_TRUE(mesh.vnv[0].saliency_vector[0]);
    for (int v : {1, 2, 4}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(mesh.vnv[v].ScaleMap, std::vector<float>(6, 0.0f));
    }
    EXPECT_TRUE(mesh.vnv[4].saliency_vector[0]);  // an inactive vertex's bits are left alone
}

// Vertex 0 loses its scale against {1, 2}; vertex 1, whose region is {0}, must still compare with
// 0's response from before the stage and lose too.
TEST(Inhibition, VotesUseResponsesFromBeforeTheStage)
{
    MyMesh mesh;
    fixtures::build_mesh(mesh, {{0, 0, 0}, {1, 0, 0}, {-1.2f, 0.5f, 0}}, {{0, 1, 2}});
    DetectionParams params;
    set_region_radius(mesh, params);
    fixtures::prepare_records(mesh, params);
    mesh.vnv[0].ScaleMap[0] = 1.0f;
    mesh.vnv[1].ScaleMap[0] = 0.5f;
    mesh.vnv[2].ScaleMap[0] = 2.0f;
    {
        fixtures::CaptureConsole console;
        mesh.inhibit_scales(params);
    }
    EXPECT_EQ(mesh.vnv[0].ScaleMap[0], 0.0f);
    EXPECT_EQ(mesh.vnv[1].ScaleMap[0], 0.0f);
    EXPECT_EQ(mesh.vnv[2].ScaleMap[0], 2.0f);
}

}  // namespace
