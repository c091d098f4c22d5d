#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "saliency/gaussian_weights.h"

namespace {

// Under the sanitizers the sweep takes every 61st block of 2^20 consecutive patterns (the
// instrumented loops are twenty times slower); the plain build sweeps them all.
#if defined(__SANITIZE_ADDRESS__)
constexpr int64_t block_step = 61;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int64_t block_step = 61;
#else
constexpr int64_t block_step = 1;
#endif
#else
constexpr int64_t block_step = 1;
#endif

uint32_t bits_of(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The vector exponential against the scalar one for every float argument there is: -(squared / 1)
// runs through all 2^32 bit patterns, so every argument a weight can have (negative, zero,
// subnormal, infinite, NaN, and the positive ones besides) is covered.
TEST(GaussianWeights, VectorFormEqualsFixedExpForEveryFloat)
{
    std::vector<float> probe(8, 0.0f);
    if (!gaussian_weights_vector_form(probe.data(), 1.0f, probe.data(), probe.size()))
        GTEST_SKIP() << "no AVX2 and FMA on this processor: the weights use std::exp";

    constexpr uint64_t block = uint64_t{1} << 20;
    constexpr int64_t blocks = static_cast<int64_t>((uint64_t{1} << 32) / block);
    int64_t first_bad_block = blocks;
    uint32_t first_bad_bits = 0;
#pragma omp parallel
    {
        std::vector<float> squared(block), vector_weights(block), library_weights(block);
#pragma omp for schedule(dynamic)
        for (int64_t b = 0; b < blocks; b += block_step) {
            for (uint64_t i = 0; i < block; ++i) {
                const uint32_t bits = static_cast<uint32_t>(static_cast<uint64_t>(b) * block + i);
                float argument;
                std::memcpy(&argument, &bits, sizeof argument);
                squared[i] = -argument;
            }
            gaussian_weights_vector_form(squared.data(), 1.0f, vector_weights.data(), block);
            for (uint64_t i = 0; i < block; ++i)
                library_weights[i] = fixed_expf(-(squared[i] / 1.0f));
            if (std::memcmp(vector_weights.data(), library_weights.data(), block * sizeof(float)) != 0) {
#pragma omp critical
                if (b < first_bad_block) {
                    first_bad_block = b;
                    for (uint64_t i = 0; i < block; ++i)
                        if (bits_of(vector_weights[i]) != bits_of(library_weights[i])) {
                            first_bad_bits = static_cast<uint32_t>(static_cast<uint64_t>(b) * block + i);
                            break;
                        }
                }
            }
        }
    }
    EXPECT_EQ(first_bad_block, blocks) << "first differing argument bits 0x" << std::hex << first_bad_bits;
    EXPECT_TRUE(gaussian_weights_vectorised());
}

// The fixed exponential is glibc's expf on processors with FMA, which the recorded reference runs
// were computed with: equal for every float where this build runs on both.
TEST(GaussianWeights, FixedExpEqualsGlibcExpfForEveryFloat)
{
#if defined(__GLIBC__) && defined(__x86_64__)
    if (!__builtin_cpu_supports("fma"))
        GTEST_SKIP() << "glibc's expf takes another path without FMA";
    constexpr int64_t blocks = 1 << 12;
    constexpr uint64_t block = (uint64_t{1} << 32) / blocks;
    int64_t first_bad_block = blocks;
    uint32_t first_bad_bits = 0;
#pragma omp parallel for schedule(dynamic)
    for (int64_t b = 0; b < blocks; b += block_step) {
        for (uint64_t i = 0; i < block; ++i) {
            const uint32_t bits = static_cast<uint32_t>(static_cast<uint64_t>(b) * block + i);
            float argument;
            std::memcpy(&argument, &bits, sizeof argument);
            if (bits_of(fixed_expf(argument)) != bits_of(std::exp(argument))) {
#pragma omp critical
                if (b < first_bad_block) {
                    first_bad_block = b;
                    first_bad_bits = bits;
                }
                break;
            }
        }
    }
    EXPECT_EQ(first_bad_block, blocks) << "first differing argument bits 0x" << std::hex << first_bad_bits;
#else
    GTEST_SKIP() << "not glibc on x86-64";
#endif
}

// The weights of real filters, with the division inside, at every length (the vector loop and
// its tail) against the expression evaluated one value at a time.
TEST(GaussianWeights, EqualsOneAtATimeForRealFiltersAndLengths)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> distance(0.0f, 0.12f);
    std::vector<float> squared(203);
    for (float& s : squared) {
        const float d = distance(random);
        s = d * d;
    }
    squared[5] = 0.0f;
    squared[17] = 1.0e30f;  // an argument far below -88
    for (float radius : {0.0224594f, 0.0598917f, 0.119783f, 1.0e-3f}) {
        const float denominator = (radius * radius) * 0.5f;
        for (size_t count : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{64}, squared.size()}) {
            std::vector<float> weights(count, -1.0f);
            gaussian_weights(squared.data(), denominator, weights.data(), count);
            for (size_t i = 0; i < count; ++i)
                ASSERT_EQ(bits_of(weights[i]), bits_of(fixed_expf(-(squared[i] / denominator))))
                    << "radius " << radius << ", " << count << " weights, weight " << i;
        }
    }
}

}  // namespace
