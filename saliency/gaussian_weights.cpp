#include "saliency/gaussian_weights.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "common/fast_paths.h"

#ifdef MORAQUIN_X86_64
#define MORAQUIN_VECTOR_EXP 1
#include <immintrin.h>
#endif

namespace moraquin {

namespace {

// glibc's expf on processors with FMA: x * 32 / ln 2 = k + r with k rounded to an
// integer by adding 1.5 * 2^52, exp(x) = 2^(k/32) * p(r) with a cubic p, all in double and
// rounded to float once at the end. The constants, the table and every fused operation below
// are that routine's; the exhaustive test holds the two equal for every float.

// 2^(i/32) rounded to double, with i << 47 taken off its bits, so that adding k << 47 to entry
// k mod 32 gives 2^(k/32) for any integer k in range.
alignas(64) constexpr uint64_t exp2_table[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51, 0x3fef72b83c7d517b,
    0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1, 0x3fef06fe0a31b715, 0x3feef1a7373aa9cb,
    0x3feedea64c123422, 0x3feece086061892d, 0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429,
    0x3feea47eb03a5585, 0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d, 0x3feee89f995ad3ad,
    0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069, 0x3fef5818dcfba487, 0x3fef7c97337b9b5f,
    0x3fefa4afa2a490da, 0x3fefd0765b6e4540,
};
constexpr double scaled_inverse_ln2 = 0x1.71547652b82fep+5;  // 32 / ln 2
constexpr double rounding_shift = 0x1.8p+52;
constexpr double cubic[3] = {0x1.c6af84b912394p-20, 0x1.ebfce50fac4f3p-13, 0x1.62e42ff0c52d6p-6};
// Arguments whose top twelve bits (sign aside) reach those of 88 take the library's own path:
// overflow, underflow, infinities and NaNs.
constexpr int32_t last_plain_top_bits = 0x42a;

// a * b + c rounded once: the processor's fused operation where it has one, the C library's
// (also rounded once, only slower) elsewhere.
#ifdef MORAQUIN_X86_64
__attribute__((target("fma"))) double fused_by_processor(double a, double b, double c)
{
    return __builtin_fma(a, b, c);
}
double fused_by_library(double a, double b, double c)
{
    return std::fma(a, b, c);
}
using Fused = double (*)(double, double, double);
const Fused fused = __builtin_cpu_supports("fma") ? fused_by_processor : fused_by_library;
#else
double fused(double a, double b, double c)
{
    return std::fma(a, b, c);
}
#endif

void scalar_weights(const float* squared, float denominator, float* weights, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        weights[i] = fixed_expf(-(squared[i] / denominator));
}

#ifdef MORAQUIN_VECTOR_EXP

namespace avx2_form {

// The library routine on eight arguments, four in each double-precision half.
inline __attribute__((target("avx2,fma"), always_inline)) __m256 exp8(__m256 x)
{
    const __m256d scale = _mm256_set1_pd(scaled_inverse_ln2);
    const __m256d shift = _mm256_set1_pd(rounding_shift);
    const __m256d xd[2] = {_mm256_cvtps_pd(_mm256_castps256_ps128(x)), _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1))};
    __m128 result[2];
    for (int half = 0; half < 2; ++half) {
        const __m256d shifted = _mm256_fmadd_pd(scale, xd[half], shift);
        const __m256d kd = _mm256_sub_pd(shifted, shift);
        const __m256d r = _mm256_fmsub_pd(scale, xd[half], kd);
        // k mod 32 from the low bits of the shifted value, and the table entry it picks.
        const __m256i k = _mm256_castpd_si256(shifted);
        alignas(32) uint64_t lanes[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), k);
        const __m256i entry = _mm256_setr_epi64x(
            static_cast<long long>(exp2_table[lanes[0] & 31]), static_cast<long long>(exp2_table[lanes[1] & 31]),
            static_cast<long long>(exp2_table[lanes[2] & 31]), static_cast<long long>(exp2_table[lanes[3] & 31]));
        const __m256d power = _mm256_castsi256_pd(_mm256_add_epi64(entry, _mm256_slli_epi64(k, 47)));
        const __m256d high_terms = _mm256_fmadd_pd(r, _mm256_set1_pd(cubic[0]), _mm256_set1_pd(cubic[1]));
        const __m256d r2 = _mm256_mul_pd(r, r);
        __m256d y = _mm256_fmadd_pd(r, _mm256_set1_pd(cubic[2]), _mm256_set1_pd(1.0));
        y = _mm256_fmadd_pd(high_terms, r2, y);
        y = _mm256_mul_pd(y, power);
        result[half] = _mm256_cvtpd_ps(y);
    }
    return _mm256_set_m128(result[1], result[0]);
}

