// The 64-bit NTT's fused convolution entries of operations 1 to 8 on blocks
// of 2^a rows, a = 2 to 10, against the scalar reference per prime: the
// stored spectrum, N times the cyclic square and product and the kept
// spectra. With rows left alone by the block kernel an entry is its textbook
// row levels, and the first kernel call shows the split of the top pass, a =
// 4 to 12. The base-case
// dispatchers take a = 2 and 3 to the entry kernels and nothing else; no prime
// touches nothing; prime order does not matter; the work block's size;
// spectra kept on some tasks are consumed on others.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/parallel/parallel_framework.h"
#include "transforms/ntt64/ntt64_conv_entries.h"
#include "transforms/ntt64/ntt64_entry_kernels.h"
#include "transforms/ntt64/ntt64_entry_test_support.h"
#include "transforms/ntt64/ntt64_kernel_oracle.h"
#include "transforms/ntt64/ntt64_kernel_test_support.h"
#include "transforms/ntt64/ntt64_kernels.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {
namespace ntt64_conv_entries_test {
namespace {

using namespace test;

struct Mode {
    int32_t prime_count;
    uint32_t base, levels;  // the kernel: b * 2^levels
};

struct EntryCase {
    Mode mode;
    uint32_t a;
};

std::string name_of(const EntryCase& c) {
    return "P" + std::to_string(c.mode.prime_count) + "_K" + std::to_string(c.mode.base << c.mode.levels) + "_a" +
           std::to_string(c.a);
}

// One prime's view of a block of 2^a rows of K words: the roots of order
// N = 2^a K and the textbook levels over the rows.
struct Block {
    uint64_t p, root, root_inv, K;
    uint32_t a, base, levels;
    Block(const Ntt64PrimeRecord& rec, const Mode& m, uint32_t a)
        : p(rec.prime), root(rec.root[m.levels + a].value), root_inv(rec.root_inv[m.levels + a].value),
          K(uint64_t(m.base) << m.levels), a(a), base(m.base), levels(m.levels) {}
    uint64_t rows() const { return uint64_t(1) << a; }
    std::vector<uint64_t> row(const std::vector<uint64_t>& v, uint64_t r) const {
        return std::vector<uint64_t>(v.begin() + long(r * K), v.begin() + long((r + 1) * K));
    }
    std::vector<uint64_t> dif(std::vector<uint64_t> x, uint32_t row_levels) const {
        oracle_dif_levels(x, row_levels, root, p);
        return x;
    }
    std::vector<uint64_t> dit(std::vector<uint64_t> x) const {
        oracle_dit_levels(x, a, root_inv, p);
        return x;
    }
    // After the a row levels (`f`), each row's DFT of length K in its
    // kernel's order: the rows at their bit-reversed places, as the network
    // leaves them.
    std::vector<uint64_t> spectrum(const std::vector<uint64_t>& f) const {
        const uint64_t row_root = oracle_pow(root, rows(), p);
        std::vector<uint64_t> out(f.size());
        for (uint64_t r = 0; r < rows(); ++r) {
            const std::vector<uint64_t> s = oracle_spectrum(row(f, r), row_root, p, base, levels);
            std::copy(s.begin(), s.end(), out.begin() + long(r * K));
        }
        return out;
    }
    // N (x * y) mod p from the a row levels of both: K times each row's
    // cyclic product, the a levels back (2^a).
    std::vector<uint64_t> product(const std::vector<uint64_t>& fx, const std::vector<uint64_t>& fy) const {
        std::vector<uint64_t> rows_out(fx.size());
        for (uint64_t r = 0; r < rows(); ++r) {
            const std::vector<uint64_t> c = prime_field_cyclic(PrimeField{p}, row(fx, r), row(fy, r), K % p);
            std::copy(c.begin(), c.end(), rows_out.begin() + long(r * K));
        }
        return dit(rows_out);
    }
};

struct PrimeCase {
    uint64_t p = 0;
    std::vector<uint64_t> x, y, spectrum_x, spectrum_y, square, product;
};

PrimeCase prime_case(const Ntt64PrimeRecord& rec, const Mode& m, uint32_t a, uint64_t seed) {
    const Block block(rec, m, a);
    PrimeCase c;
    c.p = block.p;
    const uint64_t length = block.K << a;
    c.x = operand_words(length, c.p, seed);
    c.y = operand_words(length, c.p, seed + 1);
    const std::vector<uint64_t> fx = block.dif(c.x, a), fy = block.dif(c.y, a);
    c.spectrum_x = block.spectrum(fx);
    c.spectrum_y = block.spectrum(fy);
    c.square = block.product(fx, fx);
    c.product = block.product(fx, fy);
    return c;
}

void run_conv_entry(EntryOp op, uint32_t a, const Ntt64Tables& t, const Ntt64Layout& l, EntryBuffers& b) {
    uint64_t* w = b.work.data();
    uint64_t* d = b.data.data();
    uint64_t* s = b.second.data();
    switch (op) {
        case EntryOp::forward: ntt64_conv_forward(t, l, a, w, d); break;
        case EntryOp::inverse_fsqr: ntt64_conv_inverse_fsqr(t, l, a, w, d, s); break;
        case EntryOp::inverse_fmul: ntt64_conv_inverse_fmul(t, l, a, w, d, s); break;
        case EntryOp::sqr: ntt64_conv_sqr(t, l, a, w, d); break;
        case EntryOp::sqr_keep: ntt64_conv_sqr_keep(t, l, a, w, d, s); break;
        case EntryOp::mul_stored_b: ntt64_conv_mul_stored_b(t, l, a, w, b.spare.data(), d, s); break;
        case EntryOp::mul: ntt64_conv_mul(t, l, a, w, d, s); break;
        case EntryOp::mul_keep: ntt64_conv_mul_keep(t, l, a, w, d, s); break;
    }
    _mm_sfence();  // the entries stream and never fence
}

const EntryOp conv_ops[] = {EntryOp::forward, EntryOp::inverse_fsqr, EntryOp::inverse_fmul, EntryOp::sqr,
                            EntryOp::sqr_keep, EntryOp::mul_stored_b, EntryOp::mul, EntryOp::mul_keep};

// ---------------------------------------------------------------------------
// The real kernels against the reference.

class Ntt64ConvEntries : public ::testing::TestWithParam<EntryCase> {};

// Per prime: entry 1 leaves exactly x's stored spectrum, entry 2 N (x * x)
// from it, entry 3 N (x * y) from both spectra over the first, entries 4 and
// 5 N (x * x) from x, 6 N (x * y) from x and y's spectrum, 7 and 8 from x
// and y, lazy below 2p; 5 keeps x's spectrum (also on the split path), 8
// leaves y's in y; every other read-only array, the guards, the spare row
// and the work block's spare vectors keep their words.
TEST_P(Ntt64ConvEntries, EachOperationMatchesTheReferencePerPrime) {
    const EntryCase ec = GetParam();
    const Mode& m = ec.mode;
    const uint32_t P = uint32_t(m.prime_count);
    const EntryTables et(m.prime_count, m.base, m.levels, natural_order(m.prime_count), std::max(ec.a, 3u));
    const Ntt64Layout layout = entry_layout(m.base, m.levels, P);
    ASSERT_NE(layout.kernel, nullptr);
    std::vector<PrimeCase> cases;
    for (uint32_t i = 0; i < P; ++i) cases.push_back(prime_case(et.record(i), m, ec.a, 31 * i + ec.a));
    for (EntryOp op : conv_ops) {
        SCOPED_TRACE(entry_op_name(op));
        EntryBuffers b(layout, ec.a);
        for (uint32_t i = 0; i < P; ++i) {
            const PrimeCase& c = cases[i];
            switch (op) {
                case EntryOp::inverse_fsqr: b.second.set(i, c.spectrum_x); break;
                case EntryOp::inverse_fmul: b.data.set(i, c.spectrum_x), b.second.set(i, c.spectrum_y); break;
                case EntryOp::mul_stored_b: b.data.set(i, c.x), b.second.set(i, c.spectrum_y); break;
                case EntryOp::mul:
                case EntryOp::mul_keep: b.data.set(i, c.x), b.second.set(i, c.y); break;
                default: b.data.set(i, c.x); break;
            }
        }
        const std::vector<Vec4> second_before = b.second.snapshot();
        run_conv_entry(op, ec.a, et.tables, layout, b);
        const bool squares = op == EntryOp::inverse_fsqr || op == EntryOp::sqr || op == EntryOp::sqr_keep;
        for (uint32_t i = 0; i < P; ++i) {
            SCOPED_TRACE("prime " + std::to_string(i));
            const PrimeCase& c = cases[i];
            if (op == EntryOp::forward) {
                ASSERT_EQ(b.data.get(i), c.spectrum_x);
            } else {
                expect_congruent_below_2p(b.data.get(i), squares ? c.square : c.product, c.p, "result");
            }
            if (op == EntryOp::sqr_keep) {
                ASSERT_EQ(b.second.get(i), c.spectrum_x) << "kept spectrum";
            }
            if (op == EntryOp::mul_keep) {
                ASSERT_EQ(b.second.get(i), c.spectrum_y) << "the operand's spectrum";
            }
        }
        if (op != EntryOp::sqr_keep && op != EntryOp::mul_keep) {
            EXPECT_TRUE(b.second.unchanged_since(second_before)) << "the read-only array changed";
        }
        EXPECT_TRUE(b.spare.untouched()) << "the spare row was written";
        EXPECT_TRUE(b.data.guards_intact());
        EXPECT_TRUE(b.second.guards_intact());
        EXPECT_TRUE(b.work.spares_intact()) << "a spare vector of the work block was written";
    }
}

// a = 2 to 10 at 32-word rows of three primes, shorter ranges for the
// other bases, longer rows and more primes.
std::vector<EntryCase> entry_cases() {
    const std::pair<Mode, uint32_t> modes[] = {
        {{3, 1, 5}, 10}, {{4, 3, 4}, 8}, {{6, 5, 4}, 7}, {{11, 7, 4}, 5}, {{8, 1, 6}, 6}, {{5, 7, 5}, 4}};
    std::vector<EntryCase> out;
    for (const auto& [mode, top] : modes)
        for (uint32_t a = 2; a <= top; ++a) out.push_back({mode, a});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Modes, Ntt64ConvEntries, ::testing::ValuesIn(entry_cases()),
                         [](const ::testing::TestParamInfo<EntryCase>& info) { return name_of(info.param); });

// ---------------------------------------------------------------------------
// Rows left alone: the structure and the split.

// A block kernel that leaves its rows alone: the forward store copies the
// row out, the inverse ones copy the (first) stored row in, the keeping ones
// copy what they keep. It counts its calls and can look at the work block at
// the first.
class RowsAlone final : public Ntt64BlockKernel {
public:
    explicit RowsAlone(uint64_t length) : length_(length) {}
    mutable uint64_t calls = 0;
    std::function<void()> at_first_call;

