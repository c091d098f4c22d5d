// Arbitrary MATLAB calls through the host-less MEX layer: any number of outputs and of inputs,
// each input text or a double matrix of any shape. Every call must end with six results or in
// mexErrMsgTxt, leave no array behind and give the console back.
//
// Input: one byte for the counts (low three bits: outputs; the rest modulo 6: inputs), then per
// input a kind byte: the scratch directory, the name of a small real mesh in it, free text (a
// length byte and the characters), a double matrix (a rows byte, a columns byte, then 16-bit
// values in thousandths), or an empty matrix.
//
// Built a second time with MORAQUIN_FUZZ_MESH_ENTRY for the in-memory call, MoraquinMesh: the
// same inputs, with matrices of up to 4 rows so that vertex and face matrices of 3 rows come up.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "hostless/hostless_mex.h"

using namespace moraquin;

namespace {

const std::string mesh_name = "bunny_patch.off";

class InputBytes {
public:
    InputBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }
    double thousandths()
    {
        const uint16_t low = byte();
        const uint16_t high = byte();
        return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8))) / 1000.0;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

hostless::ArrayPtr make_input(InputBytes& in)
{
    switch (in.byte() % 5) {
        case 0:
            return hostless::text(".");
        case 1:
            return hostless::text(mesh_name);
        case 2: {
            std::string content(in.byte() % 32, ' ');
            for (char& c : content)
                c = static_cast<char>(in.byte());
            return hostless::text(content);
        }
        case 3: {
#if defined(MORAQUIN_FUZZ_MESH_ENTRY)
            const size_t rows = in.byte() % 5;
#else
            const size_t rows = in.byte() % 3;
#endif
            const size_t columns = in.byte() % 9;
            std::vector<double> values(rows * columns);
            for (double& value : values)
                value = in.thousandths();
            return hostless::matrix(rows, columns, values);
        }
        default:
            return hostless::row({});
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::enter_scratch_directory();
    std::filesystem::copy_file(std::string(MORAQUIN_FUZZ_DATA_DIR) + "/" + mesh_name, mesh_name);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InputBytes in(data, size);
    const uint8_t counts = in.byte();
    const int outputs = counts & 7;
    const size_t input_count = (counts >> 3) % 6;
    std::vector<hostless::ArrayPtr> inputs;
    std::vector<const mxArray*> arguments;
    for (size_t i = 0; i < input_count; ++i) {
        inputs.push_back(make_input(in));
        arguments.push_back(inputs.back().get());
    }

#if defined(MORAQUIN_FUZZ_MESH_ENTRY)
    const hostless::CallResult result = hostless::call_mesh(outputs, arguments);
#else
    const hostless::CallResult result = hostless::call(outputs, arguments);
#endif
    if (result.leaked_allocations != 0 || !result.console_restored)
        std::abort();
    if (result.failed == result.error.empty())
        std::abort();
    if (!result.failed && result.outputs.size() != 6)
        std::abort();
    return 0;
}
