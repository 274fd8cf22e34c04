// Whole products through the 64-bit NTT's fused convolution entries: the
// real input stage turns the operands' words into dense rows, test-side
// outer levels cut the transform into blocks of 2^a rows, the entries finish
// each block (entry 1 to its spectrum and entry 2 or 3 back; entry 4 or 7;
// entry 5 or 8 keeping a spectrum that entry 6 then consumes), the test's
// inverse outer levels follow and the real output stage carries the rows
// into words, which must equal the product of the operands to the last word.
#include <gmp.h>
#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/parallel/parallel_framework.h"
#include "support/guarded_block.h"
#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_conv_entries.h"
#include "transforms/ntt64/ntt64_entry_test_support.h"
#include "transforms/ntt64/ntt64_kernel_oracle.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/ntt64/ntt64_product_test_support.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {
namespace ntt64_entry_products_test {
namespace {

using namespace test;

enum class Fill { random, all_ones };

// Which entries finish the blocks: 1 then 2 or 3; 4 or 7; 5 or 8, whose kept
// spectrum entry 6 also multiplies a copy of x by.
enum class Route { spectra, pointwise, keep };

struct ProductCase {
    int32_t p;
    uint32_t base, k;  // the kernel: base * 2^k
    uint32_t L, a;     // 2^L rows, blocks of 2^a rows for the entries
    bool square;
    Fill fill;
    uint64_t short_y = 0;  // products: y's words when it is this short, x filling the rest
    Route route = Route::spectra;
};

std::string name_of(const ProductCase& c) {
    return "P" + std::to_string(c.p) + "_K" + std::to_string(c.base << c.k) + "_L" + std::to_string(c.L) + "_a" +
           std::to_string(c.a) + (c.square ? "_sqr" : "_mul") + (c.fill == Fill::all_ones ? "_ones" : "") +
           (c.short_y != 0 ? "_y" + std::to_string(c.short_y) : "") +
           (c.route == Route::pointwise ? "_e47" : c.route == Route::keep ? "_e586" : "");
}

using Rig = Ntt64ProductRig;

// Zeroed 32-byte aligned bytes.
struct Bytes {
    std::vector<Vec4> store;
    explicit Bytes(uint64_t bytes) : store(bytes / 32 + 2, Vec4{}) {}
    void* data() { return store.data(); }
    uint64_t* u64() { return store.data()->w; }
};

// The top `levels` decimation-in-frequency levels of every prime's whole
// transform (roots of order N), leaving 2^(L - levels) independent blocks;
// `inverse`: their mirror in time with the inverse roots.
void outer_levels(const Rig& rig, Dense& d, uint32_t levels, bool inverse) {
    if (levels == 0) return;
    const uint32_t top = rig.k + rig.L;
    for (uint32_t i = 0; i < rig.tables.prime_count; ++i) {
        const Ntt64PrimeRecord& rec = rig.tables.prime_records[i];
        std::vector<uint64_t> x = d.get(i);
        if (inverse)
            oracle_dit_levels(x, levels, rec.root_inv[top].value, rec.prime);
        else
            oracle_dif_levels(x, levels, rec.root[top].value, rec.prime);
        d.set(i, x);
    }
}

// The operand's words through the input stage, row by row into the dense rows.
void read_operand(const Rig& rig, const std::vector<uint64_t>& limbs, Dense& d) {
    const Ntt64Layout& l = rig.layout;
    InputStageStorage storage;
    InputStage* stage = make_input_stage(ntt64_module, storage, &rig.tables, &rig.plan,
                                         reinterpret_cast<const uint32_t*>(limbs.data()), 2 * limbs.size());
    Bytes row(rig.plan.point_bytes), scratch(read_block_scratch_bytes(rig.plan));
    const uint64_t rows = uint64_t(1) << rig.L;
    for (uint64_t r = 0; r < rows; ++r) {
        stage->read_block(row.data(), r, scratch.data(), r + 1 < rows ? r + 1 : no_next_block);
        for (uint32_t i = 0; i < l.prime_count; ++i)
            std::memcpy(d.data() + (i * l.stored_block + r * l.stored_row) * 4, row.u64() + i * l.prime_stride * 4,
                        8 * l.kernel_length);
    }
}

// The dense rows through the output stage into `words` product words.
std::vector<uint32_t> write_product(const Rig& rig, Dense& d, uint64_t words) {
    const Ntt64Layout& l = rig.layout;
    const uint32_t L = rig.L, carry_k = 1;
    const CarryEntryFormat f = carry_entry_format(ntt64_module, l.prime_count);
    Bytes entries(f.bytes() << carry_k), row(rig.plan.point_bytes), scratch(write_block_scratch_bytes(rig.plan));
    constexpr uint32_t guard = 16;
    test::GuardedArray<uint32_t> out(words, 0xa5a5a5a5u, 0, guard, 4);
    const OutputWindow window{out.data(), 0, words};
    OutputStageStorage storage;
    const OutputStageViews views = make_output_stage(ntt64_module, storage, &rig.tables, &rig.plan,
                                                     rig.k + rig.L, L, entries.data(), carry_k, window, 0);
    for (uint64_t r = 0; r < (uint64_t(1) << L); ++r) {
        for (uint32_t i = 0; i < l.prime_count; ++i)
            std::memcpy(row.u64() + i * l.prime_stride * 4, d.data() + (i * l.stored_block + r * l.stored_row) * 4,
                        8 * l.kernel_length);
        views.stage->write_block(row.data(), r, scratch.data());
    }
    SequentialParallelizer sequential;
    views.finisher->finish_linear(sequential, 1);
    EXPECT_TRUE(out.guards_intact()) << "written past the window";
    return out.values();
}

std::vector<uint64_t> operand(uint64_t limbs, Fill fill, uint64_t seed) {
    return product_limbs(limbs, seed, fill == Fill::all_ones);
}

class Ntt64EntryProducts : public ::testing::TestWithParam<ProductCase> {};

// Squares (entry 1 once, entry 2) and products of uneven lengths (entry 1
// on both, entry 3), as long as the transform holds, equal mpn_sqr and
// mpn_mul word for word.
TEST_P(Ntt64EntryProducts, EqualGmp) {
    const ProductCase c = GetParam();
    const Rig rig(c.p, c.base, c.k, c.L);
    const Ntt64Layout& l = rig.layout;
    ASSERT_NE(l.kernel, nullptr);
    for (uint32_t i = 0; i < rig.tables.prime_count; ++i) {
        const Ntt64PrimeRecord& rec = rig.tables.prime_records[i];
        ASSERT_EQ(rec.root[c.k + c.a].value, oracle_pow(rec.root[c.k + c.L].value, uint64_t(1) << (c.L - c.a), rec.prime))
            << "a block's roots are not the whole transform's";
    }
    const uint64_t rows = uint64_t(1) << c.L;
    // 64-bit words the transform holds: the product's words.
    const uint64_t capacity = rows * l.kernel_length * uint64_t(c.p - 1) / 2;
    uint64_t nx = c.square ? capacity / 2 : capacity * 3 / 5 - 1, ny = c.square ? nx : capacity - nx - 3;
    if (c.short_y != 0) nx = capacity - c.short_y, ny = c.short_y;
    // A short y stays random beside an all-ones x.
    const std::vector<uint64_t> x = operand(nx, c.fill, 7 * c.L + c.a),
                                y = operand(ny, c.short_y != 0 ? Fill::random : c.fill, 11 * c.L + c.a);

    Dense dx(l, uint32_t(rows)), dy(l, uint32_t(rows)), result(l, uint32_t(rows));
    Work work(l, 2u << c.a), spare(l, 1);
    read_operand(rig, x, dx);
    if (!c.square) read_operand(rig, y, dy);
    const uint32_t outer = c.L - c.a;
    outer_levels(rig, dx, outer, false);
    if (!c.square) outer_levels(rig, dy, outer, false);
    const uint64_t block_words = (l.stored_row << c.a) * 4;
    // Entry 6's operand: x after the outer levels; its product goes to `result`.
    Dense consumed = dx;
    for (uint64_t b = 0; b < (rows >> c.a) && c.route != Route::spectra; ++b) {
        uint64_t* bx = dx.data() + b * block_words;
        uint64_t* by = dy.data() + b * block_words;
        uint64_t* bk = result.data() + b * block_words;
        if (c.route == Route::pointwise) {
            if (c.square)
                ntt64_conv_sqr(rig.tables, l, c.a, work.data(), bx);
            else
                ntt64_conv_mul(rig.tables, l, c.a, work.data(), bx, by);
            continue;
        }
        // The kept spectrum: x's in `result` (entry 5), y's in y itself (entry 8).
        if (c.square)
            ntt64_conv_sqr_keep(rig.tables, l, c.a, work.data(), bx, bk);
        else
            ntt64_conv_mul_keep(rig.tables, l, c.a, work.data(), bx, by);
        _mm_sfence();
        ntt64_conv_mul_stored_b(rig.tables, l, c.a, work.data(), spare.data(), consumed.data() + b * block_words,
                                c.square ? bk : by);
    }
    for (uint64_t b = 0; b < (rows >> c.a) && c.route == Route::spectra; ++b) {
        ntt64_conv_forward(rig.tables, l, c.a, work.data(), dx.data() + b * block_words);
        if (c.square) {
            ntt64_conv_inverse_fsqr(rig.tables, l, c.a, work.data(), result.data() + b * block_words,
                                    dx.data() + b * block_words);
        } else {
            ntt64_conv_forward(rig.tables, l, c.a, work.data(), dy.data() + b * block_words);
            ntt64_conv_inverse_fmul(rig.tables, l, c.a, work.data(), dx.data() + b * block_words,
                                    dy.data() + b * block_words);
        }
    }
    _mm_sfence();  // the entries stream and never fence
    Dense& product = c.square && c.route == Route::spectra ? result : dx;
    EXPECT_TRUE(product.guards_intact());
    EXPECT_TRUE(spare.untouched());
    outer_levels(rig, product, outer, true);

    const uint64_t n = nx + ny;
    const std::vector<uint32_t> got = write_product(rig, product, 2 * n);
    std::vector<uint32_t> got_consumed;
    if (c.route == Route::keep) {
        outer_levels(rig, consumed, outer, true);
        got_consumed = write_product(rig, consumed, 2 * n);
    }
    std::vector<uint64_t> want(n);
    if (c.square)
        mpn_sqr(reinterpret_cast<mp_limb_t*>(want.data()), reinterpret_cast<const mp_limb_t*>(x.data()), mp_size_t(nx));
    else
        mpn_mul(reinterpret_cast<mp_limb_t*>(want.data()), reinterpret_cast<const mp_limb_t*>(x.data()), mp_size_t(nx),
                reinterpret_cast<const mp_limb_t*>(y.data()), mp_size_t(ny));
    ASSERT_EQ(std::memcmp(got.data(), want.data(), 8 * n), 0) << "the product differs from GMP's";
    if (c.route == Route::keep) {
        ASSERT_EQ(std::memcmp(got_consumed.data(), want.data(), 8 * n), 0) << "entry 6's product differs from GMP's";
    }
}

// Every a from 2 to 10 at 32-point rows of three primes, shorter ranges for
// the other bases and more primes; the transform at least 2^4 rows, so the
// small blocks, and one larger transform per mode, take test-side outer
// levels. Squares and products alternate; the ends of each range and one
// block in between run all-ones words; a very short y meets a long x.
std::vector<ProductCase> product_cases() {
    struct Mode {
        int32_t p;
        uint32_t base, k, top;
    };
    const Mode modes[] = {{3, 1, 5, 10}, {4, 3, 4, 8}, {6, 5, 4, 7}, {11, 7, 4, 5}, {8, 1, 5, 6}};
    std::vector<ProductCase> out;
    for (const Mode& m : modes) {
        for (uint32_t a = 2; a <= m.top; ++a) {
            const bool ones = a == 3 || a == m.top;
            out.push_back({m.p, m.base, m.k, std::max(a, 4u), a, a % 2 == 0, ones ? Fill::all_ones : Fill::random});
            if (ones) out.push_back({m.p, m.base, m.k, std::max(a, 4u), a, a % 2 != 0, Fill::random});
        }
        out.push_back({m.p, m.base, m.k, m.top, m.top - 2, false, Fill::random});
        out.push_back({m.p, m.base, m.k, m.top, 4, true, Fill::random});
        // One word against all the others, and a y of part of a row.
        out.push_back({m.p, m.base, m.k, 4, 3, false, Fill::all_ones, 1});
        out.push_back({m.p, m.base, m.k, m.top, m.top, false, Fill::random, 5});
        // Entries 4 to 8: both block sizes of the entry kernels and the split,
        // squares and products, all-ones and a short y among them.
        for (Route route : {Route::pointwise, Route::keep})
            for (uint32_t a : {2u, 3u, 4u, m.top}) {
                const bool ones = a == 3;
                out.push_back({m.p, m.base, m.k, std::max(a, 4u), a, true, ones ? Fill::all_ones : Fill::random, 0,
                               route});
                out.push_back({m.p, m.base, m.k, std::max(a, 4u), a, false, Fill::random, a == 4 ? 3u : 0u, route});
            }
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Modes, Ntt64EntryProducts, ::testing::ValuesIn(product_cases()),
                         [](const ::testing::TestParamInfo<ProductCase>& info) { return name_of(info.param); });

}  // namespace
}  // namespace ntt64_entry_products_test
}  // namespace kvp
