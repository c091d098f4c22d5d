/*
 * Tests of the page writer, and of the refusals it shares with the summary writer. Pages are
 * written to a temporary directory, then their embedded JSON and compressed arrays are decoded
 * with the fixtures' own readers and compared with the source data. Tests that need a page use a
 * fixture that skips them when the build has no page assets. The writer tests at the end stand
 * outside it, so that refusals and error texts are checked in either build.
 */
#include "viewer/viewer_page.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sample_pages.h"
#include "viewer/summary_json.h"
#include "viewer_fixtures.h"

using namespace moraquin;

namespace {

using viewer_fixtures::bits_of;

// Moves on by one character after a match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t occurrences(const std::string& text, const std::string& fragment)
{
    size_t count = 0;
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1))
        ++count;
    return count;
}

class ViewerPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the tests of this fixture need not
        // ask again.
        if (!viewer::viewer_available())
            GTEST_SKIP() << "this build has no viewer page assets";
    }

    // A failed write is recorded but does not stop the test; the result is then whatever the file
    // holds, or an empty string when there is none.
    std::string written_page(const viewer::PageData& data)
    {
        const std::string path = directory.file("page.html");
        std::string error;
        EXPECT_TRUE(viewer::write_viewer_page(data, path, error)) << error;
        return viewer_fixtures::read_file(path);
    }

    // GoogleTest builds a new fixture object for each test, so no test sees a page left by
    // another.
    viewer_fixtures::TempDir directory;
};

TEST_F(ViewerPage, EmbedsTheArraysBitForBit)
{
    const viewer::PageData data = sample_pages::hand_made_result();
    const nlohmann::json page = viewer_fixtures::page_json(written_page(data));
    const nlohmann::json& blobs = page["blobs"];

    EXPECT_EQ(page["name"], "square.off");
    EXPECT_EQ(page["vertices"], 5);
    EXPECT_EQ(page["faces"], 2);
    EXPECT_EQ(bits_of(viewer_fixtures::blob_values<float>(blobs["points"])), bits_of(data.points));
    // blob_values adds up the values when the blob says it holds differences, so this compares
    // plain indices under either encoding.
    EXPECT_EQ(viewer_fixtures::blob_values<int32_t>(blobs["faces"]), data.faces);
    EXPECT_EQ(bits_of(viewer_fixtures::blob_values<float>(blobs["saliency"])), bits_of(data.saliency));
    EXPECT_EQ(viewer_fixtures::blob_values<int32_t>(blobs["salient"]), data.salient);
    EXPECT_EQ(viewer_fixtures::blob_bytes(blobs["boundary"], 1), data.boundary);
    EXPECT_EQ(bits_of(page["resolution_mean"].get<float>()), bits_of(data.resolution_mean));
    ASSERT_EQ(page["parameters"].size(), 7u);
    EXPECT_EQ(page["parameters"][0][0], "epsilon_factor");
    // The expected value is the float widened to double, which is not the double nearest 0.003.
    EXPECT_EQ(page["parameters"][0][1].get<double>(), double{0.003f});

    // Each response comes back within half a level of its place in its scale's range.
    const std::vector<uint8_t> levels = viewer_fixtures::blob_bytes(blobs["responses"], 1);
    ASSERT_EQ(levels.size(), data.responses.size());
    for (size_t at = 0; at < levels.size(); ++at) {
        // Responses are stored vertex by vertex with the scales side by side, so the remainder
        // picks the scale and with it the range.
        const nlohmann::json& range = page["response_ranges"][at % viewer::kResponseScales];
        const double low = range[0].get<double>();
        const double high = range[1].get<double>();
        // One level is 1/255 of the range, so rounding to the nearest is off by at most 1/510 of
        // it. For a range of 0 to 2, level 128 gives about 1.00392 with a tolerance of about
        // 0.00392. The 1e-7 leaves room for float rounding, and for a range of zero width.
        EXPECT_NEAR(low + levels[at] / 255.0 * (high - low), data.responses[at], (high - low) / 510.0 + 1e-7) << at;
    }
}

TEST_F(ViewerPage, LoadsNothingAndCannotBeBrokenByTheMeshName)
{
    viewer::PageData data = sample_pages::hand_made_result();
    // The name holds a closing script tag, a template placeholder, an ampersand and both kinds of
    // quotes, each with a meaning of its own in the page or its template.
    data.mesh_name = "a</script><script>alert('@MORAQUIN_DATA@')</script> & \"b\".off";
    const std::string page = written_page(data);

    EXPECT_NE(page.find("<title>Moraquin - a&lt;/script&gt;&lt;script&gt;alert(&#39;@MORAQUIN_DATA@&#39;)&lt;/"
                        "script&gt; &amp; &quot;b&quot;.off</title>"),
              std::string::npos);
    // page_json cuts the data at the first closing script tag, so a tag left raw in the name would
    // truncate the JSON and make the parse throw.
    EXPECT_EQ(viewer_fixtures::page_json(page)["name"], data.mesh_name);
    // Only the data element and the script element end, and no element loads anything.
    EXPECT_EQ(occurrences(page, "</script"), 2u);
    EXPECT_EQ(occurrences(page, "<script"), 2u);
    EXPECT_EQ(occurrences(page, "src="), 0u);
    EXPECT_EQ(occurrences(page, "@MORAQUIN_SCRIPT@"), 0u);
}

