// Arbitrary bytes as the cache file of a small real mesh: the reader must reject them or accept
// them, and whatever it accepts goes through every selection stage of the driver.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "pipeline/MyMesh.h"

using namespace moraquin;

namespace {

const std::string mesh_path = std::string(MORAQUIN_FUZZ_DATA_DIR) + "/bunny_patch.off";
// The driver looks for <mesh file name>_partial_results_0.vnb in the working directory.
const std::string mesh_name = "bunny_patch.off";
const std::string cache_path = mesh_name + "_partial_results_0.vnb";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::enter_scratch_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write_bytes(cache_path, data, size);

    // Printing the progress of every run would cost more than the run.
    NullStream quiet;
    DetectionParams params;
    fuzz::set_up_default_run(params);
    MyMesh mesh;
    if (!mesh.load_from_file(mesh_path, params, quiet))
        std::abort();
    mesh.detect_salient_vertices(params, mesh_name, false, false);
    return 0;
}
