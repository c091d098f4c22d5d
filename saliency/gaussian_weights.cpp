#include "saliency/gaussian_weights.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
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

__attribute__((target("avx2,fma"))) void vector_weights(const float* squared, float denominator, float* weights,
                                                        size_t count)
{
    const __m256 divisor = _mm256_set1_ps(denominator);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256i top_mask = _mm256_set1_epi32(0x7ff);
    const __m256i plain_limit = _mm256_set1_epi32(last_plain_top_bits);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 argument = _mm256_xor_ps(_mm256_div_ps(_mm256_loadu_ps(squared + i), divisor), sign);
        const __m256i top = _mm256_and_si256(_mm256_srli_epi32(_mm256_castps_si256(argument), 20), top_mask);
        const int special = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(top, plain_limit)));
        _mm256_storeu_ps(weights + i, exp8(argument));
        if (special != 0) {
            for (int lane = 0; lane < 8; ++lane)
                if (special & (1 << lane))
                    weights[i + lane] = fixed_expf(-(squared[i + lane] / denominator));
        }
    }
    scalar_weights(squared + i, denominator, weights + i, count - i);
}

// The weights of one filter for eight entries, as vector_weights forms them.
inline __attribute__((target("avx2,fma"), always_inline)) __m256 weights8(const float* squared, __m256 divisor,
                                                                          float denominator)
{
    const __m256 argument = _mm256_xor_ps(_mm256_div_ps(_mm256_loadu_ps(squared), divisor), _mm256_set1_ps(-0.0f));
    const __m256i top =
        _mm256_and_si256(_mm256_srli_epi32(_mm256_castps_si256(argument), 20), _mm256_set1_epi32(0x7ff));
    const int special =
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(top, _mm256_set1_epi32(last_plain_top_bits))));
    __m256 weights = exp8(argument);
    if (special != 0) {
        alignas(32) float lanes[8];
        _mm256_store_ps(lanes, weights);
        for (int lane = 0; lane < 8; ++lane)
            if (special & (1 << lane))
                lanes[lane] = fixed_expf(-(squared[lane] / denominator));
        weights = _mm256_load_ps(lanes);
    }
    return weights;
}

