// The in-memory MEX entry point of Moraquin:
//   [Vertices, Normals, VColors, Faces, SalientVertices, SaliencyValue] =
//       MoraquinMesh(V, F, parameters, weld)
// The file call's detection on a mesh given as matrices (as outputs 1 and 4 come), with the
// same six outputs; it reads and writes no file. Built for the same hosts as mex_entry.cpp.

#include <memory>
#include <string>
#include <vector>

#if defined(MORAQUIN_HOSTLESS_MEX)
#include "hostless/hostless_mex_api.h"
#else
#include "mex.h"
#endif

#include "host/call_arguments.h"
#include "host/host_console.h"
#include "host/mesh_arguments.h"
#include "host/mex_call.h"
#include "host/result_matrices.h"
#include "pipeline/detection.h"

// The host-less layer links both entry points into one program, so this one is named apart there.
#if defined(MORAQUIN_HOSTLESS_MEX)
#define MORAQUIN_MESH_ENTRY mesh_mexFunction
#else
#define MORAQUIN_MESH_ENTRY mexFunction
#endif

using namespace moraquin;

namespace {

MatrixInput matrix_input(const mxArray* array)
{
    MatrixInput input;
    input.real_double = mex_call::is_real_double(array);
    input.values = input.real_double ? mxGetPr(array) : nullptr;
    input.rows = mxGetM(array);
    input.columns = mxGetN(array);
    return input;
}

// One whole call, as run_call of the file call: the message that must end it, or empty text with
// `results` filled; everything it builds is gone when it returns.
std::string run_call(int nlhs, int nrhs, const mxArray* prhs[], ResultMatrices& results)
{
    if (const char* count_error = mesh_argument_count_error(nlhs, nrhs))
        return count_error;

    HostConsole console(mex_call::print_to_host);
    std::string error;
    std::vector<float> points;
    if (!decode_vertices(matrix_input(prhs[0]), points, error))
        return error;
    const size_t vertex_count = points.size() / 3;
    std::vector<int32_t> faces;
    if (!decode_faces(matrix_input(prhs[1]), vertex_count, faces, error))
        return error;

    DetectionParams params;
    ParameterInput parameters;
    // [] stands for no vector here, so that a weld flag can follow the defaults.
    if (nrhs >= 3 && !mxIsEmpty(prhs[2])) {
        parameters.present = true;
        parameters.real_double = mex_call::is_real_double(prhs[2]);
        parameters.values = parameters.real_double ? mxGetPr(prhs[2]) : nullptr;
        parameters.columns = mxGetN(prhs[2]);
    }
    if (!apply_call_parameters(params, parameters, error))
        return error;
    FlagInput flag;
    if (nrhs >= 4) {
        const mxArray* array = prhs[3];
        flag.present = true;
        flag.empty = mxIsEmpty(array);
        flag.scalar = mxGetM(array) == 1 && mxGetN(array) == 1 && !mxIsComplex(array) && !mxIsSparse(array) &&
                      (mxIsLogical(array) || mxIsDouble(array));
        flag.value = flag.scalar && mxGetScalar(array) != 0.0;
    }
    bool weld = false;
    if (!decode_weld_flag(flag, weld, error))
        return error;

    std::string reason;
    const std::shared_ptr<LoadedMesh> mesh = build_mesh_from_arrays(points.data(), vertex_count, faces.data(),
                                                                    faces.size() / 3, reason, weld, params.threads);
    if (!mesh)
        return std::string(unbuilt_mesh_message) + ": " + reason;
    std::vector<float>().swap(points);
    std::vector<int32_t>().swap(faces);
    results = create_result_matrices(mesh->trimesh.n_vertices(), mesh->trimesh.n_faces());
    Detection detection(*mesh, params, "", console);
    detection.measure();
    detection.compute_records();
    detection.select();
    detection.inhibit();
    detection.finish();
    for (const std::string& note : detection.notes())
        console << "Warning: " << note << std::endl;
    if (!fill_result_matrices(mesh->trimesh, detection.records(), results, error))
        return error;
    return {};
}

}  // namespace

extern "C" MORAQUIN_MEX_EXPORT void MORAQUIN_MESH_ENTRY(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    mex_call::run(plhs, [&](ResultMatrices& results) { return run_call(nlhs, nrhs, prhs, results); });
}