#define MORAQUIN_FORM_TARGET __attribute__((target("avx2,fma")))
#include "saliency/gaussian_vector_loops.inc"
#undef MORAQUIN_FORM_TARGET

bool runs_here()
{
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

}  // namespace avx2_form

namespace avx512_form {

// The library routine on eight arguments in one register of eight doubles; the table, in four
// registers, is read by two two-register permutations (entries 0 to 15 and 16 to 31 by the low
// four bits of k) and a blend by its fifth bit.
inline __attribute__((target("avx512f,avx2,fma"), always_inline)) __m256 exp8(__m256 x)
{
    const __m512d scale = _mm512_set1_pd(scaled_inverse_ln2);
    const __m512d shift = _mm512_set1_pd(rounding_shift);
    const __m512d xd = _mm512_cvtps_pd(x);
    const __m512d shifted = _mm512_fmadd_pd(scale, xd, shift);
    const __m512d kd = _mm512_sub_pd(shifted, shift);
    const __m512d r = _mm512_fmsub_pd(scale, xd, kd);
    const __m512i k = _mm512_castpd_si512(shifted);
    const __m512i low_entries =
        _mm512_permutex2var_epi64(_mm512_load_si512(exp2_table), k, _mm512_load_si512(exp2_table + 8));
    const __m512i high_entries =
        _mm512_permutex2var_epi64(_mm512_load_si512(exp2_table + 16), k, _mm512_load_si512(exp2_table + 24));
    const __m512i entry =
        _mm512_mask_blend_epi64(_mm512_test_epi64_mask(k, _mm512_set1_epi64(16)), low_entries, high_entries);
    const __m512d power = _mm512_castsi512_pd(_mm512_add_epi64(entry, _mm512_slli_epi64(k, 47)));
    const __m512d high_terms = _mm512_fmadd_pd(r, _mm512_set1_pd(cubic[0]), _mm512_set1_pd(cubic[1]));
    const __m512d r2 = _mm512_mul_pd(r, r);
    __m512d y = _mm512_fmadd_pd(r, _mm512_set1_pd(cubic[2]), _mm512_set1_pd(1.0));
    y = _mm512_fmadd_pd(high_terms, r2, y);
    y = _mm512_mul_pd(y, power);
    return _mm512_cvtpd_ps(y);
}

#define MORAQUIN_FORM_TARGET __attribute__((target("avx512f,avx2,fma")))
#include "saliency/gaussian_vector_loops.inc"
#undef MORAQUIN_FORM_TARGET

bool runs_here()
{
    return avx2_form::runs_here() && __builtin_cpu_supports("avx512f");
}

}  // namespace avx512_form

#endif

bool runs_here(VectorForm form)
{
    switch (form) {
#ifdef MORAQUIN_VECTOR_EXP
        case VectorForm::avx2:
            return avx2_form::runs_here();
        case VectorForm::avx512:
            return avx512_form::runs_here();
#endif
        case VectorForm::plain:
            return true;
        default:
            return false;
    }
}

