#pragma once

// Host-less MEX layer: calls the module's mexFunction in-process, the way MATLAB or Octave would,
// so that tests, fuzzers and leak checks need no host. Link the `moraquin_hostless_mex` target.
//
//     auto directory = hostless::text("samples");
//     auto name = hostless::text("bunny.off");
//     auto parameters = hostless::row({20});
//     hostless::CallResult result = hostless::call(6, {directory.get(), name.get(), parameters.get()});
//     if (result.failed) ... result.error holds the message (result.identifier its identifier)
//     else ... result.outputs[0] .. result.outputs[5] hold the six matrices
//
// The inputs stay the caller's; the outputs belong to the CallResult and are freed with it.
// Everything the module prints through mexPrintf (its console, while a call runs) is collected
// in CallResult::console. Calls are made one at a time (a host runs a module on one thread).

#include <memory>
#include <string>
#include <vector>

#include "hostless/hostless_mex_api.h"

namespace hostless {

struct ArrayDeleter {
    void operator()(mxArray* array) const { mxDestroyArray(array); }
};
using ArrayPtr = std::unique_ptr<mxArray, ArrayDeleter>;

// Input builders.
ArrayPtr text(const std::string& content);
// A rows-by-columns real double matrix; `values` are given column by column and must hold
// rows * columns numbers.
ArrayPtr matrix(size_t rows, size_t columns, const std::vector<double>& values);
// A 1-by-n row of real doubles; an empty list gives a 0-by-0 array, as [] does.
ArrayPtr row(const std::vector<double>& values);
// A 1-by-1 logical, as true or false.
ArrayPtr logical(bool value);

// Reading an array: its shape and its double data, column by column.
struct Shape {
    size_t rows = 0;
    size_t columns = 0;
    bool operator==(const Shape& other) const { return rows == other.rows && columns == other.columns; }
};
Shape shape(const mxArray* array);
std::vector<double> values(const mxArray* array);

// The outcome of one call.
struct CallResult {
    // True when the call ended in mexErrMsgTxt or mexErrMsgIdAndTxt, with its message in `error`
    // and, for the latter, its identifier in `identifier`; the outputs it had made are discarded
    // then, as a host discards them.
    bool failed = false;
    std::string error;
    std::string identifier;
    // Text printed through mexPrintf during the call.
    std::string console;
    // The commands given to mexEvalString, each with the length `console` had at that moment.
    struct Evaluation {
        std::string command;
        size_t console_length = 0;
    };
    std::vector<Evaluation> evaluations;
    // The nlhs output slots (at least one, as a host always passes), empty on failure.
    std::vector<ArrayPtr> outputs;
    // Arrays and text blocks made during the call that it neither released nor handed over in
    // an output slot. A host would free them; the layer frees them too, after counting them.
    // Leaks of ordinary C++ memory are not seen here: run under a leak checker for those.
    size_t leaked_allocations = 0;
    // False when std::cout or std::cerr was left with another stream buffer than before the
    // call; the layer puts the previous buffers back.
    bool console_restored = true;
};

// Calls mexFunction(nlhs, plhs, inputs.size(), inputs) as a host would; null inputs are not allowed.
CallResult call(int nlhs, const std::vector<const mxArray*>& inputs);
// The same for the in-memory call, MoraquinMesh (mesh_mexFunction).
CallResult call_mesh(int nlhs, const std::vector<const mxArray*>& inputs);

// Arrays and text blocks alive right now, made by this layer (inputs included).
size_t live_allocations();

}  // namespace hostless
