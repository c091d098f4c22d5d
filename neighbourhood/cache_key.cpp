/*
 * Ties a neighbourhood cache to the mesh bytes and settings it was computed from, by means of a
 * small text file beside it. A key starts from the mesh's size and XXH3 hash plus the epsilon
 * factor and scales, and gets the digest of the cache file before it is formatted and written. To
 * check a cache, the stored key is parsed back and compared with the current one, and only if they
 * agree is the cache file itself hashed. Writer and parser must stay in step line by line. Without
 * xxHash no file can be hashed, so no cache is reported as matching.
 */
#include "neighbourhood/cache_key.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/DetectionParams.h"
#include "common/number_text.h"
#include "common/whole_file.h"

#if defined(MORAQUIN_HAVE_XXHASH)
#include <xxhash.h>
#endif

namespace moraquin {

namespace {

// Compared as a whole line, so changing this text makes each key file written before it fail to
// parse and its cache count as Differs.
const char* const first_line = "moraquin neighbourhood cache key 2";
// A key file is a few lines; anything much longer is not one.
constexpr std::streamsize longest_key_file = 4096;

// Nine significant digits bring a finite float back to the same bits, which the bitwise comparison
// in cache_key_difference depends on. 0.003f is written as 0.00300000003.
std::string format_float(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// The separator is left out while the text is still empty, so there is no leading blank. An empty
// list gives an empty text, which does not parse back.
std::string format_scales(const std::vector<int32_t>& scales)
{
    std::string text;
    for (const int32_t scale : scales)
        text += (text.empty() ? "" : " ") + std::to_string(scale);
    return text;
}

// A whole unsigned decimal or hexadecimal number, no sign, no blank.
bool parse_unsigned(const std::string& text, int base, uint64_t& value)
{
    // Twenty digits is the length of the largest uint64_t, 18446744073709551615. The signs are
    // refused here because strtoull would take them, and turn "-1" into a huge value.
    if (text.empty() || text.size() > 20 || text[0] == '+' || text[0] == '-' || text[0] == ' ')
        return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so a value left from an
    // earlier call would look like a failure.
    errno = 0;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, base);
    // Parsing has to stop exactly at the end of the text: "12x" stops at the x and is refused.
    if (errno != 0 || end != text.c_str() + text.size())
        return false;
    value = parsed;
    return true;
}

// Works like parse_unsigned: the whole text must be used up, and a number beyond the range of
// float, such as 1e50, sets errno and is refused.
bool parse_float(const std::string& text, float& value)
{
    if (text.empty() || text[0] == ' ')
        return false;
    char* end = nullptr;
    errno = 0;
    const float parsed = std::strtof(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size())
        return false;
    value = parsed;
    return true;
}

// Splits at single blanks, so two in a row give an empty item, which parse_unsigned refuses. On
// failure `scales` may hold the items read so far, so callers should pass a scratch list.
bool parse_scales(const std::string& text, std::vector<int32_t>& scales)
{
    std::istringstream items(text);
    scales.clear();
    for (std::string item; std::getline(items, item, ' ');) {
        uint64_t scale = 0;
        // The upper limit also keeps the cast to int32_t below in range.
        if (!parse_unsigned(item, 10, scale) || scale > 1000000)
            return false;
        scales.push_back(static_cast<int32_t>(scale));
    }
    return !scales.empty();
}

// The value of a line "<name> <value>", or false when the line is not one.
bool field(const std::string& line, const char* name, std::string& value)
{
    // At least one character must follow the blank, so "scales " is refused, while "mesh_bytes
    // 1204" gives "1204". The size is tested before line[length] is read.
    const size_t length = std::strlen(name);
    if (line.compare(0, length, name) != 0 || line.size() <= length + 1 || line[length] != ' ')
        return false;
    value = line.substr(length + 1);
    return true;
}

// Reads in pieces of 64 KiB, so memory use does not grow with the file. `bytes` and `hash` are set
// only on success.
bool hash_file(const std::string& path, uint64_t& bytes, uint64_t& hash, std::string& error)
{
    ContentHasher hasher;
    if (!cache_keys_supported()) {
        error = "this build cannot hash mesh files (it was built without xxHash)";
        return false;
    }
    if (!hasher.known()) {
        error = "no memory to hash the mesh file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "the mesh file '" + path + "' cannot be opened";
        return false;
    }
    std::vector<char> buffer(1 << 16);
    // The last read usually comes up short and puts the stream in a failed state, yet gcount still
    // tells how much arrived. A file of 100000 bytes gives 65536, then 34464, and the loop ends
    // after both are added.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = in.gcount();
        if (got > 0)
            hasher.add(buffer.data(), static_cast<size_t>(got));
    }
    // Reaching the end also sets the fail bit, so only the bad bit tells a real read error from a
    // normal end.
    if (in.bad()) {
        error = "the mesh file '" + path + "' cannot be read to its end";
        return false;
    }
    const ContentDigest digest = hasher.digest();
    bytes = digest.bytes;
    hash = digest.hash;
    return true;
}

}  // namespace

