/*
 * Round trips of the JSON summary: a sample result is written to a temporary directory, read back
 * and compared with the data it came from. Floats are compared by bit pattern, so a value that is
 * merely close fails. The number format is checked on the raw text, because parsing would hide how
 * many digits were written. Optional normals and a real mesh are covered on the same path.
 */
#include "viewer/summary_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sample_pages.h"
#include "viewer_fixtures.h"

using namespace moraquin;

namespace {

using viewer_fixtures::bits_of;

// A failed write is recorded without stopping here; with no file the text is empty and the parse
// throws, which also fails the test. The ordered type keeps the file's key order, which the
// parameter check relies on.
nlohmann::ordered_json written_summary(const viewer::PageData& data, const viewer_fixtures::TempDir& directory)
{
    const std::string path = directory.file("summary.json");
    std::string error;
    EXPECT_TRUE(viewer::write_summary_json(data, path, error)) << error;
    return nlohmann::ordered_json::parse(viewer_fixtures::read_file(path));
}

std::vector<float> floats_of(const nlohmann::ordered_json& array)
{
    std::vector<float> values;
    for (const auto& value : array)
        values.push_back(value.get<float>());
    return values;
}

TEST(SummaryJson, HoldsTheRunAndTheSalientVerticesInSelectionOrder)
{
    const viewer_fixtures::TempDir directory;
    const viewer::PageData data = sample_pages::hand_made_result();
    const nlohmann::ordered_json summary = written_summary(data, directory);

    EXPECT_EQ(summary["mesh"], "square.off");
    EXPECT_EQ(summary["vertices"], 5);
    EXPECT_EQ(summary["faces"], 2);
    EXPECT_EQ(bits_of(summary["bbox_diagonal"].get<float>()), bits_of(data.bbox_diagonal));
    EXPECT_EQ(bits_of(summary["epsilon"].get<float>()), bits_of(data.epsilon));
    EXPECT_EQ(bits_of(summary["resolution"]["mean"].get<float>()), bits_of(data.resolution_mean));
    EXPECT_EQ(bits_of(summary["resolution"]["median"].get<float>()), bits_of(data.resolution_median));
    EXPECT_EQ(summary["boundary_zone"]["vertices"], 2);
    // 2 of 5 vertices, compared exactly as a double: a share rounded to float would read back as
    // about 0.400000006 and fail.
    EXPECT_EQ(summary["boundary_zone"]["share"].get<double>(), 0.4);

    // The parameters keep the caller's order and their double values.
    ASSERT_EQ(summary["parameters"].size(), data.parameters.size());
    // Walks the object in step with the data's list; the size assertion above keeps this iterator
    // from passing the end.
    auto parameter = summary["parameters"].items().begin();
    for (const auto& [name, value] : data.parameters) {
        EXPECT_EQ(parameter.key(), name);
        EXPECT_EQ(parameter.value().get<double>(), value) << name;
        ++parameter;
    }

    ASSERT_EQ(summary["salient"].size(), data.salient.size());
    for (size_t rank = 0; rank < data.salient.size(); ++rank) {
        const nlohmann::ordered_json& entry = summary["salient"][rank];
        const auto vertex = static_cast<size_t>(data.salient[rank]);
        // Ranks count from 1 in the file, while the data's positions count from 0.
        EXPECT_EQ(entry["rank"], rank + 1);
        EXPECT_EQ(entry["index"], vertex);
        EXPECT_EQ(bits_of(entry["saliency"].get<float>()), bits_of(data.saliency[vertex]));
        // Coordinates lie three to a vertex, so vertex 4 takes elements 12 to 14.
        EXPECT_EQ(bits_of(floats_of(entry["position"])),
                  bits_of(std::vector<float>(data.points.begin() + 3 * vertex, data.points.begin() + 3 * vertex + 3)));
        EXPECT_EQ(
            bits_of(floats_of(entry["normal"])),
            bits_of(std::vector<float>(data.normals.begin() + 3 * vertex, data.normals.begin() + 3 * vertex + 3)));
    }
}

TEST(SummaryJson, FloatsAreWrittenAsTheirNineDigitText)
{
    const viewer_fixtures::TempDir directory;
    const viewer::PageData data = sample_pages::hand_made_result();
    written_summary(data, directory);
    const std::string text = viewer_fixtures::read_file(directory.file("summary.json"));
    // 0.1f is 0.100000001 to nine digits; the shortest form of its double would be
    // 0.10000000149011612, and that of the float alone 0.1.
    EXPECT_NE(text.find("\"saliency\": 0.100000001,"), std::string::npos) << text;
    // The comma pins the end of the number, so extra digits would not match.
    EXPECT_NE(text.find("\"saliency\": 7.24999991e-05,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"median\": 1.0"), std::string::npos) << text;
}

TEST(SummaryJson, NormalsAreLeftOutWhenTheDataHasNone)
{
    const viewer_fixtures::TempDir directory;
    viewer::PageData data = sample_pages::hand_made_result();
    data.normals.clear();
    const nlohmann::ordered_json summary = written_summary(data, directory);
    // Without this an empty list would skip the loop and pass.
    ASSERT_EQ(summary["salient"].size(), 3u);
    for (const auto& entry : summary["salient"])
        EXPECT_FALSE(entry.contains("normal"));
}

TEST(SummaryJson, CamelheadSummaryMatchesTheMesh)
{
    const viewer_fixtures::TempDir directory;
    const viewer::PageData data = sample_pages::camelhead();
    const nlohmann::ordered_json summary = written_summary(data, directory);
    // Literal counts, so that a loss while reading the mesh shows even when data and summary
    // agree.
    EXPECT_EQ(summary["vertices"], 11381);
    EXPECT_EQ(summary["faces"], 22704);
    ASSERT_FALSE(data.salient.empty());
    ASSERT_EQ(summary["salient"].size(), data.salient.size());
    EXPECT_EQ(summary["salient"][0]["index"], data.salient[0]);
    EXPECT_EQ(bits_of(summary["salient"][0]["saliency"].get<float>()), bits_of(data.saliency[data.salient[0]]));
}

}  // namespace
