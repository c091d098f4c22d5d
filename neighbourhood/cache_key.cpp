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

#if defined(MORAQUIN_HAVE_XXHASH)
#include <xxhash.h>
#endif

namespace {

const char* const first_line = "moraquin neighbourhood cache key 1";
// A key file is a few lines; anything much longer is not one.
constexpr std::streamsize longest_key_file = 4096;

std::string format_float(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// The shortest decimal text that reads back as the same float, for messages.
std::string shown(float value)
{
    char text[32];
    for (int digits = 6; digits < 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value)
            return text;
    }
    return format_float(value);
}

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
    if (text.empty() || text.size() > 20 || text[0] == '+' || text[0] == '-' || text[0] == ' ')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, base);
    if (errno != 0 || end != text.c_str() + text.size())
        return false;
    value = parsed;
    return true;
}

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

bool parse_scales(const std::string& text, std::vector<int32_t>& scales)
{
    std::istringstream items(text);
    scales.clear();
    for (std::string item; std::getline(items, item, ' ');) {
        uint64_t scale = 0;
        if (!parse_unsigned(item, 10, scale) || scale > 1000000)
            return false;
        scales.push_back(static_cast<int32_t>(scale));
    }
    return !scales.empty();
}

// The value of a line "<name> <value>", or false when the line is not one.
bool field(const std::string& line, const char* name, std::string& value)
{
    const size_t length = std::strlen(name);
    if (line.compare(0, length, name) != 0 || line.size() <= length + 1 || line[length] != ' ')
        return false;
    value = line.substr(length + 1);
    return true;
}

bool hash_file(const std::string& path, uint64_t& bytes, uint64_t& hash, std::string& error)
{
#if defined(MORAQUIN_HAVE_XXHASH)
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "the mesh file '" + path + "' cannot be opened";
        return false;
    }
    struct StateFree {
        void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
    };
    const std::unique_ptr<XXH3_state_t, StateFree> state(XXH3_createState());
    if (!state || XXH3_64bits_reset(state.get()) == XXH_ERROR) {
        error = "no memory to hash the mesh file";
        return false;
    }
    std::vector<char> buffer(1 << 16);
    bytes = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = in.gcount();
        if (got > 0) {
            XXH3_64bits_update(state.get(), buffer.data(), static_cast<size_t>(got));
            bytes += static_cast<uint64_t>(got);
        }
    }
    if (in.bad()) {
        error = "the mesh file '" + path + "' cannot be read to its end";
        return false;
    }
    hash = XXH3_64bits_digest(state.get());
    return true;
#else
    (void)path;
    (void)bytes;
    (void)hash;
    error = "this build cannot hash mesh files (it was built without xxHash)";
    return false;
#endif
}

}  // namespace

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

bool cache_key_of_mesh(const std::string& mesh_path, const DetectionParams& params, CacheKey& key, std::string& error)
{
    CacheKey made;
    if (!hash_file(mesh_path, made.mesh_bytes, made.mesh_hash, error))
        return false;
    made.epsilon_factor = params.epsilon_factor;
    const size_t scale_count = params.num_scales > 0 ? static_cast<size_t>(params.num_scales) : 0;
    made.scales.assign(params.scales.begin(), params.scales.begin() + std::min(scale_count, params.scales.size()));
    key = made;
    return true;
}

std::string format_cache_key(const CacheKey& key)
{
    char hash[24];
    std::snprintf(hash, sizeof hash, "%016" PRIx64, key.mesh_hash);
    return std::string(first_line) + "\n" + "mesh_bytes " + std::to_string(key.mesh_bytes) + "\n" + "mesh_xxh3 " +
           hash + "\n" + "epsilon_factor " + format_float(key.epsilon_factor) + "\n" + "scales " +
           format_scales(key.scales) + "\n";
}

bool parse_cache_key(const std::string& text, CacheKey& key)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != first_line)
        return false;
    CacheKey parsed;
    std::string value;
    if (!std::getline(in, line) || !field(line, "mesh_bytes", value) || !parse_unsigned(value, 10, parsed.mesh_bytes))
        return false;
    if (!std::getline(in, line) || !field(line, "mesh_xxh3", value) || value.size() != 16 ||
        !parse_unsigned(value, 16, parsed.mesh_hash))
        return false;
    if (!std::getline(in, line) || !field(line, "epsilon_factor", value) || !parse_float(value, parsed.epsilon_factor))
        return false;
    if (!std::getline(in, line) || !field(line, "scales", value) || !parse_scales(value, parsed.scales))
        return false;
    // Five lines, each ended, and nothing after them.
    if (text.empty() || text.back() != '\n' || in.peek() != std::char_traits<char>::eof())
        return false;
    key = parsed;
    return true;
}

std::string cache_key_difference(const CacheKey& stored, const CacheKey& current)
{
    if (stored.mesh_bytes != current.mesh_bytes)
        return "the mesh file is not the one it was computed from (" + std::to_string(stored.mesh_bytes) +
               " bytes then, " + std::to_string(current.mesh_bytes) + " now)";
    if (stored.mesh_hash != current.mesh_hash)
        return "the mesh file is not the one it was computed from (same size, other content)";
    if (std::memcmp(&stored.epsilon_factor, &current.epsilon_factor, sizeof(float)) != 0)
        return "it was computed with epsilon_factor " + shown(stored.epsilon_factor) + ", this run uses " +
               shown(current.epsilon_factor);
    if (stored.scales != current.scales)
        return "it was computed for the scales " + format_scales(stored.scales) + ", this run uses " +
               format_scales(current.scales);
    return "";
}

bool write_cache_key(const std::string& path, const CacheKey& key, std::string& error)
{
    const std::string text = format_cache_key(key);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const int write_error = errno;
    if (std::fclose(file) != 0 || !written) {
        error = "cannot write '" + path + "': " + std::strerror(written ? errno : write_error);
        std::remove(path.c_str());
        return false;
    }
    return true;
}

CacheKeyCheck check_cache_key(const std::string& cache_path, const std::string& mesh_path,
                              const DetectionParams& params)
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
    std::string text(static_cast<size_t>(longest_key_file) + 1, '\0');
    key_file.read(text.data(), longest_key_file + 1);
    text.resize(static_cast<size_t>(key_file.gcount()));

    if (!cache_key_of_mesh(mesh_path, params, check.current, check.reason)) {
        check.status = CacheKeyStatus::Unchecked;
        return check;
    }
    CacheKey stored;
    if (!parse_cache_key(text, stored)) {
        check.status = CacheKeyStatus::Differs;
        check.reason = "its key file '" + cache_key_path(cache_path) + "' is damaged";
        return check;
    }
    check.reason = cache_key_difference(stored, check.current);
    check.status = check.reason.empty() ? CacheKeyStatus::Matches : CacheKeyStatus::Differs;
    return check;
}
