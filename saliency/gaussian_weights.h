#pragma once

#include <cstddef>
#include <vector>

namespace moraquin {

// The single-precision exponential of every Gaussian weight: the sequence of operations of
// glibc's expf on x86-64 processors with FMA (x * 32 / ln 2 split into k + r, a 32-entry table of
// 2^(i/32), a cubic in r, all in double, rounded to float once), computed the same way on every
// processor and with every C library, so that the weights, and every result after them, do not
// depend on the platform. std::exp of another C library (MinGW-w64's, say) differs from it in the
// last bit of some arguments.
float fixed_expf(float x);

// The forms of the exponential eight at a time, and of the weights and filter sums built on it.
// Every form gives the same bits as fixed_expf.
enum class VectorForm {
    plain,   // one weight at a time; every processor
    avx2,    // two halves of four doubles; x86-64 with AVX2 and FMA
    avx512,  // eight doubles in one register; x86-64 with AVX-512F (and AVX2 and FMA)
};

// The form gaussian_weights and gaussian_filter_sums take in this process, chosen once: the
// widest the processor runs (plain in a portable build), or the one the environment variable
// MORAQUIN_VECTOR_FORM names (plain, avx2, avx512) where the processor runs that one.
VectorForm gaussian_vector_form();

// Whether that form is a vector form.
bool gaussian_weights_vectorised();

// Gaussian weights of one ring filter: weights[i] = fixed_expf(-(squared[i] / denominator)) for
// i < count, bit for bit, in gaussian_vector_form() (arguments of 88 or more in magnitude,
// infinities and NaNs one at a time in the vector forms).
void gaussian_weights(const float* squared, float denominator, float* weights, size_t count);

// The weighted sums of up to eight Gaussian filters over one list of entries. Filter l
// (l < filter_count <= 8) has the denominator denominators[l] and takes the first prefix_end[l]
// entries, in list order, with the weight w = fixed_expf(-(squared[e] / denominators[l])); entry
// e's position is positions[4 * e] to positions[4 * e + 2], followed by a 1. From start (x, y, z,
// weight) its sums become x + w * x_e, y + w * y_e, z + w * z_e and weight + w, one entry after the
// other, each product and sum rounded. Writes them to sums[l] (x, y, z, weight) and returns true,
// bit for bit what that gives one operation at a time; squared must be readable (any values) up
// to the largest prefix end rounded up to a multiple of 8. `weights` is scratch storage for the
// filters' weights, grown as needed and kept for the next call. Returns false, writing nothing,
// where gaussian_weights_vectorised() is false or filter_count is above 8.
bool gaussian_filter_sums(const float* squared, const float* positions, const float* denominators,
                          const size_t* prefix_end, size_t filter_count, const float start[4], float (*sums)[4],
                          std::vector<float>& weights);

// The two above in a given form, for the tests and benchmarks that compare the forms: false, and
// nothing written, where this build or processor cannot run that form (the filter sums have no
// plain form).
bool gaussian_weights_vector_form(VectorForm form, const float* squared, float denominator, float* weights,
                                  size_t count);
bool gaussian_filter_sums_vector_form(VectorForm form, const float* squared, const float* positions,
                                      const float* denominators, const size_t* prefix_end, size_t filter_count,
                                      const float start[4], float (*sums)[4], std::vector<float>& weights);

}  // namespace moraquin
