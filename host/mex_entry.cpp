// The MEX entry point of Moraquin:
//   [Vertices, Normals, VColors, Faces, SalientVertices, SaliencyValue] =
//       Moraquin(directory, file name, parameters, diagnostics)
// Built three times from this one file: against Octave's MEX interface, against MATLAB's, and
// against the host-less layer of the tests.

#include <algorithm>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#if defined(MORAQUIN_HOSTLESS_MEX)
#include "hostless/hostless_mex_api.h"
#else
#include "mex.h"
#endif

#include "host/call_arguments.h"
#include "host/host_console.h"
#include "host/result_matrices.h"
#include "neighbourhood/VertexNeighbourFile.h"
#include "neighbourhood/cache_key.h"
#include "pipeline/MyMesh.h"

#if defined(_WIN32)
#define MORAQUIN_MEX_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define MORAQUIN_MEX_EXPORT __attribute__((visibility("default")))
#else
#define MORAQUIN_MEX_EXPORT
#endif

namespace {

struct HostFree {
    void operator()(char* text) const { mxFree(text); }
};
using HostText = std::unique_ptr<char, HostFree>;

void print_to_host(const char* text)
{
    mexPrintf("%s", text);
#if defined(MORAQUIN_MATLAB_HOST)
    // MATLAB shows what a module prints only when it gets to draw: without this the progress
    // lines of a long call would all appear at its end. Octave prints at once and skips it.
    if (std::strchr(text, '\n') != nullptr)
        mexEvalString("drawnow;");
#endif
}

// The module reads a cache as it always has; a key file beside it that does not fit the mesh
// (the command line writes one) earns one warning line on the console.
void warn_of_unfit_cache(const std::string& cache_path, const std::string& mesh_path, const DetectionParams& params)
{
    const CacheKeyCheck check = check_cache_key(cache_path, mesh_path, params);
    if (check.status == CacheKeyStatus::Differs)
        std::cout << "Warning: the neighbourhood cache " << cache_path << " does not fit this mesh: " << check.reason
                  << "; it is read all the same (delete it to have the records computed afresh)" << std::endl;
}

bool is_real_double(const mxArray* array)
{
    return mxIsDouble(array) && !mxIsComplex(array) && !mxIsSparse(array);
}

// One whole call. Returns the message that must end it, or empty text with `results` filled;
// everything it builds (texts, parameters, mesh, console redirect) is gone when it returns.
std::string run_call(int nlhs, int nrhs, const mxArray* prhs[], ResultMatrices& results)
{
    if (const char* count_error = argument_count_error(nlhs, nrhs))
        return count_error;

    ScopedConsoleRedirect console(print_to_host);

    if (!mxIsChar(prhs[0]))
        return directory_type_message;
    if (!mxIsChar(prhs[1]))
        return file_name_type_message;
    const HostText directory(mxArrayToString(prhs[0]));
    if (!directory)
        return directory_type_message;
    const HostText file_name(mxArrayToString(prhs[1]));
    if (!file_name)
        return file_name_type_message;
    const std::string path = mesh_path(directory.get(), file_name.get());

    DetectionParams params;
    params.set_output_prefix("");
    params.set_cache_prefix("");
    ParameterInput parameters;
    if (nrhs >= 3) {
        parameters.present = true;
        parameters.real_double = is_real_double(prhs[2]);
        parameters.values = parameters.real_double ? mxGetPr(prhs[2]) : nullptr;
        parameters.columns = mxGetN(prhs[2]);
    }
    std::string error;
    if (!apply_call_parameters(params, parameters, error))
        return error;
    const bool diagnostics = diagnostics_requested(nrhs >= 4, nrhs >= 4 && mxIsEmpty(prhs[3]));

    MyMesh mesh;
    std::string reason;
    if (!mesh.load_from_file(path, params, &reason))
        return unreadable_mesh_error(path, reason);
    results = create_result_matrices(mesh.trimesh.n_vertices(), mesh.trimesh.n_faces());
    warn_of_unfit_cache(VertexNeighbourFile::file_name(params, 0, std::string(file_name.get()) + "_partial_results"),
                        path, params);
    mesh.detect_salient_vertices(params, file_name.get(), diagnostics, false);
    if (!fill_result_matrices(mesh, results, error))
        return error;
    return {};
}

// Copies the results into the six output slots, releasing each matrix once it is copied. The host
// arrays are made only now, with the mesh gone: MATLAB ends the call without unwinding when it
// cannot allocate one.
void hand_over(ResultMatrices& results, mxArray* plhs[])
{
    for (size_t k = 0; k < ResultMatrices::count; ++k) {
        ResultMatrix& matrix = results.outputs[k];
        plhs[k] = mxCreateDoubleMatrix(matrix.rows, matrix.columns, mxREAL);
        if (!matrix.values.empty())
            std::memcpy(mxGetPr(plhs[k]), matrix.values.data(), matrix.values.size() * sizeof(double));
        std::vector<double>().swap(matrix.values);
    }
}

}  // namespace

extern "C" MORAQUIN_MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    // mexErrMsgIdAndTxt does not come back and runs no destructor, so it is called here only,
    // once every object of the call is gone; the message waits in static storage.
    static char message[1024];
    const char* identifier = nullptr;
    {
        std::string error;
        try {
            ResultMatrices results;
            error = run_call(nlhs, nrhs, prhs, results);
            if (error.empty())
                hand_over(results, plhs);
        } catch (const std::bad_alloc&) {
            error = out_of_memory_message;
        } catch (const std::exception& exception) {
            error = std::string("Moraquin failed: ") + exception.what();
        } catch (...) {
            error = "Moraquin failed on an unexpected exception";
        }
        if (!error.empty()) {
            identifier = error_identifier(error);
            const size_t length = std::min(error.size(), sizeof message - 1);
            std::memcpy(message, error.data(), length);
            message[length] = '\0';
        }
    }
    // The message is passed as an argument: a '%' in a path must not be read as a format.
    if (identifier != nullptr)
        mexErrMsgIdAndTxt(identifier, "%s", message);
}
