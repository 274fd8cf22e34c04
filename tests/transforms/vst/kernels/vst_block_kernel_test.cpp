// The seven operations of the ten block kernels against exact cyclic
// convolutions in 128-bit integers: every composition of forward, stored
// spectra, pointwise steps and inverse that the drivers use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/guarded_block.h"
#include "transforms/vst/kernels/vst_block_kernel.h"
#include "transforms/vst/kernels/vst_kernel_oracle.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/tables/vst_prime_tables.h"

namespace kvp {
namespace {

using namespace vst_oracle;

// A kernel that writes past the end of its block changes one of these bytes, which guards_intact()
// then reports. Doubles and stored bytes share the same guard.
constexpr uint8_t guard_byte = 0xA5;
constexpr uint32_t guard_bytes = 64;

// 32-byte aligned memory with guard bytes after it.
class Area {
public:
    // The size is in bytes, not values: a block of L doubles needs 8 * L, a stored block 6 * L.
    explicit Area(uint32_t bytes) : area_(bytes, guard_byte, 0, guard_bytes) {}

    double* values() { return reinterpret_cast<double*>(area_.data()); }
    const double* values() const { return reinterpret_cast<const double*>(area_.data()); }
    uint8_t* bytes() { return area_.data(); }
    const uint8_t* bytes() const { return area_.data(); }
    // Compares bit patterns, so 0.0 and -0.0 differ here although == would accept them. The length
    // comes from the left-hand area, so both areas must have the same size.
    bool same_bytes(const Area& other) const { return std::memcmp(bytes(), other.bytes(), area_.size()) == 0; }
    bool guards_intact() const { return area_.guards_intact(); }

private:
    test::GuardedArray<uint8_t> area_;
};

// The conversion to double is exact as long as the magnitudes stay within 2^53. The largest fixed
// bound used for random points is 2^49, which leaves room.
Area block_of(const std::vector<int64_t>& x) {
    Area area(uint32_t(x.size() * 8));
    for (size_t i = 0; i < x.size(); ++i) area.values()[i] = double(x[i]);
    return area;
}
// A stored value takes 48 bits, so 16 of them fill 96 bytes, or twelve 64-bit words. For L = 32
// that makes 192 bytes, against 256 for the same block as doubles.
Area stored_area(KernelShape shape) { return Area(6 * shape.length()); }

// Both ends of the range can occur. The generator is passed by reference and advances, so two
// calls in a row give different points, and adding a call changes the data of every later one in
// that test.
std::vector<int64_t> random_points(uint32_t length, int64_t bound, std::mt19937_64& rng) {
    std::uniform_int_distribution<int64_t> value(-bound, bound);
    std::vector<int64_t> x(length);
    for (int64_t& v : x) v = value(rng);
    return x;
}

// Sum_j X[j] W^(-n sigma(j)) mod p: the inverse network's result for values
// X in the kernel order.
std::vector<int64_t> inverse_from_kernel_order(KernelShape shape, int64_t p, int64_t root,
                                               const std::vector<int64_t>& values) {
    const uint32_t length = shape.length();
    // W has order L, so W^(L-1) is W^-1 and no separate modular inversion is needed.
    const int64_t w_inv = power(mod(root, p), length - 1, p);
    std::vector<int64_t> steps(length);
    // With all powers of W^-1 tabulated once, the double loop needs only a lookup per term. The
    // sum is quadratic in L, which is cheap at these lengths.
    for (uint32_t i = 0; i < length; ++i) steps[i] = power(w_inv, i, p);
    std::vector<int64_t> out(length);
    for (uint32_t n = 0; n < length; ++n) {
        // The sum is reduced after every term, so it never grows beyond one product plus one
        // residue. The exponent n * sigma(j) is taken mod L because the powers repeat with that
        // period: for L = 32, n = 3 and sigma(j) = 20 it is 60, which reads steps[28]. No factor
        // 1/L is applied, so a forward transform followed by this sum gives L times the points.
        i128 sum = 0;
        for (uint32_t j = 0; j < length; ++j)
            sum = mod(sum + i128(mod(values[j], p)) * steps[uint64_t(n) * kernel_order(shape, j) % length], p);
        out[n] = int64_t(sum);
    }
    return out;
}

// Every value integer-valued, below 2.5p in magnitude, and congruent to the
// expected residue.
void expect_result(const Area& block, const std::vector<int64_t>& expected, int64_t p) {
    for (size_t n = 0; n < expected.size(); ++n) {
        // The kernels may leave any representative of a residue within the bound, so r and r - p
        // both pass and only the reduced value is compared. A NaN already fails the first check,
        // since it is not equal to itself. The ASSERT macros return from this helper only; the
        // calling test goes on.
        const double v = block.values()[n];
        ASSERT_EQ(v, std::rint(v)) << n;
        ASSERT_LT(std::fabs(v), 2.5 * double(p)) << n;
        ASSERT_EQ(residue(v, p), expected[n]) << n;
    }
}

std::string shape_name(KernelShape shape) { return "L = " + std::to_string(shape.length()); }

// A kernel with the record of one prime of its base.
struct Case {
    KernelShape shape;
    const VstBlockKernel* kernel;
    BuiltRecord built;
    int64_t p;
    // W, the root of order L that the exact inverse sum uses, reduced mod p from the entry for
    // this kernel's level count in the prime's record.
    int64_t root;
    const VstPrimeRecord& record() const { return *built.record; }
};

// primes selects the table by its number of primes and index one prime in it, so index must be
// below primes. The tests pass different pairs so that they do not all run on the same prime.
Case make_case(KernelShape shape, int primes = 9, int index = 0) {
    Case c{shape, vst_block_kernel(shape.length()), build_record(primes, shape.b, index, uint32_t(shape.k)), 0, 0};
    // p and root start as 0 in the initializer and are filled in here because both are read from
    // the record just built. p has to come first, since root is reduced by it.
    c.p = c.built.p();
    c.root = mod(i128(int64_t(c.record().roots[shape.k])), c.p);
    return c;
}

// The stored block that forward_store writes for the points x.
Area stored_points(const Case& c, const std::vector<int64_t>& x) {
    Area block = block_of(x);
    Area stored = stored_area(c.shape);
    // forward_store also overwrites its input block with the transform. That block is local and
    // dropped here, so x itself stays usable for further calls.
    c.kernel->forward_store(c.record(), block.values(), stored.bytes());
    return stored;
}

// The block that forward leaves for the points x.
Area forward_points(const Case& c, const std::vector<int64_t>& x) {
    Area block = block_of(x);
    c.kernel->forward(c.record(), block.values(), nullptr);
    return block;
}

// The largest and the smallest prime of a base, over all prime counts.
std::vector<std::pair<int, int>> extreme_primes(int base) {
    // Each pair is {prime count, index}, in the form make_case takes. The start values 1e300 and 0
    // make the first prime seen replace both, and the strict comparisons keep the first one found
    // when a prime occurs in several tables.
    std::pair<int, int> low{4, 0}, high{4, 0};
    double low_p = 1e300, high_p = 0;
    for (int primes = 4; primes <= 11; ++primes) {
        // The specs lie in rows of four, one row per prime count from 4 on, with bases 1, 3, 5, 7
        // at columns 0 to 3 through base / 2. Nine primes with base 5 give 5 * 4 + 2 = 22.
        const VstTableSpec& spec = vst_table_specs[(primes - 4) * 4 + base / 2];
        for (int i = 0; i < primes; ++i) {
            const double p = spec.prime_values[i];
            if (p < low_p) low_p = p, low = {primes, i};
            if (p > high_p) high_p = p, high = {primes, i};
        }
    }
    // The smallest prime comes first, the largest second.
    return {low, high};
}

// The 48-bit field of stored value s.
uint64_t stored_field(const Area& stored, uint32_t s) {
    const uint64_t* words = reinterpret_cast<const uint64_t*>(stored.bytes());
    // Sixteen values share twelve words, seen as three vectors of four lanes. The first twelve
    // values sit in the low 48 bits of one word each; the last four are cut into 16-bit pieces,
    // lowest first, in the top bits of the same lane of the three vectors. Value 21 is group 1, v
    // = 1, lane 1, so it is the low part of word 17. Value 30 is group 1, v = 3, lane 2, so it is
    // spread over the tops of words 14, 18 and 22.
    const uint32_t group = s / 16, v = (s % 16) / 4, lane = s % 4;
    const uint64_t* g = words + 12 * group;
    if (v < 3) return g[4 * v + lane] & ((uint64_t(1) << 48) - 1);
    return (g[lane] >> 48) | ((g[4 + lane] >> 48) << 16) | ((g[8 + lane] >> 48) << 32);
}

// The scratch block holds the stored block decoded: field - 2^47.
void expect_decoded(const Area& scratch, const Area& stored, uint32_t length) {
    // Both the field and the offset are far below 2^53, so the decoded value is exact in a double
    // and can be compared with ==.
    for (uint32_t s = 0; s < length; ++s)
        ASSERT_EQ(scratch.values()[s], double(int64_t(stored_field(stored, s)) - (int64_t(1) << 47))) << s;
    EXPECT_TRUE(scratch.guards_intact());
}

// A stored block of the given balanced values.
Area stored_of(KernelShape shape, const std::vector<int64_t>& values) {
    // The inverse of stored_field, and it must follow the same layout. It lets a test choose the
    // spectrum directly, without running a forward transform.
    Area stored = stored_area(shape);
    uint64_t* words = reinterpret_cast<uint64_t*>(stored.bytes());
    for (uint32_t s = 0; s < shape.length(); ++s) {
        // The offset makes the field nonnegative. Values must lie in [-2^47, 2^47): anything else
        // sets bits above the 48 and would spill into the piece of another value. For example, -1
        // becomes 0x7FFFFFFFFFFF.
        const uint64_t field = uint64_t(values[s] + (int64_t(1) << 47));
        const uint32_t group = s / 16, v = (s % 16) / 4, lane = s % 4;
        uint64_t* g = words + 12 * group;
        if (v < 3) {
            // Each word is shared by two values, so either branch masks out only its own bits and
            // keeps the rest. After all 16 values of a group every bit has been written, so what
            // the area held before does not matter.
            g[4 * v + lane] = (g[4 * v + lane] & ~((uint64_t(1) << 48) - 1)) | field;
        } else {
            for (int piece = 0; piece < 3; ++piece) {
                uint64_t& word = g[4 * piece + lane];
                word = (word & ((uint64_t(1) << 48) - 1)) | (((field >> (16 * piece)) & 0xFFFF) << 48);
            }
        }
    }
    return stored;
}

TEST(VstBlockKernelTest, ObjectsAndTable) {
    for (const KernelShape& shape : kernel_shapes) {
        SCOPED_TRACE(shape_name(shape));
        const VstBlockKernel* kernel = vst_block_kernel(shape.length());
        ASSERT_NE(kernel, nullptr);
        EXPECT_EQ(kernel->m, uint32_t(shape.b));
        EXPECT_EQ(kernel->k, uint32_t(shape.k));
        EXPECT_EQ(vst_kernel_lookup(shape.b, shape.k), kernel);
    }
    std::vector<int> set;
    for (int slot = 0; slot < kernel_slots; ++slot)
        if (vst_kernel_table[slot] != nullptr) set.push_back(slot);
    // The slot is (k - 2) * 4 + (m - 1) / 2, so slot 9 is 3 * 2^4 = 48 points, slot 12 is 32, slot
    // 17 is 3 * 2^6 = 192 and slot 20 is 128. Adding or removing a kernel changes this list and
    // the count in KernelsKeepTheirSlots.
    EXPECT_EQ(set, (std::vector<int>{9, 10, 11, 12, 13, 14, 15, 16, 17, 20}));
    EXPECT_EQ(vst_kernel_lookup(1, 5), vst_block_kernel(32));
    EXPECT_EQ(vst_kernel_lookup(7, 4), vst_block_kernel(112));
    // 3 * 2^7 = 384 points has no kernel, and neither has any base at two levels. The lookup must
    // answer such requests with null.
    EXPECT_EQ(vst_kernel_lookup(3, 7), nullptr);
    for (int b : {1, 3, 5, 7}) EXPECT_EQ(vst_kernel_lookup(b, 2), nullptr);

    // Without a level count the layout takes the largest kernel of its base.
    const std::pair<int, uint32_t> defaults[] = {{1, 128}, {3, 192}, {5, 160}, {7, 224}};
    for (auto [base, length] : defaults) {
        VstLayout layout;
        layout.pick_kernel(base, 0);
        EXPECT_EQ(layout.kernel, vst_block_kernel(length)) << base;
        EXPECT_EQ(layout.kernel_length, length);
    }
}

// forward_store leaves forward's block and stores its balanced residues;
// inverse_fsqr of that gives L (x (*) x). Inputs up to 2p and up to 2^49.
TEST(VstBlockKernelTest, ForwardStoreThenInverseSquare) {
    std::mt19937_64 rng(11);
    for (const KernelShape& shape : kernel_shapes) {
        SCOPED_TRACE(shape_name(shape));
        const Case c = make_case(shape);
        for (int64_t bound : {2 * c.p, int64_t(1) << 49}) {
            const std::vector<int64_t> x = random_points(shape.length(), bound, rng);
            const Area forwarded = forward_points(c, x);
            Area block = block_of(x);
            Area stored = stored_area(shape);
            c.kernel->forward_store(c.record(), block.values(), stored.bytes());
            // Bit equality is stricter than equal residues: storing must not alter the doubles
            // that forward alone would leave.
            EXPECT_TRUE(block.same_bytes(forwarded));
            EXPECT_TRUE(stored.guards_intact());
            const std::vector<int64_t> spectrum = forward_in_kernel_order(shape, c.record(), x);
            for (uint32_t s = 0; s < shape.length(); ++s) {
                // Undoing the 2^47 offset gives the signed residue. With p odd, 2|r| <= p means
                // |r| <= (p - 1) / 2, so exactly one representative is accepted. The expected
                // spectrum is already in kernel order, so both sides use the same index s.
                int64_t r = int64_t(stored_field(stored, s)) - (int64_t(1) << 47);
                ASSERT_LE(2 * std::abs(r), c.p) << s;
                ASSERT_EQ(mod(r, c.p), spectrum[s]) << s;
            }

            Area result(8 * shape.length());
            c.kernel->inverse_fsqr(c.record(), result.values(), stored.bytes(), nullptr);
            expect_result(result, scaled_convolution(x, x, c.p), c.p);
            EXPECT_TRUE(result.guards_intact());
            // The last argument is only a hint: passing a pointer there must not change a single
            // bit of the result.
            Area hinted(8 * shape.length());
            c.kernel->inverse_fsqr(c.record(), hinted.values(), stored.bytes(), stored.bytes());
            EXPECT_TRUE(hinted.same_bytes(result));
        }
    }
}

// The transform values (p-1)/2, (p+1)/2, p, 0, -p everywhere (from v at
// point 0) store as their balanced fields; a zero block stores 2^47 in every
// field, so the top of S2 holds 2^15 and the tops of S0 and S1 zero.
TEST(VstBlockKernelTest, ForwardStoreFields) {
    for (const KernelShape& shape : kernel_shapes) {
        SCOPED_TRACE(shape_name(shape));
        const Case c = make_case(shape);
        const int64_t half = (int64_t(1) << 47);
        // The first two cases lie on either side of p / 2, where the balanced residue changes
        // sign: (p + 1) / 2 - p = -(p - 1) / 2. With a toy modulus of 7, 3 stays 3 and 4 becomes
        // -3. The other three are all congruent to 0 and must store the same field, whatever
        // multiple of p the transform carries.
        const std::pair<int64_t, int64_t> cases[] = {
            {(c.p - 1) / 2, half + (c.p - 1) / 2}, {(c.p + 1) / 2, half - (c.p - 1) / 2},
            {c.p, half}, {0, half}, {-c.p, half}};
        for (auto [v, field] : cases) {
            std::vector<int64_t> x(shape.length(), 0);
            // Only point 0 is set and its weight is W^0 = 1 in every output, so each transform
            // value is v itself.
            x[0] = v;
            Area block = block_of(x);
            Area stored = stored_area(shape);
            c.kernel->forward_store(c.record(), block.values(), stored.bytes());
            EXPECT_TRUE(stored.guards_intact());
            for (uint32_t s = 0; s < shape.length(); ++s) ASSERT_EQ(stored_field(stored, s), uint64_t(field)) << v;
            if (v == 0) {
                // The field 2^47 splits into the pieces 0, 0 and 0x8000. Reading the raw words
                // checks the order of the pieces independently of stored_field.
                const uint64_t* words = reinterpret_cast<const uint64_t*>(stored.bytes());
                for (uint32_t g = 0; g < shape.length() / 16; ++g) {
                    for (int lane = 0; lane < 4; ++lane) {
                        EXPECT_EQ(words[12 * g + lane] >> 48, 0u);
                        EXPECT_EQ(words[12 * g + 4 + lane] >> 48, 0u);
                        EXPECT_EQ(words[12 * g + 8 + lane] >> 48, uint64_t(1) << 15);
                    }
                }
            }
        }
    }
}

// inverse_fmul gives L (x (*) y); exchanged operands give the same block bit
// for bit, equal stored blocks give inverse_fsqr's, and the hints change
// nothing. The scratch block ends holding A decoded.
TEST(VstBlockKernelTest, InverseMultiply) {
    std::mt19937_64 rng(12);
    for (const KernelShape& shape : kernel_shapes) {
        SCOPED_TRACE(shape_name(shape));
        const Case c = make_case(shape, 11, 3);
        const uint32_t length = shape.length();
        const std::vector<int64_t> x = random_points(length, 2 * c.p, rng), y = random_points(length, 2 * c.p, rng);
        const Area stored_x = stored_points(c, x), stored_y = stored_points(c, y);

        Area scratch(8 * length), block(8 * length);
        c.kernel->inverse_fmul(c.record(), scratch.values(), block.values(), stored_x.bytes(), stored_y.bytes(),
                               nullptr, nullptr);
        expect_result(block, scaled_convolution(x, y, c.p), c.p);
        EXPECT_TRUE(block.guards_intact());
        // Of the two operands it is the first that is left decoded in scratch; exchanging the
        // stored arguments exchanges that too.
        expect_decoded(scratch, stored_x, length);

        // expect_result alone would not tell r from r - p, so the symmetry in the operands is
        // checked on the bytes.
        Area swapped(8 * length);
        c.kernel->inverse_fmul(c.record(), scratch.values(), swapped.values(), stored_y.bytes(), stored_x.bytes(),
                               stored_x.bytes(), stored_y.bytes());
        EXPECT_TRUE(swapped.same_bytes(block));
        Area one_hint(8 * length);
        c.kernel->inverse_fmul(c.record(), scratch.values(), one_hint.values(), stored_x.bytes(), stored_y.bytes(),
                               nullptr, stored_y.bytes());
        EXPECT_TRUE(one_hint.same_bytes(block));

        // The same stored block as both operands must take the general product to the very doubles
        // of the squaring operation, so a change in the arithmetic of one has to be matched in the
        // other.
        Area same(8 * length), squared(8 * length);
        c.kernel->inverse_fmul(c.record(), scratch.values(), same.values(), stored_x.bytes(), stored_x.bytes(),
                               nullptr, nullptr);
        c.kernel->inverse_fsqr(c.record(), squared.values(), stored_x.bytes(), nullptr);
        EXPECT_TRUE(same.same_bytes(squared));
    }
}

// sqr_keep: L (x (*) x) with the four destination/hint combinations giving
// the same block; the destination holds forward_store's bytes, and
// inverse_fsqr of them gives sqr_keep's block bit for bit.
TEST(VstBlockKernelTest, SquareAndKeep) {
    std::mt19937_64 rng(13);
    for (const KernelShape& shape : kernel_shapes) {
        SCOPED_TRACE(shape_name(shape));
        const Case c = make_case(shape, 5, 1);
        const uint32_t length = shape.length();
        const std::vector<int64_t> x = random_points(length, 2 * c.p, rng);
        const Area stored_reference = stored_points(c, x);
        // No spectrum is ever written to this block. It serves only as an address to pass, so the
        // result cannot be allowed to depend on its contents.
        const Area hint = stored_area(shape);

        Area reference = block_of(x);
        c.kernel->sqr_keep(c.record(), reference.values(), nullptr, nullptr);
        expect_result(reference, scaled_convolution(x, x, c.p), c.p);
        EXPECT_TRUE(reference.guards_intact());
        for (bool keep : {false, true}) {
            for (bool hinted : {false, true}) {
                // sqr_keep works in place, replacing the points with their scaled square, so every
                // combination needs a fresh copy of x.
                Area block = block_of(x);
                Area stored = stored_area(shape);
                c.kernel->sqr_keep(c.record(), block.values(), keep ? stored.bytes() : nullptr,
                                   hinted ? hint.bytes() : nullptr);
                EXPECT_TRUE(block.same_bytes(reference)) << keep << hinted;
                EXPECT_TRUE(stored.guards_intact());
                if (keep) {
                    EXPECT_TRUE(stored.same_bytes(stored_reference)) << hinted;
                }
            }
        }
        // Squaring in place and going through the stored form must meet in the same doubles, so a
        // stored spectrum can replace the points without changing later results.
        Area from_stored(8 * length);
        c.kernel->inverse_fsqr(c.record(), from_stored.values(), stored_reference.bytes(), nullptr);
        EXPECT_TRUE(from_stored.same_bytes(reference));
    }
}

// sqr_keep of the unit impulse leaves exactly L at point 0 and zeros, and
// stores 1 in every field; a zero block stays zero and stores zeros.
TEST(VstBlockKernelTest, SquareOfImpulseAndZero) {
    for (const KernelShape& shape : kernel_shapes) {
        SCOPED_TRACE(shape_name(shape));
        const Case c = make_case(shape);
        const uint32_t length = shape.length();
        std::vector<int64_t> impulse(length, 0);
        impulse[0] = 1;
        Area block = block_of(impulse);
        Area stored = stored_area(shape);
        c.kernel->sqr_keep(c.record(), block.values(), stored.bytes(), nullptr);
        // The transform of the impulse is 1 everywhere and so is its square. The inverse then adds
        // L ones at point 0, while at every other point the powers of W cancel mod p. The check
        // asks for exactly 0.0 there, not for some multiple of p.
        for (uint32_t n = 0; n < length; ++n) {
            ASSERT_EQ(block.values()[n], n == 0 ? double(length) : 0.0) << n;
            ASSERT_EQ(stored_field(stored, n), (uint64_t(1) << 47) + 1) << n;
        }
        Area zero = block_of(std::vector<int64_t>(length, 0));
        // The stored block is reused on purpose of the check below: its fields hold 2^47 + 1 from
        // the impulse, so any field left unwritten would show.
        c.kernel->sqr_keep(c.record(), zero.values(), stored.bytes(), nullptr);
        for (uint32_t n = 0; n < length; ++n) {
            ASSERT_EQ(zero.values()[n], 0.0) << n;
            ASSERT_EQ(stored_field(stored, n), uint64_t(1) << 47) << n;
        }
    }
}

// forward on A (points up to 4p), then mul_pair: L (a (*) x) for the four
// destination/hint combinations, bit for bit alike; A is left unchanged and
// its stored block is forward_store's. mul_stored with A's stored block gives
// the same block.
TEST(VstBlockKernelTest, ProductOfTwoBlocksAndByAStoredSpectrum) {
    std::mt19937_64 rng(14);
    for (const KernelShape& shape : kernel_shapes) {
        SCOPED_TRACE(shape_name(shape));
        const Case c = make_case(shape, 7, 6);
        const uint32_t length = shape.length();
        const std::vector<int64_t> a = random_points(length, 4 * c.p, rng), x = random_points(length, 2 * c.p, rng);
        // mul_pair expects its second operand already transformed, while the block it works on
        // still holds plain points. The values here are forward's doubles, not the balanced
        // residues of the stored form.
        const Area spectrum = forward_points(c, a);
        const Area spectrum_before = spectrum;
        const Area stored_a = stored_points(c, a);
        const Area hint = stored_area(shape);

        Area reference = block_of(x);
        c.kernel->mul_pair(c.record(), reference.values(), spectrum.values(), nullptr, nullptr);
        expect_result(reference, scaled_convolution(a, x, c.p), c.p);
        EXPECT_TRUE(reference.guards_intact());
        for (bool keep : {false, true}) {
            for (bool hinted : {false, true}) {
                Area block = block_of(x);
                Area stored = stored_area(shape);
                // The destination receives the spectrum of A, the operand that was transformed
                // beforehand, not that of the block being multiplied. This differs from sqr_keep,
                // which stores the block's own spectrum.
                c.kernel->mul_pair(c.record(), block.values(), spectrum.values(), keep ? stored.bytes() : nullptr,
                                   hinted ? hint.bytes() : nullptr);
                EXPECT_TRUE(block.same_bytes(reference)) << keep << hinted;
                EXPECT_TRUE(stored.guards_intact());
                if (keep) {
                    EXPECT_TRUE(stored.same_bytes(stored_a)) << hinted;
                }
            }
        }
        EXPECT_TRUE(spectrum.same_bytes(spectrum_before));

        for (bool hinted : {false, true}) {
            Area scratch(8 * length);
            Area block = block_of(x);
            // As in mul_pair the block goes in as points and comes out as the product; only the
            // source of A's spectrum differs. Scratch receives that spectrum decoded.
            c.kernel->mul_stored(c.record(), scratch.values(), block.values(), stored_a.bytes(),
                                 hinted ? hint.bytes() : nullptr);
            EXPECT_TRUE(block.same_bytes(reference)) << hinted;
            expect_decoded(scratch, stored_a, length);
        }
    }
}

// Rows of +-(p-1)/2 only, the largest and the smallest prime of each base:
// every product operation still gives L times the convolution below 2.5p.
TEST(VstBlockKernelTest, ExtremeRows) {
    std::mt19937_64 rng(15);
    for (const KernelShape& shape : kernel_shapes) {
        for (auto [primes, index] : extreme_primes(shape.b)) {
            SCOPED_TRACE(shape_name(shape) + " primes " + std::to_string(primes) + " index " + std::to_string(index));
            const Case c = make_case(shape, primes, index);
            const uint32_t length = shape.length();
            std::vector<int64_t> x(length), y(length);
            for (uint32_t n = 0; n < length; ++n) {
                // These are the largest magnitudes a balanced residue can have. Random signs keep
                // the rows from being constant, and the generator is drawn from twice per point,
                // once for x and once for y.
                x[n] = (rng() & 1) ? (c.p - 1) / 2 : -(c.p - 1) / 2;
                y[n] = (rng() & 1) ? (c.p - 1) / 2 : -(c.p - 1) / 2;
            }
            const std::vector<int64_t> xy = scaled_convolution(x, y, c.p);
            Area squared = block_of(x);
            c.kernel->sqr_keep(c.record(), squared.values(), nullptr, nullptr);
            expect_result(squared, scaled_convolution(x, x, c.p), c.p);

            // y is the operand transformed or stored in advance and x the one given as points, so
            // all the products below share the expected result xy.
            const Area spectrum = forward_points(c, y);
            Area paired = block_of(x);
            c.kernel->mul_pair(c.record(), paired.values(), spectrum.values(), nullptr, nullptr);
            expect_result(paired, xy, c.p);

            const Area stored_y = stored_points(c, y), stored_x = stored_points(c, x);
            Area scratch(8 * length);
            Area block = block_of(x);
            c.kernel->mul_stored(c.record(), scratch.values(), block.values(), stored_y.bytes(), nullptr);
            expect_result(block, xy, c.p);
            c.kernel->inverse_fmul(c.record(), scratch.values(), block.values(), stored_x.bytes(), stored_y.bytes(),
                                   nullptr, nullptr);
            expect_result(block, xy, c.p);
        }
    }
}

// Stored values of +-(p-1)/2 in any mixture, squared or multiplied: the
// inverse network's outputs stay below 2.5p and match the exact inverse.
TEST(VstBlockKernelTest, AdversarialStoredValues) {
    std::mt19937_64 rng(16);
    for (const KernelShape& shape : kernel_shapes) {
        for (auto [primes, index] : extreme_primes(shape.b)) {
            SCOPED_TRACE(shape_name(shape) + " primes " + std::to_string(primes) + " index " + std::to_string(index));
            const Case c = make_case(shape, primes, index);
            const uint32_t length = shape.length();
            const int64_t h = (c.p - 1) / 2;
            for (int pattern = 0; pattern < 3; ++pattern) {
                std::vector<int64_t> u(length), v(length), squares(length), products(length);
                for (uint32_t s = 0; s < length; ++s) {
                    // The first two patterns are constant, so all terms of the inverse's sum at
                    // point 0 have the same sign; the third mixes signs. Since 2h = p - 1 is -1
                    // mod p, h * h is 1/4 mod p for either sign, and the exact inverse of the
                    // squares is L/4 at point 0 and 0 elsewhere.
                    u[s] = pattern == 0 ? h : pattern == 1 ? -h : ((rng() & 1) ? h : -h);
                    v[s] = (rng() & 1) ? h : -h;
                    squares[s] = mul(u[s], u[s], c.p);
                    products[s] = mul(u[s], v[s], c.p);
                }
                const Area stored_u = stored_of(shape, u), stored_v = stored_of(shape, v);
                Area block(8 * length), scratch(8 * length);
                c.kernel->inverse_fsqr(c.record(), block.values(), stored_u.bytes(), nullptr);
                // The spectra were written directly, so there are no points to convolve. The
                // expected values come from the exact inverse sum over the pointwise products,
                // which are listed in kernel order like the stored fields.
                expect_result(block, inverse_from_kernel_order(shape, c.p, c.root, squares), c.p);
                c.kernel->inverse_fmul(c.record(), scratch.values(), block.values(), stored_u.bytes(),
                                       stored_v.bytes(), nullptr, nullptr);
                expect_result(block, inverse_from_kernel_order(shape, c.p, c.root, products), c.p);
            }
        }
    }
}

// The kernels from 2^2 points keep their slots: (k - 2) * 4 + (m - 1) / 2.
TEST(VstKernelSlots, KernelsKeepTheirSlots) {
    int vst_filled = 0;
    for (const VstBlockKernel* kernel : vst_kernel_table) vst_filled += kernel != nullptr;
    EXPECT_EQ(vst_filled, 10);
    // k from 2 to 7 with four bases visits slots 0 to 23. Empty slots are compared as well, so the
    // lookup must return null exactly where the table does: m = 5, k = 6 is slot 18 and has no
    // kernel.
    for (int32_t k = 2; k <= 7; ++k) {
        for (int32_t m : {1, 3, 5, 7}) {
            const VstBlockKernel* kernel = vst_kernel_table[static_cast<size_t>((k - 2) * 4 + (m - 1) / 2)];
            EXPECT_EQ(vst_kernel_lookup(m, k), kernel);
            if (kernel != nullptr) {
                // The length is m * 2^k, for instance 7 << 4 = 112 in slot 11. A kernel placed in
                // the wrong slot fails here even though the lookup agrees with the table.
                EXPECT_EQ(kernel->base_length, static_cast<uint32_t>(m) << k);
            }
        }
    }
}

}  // namespace
}  // namespace kvp