    void forward(const Ntt64PrimeRecord&, uint64_t*, const void*) const override { seen(); }
    void forward_store(const Ntt64PrimeRecord&, uint64_t* block, uint64_t* destination) const override {
        seen();
        std::copy(block, block + length_, destination);
    }
    void inverse_fsqr(const Ntt64PrimeRecord&, uint64_t* block, const uint64_t* source, const void*) const override {
        seen();
        std::copy(source, source + length_, block);
    }
    void inverse_fmul(const Ntt64PrimeRecord&, uint64_t*, uint64_t* block, const uint64_t* first, const uint64_t*,
                      const void*, const void*) const override {
        seen();
        std::copy(first, first + length_, block);
    }
    void sqr_block(const Ntt64PrimeRecord&, uint64_t* block, uint64_t* keep, const void*) const override {
        seen();
        if (keep != nullptr) std::copy(block, block + length_, keep);
    }
    void mul_block(const Ntt64PrimeRecord&, uint64_t*, const uint64_t* operand, uint64_t* keep,
                   const void*) const override {
        seen();
        if (keep != nullptr) std::copy(operand, operand + length_, keep);
    }
    void mul_stored_block(const Ntt64PrimeRecord&, uint64_t*, uint64_t*, const uint64_t*,
                          const void*) const override {
        seen();
    }

private:
    void seen() const {
        if (calls++ == 0 && at_first_call) at_first_call();
    }
    uint64_t length_;
};

// The rows of a work block as one row-major sequence.
std::vector<uint64_t> work_rows(uint64_t* work, const Ntt64Layout& l, uint64_t rows) {
    std::vector<uint64_t> out;
    for (uint64_t r = 0; r < rows; ++r) {
        const uint64_t* row = work + r * l.block_stride * 4;
        out.insert(out.end(), row, row + l.kernel_length);
    }
    return out;
}

// Entry 1 is the first a textbook row levels of each prime's rows, entries 2
// and 3 the levels in time of their stored rows, 4 to 8 (up to a = 9) both,
// keeping what they keep; every row gets one kernel call (two for 7 and 8).
// At the first call the rows of the other 2^b - 1 blocks hold the top pass's
// b levels and the first leaf's rows all a: b = 2, 3, 3, 3 for a = 4 to 7, 5
// for 8 to 11, 6 for 12.
TEST(Ntt64ConvEntriesSplit, WithRowsLeftAloneEachEntryIsItsRowLevelsAfterItsSplit) {
    const Mode m{3, 1, 5};
    const uint32_t P = uint32_t(m.prime_count);
    const std::pair<uint32_t, uint32_t> splits[] = {{4, 2}, {5, 3}, {6, 3},  {7, 3},  {8, 5},
                                                    {9, 5}, {10, 5}, {11, 5}, {12, 6}};
    for (auto [a, b] : splits) {
        SCOPED_TRACE("a=" + std::to_string(a));
        const EntryTables et(m.prime_count, m.base, m.levels, natural_order(m.prime_count), a);
        Ntt64Layout layout = entry_layout(m.base, m.levels, uint32_t(m.prime_count));
        RowsAlone alone(layout.kernel_length);
        layout.kernel = &alone;
        const uint64_t rows = uint64_t(1) << a, groups = rows >> b;
        std::vector<Block> blocks;
        std::vector<std::vector<uint64_t>> x, y;
        for (uint32_t i = 0; i < P; ++i) {
            blocks.emplace_back(et.record(i), m, a);
            x.push_back(operand_words(layout.kernel_length << a, blocks[i].p, 70 * a + i));
            y.push_back(operand_words(layout.kernel_length << a, blocks[i].p, 70 * a + i + 2));
        }

        EntryBuffers fwd(layout, a);
        for (uint32_t i = 0; i < P; ++i) fwd.data.set(i, x[i]);
        std::vector<uint64_t> first_call;
        alone.at_first_call = [&] { first_call = work_rows(fwd.work.data(), layout, rows); };
        run_conv_entry(EntryOp::forward, a, et.tables, layout, fwd);
        EXPECT_EQ(alone.calls, P * rows);
        const std::vector<uint64_t> top = blocks[0].dif(x[0], b), all = blocks[0].dif(x[0], a);
        const uint64_t K = layout.kernel_length;
        for (uint64_t w = groups * K; w < rows * K; ++w)
            ASSERT_EQ(first_call[w], top[w]) << "row " << w / K << " after the top pass";
        for (uint64_t w = 0; w < 4 * K; ++w) ASSERT_EQ(first_call[w], all[w]) << "row " << w / K << " of the leaf";
        for (uint32_t i = 0; i < P; ++i) EXPECT_EQ(fwd.data.get(i), blocks[i].dif(x[i], a)) << "prime " << i;

        // Entries 2 and 3 are the levels in time of their stored rows; 4 to 8
        // go down and up again: 2^a x; 5 keeps x's a levels, 8 leaves y's in
        // y; 7 and 8 call the kernel twice a row.
        alone.at_first_call = nullptr;
        for (EntryOp op : {EntryOp::inverse_fsqr, EntryOp::inverse_fmul, EntryOp::sqr, EntryOp::sqr_keep,
                           EntryOp::mul_stored_b, EntryOp::mul, EntryOp::mul_keep}) {
            // The split is the frame's, shown for all a by entries 1 to 3.
            if (op >= EntryOp::sqr && a > 9) continue;
            SCOPED_TRACE(entry_op_name(op));
            EntryBuffers rt(layout, a);
            for (uint32_t i = 0; i < P; ++i) {
                rt.data.set(i, x[i]);
                rt.second.set(i, y[i]);
            }
            const std::vector<Vec4> second_before = rt.second.snapshot();
            alone.calls = 0;
            run_conv_entry(op, a, et.tables, layout, rt);
            const bool two = op == EntryOp::mul || op == EntryOp::mul_keep;
            EXPECT_EQ(alone.calls, P * rows * (two ? 2 : 1));
            for (uint32_t i = 0; i < P; ++i) {
                SCOPED_TRACE("prime " + std::to_string(i));
                const std::vector<uint64_t> in = op == EntryOp::inverse_fsqr   ? y[i]
                                                 : op == EntryOp::inverse_fmul ? x[i]
                                                                               : blocks[i].dif(x[i], a);
                expect_congruent_below_2p(rt.data.get(i), blocks[i].dit(in), blocks[i].p, "result");
                if (op == EntryOp::sqr_keep) {
                    ASSERT_EQ(rt.second.get(i), blocks[i].dif(x[i], a)) << "kept";
                }
                if (op == EntryOp::mul_keep) {
                    ASSERT_EQ(rt.second.get(i), blocks[i].dif(y[i], a)) << "kept";
                }
            }
            if (op != EntryOp::sqr_keep && op != EntryOp::mul_keep) {
                EXPECT_TRUE(rt.second.unchanged_since(second_before));
            }
            EXPECT_TRUE(rt.data.guards_intact());
            EXPECT_TRUE(rt.second.guards_intact());
            EXPECT_TRUE(rt.work.spares_intact());
        }
    }
}

// ---------------------------------------------------------------------------
// The dispatchers, the frame's edges.

int32_t run_dispatcher(EntryOp op, uint32_t a, const Ntt64Tables& t, const Ntt64Layout& l, EntryBuffers& b) {
    uint64_t* w = b.work.data();
    uint64_t* d = b.data.data();
    uint64_t* s = b.second.data();
    int32_t handled = -1;
    switch (op) {
        case EntryOp::forward: handled = ntt64_entry_leaf_forward(t, l, a, w, d); break;
        case EntryOp::inverse_fsqr: handled = ntt64_entry_leaf_inverse_fsqr(t, l, a, w, d, s); break;
        case EntryOp::inverse_fmul: handled = ntt64_entry_leaf_inverse_fmul(t, l, a, w, d, s); break;
        case EntryOp::sqr: handled = ntt64_entry_leaf_sqr(t, l, a, w, d); break;
        case EntryOp::sqr_keep: handled = ntt64_entry_leaf_sqr_keep(t, l, a, w, d, s); break;
        case EntryOp::mul_stored_b: handled = ntt64_entry_leaf_mul_stored_b(t, l, a, w, b.spare.data(), d, s); break;
        case EntryOp::mul: handled = ntt64_entry_leaf_mul(t, l, a, w, d, s); break;
        case EntryOp::mul_keep: handled = ntt64_entry_leaf_mul_keep(t, l, a, w, d, s); break;
    }
    _mm_sfence();
    return handled;
}

// Operands below p for every prime of the buffers, the same for equal seeds.
void fill_operands(EntryBuffers& b, const EntryTables& et, uint64_t length, uint64_t seed) {
    for (uint32_t i = 0; i < et.tables.prime_count; ++i) {
        const uint64_t p = et.record(i).prime;
        b.data.set(i, operand_words(length, p, seed + 2 * i));
        b.second.set(i, operand_words(length, p, seed + 2 * i + 1));
    }
}

// Every dispatcher takes a = 2 and 3 to its operation's four- and eight-row
// kernel (the same words in every array) and returns 1; at a = 4 and 5 it
// returns 0 with every array and the work block unchanged. Every entry takes
// its blocks of four and eight rows through them.
TEST(Ntt64ConvEntriesDispatchers, TwoAndThreeLevelsReachTheEntryKernelsAndNothingElse) {
    const Mode m{5, 3, 4};
    const EntryTables et(m.prime_count, m.base, m.levels, natural_order(m.prime_count));
    const Ntt64Layout layout = entry_layout(m.base, m.levels, uint32_t(m.prime_count));
    for (int o = 1; o <= 8; ++o)
        for (uint32_t a : {2u, 3u, 4u, 5u}) {
            const EntryOp op = EntryOp(o);
            SCOPED_TRACE(std::string(entry_op_name(op)) + " a=" + std::to_string(a));
            const uint64_t length = layout.kernel_length << a;
            EntryBuffers dispatched(layout, a), direct(layout, a);
            fill_operands(dispatched, et, length, 90 + a), fill_operands(direct, et, length, 90 + a);
            const std::vector<Vec4> data = dispatched.data.snapshot(), second = dispatched.second.snapshot();
            const int32_t handled = run_dispatcher(op, a, et.tables, layout, dispatched);
            if (a >= 4) {
                EXPECT_EQ(handled, 0);
                EXPECT_TRUE(dispatched.data.unchanged_since(data));
                EXPECT_TRUE(dispatched.second.unchanged_since(second));
                EXPECT_TRUE(dispatched.work.untouched());
                EXPECT_TRUE(dispatched.spare.untouched());
                continue;
            }
            EXPECT_EQ(handled, 1);
            run_entry_kernel(op, a, et.tables, layout, direct);
            EXPECT_TRUE(dispatched.data.unchanged_since(direct.data.snapshot()));
            EXPECT_TRUE(dispatched.second.unchanged_since(direct.second.snapshot()));
            EntryBuffers entered(layout, a);
            fill_operands(entered, et, length, 90 + a);
            run_conv_entry(op, a, et.tables, layout, entered);
            EXPECT_TRUE(entered.data.unchanged_since(direct.data.snapshot())) << "the entry";
            EXPECT_TRUE(entered.second.unchanged_since(direct.second.snapshot())) << "the entry";
        }
}

// No prime: from a = 4 on the entries return without touching any array or
// the work block (the null records are never read).
TEST(Ntt64ConvEntriesFrame, NoPrimeTouchesNothingFromFourLevels) {
    const Ntt64Layout layout = entry_layout(1, 5, 3);
    Ntt64Tables none{};
    none.prime_count = 0;
    none.prime_records = nullptr;
    for (uint32_t a : {4u, 5u, 8u, 10u})
        for (EntryOp op : conv_ops) {
            SCOPED_TRACE(std::string(entry_op_name(op)) + " a=" + std::to_string(a));
            EntryBuffers b(layout, a);
            const std::vector<Vec4> data = b.data.snapshot(), second = b.second.snapshot();
            run_conv_entry(op, a, none, layout, b);
            EXPECT_TRUE(b.data.unchanged_since(data));
            EXPECT_TRUE(b.second.unchanged_since(second));
            EXPECT_TRUE(b.work.untouched());
        }
}

// The primes' records and rows in reverse order give each prime the same
// words: a prime's result depends on its record and its own rows only.
TEST(Ntt64ConvEntriesFrame, PrimeOrderDoesNotMatter) {
    const Mode m{5, 1, 5};
    const uint32_t P = uint32_t(m.prime_count);
    std::vector<int32_t> reversed = natural_order(m.prime_count);
    std::reverse(reversed.begin(), reversed.end());
    for (uint32_t a : {4u, 5u, 8u}) {
        const EntryTables ordered(m.prime_count, m.base, m.levels, natural_order(m.prime_count), a);
        const EntryTables backwards(m.prime_count, m.base, m.levels, reversed, a);
        const Ntt64Layout layout = entry_layout(m.base, m.levels, P);
        const uint64_t length = layout.kernel_length << a;
        for (EntryOp op : conv_ops) {
            SCOPED_TRACE(std::string(entry_op_name(op)) + " a=" + std::to_string(a));
            EntryBuffers one(layout, a), other(layout, a);
            for (uint32_t i = 0; i < P; ++i) {
                const uint64_t p = ordered.record(i).prime;
                const std::vector<uint64_t> x = operand_words(length, p, 9 * i + a), y = operand_words(length, p, 9 * i + 5);
                one.data.set(i, x), one.second.set(i, y);
                other.data.set(P - 1 - i, x), other.second.set(P - 1 - i, y);
            }
            run_conv_entry(op, a, ordered.tables, layout, one);
            run_conv_entry(op, a, backwards.tables, layout, other);
            for (uint32_t i = 0; i < P; ++i) {
                ASSERT_EQ(other.data.get(P - 1 - i), one.data.get(i)) << "prime " << i;
                ASSERT_EQ(other.second.get(P - 1 - i), one.second.get(i)) << "prime " << i;
            }
        }
    }
}

// The work block of an entry is 2^a rows of V + 1 vectors, twice that for 7
// and 8, the operand's rows in the upper half: a canary right after it keeps
// its words, while one after 2^a V vectors (2^(a+1) V for 7 and 8) is
// overwritten, so an area sized by the rows' V alone is too small.
TEST(Ntt64ConvEntriesFrame, TheWorkBlockIsTwoToTheARowsOfOneVectorMoreThanARow) {
    const Mode m{3, 1, 5};
    for (uint32_t a : {3u, 4u, 6u}) {
        const EntryTables et(m.prime_count, m.base, m.levels, natural_order(m.prime_count), a);
        const Ntt64Layout layout = entry_layout(m.base, m.levels, uint32_t(m.prime_count));
        const uint64_t length = layout.kernel_length << a, V = layout.kernel_vectors;
        for (EntryOp op : {EntryOp::sqr, EntryOp::sqr_keep, EntryOp::mul_stored_b, EntryOp::mul, EntryOp::mul_keep}) {
            SCOPED_TRACE(std::string(entry_op_name(op)) + " a=" + std::to_string(a));
            const uint64_t areas = (op == EntryOp::mul || op == EntryOp::mul_keep) ? 2 : 1;
            const uint64_t rows = areas << a, canary = 2;
            std::vector<Vec4> work(rows * (V + 1) + canary);
            for (Vec4& v : work) std::fill(v.w, v.w + 4, pattern);
            EntryBuffers b(layout, a);
            fill_operands(b, et, length, 300 + a);
            uint64_t* w = work.data()->w;
            switch (op) {
                case EntryOp::sqr: ntt64_conv_sqr(et.tables, layout, a, w, b.data.data()); break;
                case EntryOp::sqr_keep:
                    ntt64_conv_sqr_keep(et.tables, layout, a, w, b.data.data(), b.second.data());
                    break;
                case EntryOp::mul_stored_b:
                    ntt64_conv_mul_stored_b(et.tables, layout, a, w, b.spare.data(), b.data.data(), b.second.data());
                    break;
                case EntryOp::mul: ntt64_conv_mul(et.tables, layout, a, w, b.data.data(), b.second.data()); break;
                default: ntt64_conv_mul_keep(et.tables, layout, a, w, b.data.data(), b.second.data()); break;
            }
            _mm_sfence();
            const auto written = [&](uint64_t from, uint64_t to) {
                for (uint64_t v = from; v < to; ++v)
                    for (uint64_t word : work[v].w)
                        if (word != pattern) return true;
                return false;
            };
            EXPECT_FALSE(written(rows * (V + 1), work.size())) << "past the work block";
            EXPECT_TRUE(written(rows * V, rows * V + canary)) << "an area of 2^a V vectors a side would do";
        }
    }
}

// ---------------------------------------------------------------------------
// Tasks.

// Entry 1 writes the spectra of x and y on eight tasks, each fencing its own
// streamed rows, and entry 3 consumes them on other tasks; entry 5 squares
// each task's x keeping its spectrum in y, and entry 6 multiplies a third
// operand by another task's kept spectrum. Under every parallel framework and
// again: the same words as one task doing it all.
TEST(Ntt64ConvEntriesTasks, SpectraKeptOnEightTasksAreConsumedOnOthers) {
    const Mode m{4, 3, 4};
    for (uint32_t a : {3u, 4u, 5u, 7u}) {
        const EntryTables et(m.prime_count, m.base, m.levels, natural_order(m.prime_count), a);
        const Ntt64Layout layout = entry_layout(m.base, m.levels, uint32_t(m.prime_count));
        expect_spectra_consumed_on_other_tasks(
            et, layout, a, [&](uint64_t* work, uint64_t* d) { ntt64_conv_forward(et.tables, layout, a, work, d); },
            [&](uint64_t* work, uint64_t* x, const uint64_t* y) {
                ntt64_conv_inverse_fmul(et.tables, layout, a, work, x, y);
            });
        expect_kept_then_consumed_on_other_tasks(
            et, layout, a,
            [&](uint64_t* work, uint64_t* x, uint64_t* y) { ntt64_conv_sqr_keep(et.tables, layout, a, work, x, y); },
            [&](uint64_t* work, uint64_t* spare, uint64_t*, const uint64_t* y, uint64_t* z) {
                ntt64_conv_mul_stored_b(et.tables, layout, a, work, spare, z, y);
            });
    }
}

}  // namespace
}  // namespace ntt64_conv_entries_test
}  // namespace kvp
