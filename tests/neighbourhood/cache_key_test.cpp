/*
 * Checks the key that ties a neighbourhood cache file to the mesh, epsilon factor and scales it
 * was computed from. One fixed key and the exact text it must format to serve the formatting,
 * parsing, comparing and writing tests. The tests that touch files write small meshes and cache
 * files into a temporary directory. There a complete key takes two steps: cache_key_of_mesh fills
 * in the mesh and settings, and the size and hash of the cache file are added afterwards, since
 * check_cache_key judges both parts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/DetectionParams.h"
#include "fixtures.h"
#include "neighbourhood/cache_key.h"

using namespace moraquin;

namespace {

// The fields hold distinct values, so one swapped with another shows up in the text. sample_text
// is this key line by line; the two must be changed together.
CacheKey sample_key()
{
    CacheKey key;
    key.mesh_bytes = 123456;
    key.mesh_hash = 0x0123456789abcdefULL;
    key.epsilon_factor = 0.003f;
    key.scales = {3, 4, 5, 6, 7, 8};
    key.cache.bytes = 588;
    key.cache.hash = 0xfedcba9876543210ULL;
    return key;
}

// 0.003f has no exact decimal form: nine significant digits give 0.00300000003, and nine are
// enough to bring a float back to the same value. Hashes take 16 hex digits, leading zero
// included.
const char* const sample_text =
    "moraquin neighbourhood cache key 2\n"
    "mesh_bytes 123456\n"
    "mesh_xxh3 0123456789abcdef\n"
    "epsilon_factor 0.00300000003\n"
    "scales 3 4 5 6 7 8\n"
    "cache_bytes 588\n"
    "cache_xxh3 fedcba9876543210\n";

// The cache part counts too, so keys made from a mesh alone need equal cache fields before they
// are compared here.
bool same_key(const CacheKey& a, const CacheKey& b)
{
    return a.mesh_bytes == b.mesh_bytes && a.mesh_hash == b.mesh_hash && a.epsilon_factor == b.epsilon_factor &&
           a.scales == b.scales && a.cache.bytes == b.cache.bytes && a.cache.hash == b.cache.hash;
}

}  // namespace

TEST(CacheKey, TextReadsBackAsTheSameKey)
{
    EXPECT_EQ(format_cache_key(sample_key()), sample_text);
    CacheKey parsed;
    ASSERT_TRUE(parse_cache_key(sample_text, parsed));
    EXPECT_TRUE(same_key(parsed, sample_key()));
    // Every float reads back to its own bits.
    CacheKey odd = sample_key();
    odd.epsilon_factor = 0.1f + 1e-9f;
    ASSERT_TRUE(parse_cache_key(format_cache_key(odd), parsed));
    EXPECT_EQ(parsed.epsilon_factor, odd.epsilon_factor);
}

TEST(CacheKey, OnlyTextThatAKeyWritesIsAKey)
{
    const std::string good = sample_text;
    // Changes the first occurrence only. The searched text must be in the sample: otherwise find
    // returns npos and replace throws std::out_of_range.
    const auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Some of these still hold the right numbers, such as the mesh hash without its leading zero
    // or a blank after 123456, and are refused all the same. The long row of nines does not fit
    // into 64 bits.
    const std::string cases[] = {
        "",
        good.substr(0, good.size() - 1),
        good + "extra\n",
        replaced("cache key 2", "cache key 1"),
        replaced("cache_bytes 588", "cache_bytes"),
        replaced("fedcba9876543210", "fedcba987654321"),
        replaced("mesh_bytes 123456", "mesh_bytes -123456"),
        replaced("mesh_bytes 123456", "mesh_bytes 123456 "),
        replaced("mesh_bytes 123456", "mesh_bytes 99999999999999999999999"),
        replaced("0123456789abcdef", "123456789abcdef"),
        replaced("0123456789abcdef", "0123456789abcdeg"),
        replaced("0.00300000003", "nan3"),
        replaced("0.00300000003", ""),
        replaced("scales 3 4 5 6 7 8", "scales"),
        replaced("scales 3 4 5 6 7 8", "scales 3  4"),
        replaced("scales 3 4 5 6 7 8", "scales 3 -4"),
        replaced("mesh_xxh3", "mesh_sha1"),
        std::string(sample_text).insert(0, "\n"),
    };
    for (const std::string& text : cases) {
        CacheKey key = sample_key();
        // A marker that none of the texts carries as mesh size. It must survive even when the
        // mesh_bytes line is good and the bad line comes later, so the parser may not fill the key
        // as it goes.
        key.mesh_bytes = 7;
        EXPECT_FALSE(parse_cache_key(text, key)) << text;
        EXPECT_EQ(key.mesh_bytes, 7u) << text;
    }
}

TEST(CacheKey, DifferenceNamesWhatTheRecordsWereComputedFrom)
{
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*change)(CacheKey&);
        std::string expected;
    };
    const Case cases[] = {
        {"the same", [](CacheKey&) {}, ""},
        {"size", [](CacheKey& key) { key.mesh_bytes = 123460; },
         "the mesh file is not the one it was computed from (123456 bytes then, 123460 now)"},
        {"content", [](CacheKey& key) { key.mesh_hash ^= 1; },
         "the mesh file is not the one it was computed from (same size, other content)"},
        {"epsilon factor", [](CacheKey& key) { key.epsilon_factor = 0.004f; },
         "it was computed with epsilon_factor 0.003, this run uses 0.004"},
        {"scales", [](CacheKey& key) { key.scales.pop_back(); },
         "it was computed for the scales 3 4 5 6 7 8, this run uses 3 4 5 6 7"},
    };
    for (const Case& c : cases) {
        // The unchanged sample stands for the key stored with the cache and the changed copy for
        // the current run; the order of the arguments decides which value is reported as "then"
        // and which as "now".
        CacheKey current = sample_key();
        c.change(current);
        EXPECT_EQ(cache_key_difference(sample_key(), current), c.expected) << c.what;
    }
}

TEST(CacheKey, MeshKeyFollowsTheFileBytesAndTheVertexStageSettings)
{
    ASSERT_TRUE(cache_keys_supported());
    fixtures::ScopedTempDir directory;
    fixtures::write_file("a.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
    fixtures::write_file("b.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
    // One digit differs from the other two meshes, 2 instead of 1, so the size stays at 36 bytes
    // and only the hash can tell the files apart.
    fixtures::write_file("c.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 2 0\n3 0 1 2\n");
    DetectionParams params;
    CacheKey a, b, c;
    std::string error;
    ASSERT_TRUE(cache_key_of_mesh("a.off", params, a, error)) << error;
    ASSERT_TRUE(cache_key_of_mesh("b.off", params, b, error)) << error;
    // same_key also compares the cache part, which is not under test here; the copy makes it
    // equal.
    b.cache = a.cache;
    ASSERT_TRUE(cache_key_of_mesh("c.off", params, c, error)) << error;
    // The 64-bit XXH3 of the bytes, as `xxhsum -H3` gives it: keys stay comparable across builds.
    EXPECT_EQ(a.mesh_bytes, 36u);
    EXPECT_EQ(a.mesh_hash, 0x2a284a04900a863dULL);
    EXPECT_TRUE(same_key(a, b));
    EXPECT_EQ(c.mesh_bytes, a.mesh_bytes);
    EXPECT_NE(c.mesh_hash, a.mesh_hash);
    EXPECT_EQ(a.epsilon_factor, params.epsilon_factor);
    EXPECT_EQ(a.scales, params.scales);
    // Comes after the comparisons because a serves as the output of this call.
    EXPECT_FALSE(cache_key_of_mesh("missing.off", params, a, error));
    EXPECT_NE(error.find("missing.off"), std::string::npos) << error;
}

TEST(CacheKey, CheckTellsWhetherTheCacheBelongsToTheMesh)
{
    fixtures::ScopedTempDir directory;
    const std::string cache = "m.off_partial_results_0.vnb";
    struct Case {
        const char* what;
        bool cache_present;
        const char* key_text;  // null: no key file
        CacheKeyStatus expected;
        std::string reason;
    };
    fixtures::write_file("m.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
    DetectionParams params;
    CacheKey own;
    std::string error;
    ASSERT_TRUE(cache_key_of_mesh("m.off", params, own, error));
    CacheKey other_epsilon = own;
    other_epsilon.epsilon_factor = 0.004f;
    CacheKey other_content = own;
    // Flipping a hash bit while the size stays equal is what leads to the "same size, other
    // content" reason.
    other_content.mesh_hash ^= 0x100;
    const std::string cache_text = "any content: the cache reader judges it";
    uint64_t cache_bytes = 0, cache_hash = 0;
    fixtures::write_file(cache, cache_text);
    // The cache must be on disk before it is hashed. Its size and hash then go into each key meant
    // to belong to it, so that only the field changed on purpose makes the check differ.
    ASSERT_TRUE(hash_file_content(cache, cache_bytes, cache_hash, error)) << error;
    own.cache = {cache_bytes, cache_hash};
    other_epsilon.cache = own.cache;
    other_content.cache = own.cache;
    // Copied after own.cache is set, which leaves the flipped bit as the only difference from the
    // fitting key.
    CacheKey other_cache = own;
    other_cache.cache.hash ^= 1;
    // The cases keep c_str() pointers into these strings, so they must be named locals that
    // outlive the loop.
    const std::string other_cache_text = format_cache_key(other_cache);
    const std::string own_text = format_cache_key(own);
    const std::string epsilon_text = format_cache_key(other_epsilon);
    const std::string content_text = format_cache_key(other_content);
    const Case cases[] = {
        {"no cache, a key", false, own_text.c_str(), CacheKeyStatus::NoCache, ""},
        {"a cache without key", true, nullptr, CacheKeyStatus::NoKey, ""},
        {"a fitting key", true, own_text.c_str(), CacheKeyStatus::Matches, ""},
        {"another epsilon factor", true, epsilon_text.c_str(), CacheKeyStatus::Differs,
         "it was computed with epsilon_factor 0.004, this run uses 0.003"},
        {"another mesh", true, content_text.c_str(), CacheKeyStatus::Differs,
         "the mesh file is not the one it was computed from (same size, other content)"},
        {"a key written for other records", true, other_cache_text.c_str(), CacheKeyStatus::Differs,
         "its key was written for another cache file (two runs wrote it at once, or it was changed)"},
        {"a damaged key", true, "moraquin neighbourhood cache key 2\n", CacheKeyStatus::Differs,
         "its key file 'm.off_partial_results_0.vnb.key' is damaged or of an older version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left, and for the first case the cache written above for
        // hashing. Removing a missing file only returns false.
        std::filesystem::remove(cache);
        std::filesystem::remove(cache_key_path(cache));
        if (c.cache_present)
            fixtures::write_file(cache, cache_text);
        if (c.key_text != nullptr)
            fixtures::write_file(cache_key_path(cache), c.key_text);
        const CacheKeyCheck check = check_cache_key(cache, "m.off", params);
        EXPECT_EQ(check.status, c.expected);
        EXPECT_EQ(check.reason, c.reason);
    }
}

TEST(CacheKey, WrittenKeyIsTheFormattedText)
{
    fixtures::ScopedTempDir directory;
    std::string error;
    ASSERT_TRUE(write_cache_key("m.vnb.key", sample_key(), error)) << error;
    EXPECT_EQ(fixtures::read_file("m.vnb.key"), sample_text);
    // The writer does not create the missing folder; it fails and names the path in the error.
    EXPECT_FALSE(write_cache_key("missing/m.vnb.key", sample_key(), error));
    EXPECT_NE(error.find("missing/m.vnb.key"), std::string::npos) << error;
}
