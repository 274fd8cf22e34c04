// The 64-bit NTT's four- and eight-row entry kernels against the scalar
// reference: per prime, the forward spectrum of the block (the DFT of length
// 2^a K in the network's order) and N times the cyclic square or product for
// the seven operations that end in the inverse; kept spectra equal to the
// stored ones; nothing outside the block's rows, the prime's segments or the
// work rows written; prime order of no effect; no prime touching nothing.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/console.h"
#include "platform/parallel/parallel_framework.h"
#include "support/child_process.h"
#include "transforms/ntt64/ntt64_entry_kernels.h"
#include "transforms/ntt64/ntt64_entry_test_support.h"
#include "transforms/ntt64/ntt64_kernel_oracle.h"
#include "transforms/ntt64/ntt64_kernel_test_support.h"
#include "transforms/ntt64/ntt64_kernels.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_primes.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {
namespace {

using namespace test;

// ---------------------------------------------------------------------------
// The reference of one prime's block: the DFT of length N = 2^a K of the
// row-major sequence, row r holding the frequencies bitrev_a(r) + 2^a q in
// the kernel's order of q; a square or product comes out as N times the
// cyclic convolution.

struct PrimeCase {
    uint64_t p = 0;
    std::vector<uint64_t> x, y, spectrum_x, spectrum_y, square, product;
};

std::vector<uint64_t> block_spectrum(const std::vector<uint64_t>& x, uint64_t root, uint64_t p, uint32_t a,
                                     uint32_t base, uint32_t levels) {
    const std::vector<uint64_t> dft = prime_field_dft(PrimeField{p}, x, root);
    const uint64_t rows = uint64_t(1) << a, K = uint64_t(base) << levels;
    std::vector<uint64_t> out(x.size());
    for (uint64_t r = 0; r < rows; ++r)
        for (uint64_t i = 0; i < K; ++i)
            out[r * K + i] = dft[oracle_bitrev(uint32_t(r), a) + rows * spectrum_frequency(uint32_t(i), base, levels)];
    return out;
}

PrimeCase prime_case(const Ntt64PrimeRecord& record, uint32_t base, uint32_t levels, uint32_t a, uint64_t seed) {
    PrimeCase c;
    c.p = record.prime;
    const uint64_t length = uint64_t(base) << (levels + a);
    const uint64_t root = record.root[levels + a].value;  // of order N
    c.x = operand_words(length, c.p, seed);
    c.y = operand_words(length, c.p, seed + 1);
    c.spectrum_x = block_spectrum(c.x, root, c.p, a, base, levels);
    c.spectrum_y = block_spectrum(c.y, root, c.p, a, base, levels);
    c.square = prime_field_cyclic(PrimeField{c.p}, c.x, c.x, length % c.p);
    c.product = prime_field_cyclic(PrimeField{c.p}, c.x, c.y, length % c.p);
    return c;
}

// One mode (P primes of base b) with one kernel length and a.
struct EntryShape {
    int32_t prime_count;
    uint32_t base, levels;  // the kernel: b * 2^levels
    uint32_t a;
};

std::string name_of(const EntryShape& s) {
    return "P" + std::to_string(s.prime_count) + "_K" + std::to_string(s.base << s.levels) + "_a" +
           std::to_string(s.a);
}

using Op = EntryOp;

// What each operation is given and must leave, per prime; the arrays it
// must not change are compared whole.
void expect_entry(Op op, const EntryShape& s, const EntryTables& et, const Ntt64Layout& layout,
                  const std::vector<PrimeCase>& cases) {
    SCOPED_TRACE(entry_op_name(op));
    EntryBuffers b(layout, s.a);
    const uint32_t P = uint32_t(s.prime_count);
    for (uint32_t i = 0; i < P; ++i) {
        const PrimeCase& c = cases[i];
        switch (op) {
            case Op::forward: b.data.set(i, c.x); break;
            case Op::inverse_fsqr: b.second.set(i, c.spectrum_x); break;
            case Op::inverse_fmul: b.data.set(i, c.spectrum_x), b.second.set(i, c.spectrum_y); break;
            case Op::sqr: b.data.set(i, c.x); break;
            case Op::sqr_keep: b.data.set(i, c.x); break;
            case Op::mul_stored_b: b.data.set(i, c.x), b.second.set(i, c.spectrum_y); break;
            case Op::mul:
            case Op::mul_keep: b.data.set(i, c.x), b.second.set(i, c.y); break;
        }
    }
    const std::vector<Vec4> second_before = b.second.snapshot();
    run_entry_kernel(op, s.a, et.tables, layout, b);

    const bool keeps = op == Op::sqr_keep || op == Op::mul_keep;
    for (uint32_t i = 0; i < P; ++i) {
        SCOPED_TRACE("prime " + std::to_string(i));
        const PrimeCase& c = cases[i];
        if (op == Op::forward) {
            ASSERT_EQ(b.data.get(i), c.spectrum_x);
            continue;
        }
        const bool squares = op == Op::inverse_fsqr || op == Op::sqr || op == Op::sqr_keep;
        expect_congruent_below_2p(b.data.get(i), squares ? c.square : c.product, c.p, "result");
        if (op == Op::sqr_keep) {
            ASSERT_EQ(b.second.get(i), c.spectrum_x) << "kept spectrum";
        }
        if (op == Op::mul_keep) {
            ASSERT_EQ(b.second.get(i), c.spectrum_y) << "kept operand spectrum";
        }
    }
    if (!keeps) {
        EXPECT_TRUE(b.second.unchanged_since(second_before)) << "the read-only array changed";
    }
    EXPECT_TRUE(b.data.guards_intact());
    EXPECT_TRUE(b.second.guards_intact());
    EXPECT_TRUE(b.work.spares_intact()) << "a spare vector of the work block was written";
    EXPECT_TRUE(b.spare.spares_intact()) << "the spare row was written";
}

class Ntt64EntryKernels : public ::testing::TestWithParam<EntryShape> {};

// One table over (a, mode): every operation on every prime of the mode.
TEST_P(Ntt64EntryKernels, EveryOperationMatchesTheReferencePerPrime) {
    const EntryShape s = GetParam();
    const EntryTables et(s.prime_count, s.base, s.levels, natural_order(s.prime_count));
    const Ntt64Layout layout = entry_layout(s.base, s.levels, uint32_t(s.prime_count));
    ASSERT_NE(layout.kernel, nullptr);
    std::vector<PrimeCase> cases;
    for (uint32_t i = 0; i < uint32_t(s.prime_count); ++i)
        cases.push_back(prime_case(et.record(i), s.base, s.levels, s.a, 100 * i + s.a));
    for (int op = 1; op <= 8; ++op) expect_entry(Op(op), s, et, layout, cases);
}

// The modes 3 to 11 over the four bases at their shortest rows, the longest
// rows of two bases, and both block sizes of each.
std::vector<EntryShape> entry_shapes() {
    const EntryShape modes[] = {{3, 1, 5, 0}, {4, 3, 4, 0}, {5, 5, 4, 0}, {6, 7, 4, 0}, {7, 1, 6, 0},
                                {8, 1, 5, 0}, {9, 3, 4, 0}, {10, 1, 5, 0}, {11, 1, 5, 0}, {3, 7, 5, 0},
                                {3, 1, 7, 0}};
    std::vector<EntryShape> out;
    for (uint32_t a : {2u, 3u})
        for (EntryShape m : modes) {
            m.a = a;
            out.push_back(m);
        }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Modes, Ntt64EntryKernels, ::testing::ValuesIn(entry_shapes()),
                         [](const ::testing::TestParamInfo<EntryShape>& info) { return name_of(info.param); });

// The primes in reverse order give each prime the same words: a prime's
// result depends on its record and its own rows only, also for the kernels
// that hint the next prime's rows.
TEST(Ntt64EntryKernelsOrder, PrimeOrderDoesNotMatter) {
    const EntryShape s{5, 3, 4, 0};
    const uint32_t P = uint32_t(s.prime_count);
    std::vector<int32_t> reversed = natural_order(s.prime_count);
    std::reverse(reversed.begin(), reversed.end());
    const EntryTables ordered(s.prime_count, s.base, s.levels, natural_order(s.prime_count));
    const EntryTables backwards(s.prime_count, s.base, s.levels, reversed);
    const Ntt64Layout layout = entry_layout(s.base, s.levels, P);
    for (uint32_t a : {2u, 3u})
        for (int op = 1; op <= 8; ++op) {
            SCOPED_TRACE(std::string(entry_op_name(Op(op))) + " a=" + std::to_string(a));
            EntryBuffers one(layout, a), other(layout, a);
            for (uint32_t i = 0; i < P; ++i) {
                const uint64_t p = ordered.record(i).prime;
                // Spectra below p for the inverse operations, operands alike.
                const std::vector<uint64_t> x = operand_words(uint64_t(layout.kernel_length) << a, p, 7 * i + 1);
                const std::vector<uint64_t> y = operand_words(uint64_t(layout.kernel_length) << a, p, 7 * i + 2);
                one.data.set(i, x), one.second.set(i, y);
                other.data.set(P - 1 - i, x), other.second.set(P - 1 - i, y);
            }
            run_entry_kernel(Op(op), a, ordered.tables, layout, one);
            run_entry_kernel(Op(op), a, backwards.tables, layout, other);
            for (uint32_t i = 0; i < P; ++i) {
                ASSERT_EQ(other.data.get(P - 1 - i), one.data.get(i)) << "prime " << i;
                ASSERT_EQ(other.second.get(P - 1 - i), one.second.get(i)) << "prime " << i;
            }
        }
}

// No prime: release builds touch nothing, not even the first prime's rows
// or the work block (the prime loop tests its count first).
TEST(Ntt64EntryKernelsCounts, NoPrimeTouchesNothing) {
#ifndef NDEBUG
    GTEST_SKIP() << "debug builds stop on no prime (the next test)";
#else
    const Ntt64Layout layout = entry_layout(1, 5, 3);
    Ntt64Tables none{};
    none.prime_count = 0;
    none.prime_records = nullptr;
    for (uint32_t a : {2u, 3u})
        for (int op = 1; op <= 8; ++op) {
            SCOPED_TRACE(std::string(entry_op_name(Op(op))) + " a=" + std::to_string(a));
            EntryBuffers b(layout, a);
            const std::vector<Vec4> data = b.data.snapshot(), second = b.second.snapshot();
            run_entry_kernel(Op(op), a, none, layout, b);
            EXPECT_TRUE(b.data.unchanged_since(data));
            EXPECT_TRUE(b.second.unchanged_since(second));
            EXPECT_TRUE(b.work.untouched());
        }
#endif
}

// Debug builds assert the counts the callers keep: an entry kernel given no
// prime, or rows of fewer than four vectors, stops the program naming the
// fault before it touches anything.
TEST(Ntt64EntryKernelsCounts, DebugBuildsStopOnNoPrimeOrShortRows) {
#ifdef NDEBUG
    GTEST_SKIP() << "the count assertion exists in debug builds only";
#else
    for (bool short_rows : {false, true})
        for (uint32_t a : {2u, 3u}) {
            const ChildResult r = run_in_child([a, short_rows] {
                Console::color_enabled = false;
                Ntt64Layout layout = entry_layout(1, 5, 3);
                Ntt64Tables tables{};
                if (short_rows) {
                    tables.prime_count = 3;  // never reached: the records stay null
                    layout.kernel_vectors = 2;
                }
                EntryBuffers b(layout, a);
                run_entry_kernel(Op::forward, a, tables, layout, b);
            });
            EXPECT_EQ(r.exit_code, 1) << "a=" << a << (short_rows ? " short rows" : " no prime");
            EXPECT_NE(r.output.find(ntt64_entry_count_fault_text), std::string::npos) << r.output;
        }
#endif
}

// One prime alone: the loop runs once and every hint to a next prime is null.
TEST(Ntt64EntryKernelsOrder, OnePrimeAlone) {
    EntryTables et(3, 5, 4, {2, 0, 1});
    et.tables.prime_count = 1;
    const Ntt64Layout layout = entry_layout(5, 4, 1);
    for (uint32_t a : {2u, 3u}) {
        const EntryShape s{1, 5, 4, a};
        const std::vector<PrimeCase> cases{prime_case(et.record(0), s.base, s.levels, a, 40 + a)};
        for (int op = 1; op <= 8; ++op) expect_entry(Op(op), s, et, layout, cases);
    }
}

// Spectra kept on eight tasks, each fencing its own streamed rows, consumed
// by other tasks under every parallel framework: the same words as one task.
TEST(Ntt64EntryKernelsTasks, SpectraKeptOnOneTaskAreConsumedOnAnother) {
    const EntryShape s{4, 3, 4, 0};
    const EntryTables et(s.prime_count, s.base, s.levels, natural_order(s.prime_count));
    const Ntt64Layout layout = entry_layout(s.base, s.levels, uint32_t(s.prime_count));
    for (uint32_t a : {2u, 3u}) {
        const auto forward = a == 2 ? ntt64_entry4_forward : ntt64_entry8_forward;
        const auto fmul = a == 2 ? ntt64_entry4_inverse_fmul : ntt64_entry8_inverse_fmul;
        expect_spectra_consumed_on_other_tasks(
            et, layout, a, [&](uint64_t* work, uint64_t* d) { forward(et.tables, layout, work, d); },
            [&](uint64_t* work, uint64_t* x, const uint64_t* y) { fmul(et.tables, layout, work, x, y); });
    }
}

}  // namespace
}  // namespace kvp