// The widest form the processor runs, unless MORAQUIN_VECTOR_FORM names another one it runs.
VectorForm form_of_this_run()
{
    VectorForm widest = VectorForm::plain;
    for (VectorForm form : {VectorForm::avx2, VectorForm::avx512})
        if (runs_here(form))
            widest = form;
    const char* requested = std::getenv("MORAQUIN_VECTOR_FORM");
    if (requested == nullptr)
        return widest;
    const std::pair<const char*, VectorForm> names[] = {
        {"plain", VectorForm::plain}, {"avx2", VectorForm::avx2}, {"avx512", VectorForm::avx512}};
    for (const auto& [name, form] : names)
        if (std::strcmp(requested, name) == 0 && runs_here(form))
            return form;
    return widest;
}

}  // namespace

float fixed_expf(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    if (static_cast<int32_t>((bits >> 20) & 0x7ff) > last_plain_top_bits) {
        if (bits == 0xff800000u)
            return 0.0f;  // -infinity
        if (((bits >> 20) & 0x7ff) >= 0x7f8)
            return x + x;  // +infinity, NaN
        if (x > 0x1.62e42ep6f)
            return std::numeric_limits<float>::infinity();
        if (x < -0x1.9fe368p6f)
            return 0.0f;
    }
    const double xd = x;
    const double shifted = fused(scaled_inverse_ln2, xd, rounding_shift);
    uint64_t k;
    std::memcpy(&k, &shifted, sizeof k);
    const double r = fused(scaled_inverse_ln2, xd, -(shifted - rounding_shift));
    const uint64_t power_bits = exp2_table[k % 32] + (k << 47);
    double power;
    std::memcpy(&power, &power_bits, sizeof power);
    const double high_terms = fused(r, cubic[0], cubic[1]);
    const double r2 = r * r;
    double y = fused(r, cubic[2], 1.0);
    y = fused(high_terms, r2, y);
    return static_cast<float>(y * power);
}

VectorForm gaussian_vector_form()
{
    static const VectorForm form = form_of_this_run();
    return form;
}

bool gaussian_weights_vectorised()
{
    return gaussian_vector_form() != VectorForm::plain;
}

bool gaussian_weights_vector_form(VectorForm form, const float* squared, float denominator, float* weights,
                                  size_t count)
{
    if (!runs_here(form))
        return false;
    switch (form) {
#ifdef MORAQUIN_VECTOR_EXP
        case VectorForm::avx512:
            avx512_form::vector_weights(squared, denominator, weights, count);
            break;
        case VectorForm::avx2:
            avx2_form::vector_weights(squared, denominator, weights, count);
            break;
#endif
        default:
            scalar_weights(squared, denominator, weights, count);
            break;
    }
    return true;
}

bool gaussian_filter_sums_vector_form(VectorForm form, const float* squared, const float* positions,
                                      const float* denominators, const size_t* prefix_end, size_t filter_count,
                                      const float start[4], float (*sums)[4], std::vector<float>& weights)
{
    if (filter_count > 8 || !runs_here(form))
        return false;
    switch (form) {
#ifdef MORAQUIN_VECTOR_EXP
        case VectorForm::avx512:
            avx512_form::vector_filter_sums(squared, positions, denominators, prefix_end, filter_count, start, sums,
                                            weights);
            return true;
        case VectorForm::avx2:
            avx2_form::vector_filter_sums(squared, positions, denominators, prefix_end, filter_count, start, sums,
                                          weights);
            return true;
#endif
        default:
            (void)squared, (void)positions, (void)denominators, (void)prefix_end, (void)start, (void)sums,
                (void)weights;
            return false;
    }
}

bool gaussian_filter_sums(const float* squared, const float* positions, const float* denominators,
                          const size_t* prefix_end, size_t filter_count, const float start[4], float (*sums)[4],
                          std::vector<float>& weights)
{
    return gaussian_filter_sums_vector_form(gaussian_vector_form(), squared, positions, denominators, prefix_end,
                                            filter_count, start, sums, weights);
}

void gaussian_weights(const float* squared, float denominator, float* weights, size_t count)
{
    gaussian_weights_vector_form(gaussian_vector_form(), squared, denominator, weights, count);
}

}  // namespace moraquin
