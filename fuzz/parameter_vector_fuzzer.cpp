// Arbitrary parameter vectors: apply_parameter_vector must refuse them with its error or accept
// them, and accepted settings must carry a small real mesh through the whole detection.
//
// Input: one byte, then the values. The byte's low bits give the column count (0 to 8); its top
// bit chooses how values are encoded: raw doubles (every bit pattern, NaN and infinities
// included) or 16-bit fixed point in thousandths (values a caller would plausibly type, 0.001 to
// 32.767 and their negatives).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pipeline/MyMesh.h"

using namespace moraquin;

namespace {

const std::string mesh_path = std::string(MORAQUIN_FUZZ_DATA_DIR) + "/bunny_patch.off";

std::vector<double> decode_values(const uint8_t* data, size_t size, size_t columns, bool fixed_point)
{
    std::vector<double> values(columns, 0.0);
    const size_t width = fixed_point ? sizeof(int16_t) : sizeof(double);
    for (size_t i = 0; i < columns && (i + 1) * width <= size; ++i) {
        if (fixed_point) {
            int16_t thousandths;
            std::memcpy(&thousandths, data + i * width, width);
            values[i] = thousandths / 1000.0;
        } else {
            std::memcpy(&values[i], data + i * width, width);
        }
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::enter_scratch_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t columns = (data[0] & 0x7f) % 9;
    const bool fixed_point = (data[0] & 0x80) != 0;
    const std::vector<double> values = decode_values(data + 1, size - 1, columns, fixed_point);

    // Printing the progress of every run would cost more than the run.
    NullStream quiet;
    DetectionParams params;
    fuzz::set_up_default_run(params);
    std::string error;
    if (!apply_parameter_vector(params, columns == 0 ? nullptr : values.data(), columns, error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    MyMesh mesh;
    if (!mesh.load_from_file(mesh_path, params, quiet))
        std::abort();
    mesh.detect_salient_vertices(params, "bunny_patch.off", false, false);
    return 0;
}
