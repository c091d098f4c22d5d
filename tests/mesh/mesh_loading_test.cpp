#include <gtest/gtest.h>

#include "fixtures.h"

TEST(MeshLoading, SampleMeshIsReadAndMeasured)
{
    DetectionParams params;
    MyMesh mesh;
    fixtures::CaptureConsole console;
    ASSERT_TRUE(mesh.load_from_file(fixtures::sample_path("bunny.off"), params));
    EXPECT_EQ(mesh.vnv.size(), 1839u);
    EXPECT_EQ(params.filter_table.size(), 10u);
}
