// The inverse passes after the forward passes: an all-ones source gives the
// input back times 2^n; the fused square and product give 2^n times the cyclic
// convolutions, against long double sums.
#include "transforms/fft/fft_inverse_passes.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

#include "fft_pass_oracle.h"
#include "transforms/fft/fft_forward_passes.h"

namespace kvp {
namespace {

using test::Cld;

struct Tables {
    std::vector<FftTwiddle> root = test::root_table(10);
    std::vector<FftTwiddle> quarter = test::quarter_table(10);
};

const Tables& tables() {
    static const Tables t;
    return t;
}

std::vector<FftBlock> forward(std::vector<FftBlock> a, uint32_t n) {
    fft_forward_passes(tables().root.data(), a.data(), n);
    return a;
}

// As the transforms pick them: the leaves for n = 3 and 4.
void inverse_square(FftBlock* d, const FftBlock* s, uint32_t n) {
    if (n == 3) return fft_inverse_square_passes_8(d, s);
    if (n == 4) return fft_inverse_square_passes_16(d, s);
    fft_inverse_square_passes(tables().quarter.data(), d, s, n);
}
void inverse_multiply(FftBlock* d, const FftBlock* s, uint32_t n) {
    if (n == 3) return fft_inverse_multiply_passes_8(d, s);
    if (n == 4) return fft_inverse_multiply_passes_16(d, s);
    fft_inverse_multiply_passes(tables().quarter.data(), d, s, n);
}

// 2^n times the cyclic convolution of lane l of x and y.
std::vector<Cld> scaled_convolution(const std::vector<FftBlock>& x, const std::vector<FftBlock>& y, int l) {
    const uint64_t N = x.size();
    std::vector<Cld> out(N);
    for (uint64_t k = 0; k < N; k++) {
        Cld sum = 0;
        for (uint64_t j = 0; j < N; j++) sum += test::value(x, j, l) * test::value(y, (k + N - j) % N, l);
        out[k] = sum * (long double)N;
    }
    return out;
}

long double worst_error(const std::vector<FftBlock>& got, const std::vector<Cld>& want, int l) {
    long double worst = 0;
    for (uint64_t j = 0; j < got.size(); j++) worst = std::max(worst, std::abs(test::value(got, j, l) - want[j]));
    return worst;
}

TEST(FftInversePasses, AllOnesSourceReturnsTheInputTimesTheLength) {
    for (uint32_t n = 3; n <= 10; n++) {
        const std::vector<FftBlock> x = test::random_blocks(n, 7 * n);
        std::vector<FftBlock> ones(x.size());
        for (FftBlock& b : ones)
            for (int l = 0; l < 4; l++) b.re[l] = 1.0, b.im[l] = 0.0;
        std::vector<FftBlock> y = forward(x, n);
        inverse_multiply(y.data(), ones.data(), n);
        const long double N = (long double)x.size();
        for (int l = 0; l < 4; l++) {
            std::vector<Cld> want(x.size());
            for (uint64_t j = 0; j < x.size(); j++) want[j] = test::value(x, j, l) * N;
            // A few ulps per level of each pass, on outputs of size |x|_1.
            EXPECT_LE(worst_error(y, want, l), 4.0L * n * DBL_EPSILON * test::lane_norm(x, l)) << n << " lane " << l;
        }
    }
}

// The convolution's outputs are sums of N products of inputs below 1 in size:
// the rounding scale is N times the norms' product over N, a few ulps a level.
long double convolution_bound(const std::vector<FftBlock>& x, const std::vector<FftBlock>& y, uint32_t n, int l) {
    return 4.0L * n * DBL_EPSILON * test::lane_norm(x, l) * test::lane_norm(y, l);
}

TEST(FftInversePasses, FusedSquareIsTheScaledCyclicSelfConvolution) {
    for (uint32_t n = 3; n <= 10; n++) {
        const std::vector<FftBlock> x = test::random_blocks(n, 11 * n);
        const std::vector<FftBlock> spectrum = forward(x, n);
        std::vector<FftBlock> apart(x.size()), in_place = spectrum;
        inverse_square(apart.data(), spectrum.data(), n);
        inverse_square(in_place.data(), in_place.data(), n);
        // The source is only read, and one array as both gives the same bits.
        EXPECT_EQ(std::memcmp(spectrum.data(), forward(x, n).data(), x.size() * sizeof(FftBlock)), 0) << n;
        EXPECT_EQ(std::memcmp(apart.data(), in_place.data(), x.size() * sizeof(FftBlock)), 0) << n;
        for (int l = 0; l < 4; l++)
            EXPECT_LE(worst_error(apart, scaled_convolution(x, x, l), l), convolution_bound(x, x, n, l))
                << n << " lane " << l;
    }
}

TEST(FftInversePasses, FusedProductIsTheScaledCyclicConvolution) {
    for (uint32_t n = 3; n <= 10; n++) {
        const std::vector<FftBlock> x = test::random_blocks(n, 13 * n), y = test::random_blocks(n, 17 * n + 1);
        std::vector<FftBlock> d = forward(x, n);
        const std::vector<FftBlock> s = forward(y, n);
        const std::vector<FftBlock> s_copy = s;
        inverse_multiply(d.data(), s.data(), n);
        EXPECT_EQ(std::memcmp(s.data(), s_copy.data(), s.size() * sizeof(FftBlock)), 0) << n;
        for (int l = 0; l < 4; l++)
            EXPECT_LE(worst_error(d, scaled_convolution(x, y, l), l), convolution_bound(x, y, n, l))
                << n << " lane " << l;
    }
}

}  // namespace
}  // namespace kvp