// If the state cannot be created or reset, state_ stays null and known() tells the caller. A state
// that failed to reset is freed here, since the destructor sees only state_.
ContentHasher::ContentHasher()
{
#if defined(MORAQUIN_HAVE_XXHASH)
    XXH3_state_t* state = XXH3_createState();
    if (state != nullptr && XXH3_64bits_reset(state) != XXH_ERROR)
        state_ = state;
    else if (state != nullptr)
        XXH3_freeState(state);
#endif
}

ContentHasher::~ContentHasher()
{
#if defined(MORAQUIN_HAVE_XXHASH)
    if (state_ != nullptr)
        XXH3_freeState(static_cast<XXH3_state_t*>(state_));
#endif
}

// The byte count grows even without a hash state, so the size in the digest is right in either
// case.
void ContentHasher::add(const void* data, size_t size)
{
    bytes_ += size;
#if defined(MORAQUIN_HAVE_XXHASH)
    if (state_ != nullptr && size > 0)
        XXH3_64bits_update(static_cast<XXH3_state_t*>(state_), data, size);
#else
    (void)data;
#endif
}

// Taking the digest does not end the hash: more bytes may be added and a later digest covers them
// all. Without a state the hash is left at 0, so known() has to be asked before it is relied on.
ContentDigest ContentHasher::digest() const
{
    ContentDigest digest;
    digest.bytes = bytes_;
#if defined(MORAQUIN_HAVE_XXHASH)
    if (state_ != nullptr)
        digest.hash = XXH3_64bits_digest(static_cast<const XXH3_state_t*>(state_));
#endif
    return digest;
}

bool cache_keys_supported()
{
#if defined(MORAQUIN_HAVE_XXHASH)
    return true;
#else
    return false;
#endif
}

std::string cache_key_path(const std::string& cache_path)
{
    return cache_path + ".key";
}

bool hash_file_content(const std::string& path, uint64_t& bytes, uint64_t& hash, std::string& error)
{
    return hash_file(path, bytes, hash, error);
}

// The outputs are set even when this returns false: the size is then right and the hash is 0.
bool hash_content(const void* data, size_t size, uint64_t& bytes, uint64_t& hash)
{
    ContentHasher hasher;
    hasher.add(data, size);
    const ContentDigest digest = hasher.digest();
    bytes = digest.bytes;
    hash = digest.hash;
    return hasher.known();
}

