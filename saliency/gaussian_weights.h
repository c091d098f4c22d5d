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

// Whether gaussian_weights uses the vector form on this machine.
bool gaussian_weights_vectorised();

// The vector form itself, for its exhaustive test; false (and nothing written) where it cannot
// run. Unlike gaussian_weights it is used whether or not the check passed.
bool gaussian_weights_vector_form(const float* squared, float denominator, float* weights, size_t count);
