#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fixtures.h"
#include "pipeline/parameter_vector.h"

using namespace moraquin;

namespace {

struct Selection {
    std::vector<int> salient;
    std::vector<float> saliency;
    int boundary_zone = 0;
};

Selection detect_on_camelhead(int threads)
{
    fixtures::ScopedTempDir directory;
    fixtures::CaptureConsole console;
    DetectionParams params;
    params.set_output_prefix("");
    params.set_cache_prefix("");
    apply_default_parameters(params);
    params.threads = threads;
    MyMesh mesh;
    Selection selection;
    if (!mesh.load_from_file(fixtures::sample_path("camelhead.off"), params, std::cout))
        return selection;
    mesh.detect_salient_vertices(params, "camelhead.off", false, false);

    for (size_t v = 0; v < mesh.vnv.size(); ++v) {
        const VertexNeighbour& record = mesh.vnv[v];
        selection.saliency.push_back(record.United_scalevalue);
        selection.boundary_zone += record.is_boundary_inhibited ? 1 : 0;
        if (record.is_salientvertex) {
            selection.salient.push_back(static_cast<int>(v));
            EXPECT_FALSE(record.is_boundary_inhibited) << "vertex " << v;
            EXPECT_GT(record.United_scalevalue, 0.0f) << "vertex " << v;
        }
    }
    // Greedy selection starts from the strongest vertex outside the boundary zone.
    int strongest = -1;
    for (size_t v = 0; v < mesh.vnv.size(); ++v) {
        const VertexNeighbour& record = mesh.vnv[v];
        if (!record.is_boundary_inhibited && !record.is_singlepoint &&
            (strongest < 0 || record.United_scalevalue > mesh.vnv[strongest].United_scalevalue))
            strongest = static_cast<int>(v);
    }
    EXPECT_TRUE(strongest >= 0 && mesh.vnv[strongest].is_salientvertex);
    return selection;
}

// The open camel head: at most 50 salient vertices, none in the zone around the neck's boundary,
// and the same selection and saliencies on every run.
TEST(SelectionEndToEnd, OpenSampleMeshGivesStableBoundedSelection)
{
    const Selection first = detect_on_camelhead(0);
    ASSERT_FALSE(first.saliency.empty());
    EXPECT_GT(first.salient.size(), 0u);
    EXPECT_LE(first.salient.size(), 50u);
    EXPECT_GT(first.boundary_zone, 0);

    const Selection second = detect_on_camelhead(1);
    EXPECT_EQ(second.salient, first.salient);
    EXPECT_EQ(second.saliency, first.saliency);
    EXPECT_EQ(second.boundary_zone, first.boundary_zone);
}

}  // namespace

namespace {

struct ZoneRun {
    std::vector<int> salient;
    std::vector<bool> zone;
};

// The camel head without a limit on the salient vertices and the given boundary factor.
ZoneRun camelhead_with_boundary_factor(double factor)
{
    fixtures::ScopedTempDir directory;
    fixtures::CaptureConsole console;
    DetectionParams params;
    const double values[] = {0.003, 0.75, 0.05, 0, 0.2, 0.07, factor};
    std::string error;
    EXPECT_TRUE(apply_parameter_vector(params, values, 7, error)) << error;
    MyMesh mesh;
    ZoneRun run;
    if (!mesh.load_from_file(fixtures::sample_path("camelhead.off"), params, std::cout))
        return run;
    mesh.detect_salient_vertices(params, "camelhead.off", false, false);
    for (size_t v = 0; v < mesh.vnv.size(); ++v) {
        if (mesh.vnv[v].is_salientvertex)
            run.salient.push_back(static_cast<int>(v));
        run.zone.push_back(mesh.vnv[v].is_boundary_inhibited);
    }
    return run;
}

}  // namespace

// Without a zone the selection takes strong vertices near the neck; a zone of seven median edge
// lengths removes them and leaves the rest of the selection to other vertices.
TEST(SelectionEndToEnd, BoundaryZoneChangesTheSelectionOfAnOpenMesh)
{
    const ZoneRun without_zone = camelhead_with_boundary_factor(0);
    const ZoneRun with_zone = camelhead_with_boundary_factor(7);
    ASSERT_FALSE(without_zone.salient.empty());
    EXPECT_EQ(std::count(without_zone.zone.begin(), without_zone.zone.end(), true), 0);
    size_t in_zone = 0;
    for (int v : without_zone.salient)
        in_zone += with_zone.zone[v] ? 1 : 0;
    EXPECT_GT(in_zone, 0u) << "no vertex of the zone-free selection lies in the zone";
    for (int v : with_zone.salient)
        EXPECT_FALSE(with_zone.zone[v]) << "vertex " << v;
    EXPECT_NE(with_zone.salient, without_zone.salient);
}