// Eight vectors of eight lanes transposed: rows[l] lane j becomes columns[j] lane l.
inline __attribute__((target("avx2"), always_inline)) void transpose8(const __m256 rows[8], __m256 columns[8])
{
    __m256 pairs[8], quads[8];
    for (int i = 0; i < 8; i += 2) {
        pairs[i] = _mm256_unpacklo_ps(rows[i], rows[i + 1]);
        pairs[i + 1] = _mm256_unpackhi_ps(rows[i], rows[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        quads[i] = _mm256_shuffle_ps(pairs[i], pairs[i + 2], _MM_SHUFFLE(1, 0, 1, 0));
        quads[i + 1] = _mm256_shuffle_ps(pairs[i], pairs[i + 2], _MM_SHUFFLE(3, 2, 3, 2));
        quads[i + 2] = _mm256_shuffle_ps(pairs[i + 1], pairs[i + 3], _MM_SHUFFLE(1, 0, 1, 0));
        quads[i + 3] = _mm256_shuffle_ps(pairs[i + 1], pairs[i + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int i = 0; i < 4; ++i) {
        columns[i] = _mm256_permute2f128_ps(quads[i], quads[i + 4], 0x20);
        columns[i + 4] = _mm256_permute2f128_ps(quads[i], quads[i + 4], 0x31);
    }
}

// The sums of the filters whose prefix ends at `position`, out of their lanes.
inline __attribute__((target("avx2"), always_inline)) void read_out_lanes(__m256 x, __m256 y, __m256 z, __m256 w,
                                                                          const size_t* prefix_end, size_t filter_count,
                                                                          size_t position, float (*sums)[4])
{
    alignas(32) float lanes[4][8];
    _mm256_store_ps(lanes[0], x);
    _mm256_store_ps(lanes[1], y);
    _mm256_store_ps(lanes[2], z);
    _mm256_store_ps(lanes[3], w);
    for (size_t l = 0; l < filter_count; ++l)
        if (prefix_end[l] == position)
            for (int part = 0; part < 4; ++part)
                sums[l][part] = lanes[part][l];
}

// The first prefix end after `after`, or `last` when there is none before it.
inline size_t next_prefix_end(const size_t* prefix_end, size_t filter_count, size_t after, size_t last)
{
    size_t next = last;
    for (size_t l = 0; l < filter_count; ++l)
        if (prefix_end[l] > after && prefix_end[l] < next)
            next = prefix_end[l];
    return next;
}

// Entries are taken eight at a time: each filter's eight weights in one go, then, transposed,
// every entry's weights of all filters side by side, added to the sums of all filters at once
// (a product and a sum per lane, never fused). A filter's lane is read out when the list reaches
// its prefix end and goes on adding what it no longer needs; a filter that has no entry in the
// eight left gets no weights.
__attribute__((target("avx2,fma"))) void vector_filter_sums(const float* squared, const float* xs, const float* ys,
                                                            const float* zs, const float* denominators,
                                                            const size_t* prefix_end, size_t filter_count,
                                                            const float start[4], float (*sums)[4])
{
    size_t entry_count = 0;
    for (size_t l = 0; l < filter_count; ++l)
        entry_count = prefix_end[l] > entry_count ? prefix_end[l] : entry_count;
    __m256 divisors[8];
    for (size_t l = 0; l < 8; ++l)
        divisors[l] = _mm256_set1_ps(l < filter_count ? denominators[l] : 1.0f);
    __m256 sum_x = _mm256_set1_ps(start[0]);
    __m256 sum_y = _mm256_set1_ps(start[1]);
    __m256 sum_z = _mm256_set1_ps(start[2]);
    __m256 sum_w = _mm256_set1_ps(start[3]);
    size_t boundary = 0;
    read_out_lanes(sum_x, sum_y, sum_z, sum_w, prefix_end, filter_count, 0, sums);
    boundary = next_prefix_end(prefix_end, filter_count, 0, entry_count);
    for (size_t first = 0; first < entry_count; first += 8) {
        __m256 rows[8], columns[8];
        for (size_t l = 0; l < 8; ++l)
            rows[l] = l < filter_count && prefix_end[l] > first
                          ? weights8(squared + first, divisors[l], denominators[l])
                          : _mm256_setzero_ps();
        transpose8(rows, columns);
        const size_t last = entry_count - first < 8 ? entry_count - first : 8;
        for (size_t j = 0; j < last; ++j) {
            const size_t e = first + j;
            if (e == boundary) {
                read_out_lanes(sum_x, sum_y, sum_z, sum_w, prefix_end, filter_count, e, sums);
                boundary = next_prefix_end(prefix_end, filter_count, e, entry_count);
            }
            sum_x = _mm256_add_ps(sum_x, _mm256_mul_ps(columns[j], _mm256_broadcast_ss(xs + e)));
            sum_y = _mm256_add_ps(sum_y, _mm256_mul_ps(columns[j], _mm256_broadcast_ss(ys + e)));
            sum_z = _mm256_add_ps(sum_z, _mm256_mul_ps(columns[j], _mm256_broadcast_ss(zs + e)));
            sum_w = _mm256_add_ps(sum_w, columns[j]);
        }
    }
    if (entry_count > 0)
        read_out_lanes(sum_x, sum_y, sum_z, sum_w, prefix_end, filter_count, entry_count, sums);
}

bool processor_has_vector_form()
{
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

#endif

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

bool gaussian_weights_vectorised()
{
#ifdef MORAQUIN_VECTOR_EXP
    static const bool usable = processor_has_vector_form();
    return usable;
#else
    return false;
#endif
}

bool gaussian_weights_vector_form(const float* squared, float denominator, float* weights, size_t count)
{
#ifdef MORAQUIN_VECTOR_EXP
    if (!processor_has_vector_form())
        return false;
    vector_weights(squared, denominator, weights, count);
    return true;
#else
    (void)squared, (void)denominator, (void)weights, (void)count;
    return false;
#endif
}

bool gaussian_filter_sums(const float* squared, const float* xs, const float* ys, const float* zs,
                          const float* denominators, const size_t* prefix_end, size_t filter_count,
                          const float start[4], float (*sums)[4])
{
#ifdef MORAQUIN_VECTOR_EXP
    if (filter_count > 8 || !gaussian_weights_vectorised())
        return false;
    vector_filter_sums(squared, xs, ys, zs, denominators, prefix_end, filter_count, start, sums);
    return true;
#else
    (void)squared, (void)xs, (void)ys, (void)zs, (void)denominators, (void)prefix_end, (void)filter_count;
    (void)start, (void)sums;
    return false;
#endif
}

void gaussian_weights(const float* squared, float denominator, float* weights, size_t count)
{
#ifdef MORAQUIN_VECTOR_EXP
    if (gaussian_weights_vectorised()) {
        vector_weights(squared, denominator, weights, count);
        return;
    }
#endif
    scalar_weights(squared, denominator, weights, count);
}

}  // namespace moraquin
