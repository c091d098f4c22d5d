// The MEX entry point of Moraquin:
//   [Vertices, Normals, VColors, Faces, SalientVertices, SaliencyValue] =
//       Moraquin(directory, file name, parameters, diagnostics)
// Built three times from this one file: against Octave's MEX interface, against MATLAB's, and
// against the host-less layer of the tests.

#include <cstring>
#include <string>

#if defined(MORAQUIN_HOSTLESS_MEX)
#include "hostless/hostless_mex_api.h"
#else
#include "mex.h"
#endif

#include "host/call_arguments.h"
#include "host/host_console.h"
#include "host/mex_call.h"
#include "host/result_matrices.h"
#include "pipeline/MyMesh.h"

using namespace moraquin;
using mex_call::HostText;
using mex_call::is_real_double;
using mex_call::print_to_host;

namespace {

// A NUL inside a text array: the C text ends before the array's characters do.
bool holds_nul(const mxArray* array, const char* text)
{
    return std::strlen(text) < mxGetM(array) * mxGetN(array);
}

// One whole call. Returns the message that must end it, or empty text with `results` filled;
// everything it builds (texts, parameters, mesh, console) is gone when it returns.
std::string run_call(int nlhs, int nrhs, const mxArray* prhs[], ResultMatrices& results)
{
    if (const char* count_error = argument_count_error(nlhs, nrhs))
        return count_error;

    HostConsole console(print_to_host);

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
    // A NUL inside a text would cut the path short, naming another file than the one given.
    if (holds_nul(prhs[0], directory.get()))
        return std::string(directory_type_message) + " without NUL characters";
    if (holds_nul(prhs[1], file_name.get()))
        return std::string(file_name_type_message) + " without NUL characters";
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
    if (!mesh.load_from_file(path, params, console, &reason))
        return unreadable_mesh_error(path, reason);
    results = create_result_matrices(mesh.trimesh.n_vertices(), mesh.trimesh.n_faces());
    const DriverOutcome outcome = mesh.detect_salient_vertices(params, file_name.get(), diagnostics, false);
    // What the run noted beside the design's own lines: a cache whose key does not fit, what the
    // mesh reader said, what the boundary zone took.
    for (const std::string& note : outcome.notes)
        console << "Warning: " << note << std::endl;
    if (!fill_result_matrices(mesh, results, error))
        return error;
    return {};
}

}  // namespace

extern "C" MORAQUIN_MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    mex_call::run(plhs, [&](ResultMatrices& results) { return run_call(nlhs, nrhs, prhs, results); });
}