// The cache digest is left at zero, as it is not known here. It has to be filled in before the key
// is written, or check_cache_key will refuse any cache that is not empty.
CacheKey cache_key_for(uint64_t mesh_bytes, uint64_t mesh_hash, const DetectionParams& params)
{
    CacheKey key;
    key.mesh_bytes = mesh_bytes;
    key.mesh_hash = mesh_hash;
    key.epsilon_factor = params.epsilon_factor;
    // A negative count becomes 0 before the cast, which would otherwise make it huge. With five
    // scales stored, num_scales 3 keeps the first three and 9 keeps all five.
    const size_t scale_count = params.num_scales > 0 ? static_cast<size_t>(params.num_scales) : 0;
    key.scales.assign(params.scales.begin(), params.scales.begin() + std::min(scale_count, params.scales.size()));
    return key;
}

bool cache_key_of_mesh(const std::string& mesh_path, const DetectionParams& params, CacheKey& key, std::string& error)
{
    uint64_t bytes = 0;
    uint64_t hash = 0;
    if (!hash_file(mesh_path, bytes, hash, error))
        return false;
    key = cache_key_for(bytes, hash, params);
    return true;
}

std::string format_cache_key(const CacheKey& key)
{
    char hash[24];
    // Padded with zeros to 16 digits because parse_cache_key accepts no other length: 0xabc
    // becomes 0000000000000abc.
    std::snprintf(hash, sizeof hash, "%016" PRIx64, key.mesh_hash);
    char cache_hash[24];
    std::snprintf(cache_hash, sizeof cache_hash, "%016" PRIx64, key.cache.hash);
    // parse_cache_key expects these lines in just this order. A change here needs the same change
    // there, and a new first_line to turn away the old files.
    return std::string(first_line) + "\n" + "mesh_bytes " + std::to_string(key.mesh_bytes) + "\n" + "mesh_xxh3 " +
           hash + "\n" + "epsilon_factor " + format_float(key.epsilon_factor) + "\n" + "scales " +
           format_scales(key.scales) + "\n" + "cache_bytes " + std::to_string(key.cache.bytes) + "\n" +
           "cache_xxh3 " + cache_hash + "\n";
}

bool parse_cache_key(const std::string& text, CacheKey& key)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != first_line)
        return false;
    // Values are gathered in a local key and copied out only after the last test, so a file that
    // fails halfway leaves `key` as it was.
    CacheKey parsed;
    std::string value;
    if (!std::getline(in, line) || !field(line, "mesh_bytes", value) || !parse_unsigned(value, 10, parsed.mesh_bytes))
        return false;
    // parse_unsigned would also take fewer digits, so the length is tested here to refuse a hash
    // that was cut short.
    if (!std::getline(in, line) || !field(line, "mesh_xxh3", value) || value.size() != 16 ||
        !parse_unsigned(value, 16, parsed.mesh_hash))
        return false;
    if (!std::getline(in, line) || !field(line, "epsilon_factor", value) || !parse_float(value, parsed.epsilon_factor))
        return false;
    if (!std::getline(in, line) || !field(line, "scales", value) || !parse_scales(value, parsed.scales))
        return false;
    if (!std::getline(in, line) || !field(line, "cache_bytes", value) || !parse_unsigned(value, 10, parsed.cache.bytes))
        return false;
    if (!std::getline(in, line) || !field(line, "cache_xxh3", value) || value.size() != 16 ||
        !parse_unsigned(value, 16, parsed.cache.hash))
        return false;
    // Seven lines, each ended, and nothing after them.
    if (text.empty() || text.back() != '\n' || in.peek() != std::char_traits<char>::eof())
        return false;
    key = parsed;
    return true;
}

// Reports the first difference found. The size is compared before the hash, which is what lets the
// hash message say "same size".
std::string cache_key_difference(const CacheKey& stored, const CacheKey& current)
{
    if (stored.mesh_bytes != current.mesh_bytes)
        return "the mesh file is not the one it was computed from (" + std::to_string(stored.mesh_bytes) +
               " bytes then, " + std::to_string(current.mesh_bytes) + " now)";
    if (stored.mesh_hash != current.mesh_hash)
        return "the mesh file is not the one it was computed from (same size, other content)";
    // Compares bits, not values: 0 and -0 count as different, and a NaN equals one with the same
    // bits.
    if (std::memcmp(&stored.epsilon_factor, &current.epsilon_factor, sizeof(float)) != 0)
        return "it was computed with epsilon_factor " + shortest_text(stored.epsilon_factor) + ", this run uses " +
               shortest_text(current.epsilon_factor);
    if (stored.scales != current.scales)
        return "it was computed for the scales " + format_scales(stored.scales) + ", this run uses " +
               format_scales(current.scales);
    return "";
}

