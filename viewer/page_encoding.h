#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace moraquin {

// The pieces a page embeds its arrays with: little-endian bytes, zlib streams, base64 text, the
// per-scale responses quantised to bytes, and floats as the numbers their shortest text reads back.
namespace viewer {

// Base64 of `bytes` with padding (RFC 4648), as the page's decoder reads it.
std::string base64_encode(const std::vector<uint8_t>& bytes);

// Writes to `compressed` the zlib stream of `bytes` (the format DecompressionStream("deflate")
// inflates). Returns false when zlib fails, which only running out of memory causes.
bool deflate_bytes(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& compressed);

// Each index minus the one before it (the first as it is): a mesh's faces mostly name vertices
// close to those of the face before, so the differences are small and compress far better.
std::vector<int32_t> index_differences(const std::vector<int32_t>& indices);

// The values as 4-byte little-endian words whatever the host's byte order.
std::vector<uint8_t> little_endian_bytes(const std::vector<float>& values);
std::vector<uint8_t> little_endian_bytes(const std::vector<int32_t>& values);

// Responses reduced to one byte each: a level 0..255 across the range of its scale.
struct QuantisedResponses {
    std::vector<uint8_t> levels;                  // same layout as the responses, vertex by vertex
    std::vector<std::pair<float, float>> ranges;  // lowest and highest response of each scale
};

// Reads `responses`, `scales` values per vertex, and maps each linearly from its scale's range
// onto 0..255, rounding to nearest; a scale whose values are all equal gets level 0 throughout.
QuantisedResponses quantise_responses(const std::vector<float>& responses, int scales);

// The double closest to the "%.9g" text of `value`: JSON writers print it as that text (its
// shortest form), and it reads back as exactly `value` once converted to float.
double exact_float(float value);

}  // namespace viewer

}  // namespace moraquin