TEST_F(ViewerPage, LargeMeshStaysAFewMegabytes)
{
    struct Case {
        viewer::PageData data;
        size_t most_bytes;
    };
    // The grid's limit holds only if the arrays shrink. At two triangles a cell, 152 100 points
    // and 302 642 faces of 12 bytes each make about 5.5 million bytes, or 7.3 million in base64.
    const Case cases[] = {{sample_pages::camelhead(), 1500000}, {sample_pages::large_bumpy_grid(), 6000000}};
    for (const Case& c : cases) {
        const std::string page = written_page(c.data);
        EXPECT_LT(page.size(), c.most_bytes) << c.data.mesh_name;
        EXPECT_EQ(viewer_fixtures::page_json(page)["vertices"], viewer::vertex_count(c.data));
    }
}

TEST(ViewerWriters, RefuseInconsistentDataNamingTheFile)
{
    // Each row breaks one rule of a valid result with five vertices, often by the smallest step:
    // index 5 is the first past the end, and one extra face index leaves 7, not a multiple of
    // three. Normals may be absent, but three floats are neither none nor a full set.
    const struct {
        const char* what;
        std::function<void(viewer::PageData&)> spoil;
    } cases[] = {
        {"point coordinates", [](viewer::PageData& data) { data.points.pop_back(); }},
        {"saliency size", [](viewer::PageData& data) { data.saliency.pop_back(); }},
        {"responses size", [](viewer::PageData& data) { data.responses.resize(7); }},
        {"boundary size", [](viewer::PageData& data) { data.boundary.push_back(0); }},
        {"normals size", [](viewer::PageData& data) { data.normals.resize(3); }},
        {"face indices", [](viewer::PageData& data) { data.faces.push_back(0); }},
        {"face past the vertices", [](viewer::PageData& data) { data.faces[4] = 5; }},
        {"negative face index", [](viewer::PageData& data) { data.faces[0] = -1; }},
        {"salient past the vertices", [](viewer::PageData& data) { data.salient.push_back(5); }},
        {"point not finite", [](viewer::PageData& data) { data.points[4] = std::numeric_limits<float>::quiet_NaN(); }},
        {"saliency not finite",
         [](viewer::PageData& data) { data.saliency[1] = std::numeric_limits<float>::infinity(); }},
        {"measure not finite", [](viewer::PageData& data) { data.epsilon = std::numeric_limits<float>::quiet_NaN(); }},
        {"parameter twice", [](viewer::PageData& data) { data.parameters.push_back(data.parameters[0]); }},
    };
    const viewer_fixtures::TempDir directory;
    // Both writers have the same signature, so one loop holds them to the same refusals and the
    // same form of message.
    const std::function<bool(const viewer::PageData&, const std::string&, std::string&)> writers[] = {
        viewer::write_viewer_page, viewer::write_summary_json};
    for (const auto& c : cases) {
        // A fresh copy for each row, so that the damage does not add up and hide which check
        // refused.
        viewer::PageData data = sample_pages::hand_made_result();
        c.spoil(data);
        for (const auto& write : writers) {
            const std::string path = directory.file("out");
            std::string error;
            EXPECT_FALSE(write(data, path, error)) << c.what;
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            EXPECT_EQ(error.rfind("cannot write '" + path + "': ", 0), 0u) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
            EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
        }
    }
}

TEST(ViewerWriters, UnwritablePathIsNamedInTheError)
{
    const viewer_fixtures::TempDir directory;
    // The parent directory does not exist, so opening the file fails although the data is valid.
    const std::string path = directory.file("missing-directory/result.html");
    std::string error;
    EXPECT_FALSE(viewer::write_summary_json(sample_pages::hand_made_result(), path, error));
    EXPECT_EQ(error, "cannot write '" + path + "': No such file or directory");
    if (viewer::viewer_available()) {
        // Emptied so that the next comparison cannot pass on the text left by the summary writer.
        error.clear();
        EXPECT_FALSE(viewer::write_viewer_page(sample_pages::hand_made_result(), path, error));
        EXPECT_EQ(error, "cannot write '" + path + "': No such file or directory");
    }
}

// The counterpart of the fixture's skip: this body runs only in a build without the assets. The
// data is valid, so the refusal must come from the missing assets, and it must leave no file
// behind.
TEST(ViewerWriters, WithoutPageAssetsNoPageIsWritten)
{
    if (viewer::viewer_available())
        GTEST_SKIP() << "this build has the viewer page assets";
    const viewer_fixtures::TempDir directory;
    std::string error;
    EXPECT_FALSE(viewer::write_viewer_page(sample_pages::hand_made_result(), directory.file("page.html"), error));
    EXPECT_NE(error.find("no viewer page assets"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(directory.file("page.html")));
}

}  // namespace
