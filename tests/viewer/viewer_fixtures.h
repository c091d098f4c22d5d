#pragma once

// Helpers of the viewer's tests: a temporary directory, whole-file reads, and reading back what
// a page embeds (its data element, base64, zlib) with code independent of the writer's.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>
#include <nlohmann/json.hpp>

namespace moraquin {

namespace viewer_fixtures {

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "moraquin-viewer-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline std::vector<uint8_t> base64_decode(const std::string& text)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> bytes;
    uint32_t group = 0;
    int bits = 0;
    for (char character : text) {
        if (character == '=')
            break;
        group = group << 6 | static_cast<uint32_t>(alphabet.find(character));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<uint8_t>(group >> bits));
        }
    }
    return bytes;
}

// The data element's JSON of the page text `page`.
inline nlohmann::json page_json(const std::string& page)
{
    const std::string opening = "<script type=\"application/json\" id=\"moraquin-data\">";
    const size_t start = page.find(opening) + opening.size();
    return nlohmann::json::parse(page.substr(start, page.find("</script>", start) - start));
}

// The bytes of one embedded array; empty when it does not inflate.
inline std::vector<uint8_t> blob_bytes(const nlohmann::json& blob, size_t element_size)
{
    const std::vector<uint8_t> compressed = base64_decode(blob.at("data").get<std::string>());
    std::vector<uint8_t> bytes(blob.at("length").get<size_t>() * element_size);
    uLongf size = static_cast<uLongf>(bytes.size());
    if (bytes.empty())
        return bytes;
    if (uncompress(bytes.data(), &size, compressed.data(), static_cast<uLong>(compressed.size())) != Z_OK ||
        size != bytes.size())
        return {};
    return bytes;
}

// Four-byte little-endian words read back as `Value` (float or int32_t), summed up when the
// blob holds differences.
template <typename Value>
std::vector<Value> blob_values(const nlohmann::json& blob)
{
    const std::vector<uint8_t> bytes = blob_bytes(blob, 4);
    std::vector<Value> values(bytes.size() / 4);
    for (size_t at = 0; at < values.size(); ++at) {
        const uint32_t word = uint32_t{bytes[4 * at]} | uint32_t{bytes[4 * at + 1]} << 8 |
                              uint32_t{bytes[4 * at + 2]} << 16 | uint32_t{bytes[4 * at + 3]} << 24;
        std::memcpy(&values[at], &word, 4);
        if (blob.value("differences", false) && at > 0)
            values[at] += values[at - 1];
    }
    return values;
}

inline uint32_t bits_of(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Bit patterns, so that float vectors compare exactly, signed zeros included.
inline std::vector<uint32_t> bits_of(const std::vector<float>& values)
{
    std::vector<uint32_t> bits;
    for (float value : values)
        bits.push_back(bits_of(value));
    return bits;
}

}  // namespace viewer_fixtures

}  // namespace moraquin
