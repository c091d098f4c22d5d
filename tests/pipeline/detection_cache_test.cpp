#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>

#include "fixtures.h"
#include "neighbourhood/cache_key.h"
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

// The `version`th content of a mesh file in `format`: a fan of 1 to 4 triangles around the
// origin, its hub at height `version` + 1, so that no two versions have the same bytes and the
// mesh read tells which version it was read from.
std::string fan_file(const std::string& format, int version)
{
    const int triangles = 1 + version % 4;
    const float hub = static_cast<float>(version + 1);
    const float rim[5][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, -1}};
    std::ostringstream out;
    if (format == "off" || format == "obj") {
        if (format == "off")
            out << "OFF\n" << triangles + 2 << " " << triangles << " 0\n";
        const char* vertex = format == "off" ? "" : "v ";
        out << vertex << "0 0 " << hub << "\n";
        for (int k = 0; k <= triangles; ++k)
            out << vertex << rim[k][0] << " " << rim[k][1] << " 0\n";
        for (int k = 0; k < triangles; ++k)
            out << (format == "off" ? "3 0 " : "f 1 ") << k + 1 + (format == "obj") << " " << k + 2 + (format == "obj")
                << "\n";
    } else if (format == "stl") {
        out << "solid fan\n";
        for (int k = 0; k < triangles; ++k)
            out << "facet normal 0 0 1\nouter loop\nvertex 0 0 " << hub << "\nvertex " << rim[k][0] << " "
                << rim[k][1] << " 0\nvertex " << rim[k + 1][0] << " " << rim[k + 1][1] << " 0\nendloop\nendfacet\n";
        out << "endsolid fan\n";
    } else {
        out << "ply\nformat binary_little_endian 1.0\nelement vertex " << triangles + 2
            << "\nproperty float x\nproperty float y\nproperty float z\nelement face " << triangles
            << "\nproperty list uchar int vertex_indices\nend_header\n";
        const auto put = [&](const void* value, size_t size) { out.write(static_cast<const char*>(value), size); };
        const float zero = 0.0f;
        put(&zero, 4);
        put(&zero, 4);
        put(&hub, 4);
        for (int k = 0; k <= triangles; ++k) {
            put(&rim[k][0], 4);
            put(&rim[k][1], 4);
            put(&zero, 4);
        }
        for (int32_t k = 0; k < triangles; ++k) {
            const unsigned char three = 3;
            const int32_t corners[3] = {0, k + 1, k + 2};
            put(&three, 1);
            put(corners, sizeof corners);
        }
    }
    return out.str();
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

// Another program rewriting the mesh file while it is loaded, a whole new version each time: a
// mesh that is loaded is named, for its cache key and a distributed run's check, by the bytes it
// was read from, never by a version read after them. Formats OpenMesh reads by their path are
// refused when the file changed under the reader.
TEST(DetectionCache, MeshFileReplacedWhileItIsLoadedIsNamedByTheBytesItWasReadFrom)
{
    fixtures::ScopedTempDir dir;
    for (const std::string format : {"ply", "off", "obj", "stl"}) {
        SCOPED_TRACE(format);
        const std::string path = "fan." + format;
        std::mutex versions_lock;
        std::map<uint64_t, int> versions;  // by content hash
        const auto put_version = [&](int version) {
            const std::string content = fan_file(format, version);
            uint64_t bytes = 0;
            uint64_t hash = 0;
            ASSERT_TRUE(hash_content(content.data(), content.size(), bytes, hash));
            {
                const std::lock_guard<std::mutex> lock(versions_lock);
                versions[hash] = version;
            }
            fixtures::write_file("next." + format, content);
            std::filesystem::rename("next." + format, path);
        };
        put_version(0);
        std::atomic<bool> done{false};
        std::thread writer([&] {
            for (int version = 1; !done; ++version)
                put_version(version);
        });
        // Stopped and joined however the loads end, a failed assertion's return included: a
        // thread still joinable when it is destroyed would end the whole test program.
        struct StopWriter {
            std::atomic<bool>& done;
            std::thread& writer;
            ~StopWriter()
            {
                done = true;
                writer.join();
            }
        } stop_writer{done, writer};
        int loaded = 0;
        for (int load = 0; load < 150; ++load) {
            std::string reason;
            const std::shared_ptr<LoadedMesh> mesh = load_mesh_file(path, reason);
            if (!mesh) {
                EXPECT_EQ(reason, "the file changed while it was read");
                continue;
            }
            ++loaded;
            ASSERT_TRUE(mesh->content_known);
            int version = -1;
            {
                const std::lock_guard<std::mutex> lock(versions_lock);
                const auto found = versions.find(mesh->content_hash);
                ASSERT_NE(found, versions.end()) << "a content no version has";
                version = found->second;
            }
            float hub = 0.0f;
            for (const auto vertex : mesh->trimesh.vertices())
                hub = std::max(hub, mesh->trimesh.point(vertex)[2]);
            EXPECT_EQ(mesh->trimesh.n_vertices(), static_cast<size_t>(3 + version % 4));
            EXPECT_EQ(hub, static_cast<float>(version + 1)) << "read from another version than the one named";
        }
        RecordProperty(format + "_loaded", loaded);
    }
}
