// Code 17's in-cache block operations as whole products: words through the
// real input stage, one block of 2^a packed points through the operations
// and back through the real output stage, against GMP. Each shape runs
// every form on the program's kernel table; the kept spectra are the
// forward block's, and a spoiled one spoils the product that reads it.
#include "transforms/c17/c17_block_products.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "transforms/c17/kernels/c17_program_kernels.h"
#include "transforms/c17/tables/c17_kernel.h"

namespace kvp {
namespace c17_block_products {

using test::C17BlockForm;
using test::C17ProductRig;
using test::C17BlockRun;

struct Shape {
    uint32_t n, odd, row_log, a;
};
std::string shape_name(const Shape& s) {
    return "n" + std::to_string(s.n) + "L" + std::to_string(s.odd << s.row_log) + "a" + std::to_string(s.a);
}

// The radix-4 and radix-8 blocks, the first stage of 2 and 3 levels, 5
// levels at a = 8 and 9, every odd factor and prime count; up to about 10^5
// words.
const Shape shapes[] = {
    {4, 1, 5, 2}, {5, 3, 4, 3}, {6, 5, 4, 4}, {7, 7, 4, 5}, {8, 1, 6, 6},
    {6, 3, 5, 7}, {4, 1, 5, 8}, {5, 3, 4, 9}, {9, 7, 5, 6},
};

void PrintTo(const Shape& s, std::ostream* os) { *os << shape_name(s); }

// GMP's product of two word strings, as e words (the product fits).
std::vector<uint32_t> gmp_product(const std::vector<uint32_t>& x, const std::vector<uint32_t>& y, uint64_t e) {
    const auto limbs = [](const std::vector<uint32_t>& w) {
        std::vector<mp_limb_t> l((w.size() + 1) / 2, 0);
        for (size_t i = 0; i < w.size(); ++i) l[i / 2] |= mp_limb_t(w[i]) << (32 * (i % 2));
        return l;
    };
    const std::vector<mp_limb_t> lx = limbs(x), ly = limbs(y);
    std::vector<mp_limb_t> lp(lx.size() + ly.size(), 0);
    if (&x == &y) {
        mpn_sqr(lp.data(), lx.data(), mp_size_t(lx.size()));
    } else if (lx.size() >= ly.size()) {
        mpn_mul(lp.data(), lx.data(), mp_size_t(lx.size()), ly.data(), mp_size_t(ly.size()));
    } else {
        mpn_mul(lp.data(), ly.data(), mp_size_t(ly.size()), lx.data(), mp_size_t(lx.size()));
    }
    std::vector<uint32_t> out(e);
    for (uint64_t i = 0; i < e; ++i) out[i] = uint32_t(lp[i / 2] >> (32 * (i % 2)));
    return out;
}

// Random words, all ones (the largest coefficients) or sparse.
std::vector<uint32_t> operand(std::mt19937_64& rng, uint64_t words, int pattern) {
    std::vector<uint32_t> w(words);
    for (uint64_t i = 0; i < words; ++i) {
        const uint32_t r = uint32_t(rng());
        w[i] = pattern == 1 ? ~0u : pattern == 2 ? (r % 29 == 0 ? r : 0) : r;
    }
    if (words > 0 && w.back() == 0) w.back() = 1;
    return w;
}

// Operand lengths whose product fits the cyclic transform: one point of
// room past the room the words leave.
struct Lengths {
    uint64_t a, b, c;
};
Lengths lengths(const C17ProductRig& rig) {
    const uint64_t room = rig.words() - c17_point_bits(rig.n) / 32 - 1;
    return {room / 2, room - room / 2 - 3, room / 3};
}

class C17BlockProducts : public testing::TestWithParam<Shape> {
protected:
    void SetUp() override {
        const Shape& s = shape();
        // The program's table is what the module's start-up builds; this
        // program's start-up does not, so the test builds it and puts back
        // what it found.
        saved_ = c17_kernel_table;
        c17_build_program_kernel_table();
        rig_.emplace(s.n, s.odd, s.row_log, s.a);
    }
    void TearDown() override {
        rig_.reset();
        c17_kernel_table = saved_;
    }
    const Shape& shape() const { return GetParam(); }
    const C17ProductRig& rig() const { return *rig_; }

private:
    KernelTable<C17Kernel> saved_{};
    std::optional<C17ProductRig> rig_;
};

std::string param_name(const testing::TestParamInfo<Shape>& info) { return shape_name(info.param); }

INSTANTIATE_TEST_SUITE_P(C17Shapes, C17BlockProducts, testing::ValuesIn(shapes), param_name);

// Every form's words are GMP's, the keeping forms' second product by the
// kept spectrum too; what a form only reads comes back bit for bit;
// nothing is written past an area.
TEST_P(C17BlockProducts, EveryFormIsGmpsProduct) {
    std::mt19937_64 rng(1770 + shape().a * 16 + shape().n);
    const Lengths len = lengths(rig());
    int pattern = 0;
    for (const C17BlockForm form : test::c17_block_forms) {
        SCOPED_TRACE(test::c17_block_form_name(form));
        const bool squares = test::c17_block_form_squares(form);
        const std::vector<uint32_t> a = operand(rng, squares ? (len.a + len.b) / 2 : len.a, pattern++ % 3);
        const std::vector<uint32_t> b = squares ? operand(rng, 7, 0) : operand(rng, len.b, 0);
        const std::vector<uint32_t> c =
            test::c17_block_form_keeps(form) ? operand(rng, len.c, 0) : std::vector<uint32_t>{};
        const C17BlockRun run = test::c17_run_block_form(rig(), form, a, b, c);
        const std::vector<uint32_t>& second = squares ? a : b;
        EXPECT_EQ(run.first, gmp_product(a, squares ? a : b, a.size() + second.size()));
        EXPECT_LT(run.first_check, rig().check_limit());
        if (!c.empty()) {
            EXPECT_EQ(run.second, gmp_product(c, second, c.size() + second.size())) << "by the kept spectrum";
            EXPECT_LT(run.second_check, rig().check_limit());
        }
        EXPECT_TRUE(run.read_only_unchanged);
        EXPECT_TRUE(run.guards_intact);
    }
}

// The spectrum square_keep_block keeps of A, and the one
// multiply_pair_keep_block leaves over B, are forward_block's of A and B,
// byte for byte.
TEST_P(C17BlockProducts, KeptSpectraAreTheForwardBlocks) {
    std::mt19937_64 rng(1771);
    const Lengths len = lengths(rig());
    const std::vector<uint32_t> x = operand(rng, len.a, 0), y = operand(rng, len.b, 1);
    test::C17BlockAreas areas(rig());
    const uint64_t bytes = rig().block_bytes();
    int64_t* const work = test::c17_lanes_of(areas.work);
    std::vector<unsigned char> forward_x(bytes), forward_y(bytes);
    rig().pack(x.data(), x.size(), test::c17_lanes_of(areas.a));
    rig().forward(work, test::c17_lanes_of(areas.a));
    rig().pack(y.data(), y.size(), test::c17_lanes_of(areas.b));
    rig().forward(work, test::c17_lanes_of(areas.b));
    _mm_sfence();
    std::memcpy(forward_x.data(), areas.a.data(), bytes);
    std::memcpy(forward_y.data(), areas.b.data(), bytes);
    rig().pack(x.data(), x.size(), test::c17_lanes_of(areas.a));
    rig().square_keep(work, test::c17_lanes_of(areas.a), test::c17_lanes_of(areas.keep));
    rig().pack(y.data(), y.size(), test::c17_lanes_of(areas.b));
    rig().pack(x.data(), x.size(), test::c17_lanes_of(areas.c));
    rig().multiply_pair_keep(work, test::c17_lanes_of(areas.c), test::c17_lanes_of(areas.b));
    _mm_sfence();
    EXPECT_EQ(std::memcmp(areas.keep.data(), forward_x.data(), bytes), 0) << "square_keep_block";
    EXPECT_EQ(std::memcmp(areas.b.data(), forward_y.data(), bytes), 0) << "multiply_pair_keep_block";
    EXPECT_TRUE(areas.guards_intact());
}

// One residue of a kept spectrum one off (still below its prime): the
// product that reads it is not C times the operand and its coefficients
// fail the output stage's check, while the first product is untouched. So
// the kept spectrum is what the product consumes.
TEST_P(C17BlockProducts, ASpoiledKeptSpectrumSpoilsTheProductThatReadsIt) {
    std::mt19937_64 rng(1772);
    const Lengths len = lengths(rig());
    for (const C17BlockForm form : {C17BlockForm::multiply_pair_keep, C17BlockForm::square_keep}) {
        SCOPED_TRACE(test::c17_block_form_name(form));
        const bool squares = test::c17_block_form_squares(form);
        const std::vector<uint32_t> a = operand(rng, len.a, 0), b = operand(rng, len.b, 0),
                                    c = operand(rng, len.c, 0);
        const std::vector<uint32_t>& second = squares ? a : b;
        // A word of prime 1's part of the middle point.
        const uint64_t at = 4 * ((rig().rows() / 2) * rig().plan.packed_row + rig().plan.packed_prime) + 5;
        const C17BlockRun run = test::c17_run_block_form(rig(), form, a, b, c, [&](int64_t* kept) {
            uint64_t& word = reinterpret_cast<uint64_t*>(kept)[at];
            word = (word & 0xffffffffffffull) > 0 ? word - 1 : word + 1;
        });
        EXPECT_EQ(run.first, gmp_product(a, second, a.size() + second.size()));
        EXPECT_NE(run.second, gmp_product(c, second, c.size() + second.size()));
        EXPECT_GE(run.second_check, rig().check_limit());
    }
}

}  // namespace c17_block_products
}  // namespace kvp
