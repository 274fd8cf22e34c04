// The block kernels' inverse network, all ten lengths: the naive transform of
// random points, placed in the kernel order, comes back as L times the points
// (exact 128-bit oracle); a scalar model written level by level fixes every
// point of reduction bit for bit; adversarial inputs of the largest and
// smallest primes keep the outputs integer-valued and below 2.5p.
#include <gtest/gtest.h>

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "transforms/vst/kernels/vst_kernel_networks.h"
#include "transforms/vst/tables/vst_modular.h"
#include "transforms/vst/tables/vst_prime_tables.h"
#include "vst_kernel_oracle.h"

namespace kvp {
namespace {

using namespace vst_oracle;

// L doubles, 32-byte aligned.
struct Block {
    // aligned_alloc needs a size that is a multiple of 32 bytes, which kernel lengths, being
    // multiples of 16, give. data is declared before length and so is initialised first; its size
    // comes from the parameter, not from the member that is still unset.
    explicit Block(uint32_t length)
        : data(static_cast<double*>(std::aligned_alloc(32, length * sizeof(double)))), length(length) {}
    ~Block() { std::free(data); }
    // The destructor frees data, so a copy would free the same memory twice.
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    // Copies length doubles whatever the size of the vector, so values must hold at least that
    // many.
    void fill(const std::vector<double>& values) { std::memcpy(data, values.data(), length * sizeof(double)); }
    std::vector<double> values() const { return std::vector<double>(data, data + length); }
    double* data;
    uint32_t length;
};

using Network = void (*)(const VstPrimeRecord&, double*, VstPrefetcher&);

// Turns a shape known at run time into one of the networks instantiated at compile time. Pick
// wraps the network template in a class, because a function template can't be passed as a template
// argument.
template <template <int, int> class Pick>
Network network(KernelShape shape) {
    // The key has b in its upper hex digit and k in the lower: 0x34 is b = 3, k = 4, length 48.
    switch ((shape.b << 4) | shape.k) {
        case 0x15: return Pick<1, 5>::network;
        case 0x16: return Pick<1, 6>::network;
        case 0x17: return Pick<1, 7>::network;
        case 0x34: return Pick<3, 4>::network;
        case 0x35: return Pick<3, 5>::network;
        case 0x36: return Pick<3, 6>::network;
        case 0x54: return Pick<5, 4>::network;
        case 0x55: return Pick<5, 5>::network;
        case 0x74: return Pick<7, 4>::network;
        case 0x75: return Pick<7, 5>::network;
    }
    // The tests call the result without checking it, so a shape added to kernel_shapes needs its
    // own case above.
    return nullptr;
}
template <int B, int K>
struct Inverse {
    static constexpr Network network = vst_inverse_network<B, K>;
};
template <int B, int K>
struct Forward {
    static constexpr Network network = vst_forward_network<B, K>;
};
Network inverse_network(KernelShape shape) { return network<Inverse>(shape); }

std::string name_of(KernelShape shape) { return "L = " + std::to_string(shape.length()); }

// The network as its steps define it, one level at a time, in scalars: the
// four-point step with the transpose, the radix-b step, the radix-2 levels
// with the even inputs reduced at level 3 and, when k >= 6, at level 5 for
// the first 8b vectors.
std::vector<double> model_inverse(KernelShape shape, const VstPrimeRecord& record, std::vector<double> x) {
    // The model uses the same vst_mul_mod and vst_reduce as its scalar steps, with the record's
    // own constants, because a result that is merely congruent would not match bit for bit.
    const double p = record.prime_scalar, q = record.neg_inverse.lane[0];
    const auto mul = [&](double a, double w) { return vst_mul_mod(a, w, p, q); };
    const auto reduce = [&](double a) { return vst_reduce(a, p, q); };
    const int b = shape.b, k = shape.k, vectors = int(shape.length() / 4);
    const double w4_inv = record.scalar_tables_inv[2][1];
    // Each group is four vectors, 16 doubles. Lane l of the four vectors forms one four-point
    // transform, so a group does four of them.
    for (int g = 0; g < vectors / 4; ++g) {
        double y[4][4];
        for (int l = 0; l < 4; ++l) {
            const double* v = &x[16 * g + l];
            const double s0 = v[0] + v[4], d0 = v[0] - v[4], s1 = v[8] + v[12], t = mul(v[8] - v[12], w4_inv);
            y[0][l] = s0 + s1, y[2][l] = s0 - s1, y[1][l] = d0 + t, y[3][l] = d0 - t;
        }
        // Output a of lane l goes to lane a of vector l, which is the transpose. For example,
        // y[2][1] lands in x[16 * g + 6].
        for (int l = 0; l < 4; ++l)
            for (int a = 0; a < 4; ++a) x[16 * g + 4 * l + a] = y[a][l];
    }
    if (b > 1) {
        // The block splits into 2^(k - 2) runs of b vectors. Length 48 (b = 3, k = 4) has 12
        // vectors in 4 runs.
        for (int run = 0; run < (1 << (k - 2)); ++run) {
            for (int l = 0; l < 4; ++l) {
                double* v = &x[4 * b * run + l];
                double in[7], products[7][7];
                // Input 0 has no twiddle factor, so it needs a reduction of its own; the other
                // inputs are reduced by their multiplication.
                in[0] = reduce(v[0]);
                for (int m = 1; m < b; ++m) in[m] = mul(v[4 * m], record.base_twiddles_inv[m - 1].lane[l]);
                // base_roots[e - 1] is the e-th power of the root. The first power is left out on
                // purpose: the outputs below get by without it, which saves one multiplication per
                // input.
                for (int m = 1; m < b; ++m)
                    for (int e = 2; e < b; ++e) products[m][e] = mul(in[m], record.base_roots[e - 1].lane[l]);
                double out[7];
                out[0] = in[0];
                for (int m = 1; m < b; ++m) out[0] += in[m];
                for (int r = 1; r < b; ++r) {
                    // s is the input that output r would multiply by the first power. The powers
                    // of the root sum to zero, so the first power equals minus the sum of 1 and
                    // all higher ones, and minus collects that sum for input s. For b = 5 and r =
                    // 2, s is 2, and inputs 1, 3 and 4 use powers 3, 4 and 2. Power 0 doesn't
                    // occur, since b is prime and both r and m are below it.
                    int s = 1;
                    while (r * s % b != b - 1) ++s;
                    double plus = in[0], minus = in[s];
                    for (int m = 1; m < b; ++m)
                        if (m != s) plus += products[m][(b - r * m % b) % b];
                    for (int e = 2; e < b; ++e) minus += products[s][e];
                    out[r] = plus - minus;
                }
                for (int r = 0; r < b; ++r) v[4 * r] = out[r];
            }
        }
    }
    for (int level = 3; level <= k; ++level) {
        // Partners stand h vectors apart, and h doubles with each level. For length 96 (b = 3, k =
        // 5) it is 3, 6 and then 12, half of the 24 vectors.
        const int h = b << (level - 3);
        for (int start = 0; start < vectors; start += 2 * h)
            for (int t = start; t < start + h; ++t)
                for (int l = 0; l < 4; ++l) {
                    // e and o refer into x, so the product and the even value must both be taken
                    // before either is written back.
                    double& e = x[4 * t + l];
                    double& o = x[4 * (t + h) + l];
                    // start is a multiple of 2h, so t % h is the position within the half, and
                    // each group uses the same twiddles.
                    const double product = mul(o, record.vector_tables_inv[level][t % h].lane[l]);
                    // At level 5, h is 4b, so t < 4b picks the even half of the first group only.
                    // Sums grow without a reduction there, and a network that reduces at another
                    // place gives different bits.
                    const bool reduced = level == 3 || (level == 5 && k >= 6 && t < 4 * b);
                    const double even = reduced ? reduce(e) : e;
                    e = even + product;
                    o = even - product;
                }
    }
    return x;
}

// Runs the network on `input` and checks it against the model bit for bit and
// against the bound; returns the outputs.
std::vector<double> run_checked(KernelShape shape, const VstPrimeRecord& record, const std::vector<double>& input,
                                const void* hint = nullptr) {
    Block block(shape.length());
    block.fill(input);
    VstPrefetcher prefetch(shape.length(), hint);
    inverse_network(shape)(record, block.data, prefetch);
    const std::vector<double> out = block.values();
    // The model gets its own copy of the input, since the network has already overwritten the
    // block.
    const std::vector<double> model = model_inverse(shape, record, input);
    const double p = record.prime_scalar;
    for (uint32_t n = 0; n < shape.length(); ++n) {
        // Comparing bytes also tells -0.0 from 0.0, which == would treat as equal.
        EXPECT_EQ(std::memcmp(&out[n], &model[n], sizeof(double)), 0)
            << name_of(shape) << " point " << n << ": " << out[n] << " vs " << model[n];
        EXPECT_EQ(out[n], std::nearbyint(out[n])) << name_of(shape) << " point " << n;
        EXPECT_LT(std::fabs(out[n]), 2.5 * p) << name_of(shape) << " point " << n;
    }
    return out;
}

// Point n of the exact inverse of the values at kernel-order positions.
int64_t exact_inverse_point(KernelShape shape, const VstPrimeRecord& record, const std::vector<double>& input,
                            uint32_t n) {
    const int64_t p = int64_t(record.prime_scalar);
    // The root has order L, so exponents can be taken modulo the length. The sum is not divided by
    // L, to match the network, which leaves that factor in its outputs.
    const int64_t w_inv = mod(i128(int64_t(record.roots_inv[shape.k])), p);
    int64_t sum = 0;
    for (uint32_t j = 0; j < shape.length(); ++j) {
        const uint64_t exponent = uint64_t(n) * kernel_order(shape, j) % shape.length();
        // The product is formed in 128 bits and reduced at once, so it can't overflow however
        // close the residues are to p.
        sum = mod(i128(sum) + i128(residue(input[j], p)) * power(w_inv, exponent, p), p);
    }
    return sum;
}

// The records of base b with the largest and the smallest prime of every VstTableSpec.
struct PrimeChoice {
    // A prime is named by its prime count and its index in that table, the form build_record
    // takes.
    int primes, index;
};
// Goes through the tables of base b only and returns the largest prime first. The comparisons are
// strict, so the first of equal primes is kept.
std::vector<PrimeChoice> extreme_primes(int b) {
    PrimeChoice largest{0, 0}, smallest{0, 0};
    double high = 0, low = 1e300;
    for (const VstTableSpec& table : vst_table_specs) {
        if (table.base != b) continue;
        for (int i = 0; i < table.primes; ++i) {
            const double p = table.prime_values[i];
            if (p > high) high = p, largest = {table.primes, i};
            if (p < low) low = p, smallest = {table.primes, i};
        }
    }
    return {largest, smallest};
}

std::vector<double> balanced(const std::vector<int64_t>& residues, int64_t p) {
    std::vector<double> out(residues.size());
    for (size_t i = 0; i < residues.size(); ++i) {
        const int64_t r = mod(residues[i], p);
        out[i] = double(r > p / 2 ? r - p : r);
    }
    return out;
}

TEST(VstInverseNetwork, NaiveTransformComesBackAsLengthTimesThePoints) {
    std::mt19937_64 random(3104);
    for (KernelShape shape : kernel_shapes) {
        std::vector<PrimeChoice> choices = extreme_primes(shape.b);
        // One more prime, the same table position for every base, besides the two extremes.
        choices.push_back({7, 3});
        for (PrimeChoice choice : choices) {
            const BuiltRecord built = build_record(choice.primes, shape.b, choice.index, uint32_t(shape.k));
            const int64_t p = built.p();
            for (int trial = 0; trial < 3; ++trial) {
                std::vector<int64_t> x(shape.length());
                // For odd p this gives the balanced range; for p = 7 the values run from -3 to 3.
                for (int64_t& v : x) v = int64_t(random() % uint64_t(p)) - p / 2;
                const std::vector<double> out =
                    run_checked(shape, *built.record, balanced(forward_in_kernel_order(shape, *built.record, x), p));
                for (uint32_t n = 0; n < shape.length(); ++n)
                    ASSERT_EQ(residue(out[n], p), mul(mod(x[n], p), shape.length(), p))
                        << name_of(shape) << " p = " << p << " point " << n;
            }
        }
    }
}

// Position 0 holds transform value 0, whose powers of the root are all 1, so a 1 there reaches
// every point unchanged. The residue is compared because only the congruence is fixed here, while
// a zero block must give exact zeros.
TEST(VstInverseNetwork, UnitAtPositionZeroGivesOneEverywhere) {
    for (KernelShape shape : kernel_shapes) {
        const BuiltRecord built = build_record(5, shape.b, 2, uint32_t(shape.k));
        std::vector<double> input(shape.length(), 0.0);
        input[0] = 1;
        for (double v : run_checked(shape, *built.record, input)) ASSERT_EQ(residue(v, built.p()), 1) << name_of(shape);
        input.assign(shape.length(), 0.0);
        for (double v : run_checked(shape, *built.record, input)) ASSERT_EQ(v, 0.0) << name_of(shape);
    }
}

TEST(VstInverseNetwork, ExtremeInputsStayIntegerAndBelowTwoAndAHalfP) {
    std::mt19937_64 random(2525);
    for (KernelShape shape : kernel_shapes) {
        for (PrimeChoice choice : extreme_primes(shape.b)) {
            const BuiltRecord built = build_record(choice.primes, shape.b, choice.index, uint32_t(shape.k));
            // The largest size a balanced residue can have, so these inputs push the sums between
            // reductions as far as they go.
            const double half = double((built.p() - 1) / 2);
            std::vector<std::vector<double>> inputs = {std::vector<double>(shape.length(), half),
                                                       std::vector<double>(shape.length(), -half)};
            std::vector<double> alternating(shape.length());
            for (uint32_t j = 0; j < shape.length(); ++j) alternating[j] = j % 2 ? -half : half;
            inputs.push_back(alternating);
            for (int trial = 0; trial < 300; ++trial) {
                std::vector<double> signs(shape.length());
                for (double& v : signs) v = random() & 1 ? half : -half;
                inputs.push_back(signs);
            }
            for (size_t i = 0; i < inputs.size(); ++i) {
                const std::vector<double> out = run_checked(shape, *built.record, inputs[i]);
                // The exact sum costs L steps per point, so only both constant inputs, the
                // alternating one and the first random one get it, at every seventh point. All 303
                // inputs still pass the model and bound checks in run_checked.
                if (i >= 4) continue;
                for (uint32_t n = 0; n < shape.length(); n += 7)
                    ASSERT_EQ(residue(out[n], built.p()), exact_inverse_point(shape, *built.record, inputs[i], n))
                        << name_of(shape) << " input " << i << " point " << n;
            }
        }
    }
}

TEST(VstInverseNetwork, PrefetchRegionsNeverChangeTheResult) {
    std::mt19937_64 random(17);
    for (KernelShape shape : kernel_shapes) {
        const BuiltRecord built = build_record(6, shape.b, 1, uint32_t(shape.k));
        const int64_t p = built.p();
        std::vector<double> input(shape.length());
        for (double& v : input) v = double(int64_t(random() % uint64_t(p)) - p / 2);
        // Room for two regions of 6 bytes per point each, with 64 bytes to spare.
        const std::vector<char> region(12 * shape.length() + 64);
        const std::vector<double> plain = run_checked(shape, *built.record, input);
        Block block(shape.length());
        block.fill(input);
        // run_checked passes a single hint, so the form with two regions needs its own block and
        // is compared with the plain run directly.
        VstPrefetcher both(shape.length(), region.data(), region.data() + 6 * shape.length(), true);
        inverse_network(shape)(*built.record, block.data, both);
        ASSERT_EQ(std::memcmp(block.data, plain.data(), 8 * shape.length()), 0) << name_of(shape);
        EXPECT_EQ(run_checked(shape, *built.record, input, region.data()), plain) << name_of(shape);
    }
}

// The forward network, the stored form and back, the inverse network: L
// times the points; with the decoded values squared in between, L times the
// cyclic self-convolution.
TEST(VstInverseNetwork, ForwardStoredAndInverseGiveTheScaledPointsAndSquares) {
    std::mt19937_64 random(3102);
    for (KernelShape shape : kernel_shapes) {
        for (PrimeChoice choice : extreme_primes(shape.b)) {
            const BuiltRecord built = build_record(choice.primes, shape.b, choice.index, uint32_t(shape.k));
            const VstPrimeRecord& record = *built.record;
            const int64_t p = built.p();
            const uint32_t length = shape.length();
            std::vector<int64_t> x(length);
            // Points from -2p up to 2p - 1, so the forward network also gets values outside the
            // balanced range.
            for (int64_t& v : x) v = int64_t(random() % uint64_t(4 * p)) - 2 * p;
            Block block(length), spectrum(length);
            for (uint32_t n = 0; n < length; ++n) block.data[n] = double(x[n]);
            VstPrefetcher none;
            network<Forward>(shape)(record, block.data, none);
            // The stored form takes 6 bytes per point. With L a multiple of 16 the size is a
            // multiple of 96, and so of the 32 that aligned_alloc requires.
            auto* stored = static_cast<char*>(std::aligned_alloc(32, 6 * length));
            vst_store_block(record, block.data, stored, length);
            // The fence completes all stores made so far, weakly ordered streaming stores
            // included, before any later store.
            _mm_sfence();
            vst_decode_block(stored, spectrum.data, length);
            std::free(stored);

            // run_checked works on a copy, so spectrum still holds the decoded values when they
            // are squared below.
            std::vector<double> out = run_checked(shape, record, spectrum.values());
            for (uint32_t n = 0; n < length; ++n)
                ASSERT_EQ(residue(out[n], p), mul(mod(x[n], p), length, p)) << name_of(shape) << " point " << n;

            std::vector<double> squares = spectrum.values();
            // The squares are reduced modulo p before they go in, because an unreduced product of
            // two residues may not fit a double exactly.
            for (double& v : squares) v = vst_mul_mod(v, v, record.prime_scalar, record.neg_inverse.lane[0]);
            out = run_checked(shape, record, squares);
            // The transform has length L, so the products wrap around: x[i] * x[j] counts towards
            // point (i + j) mod L.
            const std::vector<int64_t> expected = scaled_convolution(x, x, p);
            for (uint32_t n = 0; n < length; ++n)
                ASSERT_EQ(residue(out[n], p), expected[n]) << name_of(shape) << " point " << n;
        }
    }
}

}  // namespace
}  // namespace kvp
