#pragma once

// What both MEX entry points (mex_entry.cpp: the file call, mesh_entry.cpp: the in-memory call)
// do around their call: the host console, the hand-over of the six matrices and the one error
// that ends a refused call. Included after the host's mex.h (or the host-less layer's), so it is
// compiled for each host with the entry point.

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/call_arguments.h"
#include "host/result_matrices.h"

#if defined(_WIN32)
#define MORAQUIN_MEX_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define MORAQUIN_MEX_EXPORT __attribute__((visibility("default")))
#else
#define MORAQUIN_MEX_EXPORT
#endif

namespace moraquin::mex_call {

struct HostFree {
    void operator()(char* text) const { mxFree(text); }
};
using HostText = std::unique_ptr<char, HostFree>;

inline void print_to_host(const char* text)
{
    mexPrintf("%s", text);
#if defined(MORAQUIN_MATLAB_HOST)
    // MATLAB shows what a module prints only when it gets to draw: without this the progress
    // lines of a long call would all appear at its end. Octave prints at once and skips it.
    if (std::strchr(text, '\n') != nullptr)
        mexEvalString("drawnow;");
#endif
}

inline bool is_real_double(const mxArray* array)
{
    return mxIsDouble(array) && !mxIsComplex(array) && !mxIsSparse(array);
}

// Copies the results into the six output slots, releasing each matrix once it is copied. The host
// arrays are made only now, with the mesh gone: MATLAB ends the call without unwinding when it
// cannot allocate one.
inline void hand_over(ResultMatrices& results, mxArray* plhs[])
{
    for (size_t k = 0; k < ResultMatrices::count; ++k) {
        ResultMatrix& matrix = results.outputs[k];
        plhs[k] = mxCreateDoubleMatrix(matrix.rows, matrix.columns, mxREAL);
        if (!matrix.values.empty())
            std::memcpy(mxGetPr(plhs[k]), matrix.values.data(), matrix.values.size() * sizeof(double));
        std::vector<double>().swap(matrix.values);
    }
}

// Runs `call(results)`, which returns the message that must end the call or empty text with
// `results` filled, and hands the results over or ends the call with the message.
template <class Call>
void run(mxArray* plhs[], Call&& call)
{
    // mexErrMsgIdAndTxt does not come back and runs no destructor, so it is called here only,
    // once every object of the call is gone; the message waits in static storage.
    static char message[1024];
    const char* identifier = nullptr;
    {
        std::string error;
        try {
            ResultMatrices results;
            error = call(results);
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

}  // namespace moraquin::mex_call
