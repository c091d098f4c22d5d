#pragma once

// The key file beside a neighbourhood cache: what the cached records were computed from. The
// cache itself names only the mesh file's name and holds a vertex count, so a cache left from
// another mesh of that name, from an edited mesh file or from another epsilon factor would be
// taken as it is; its key tells them apart. The cache file format does not change: a cache
// without a key is still read, and tools that know nothing of keys still read a keyed cache.

#include <cstdint>
#include <string>
#include <vector>

namespace moraquin {

class DetectionParams;

// The size and 64-bit XXH3 hash of some bytes: a file's, or what was written to one.
struct ContentDigest {
    uint64_t bytes = 0;
    uint64_t hash = 0;
};

// XXH3 over bytes given piece by piece. Without xxHash in this build, known() is false.
class ContentHasher {
public:
    ContentHasher();
    ~ContentHasher();
    ContentHasher(const ContentHasher&) = delete;
    ContentHasher& operator=(const ContentHasher&) = delete;
    void add(const void* data, size_t size);
    bool known() const { return state_ != nullptr; }
    ContentDigest digest() const;

private:
    void* state_ = nullptr;
    uint64_t bytes_ = 0;
};

// What the records of a cache depend on, the mesh file's bytes (its size and a 64-bit XXH3 hash
// of its content) and the settings of the per-vertex stage, and the cache file it vouches for
// (its size and hash), so that a key never fits another writer's records.
struct CacheKey {
    uint64_t mesh_bytes = 0;
    uint64_t mesh_hash = 0;
    float epsilon_factor = 0.0f;
    std::vector<int32_t> scales;
    ContentDigest cache;
};

// Whether this build can hash mesh files (it is built with xxHash).
bool cache_keys_supported();

// The key file of the cache at `cache_path`: the same path with ".key" added.
std::string cache_key_path(const std::string& cache_path);

// The size and XXH3 hash of the file at `path` (read whole). False with `error` when the file
// cannot be read or this build cannot hash.
bool hash_file_content(const std::string& path, uint64_t& bytes, uint64_t& hash, std::string& error);

// The same for `size` bytes at `data`, a file's as they were read. False when this build cannot hash.
bool hash_content(const void* data, size_t size, uint64_t& bytes, uint64_t& hash);

// The key of a mesh whose content has `mesh_bytes` bytes hashing to `mesh_hash`, for a run with
// `params`.
CacheKey cache_key_for(uint64_t mesh_bytes, uint64_t mesh_hash, const DetectionParams& params);

// The key of the mesh file at `mesh_path` for a run with `params` (its epsilon factor and its
// first num_scales scales). Reads the whole file. False with `error` set when the file cannot be
// read or this build cannot hash.
bool cache_key_of_mesh(const std::string& mesh_path, const DetectionParams& params, CacheKey& key, std::string& error);

// The key as the text of its file (seven lines), and back. parse_cache_key takes only text that
// format_cache_key can write; false, `key` untouched, for anything else.
std::string format_cache_key(const CacheKey& key);
bool parse_cache_key(const std::string& text, CacheKey& key);

// Empty when the records `stored` vouches for fit a run whose key is `current` (their mesh and
// settings; the cache's digest is checked against the file itself); otherwise why not, as a
// phrase that follows "the cache does not fit: ".
std::string cache_key_difference(const CacheKey& stored, const CacheKey& current);

// Writes `key` to `path` whole or not at all, replacing what is there. False with `error` naming
// the file otherwise.
bool write_cache_key(const std::string& path, const CacheKey& key, std::string& error);

// What is known of a cache before it is read.
enum class CacheKeyStatus {
    NoCache,    // no cache file at the path
    Matches,    // its key fits the mesh and the settings
    NoKey,      // no key file beside it: it cannot be checked
    Differs,    // its key does not fit, or the key file is not one that format_cache_key wrote
    Unchecked,  // a key is there but the mesh could not be hashed (`reason` says why)
};

struct CacheKeyCheck {
    CacheKeyStatus status = CacheKeyStatus::NoCache;
    std::string reason;  // for Differs and Unchecked
    CacheKey current;    // the mesh's key, when it was computed
    CacheKey stored;     // the key file's, for Matches and a Differs whose file could be parsed
};

// Checks the cache at `cache_path` against the mesh file at `mesh_path` and `params`. Reads the
// key file and, when there is one, the whole mesh file; touches nothing.
CacheKeyCheck check_cache_key(const std::string& cache_path, const std::string& mesh_path,
                              const DetectionParams& params);

// The same against the key of the mesh already known (`current`); nullptr: the mesh's content is
// not known (a cache with a key file is then Unchecked).
CacheKeyCheck check_cache_key(const std::string& cache_path, const CacheKey* current);

}  // namespace moraquin
