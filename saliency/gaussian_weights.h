#pragma once

#include <cstddef>

// Gaussian weights of one ring filter: weights[i] = std::exp(-(squared[i] / denominator)) for
// i < count, bit for bit what that expression gives one value at a time.
//
// On x86-64 processors with AVX2 and FMA the C library's single-precision exponential is one
// fixed sequence of double-precision operations; the weights are then computed eight at a time
// with that same sequence (arguments of 88 or more in magnitude, infinities and NaNs still go
// through std::exp). The vector form is used only if it reproduces std::exp on a sample of
// arguments checked once per process, so a different C library falls back to std::exp.
void gaussian_weights(const float* squared, float denominator, float* weights, size_t count);

// The weighted sums of up to eight Gaussian filters over one list of entries, each filter in a
// vector lane of its own. Filter l (l < filter_count <= 8) has the denominator denominators[l]
// and takes the first prefix_end[l] entries, in list order, with the weight
// std::exp(-(squared[e] / denominators[l])); from start (x, y, z, weight) its sums become
// x + w * xs[e], ..., weight + w, one entry after the other, each product and sum rounded.
// Writes them to sums[l] (x, y, z, weight) and returns true, bit for bit what that gives one
// operation at a time; squared must be readable (any values) up to the largest prefix end rounded
// up to a multiple of 8. Returns false, writing nothing, where gaussian_weights_vectorised() is
// false or filter_count is above 8.
bool gaussian_filter_sums(const float* squared, const float* xs, const float* ys, const float* zs,
                          const float* denominators, const size_t* prefix_end, size_t filter_count,
                          const float start[4], float (*sums)[4]);

// Whether gaussian_weights uses the vector form on this machine.
bool gaussian_weights_vectorised();

// The vector form itself, for its exhaustive test; false (and nothing written) where it cannot
// run. Unlike gaussian_weights it is used whether or not the check passed.
bool gaussian_weights_vector_form(const float* squared, float denominator, float* weights, size_t count);
