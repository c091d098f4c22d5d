// Arbitrary bytes as a mesh file of one format (the extension is fixed at build time): the loader
// must refuse them with its error or accept them, and an accepted mesh must go through the whole
// detection without a crash, a sanitizer report or a hang.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "pipeline/MyMesh.h"

using namespace moraquin;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::enter_scratch_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = std::string("input") + MORAQUIN_FUZZ_EXTENSION;
    fuzz::write_bytes(path, data, size);

    // Printing the progress of every run would cost more than the run.
    NullStream quiet;
    DetectionParams params;
    fuzz::set_up_default_run(params);
    MyMesh mesh;
    if (mesh.load_from_file(path, params, quiet))
        mesh.detect_salient_vertices(params, path, false, false);
    return 0;
}
