#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "saliency/gaussian_weights.h"

using namespace moraquin;

namespace moraquin {

// Names the form in the tests' messages.
void PrintTo(VectorForm form, std::ostream* out)
{
    *out << (form == VectorForm::avx512 ? "avx512" : form == VectorForm::avx2 ? "avx2" : "plain");
}

}  // namespace moraquin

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

std::string name_of(VectorForm form)
{
    return ::testing::PrintToString(form);
}

// Each vector form, where this build has it and the processor runs it.
class GaussianWeightForms : public ::testing::TestWithParam<VectorForm> {
protected:
    void SetUp() override
    {
        std::vector<float> probe(8, 0.0f);
        if (!gaussian_weights_vector_form(GetParam(), probe.data(), 1.0f, probe.data(), probe.size()))
            GTEST_SKIP() << "no " << name_of(GetParam()) << " form in this build or not run by this processor";
    }
};

INSTANTIATE_TEST_SUITE_P(, GaussianWeightForms, ::testing::Values(VectorForm::avx2, VectorForm::avx512),
                         [](const ::testing::TestParamInfo<VectorForm>& parameter) {
                             return name_of(parameter.param);
                         });

// The vector exponential against the scalar one for every float argument there is: -(squared / 1)
// runs through all 2^32 bit patterns, so every argument a weight can have (negative, zero,
// subnormal, infinite, NaN, and the positive ones besides) is covered.
TEST_P(GaussianWeightForms, EqualFixedExpForEveryFloat)
{
    const VectorForm form = GetParam();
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
            gaussian_weights_vector_form(form, squared.data(), 1.0f, vector_weights.data(), block);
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
}

// Unless asked for another, the detection takes the widest form this build and processor run.
TEST(GaussianWeights, DetectionTakesTheWidestFormThatRuns)
{
    if (std::getenv("MORAQUIN_VECTOR_FORM") != nullptr)
        GTEST_SKIP() << "MORAQUIN_VECTOR_FORM chooses the form";
    std::vector<float> probe(8, 0.0f);
    VectorForm widest = VectorForm::plain;
    for (VectorForm form : {VectorForm::avx2, VectorForm::avx512})
        if (gaussian_weights_vector_form(form, probe.data(), 1.0f, probe.data(), probe.size()))
            widest = form;
    EXPECT_EQ(gaussian_vector_form(), widest);
    EXPECT_EQ(gaussian_weights_vectorised(), widest != VectorForm::plain);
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

// The weights of real filters, as weights_of forms them (with the division inside), at every
// length (the vector loop and its tail) against the expression evaluated one value at a time.
template <class WeightsOf>
void expect_weights_equal_one_at_a_time(WeightsOf weights_of)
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
            weights_of(squared.data(), denominator, weights.data(), count);
            for (size_t i = 0; i < count; ++i)
                ASSERT_EQ(bits_of(weights[i]), bits_of(fixed_expf(-(squared[i] / denominator))))
                    << "radius " << radius << ", " << count << " weights, weight " << i;
        }
    }
}

TEST(GaussianWeights, EqualsOneAtATimeForRealFiltersAndLengths)
{
    expect_weights_equal_one_at_a_time(gaussian_weights);
}

TEST_P(GaussianWeightForms, EqualOneAtATimeForRealFiltersAndLengths)
{
    expect_weights_equal_one_at_a_time(
        [form = GetParam()](auto... arguments) { ASSERT_TRUE(gaussian_weights_vector_form(form, arguments...)); });
}

// The sums of filters side by side, as sums_of forms them, against one filter, one entry and one
// operation at a time, for prefix ends at 0, equal, out of order, within and at the end of a
// block of eight, and a filter so narrow that most of its arguments lie beyond -88, one scratch
// vector kept from case to case. sums_of has the arguments of gaussian_filter_sums; where it
// returns false, nothing must be written.
template <class SumsOf>
void expect_filter_sums_equal_one_at_a_time(SumsOf sums_of)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> distance(0.0f, 0.12f), coordinate(-1.0f, 1.0f);
    const size_t entries = 61;
    std::vector<float> squared((entries + 7) / 8 * 8, 0.0f), xs(entries), ys(entries), zs(entries);
    std::vector<float> positions(4 * entries);
    for (size_t e = 0; e < entries; ++e) {
        const float d = distance(random);
        squared[e] = d * d;
        xs[e] = coordinate(random);
        ys[e] = coordinate(random);
        zs[e] = coordinate(random);
        positions[4 * e] = xs[e];
        positions[4 * e + 1] = ys[e];
        positions[4 * e + 2] = zs[e];
        positions[4 * e + 3] = 1.0f;
    }
    const float radii[8] = {0.0224594f, 0.0299459f, 0.0374324f, 0.0449188f, 0.0598917f, 0.0748647f, 0.119783f, 1.0e-3f};
    struct Case {
        size_t filters;
        std::vector<size_t> prefix_end;
    };
    const Case cases[] = {
        {8, {3, 8, 9, 16, 17, 40, 61, 61}},
        {8, {0, 0, 5, 5, 5, 60, 61, 20}},
        {5, {61, 2, 33, 0, 7}},
        {1, {61}},
        {1, {0}},
        {3, {8, 16, 24}},
    };
    const float start[4] = {0.25f, -0.5f, 0.125f, 1.0f};
    std::vector<float> weights;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filters);
        float denominators[8];
        for (size_t l = 0; l < c.filters; ++l)
            denominators[l] = (radii[l] * radii[l]) * 0.5f;
        float sums[8][4];
        for (auto& lane : sums)
            for (float& part : lane)
                part = -7.0f;
        if (!sums_of(squared.data(), positions.data(), denominators, c.prefix_end.data(), c.filters, start, sums,
                     weights)) {
            EXPECT_FALSE(gaussian_weights_vectorised());
            EXPECT_EQ(sums[0][0], -7.0f);
            continue;
        }
        for (size_t l = 0; l < c.filters; ++l) {
            float expected[4] = {start[0], start[1], start[2], start[3]};
            for (size_t e = 0; e < c.prefix_end[l]; ++e) {
                const float weight = std::exp(-(squared[e] / denominators[l]));
                expected[0] += weight * xs[e];
                expected[1] += weight * ys[e];
                expected[2] += weight * zs[e];
                expected[3] += weight;
            }
            for (int part = 0; part < 4; ++part)
                EXPECT_EQ(bits_of(sums[l][part]), bits_of(expected[part])) << "filter " << l << ", part " << part;
        }
    }
    // More filters than lanes are refused.
    std::vector<size_t> nine(9, 1);
    float denominators[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    float sums[9][4];
    EXPECT_FALSE(sums_of(squared.data(), positions.data(), denominators, nine.data(), 9, start, sums, weights));
}

TEST(GaussianWeights, FilterSumsSideBySideEqualOneAtATime)
{
    expect_filter_sums_equal_one_at_a_time(gaussian_filter_sums);
}

TEST_P(GaussianWeightForms, FilterSumsSideBySideEqualOneAtATime)
{
    expect_filter_sums_equal_one_at_a_time(
        [form = GetParam()](auto... arguments) { return gaussian_filter_sums_vector_form(form, arguments...); });
}

}  // namespace
