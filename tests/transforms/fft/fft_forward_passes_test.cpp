// The forward passes against long double evaluations of each lane's
// polynomial at the node's points, for every kind of node and n = 3 to 10.
#include "transforms/fft/fft_forward_passes.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "fft_pass_oracle.h"

namespace kvp {
namespace {

using test::Cld;

enum class Kind { passes, negacyclic, twisted, twisted_i };

void run(Kind kind, const FftTwiddle* root, std::vector<FftBlock>& a, uint32_t n, uint64_t c) {
    switch (kind) {
        case Kind::passes: return fft_forward_passes(root, a.data(), n);
        case Kind::negacyclic: return fft_forward_negacyclic(root, a.data(), n);
        case Kind::twisted: return fft_forward_twisted(root, a.data(), n, c);
        case Kind::twisted_i: return fft_forward_twisted_i(root, a.data(), n, c);
    }
}

// Block m of lane l: p(ρ·ω^rev_n(m)), ρ = root[c], ω = e^(2πi / 2^n).
void expect_node(const std::vector<FftBlock>& in, const std::vector<FftBlock>& out, uint32_t n, uint64_t c,
                 const std::string& what) {
    const uint64_t N = uint64_t(1) << n;
    const Cld rho = test::root_entry(c);
    for (int l = 0; l < 4; l++) {
        // Rounding grows with the levels; a bound of a few ulps per level.
        const long double bound = 2.0L * n * DBL_EPSILON * test::lane_norm(in, l);
        long double worst = 0;
        for (uint64_t m = 0; m < N; m++) {
            const Cld z = rho * test::unit((long double)test::bit_reverse(m, n) / N);
            Cld sum = 0, power = 1;
            for (uint64_t j = 0; j < N; j++) {
                sum += test::value(in, j, l) * power;
                power *= z;
            }
            worst = std::max(worst, std::abs(sum - test::value(out, m, l)));
        }
        EXPECT_LE(worst, bound) << what << " lane " << l;
    }
}

TEST(FftForwardPasses, EveryNodeKindMatchesItsPolynomialValues) {
    const std::vector<FftTwiddle> root = test::root_table(16);
    for (uint32_t n = 3; n <= 10; n++) {
        const uint64_t unit_c = uint64_t(1) << (n - 2);
        struct Case {
            Kind kind;
            uint64_t c;
        };
        // Twisted nodes from deep in a larger transform as well as shallow ones.
        const Case cases[] = {
            {Kind::passes, 0},
            {Kind::negacyclic, unit_c},
            {Kind::twisted, 2 * unit_c},
            {Kind::twisted_i, 3 * unit_c},
            {Kind::twisted, 22 * unit_c},
            {Kind::twisted_i, 37 * unit_c},
        };
        for (const Case& k : cases) {
            std::vector<FftBlock> in = test::random_blocks(n, 100 * n + uint32_t(k.kind)), out = in;
            run(k.kind, root.data(), out, n, k.c);
            expect_node(in, out, n, k.c, "n " + std::to_string(n) + " kind " + std::to_string(int(k.kind)) + " c " + std::to_string(k.c));
        }
    }
}

TEST(FftForwardPasses, ImpulseFillsItsLaneOnly) {
    const std::vector<FftTwiddle> root = test::root_table(6);
    for (uint32_t n : {3u, 4u, 5u, 6u, 7u}) {
        std::vector<FftBlock> a(uint64_t(1) << n);
        for (FftBlock& b : a)
            for (int l = 0; l < 4; l++) b.re[l] = b.im[l] = 0.0;
        a[0].re[2] = 1.0;
        fft_forward_passes(root.data(), a.data(), n);
        for (const FftBlock& b : a)
            for (int l = 0; l < 4; l++) {
                EXPECT_EQ(b.re[l], l == 2 ? 1.0 : 0.0) << n;
                EXPECT_EQ(b.im[l], 0.0) << n;
            }
    }
}

}  // namespace
}  // namespace kvp
