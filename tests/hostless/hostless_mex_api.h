#pragma once

// The part of the MEX interface that the entry point uses, for builds without MATLAB or Octave
// (tests, fuzzers, leak checks). Written from the documented behaviour of each call; it holds
// real and complex double matrices, sparse double matrices, logical matrices and text, and
// nothing else. hostless_mex.h adds the host's side: making a call and reading its outcome.
//
// What the entry point relies on, as on a real host:
// - mxGetPr gives the double data, column by column, and null for an empty or non-double array;
// - mxArrayToString gives a zero-terminated copy of a character array, null for anything else;
//   the copy is released with mxFree;
// - mexErrMsgTxt and mexErrMsgIdAndTxt end the call at once: control does not come back, and no
//   destructor of the frames in between runs (the host-less layer jumps back with longjmp, as
//   MATLAB does);
// - mexEvalString runs a command in the host; this layer only records it.

#include <cstddef>

typedef size_t mwSize;

typedef enum { mxREAL, mxCOMPLEX } mxComplexity;

struct mxArray;

extern "C" {

// Arrays. Every array made here is released with mxDestroyArray, unless it is handed to the
// host in an output slot of a successful call.
mxArray* mxCreateDoubleMatrix(mwSize rows, mwSize columns, mxComplexity complexity);
mxArray* mxCreateSparse(mwSize rows, mwSize columns, mwSize nonzero_capacity, mxComplexity complexity);
mxArray* mxCreateLogicalMatrix(mwSize rows, mwSize columns);
// A 1-by-n character array holding `text` (0-by-0 for empty text).
mxArray* mxCreateString(const char* text);
void mxDestroyArray(mxArray* array);

// Queries.
size_t mxGetM(const mxArray* array);
size_t mxGetN(const mxArray* array);
bool mxIsChar(const mxArray* array);
bool mxIsDouble(const mxArray* array);
bool mxIsComplex(const mxArray* array);
bool mxIsSparse(const mxArray* array);
bool mxIsEmpty(const mxArray* array);
bool mxIsLogical(const mxArray* array);
double* mxGetPr(const mxArray* array);
// The first element of a numeric or logical array as a double (0 for an empty one).
double mxGetScalar(const mxArray* array);

// Text and memory.
char* mxArrayToString(const mxArray* array);
void mxFree(void* block);

// Host console and errors.
int mexPrintf(const char* format, ...);
void mexErrMsgTxt(const char* message);
// The message is formatted as mexPrintf formats; the identifier is kept as it is.
void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...);
int mexEvalString(const char* command);

// The modules' entry points: the file call's, and the in-memory call's under a name of its own,
// so that one program holds both.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void mesh_mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

}  // extern "C"