bool write_cache_key(const std::string& path, const CacheKey& key, std::string& error)
{
    std::string reason;
    if (write_whole_file(path, format_cache_key(key), reason))
        return true;
    error = "cannot write '" + path + "': " + reason;
    return false;
}

// When the mesh cannot be hashed, the cache and key files are still looked for, so NoCache and
// NoKey are reported as usual. Only for Unchecked does the hashing error replace the general
// reason.
CacheKeyCheck check_cache_key(const std::string& cache_path, const std::string& mesh_path,
                              const DetectionParams& params)
{
    CacheKey current;
    std::string error;
    if (!cache_key_of_mesh(mesh_path, params, current, error)) {
        CacheKeyCheck check = check_cache_key(cache_path, nullptr);
        if (check.status == CacheKeyStatus::Unchecked)
            check.reason = error;
        return check;
    }
    return check_cache_key(cache_path, &current);
}

// Goes from cheap tests to costly ones: that the cache exists, that a key exists, the key's text,
// its values, and last a hash of the whole cache file.
CacheKeyCheck check_cache_key(const std::string& cache_path, const CacheKey* current)
{
    CacheKeyCheck check;
    if (!std::ifstream(cache_path, std::ios::binary)) {
        check.status = CacheKeyStatus::NoCache;
        return check;
    }
    std::ifstream key_file(cache_key_path(cache_path), std::ios::binary);
    if (!key_file) {
        check.status = CacheKeyStatus::NoKey;
        return check;
    }
    // However large the file is, at most 4097 bytes are read. A normal key is much shorter, so the
    // read ends early and gcount gives the length to keep.
    std::string text(static_cast<size_t>(longest_key_file) + 1, '\0');
    key_file.read(text.data(), longest_key_file + 1);
    text.resize(static_cast<size_t>(key_file.gcount()));

    // Comes before the key is parsed, so with an unknown mesh even a damaged key file gives
    // Unchecked, not Differs.
    if (current == nullptr) {
        check.status = CacheKeyStatus::Unchecked;
        check.reason = cache_keys_supported() ? "the mesh's content is not known"
                                              : "this build cannot hash mesh files (it was built without xxHash)";
        return check;
    }
    check.current = *current;
    CacheKey stored;
    if (!parse_cache_key(text, stored)) {
        check.status = CacheKeyStatus::Differs;
        check.reason = "its key file '" + cache_key_path(cache_path) + "' is damaged or of an older version";
        return check;
    }
    // Set only once the text has parsed; for a damaged key file `stored` keeps its default values.
    check.stored = stored;
    check.reason = cache_key_difference(stored, check.current);
    // The cache is read whole only when mesh and settings already fit, as a key that differs
    // settles the matter without it.
    if (check.reason.empty()) {
        // The key vouches for one cache file only: another writer's records under it are refused.
        uint64_t bytes = 0;
        uint64_t hash = 0;
        std::string error;
        if (!hash_file(cache_path, bytes, hash, error))
            check.reason = "it cannot be read to be checked";
        else if (bytes != stored.cache.bytes || hash != stored.cache.hash)
            check.reason = "its key was written for another cache file (two runs wrote it at once, or it was "
                           "changed)";
    }
    // An empty reason is the only sign of a match, so each test above that refuses the cache must
    // put some text there.
    check.status = check.reason.empty() ? CacheKeyStatus::Matches : CacheKeyStatus::Differs;
    return check;
}

}  // namespace moraquin
