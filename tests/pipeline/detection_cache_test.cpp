#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "fixtures.h"
#include "pipeline/detection.h"
#include "pipeline/parameter_vector.h"
#include "run_fixtures.h"

using namespace moraquin;

namespace {

const char* const mesh_name = "grid.off";
const char* const cache_file = "grid.off_partial_results_0.vnb";

// A console that runs `act` once, as soon as `trigger` has been printed: with the cache's first
// read under way, before its second, when another run may replace the file.
class ActingConsole : public std::streambuf {
public:
    ActingConsole(std::string trigger, std::function<void()> act) : trigger_(std::move(trigger)), act_(std::move(act)) {}

protected:
    int overflow(int c) override
    {
        if (c != traits_type::eof())
            seen(std::string(1, static_cast<char>(c)));
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        seen(std::string(s, static_cast<size_t>(n)));
        return n;
    }

private:
    void seen(const std::string& text)
    {
        text_ += text;
        if (act_ && text_.find(trigger_) != std::string::npos) {
            act_();
            act_ = nullptr;
        }
    }
    std::string trigger_;
    std::function<void()> act_;
    std::string text_;
};

// Another run's cache put in place as a whole, as every writer does.
void replace_cache(const std::string& content)
{
    fixtures::write_file("replacement", content);
    std::filesystem::rename("replacement", cache_file);
}

DetectionParams default_params()
{
    DetectionParams params;
    params.set_output_prefix("");
    params.set_cache_prefix("");
    apply_default_parameters(params);
    return params;
}

}  // namespace

TEST(DetectionCache, CacheReplacedBetweenItsTwoReadsIsComputedAfreshWithANote)
{
    fixtures::ScopedTempDir dir;
    run_fixtures::write_grid(mesh_name, 40, 30, true);
    std::string reason;
    const std::shared_ptr<LoadedMesh> mesh = load_mesh_file(mesh_name, reason);
    ASSERT_TRUE(mesh) << reason;

    std::ostringstream quiet;
    Detection writer(*mesh, default_params(), mesh_name, quiet);
    writer.measure();
    ASSERT_EQ(writer.read_cache(CacheUse{}), CacheRead::NotRead);
    writer.compute_records();
    ASSERT_TRUE(writer.write_cache(reason)) << reason;
    const std::string cache = fixtures::read_file(cache_file);

    // The first read sees the file the key vouches for; the second another run's. Both readings,
    // the verified one and the MATLAB module's, go on with records of their own.
    const std::string other = cache.substr(0, cache.size() - 1) + (cache.back() == '0' ? "1" : "0");
    for (const bool verify : {true, false}) {
        SCOPED_TRACE(verify ? "verified" : "unverified");
        replace_cache(cache);
        ActingConsole acting("Array size", [&] { replace_cache(other); });
        std::ostream console(&acting);
        Detection reader(*mesh, default_params(), mesh_name, console);
        reader.measure();
        CacheUse use;
        use.verify = verify;
        EXPECT_EQ(reader.read_cache(use), CacheRead::NotRead);
        ASSERT_FALSE(reader.notes().empty());
        EXPECT_NE(reader.notes().back().find("changed while it was read"), std::string::npos) << reader.notes().back();
        reader.compute_records();
        run_fixtures::expect_same_records(reader.records(), writer.records());
    }
}
