// The fused row passes of the 64-bit NTT against the textbook radix-2 levels
// of the whole block: one prime's slice of a canary-filled dense array and a
// canary-filled work block, every prime of the table in its own slice, the
// pass over 2 to 9 levels (each split of the group step); the groups as the
// entries pass them, some of them only (offset base and shift), and none.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <cstdint>
#include <string>
#include <vector>

#include "transforms/ntt64/ntt64_fused_rows.h"
#include "transforms/ntt64/ntt64_kernel_oracle.h"
#include "transforms/ntt64/ntt64_kernel_test_support.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {
namespace {

using namespace test;

struct Case {
    uint32_t base, levels;  // the kernel: b * 2^levels
    uint32_t a, f;          // block levels (the top level), pass levels
    uint32_t primes;        // slices of a dense row
    uint64_t work_gap, data_gap;  // block row r is work row r * work_gap, dense row r * data_gap

    uint64_t groups() const { return uint64_t(1) << (a - f); }
};

std::string name_of(const Case& c) {
    return "K=" + std::to_string(c.base << c.levels) + " a=" + std::to_string(c.a) + " f=" + std::to_string(c.f) +
           " primes " + std::to_string(c.primes) + " gaps " + std::to_string(c.work_gap) + "/" +
           std::to_string(c.data_gap);
}

// Every pass size 2 .. 9 (f = 4, 5, 6 to 9 each split its own way), the
// shortest (V = 8) and the longest (V = 56) rows and the other bases; gaps of
// 2 leave rows between the block's rows that nothing may touch.
std::vector<Case> cases() {
    return {
        {1, 5, 2, 2, 3, 1, 1},  {7, 5, 3, 2, 4, 1, 2},  {1, 5, 3, 3, 3, 2, 1}, {7, 5, 4, 3, 3, 1, 1},
        {1, 5, 4, 4, 5, 1, 1},  {3, 4, 6, 4, 3, 2, 2},  {1, 5, 5, 5, 3, 1, 1}, {7, 5, 8, 5, 3, 1, 2},
        {5, 4, 6, 6, 4, 1, 1},  {1, 5, 9, 7, 3, 2, 1},  {7, 5, 8, 8, 3, 1, 1}, {1, 5, 9, 9, 3, 1, 1},
        {3, 4, 10, 9, 3, 1, 1},
    };
}

// Which groups a test hands to the loop: `count` groups, the first at block
// row `first`, group g at first + (g << shift).
struct Groups {
    uint64_t count, first;
    uint32_t shift;
};

Groups all_groups(const Case& c) { return {c.groups(), 0, 0}; }

// The loop's record of a subset of groups: spacings of all groups, steps of
// the subset.
NttRowGroups groups_of(const Case& c, const Groups& g) {
    const uint64_t n = c.groups();
    return {c.f, g.count, n * c.work_gap, c.work_gap << g.shift, n * c.data_gap, c.data_gap << g.shift, c.a, g.first,
            g.shift};
}

Ntt64Layout layout_of(const Case& c) { return sliced_layout(c.base, c.levels, c.primes); }

// One prime's block of 2^a rows in a work block and in its slice of a dense
// array, a canary row before and after each. Words the chosen groups do not
// reach hold the canary throughout.
class Block {
public:
    Block(const Case& c, const Ntt64Layout& layout, uint32_t slot)
        : c_(c), layout_(layout), slot_(slot), rows_(uint64_t(1) << c.a),
          work_(buffer_rows(c.work_gap) * layout.block_stride + 1),
          dense_(buffer_rows(c.data_gap) * layout.stored_row + 1) {}

    uint64_t length() const { return rows_ * layout_.kernel_length; }
    uint64_t* work(uint64_t r) { return work_.words() + (1 + r * c_.work_gap) * layout_.block_stride * 4; }
    uint64_t* dense(uint64_t r) {
        return dense_.words() + ((1 + r * c_.data_gap) * layout_.stored_row + slot_ * layout_.stored_block) * 4;
    }

    // The block rows of the chosen groups.
    void choose(const Groups& g) {
        chosen_.assign(rows_, false);
        for (uint64_t i = 0; i < g.count; ++i)
            for (uint64_t m = 0; m < (uint64_t(1) << c_.f); ++m) chosen_[g.first + (i << g.shift) + m * c_.groups()] = true;
    }
    bool chosen(uint64_t word) const { return chosen_[word / layout_.kernel_length]; }

    void set(const std::vector<uint64_t>& x, bool work) {
        for (uint64_t i = 0; i < length(); ++i)
            if (chosen(i)) *at(i, work) = x[i];
    }
    // The chosen rows' words, the others' from `rest`.
    std::vector<uint64_t> get(bool work, const std::vector<uint64_t>& rest) {
        std::vector<uint64_t> out = rest;
        for (uint64_t i = 0; i < length(); ++i)
            if (chosen(i)) out[i] = *at(i, work);
        return out;
    }
    bool others_untouched(bool work) {
        return (work ? work_ : dense_).others_hold(length(), [&](uint64_t i) {
            return chosen(i) ? at(i, work) : nullptr;
        });
    }
    std::vector<uint64_t> dense_words() const { return dense_.all_words(); }

private:
    uint64_t buffer_rows(uint64_t gap) const { return (rows_ - 1) * gap + 3; }
    uint64_t* at(uint64_t i, bool work) {
        const uint64_t r = i / layout_.kernel_length, col = i % layout_.kernel_length;
        return (work ? this->work(r) : dense(r)) + col;
    }

    Case c_;
    const Ntt64Layout& layout_;
    uint32_t slot_;
    uint64_t rows_;
    CanaryVectors work_, dense_;
    std::vector<bool> chosen_;
};

// The group loop as the entries call it, generalised to a subset of groups;
// a single group goes to the per-group step itself.
void run_forward(const Case& c, const Ntt64Layout& layout, const KernelRecord& kr, Block& block, const Groups& g) {
    const Ntt64Tables tables{};
    const uint64_t n = c.groups();
    if (g.count == 1)
        return ntt64_fused_rows_pass(tables, layout, *kr.record, c.f, block.work(g.first), n * c.work_gap,
                                     block.dense(g.first), n * c.data_gap, c.a, g.first);
    ntt64_fused_rows(tables, layout, *kr.record, groups_of(c, g), block.work(g.first), block.dense(g.first));
}

// The test is the task that ran the streaming stores: it fences.
void run_inverse(const Case& c, const Ntt64Layout& layout, const KernelRecord& kr, Block& block, const Groups& g) {
    const Ntt64Tables tables{};
    const uint64_t n = c.groups();
    if (g.count == 1)
        ntt64_fused_rows_inv_pass(tables, layout, *kr.record, c.f, block.work(g.first), n * c.work_gap,
                                  block.dense(g.first), n * c.data_gap, c.a, g.first);
    else
        ntt64_fused_rows_inv(tables, layout, *kr.record, groups_of(c, g), block.work(g.first), block.dense(g.first));
    _mm_sfence();
}

KernelRecord record_for(const Case& c, uint32_t prime) {
    return KernelRecord(int32_t(c.primes), int32_t(prime), int32_t(c.base), c.levels + c.a);
}

// Forward on the chosen groups: their work rows are the top f levels of the
// decimation in frequency of the whole block, reduced; the dense array is
// only read, the other work rows untouched.
void check_forward(const Case& c, const Groups& g, uint32_t prime, uint64_t seed) {
    const KernelRecord kr = record_for(c, prime);
    const Ntt64Layout layout = layout_of(c);
    Block block(c, layout, prime);
    block.choose(g);
    std::vector<uint64_t> x = random_words(uint32_t(block.length()), kr.p, seed);
    x[0] = kr.p - 1;
    block.set(x, false);
    const std::vector<uint64_t> dense_before = block.dense_words();
    run_forward(c, layout, kr, block, g);
    ASSERT_EQ(block.dense_words(), dense_before);
    oracle_dif_levels(x, c.f, kr.record->root[c.levels + c.a].value, kr.p);
    const std::vector<uint64_t> got = block.get(true, x);
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_LT(got[i], kr.p) << "residue " << i;
        ASSERT_EQ(got[i], x[i]) << "residue " << i;
    }
    ASSERT_TRUE(block.others_untouched(true));
}

// Inverse on the chosen groups from lazy work rows (p and 2p - 1 among
// them): their dense rows are the last f levels of the decimation in time,
// below 2p; nothing else in the dense array, nothing outside the groups in
// the work block, is touched.
void check_inverse(const Case& c, const Groups& g, uint32_t prime, uint64_t seed) {
    const KernelRecord kr = record_for(c, prime);
    const Ntt64Layout layout = layout_of(c);
    Block block(c, layout, prime);
    block.choose(g);
    const std::vector<uint64_t> x = lazy_words(block.length(), kr.p, seed);
    block.set(x, true);
    run_inverse(c, layout, kr, block, g);
    std::vector<uint64_t> want = x;
    oracle_dit_levels(want, c.f, kr.record->root_inv[c.levels + c.a].value, kr.p);
    expect_congruent_below_2p(block.get(false, want), want, kr.p, "dense");
    ASSERT_TRUE(block.others_untouched(false));
    ASSERT_TRUE(block.others_untouched(true));
}

TEST(Ntt64FusedRows, ForwardIsTheTopLevelsOfTheWholeBlock) {
    for (const Case& c : cases())
        for (uint32_t prime = 0; prime < c.primes; ++prime) {
            SCOPED_TRACE(name_of(c) + " prime " + std::to_string(prime));
            check_forward(c, all_groups(c), prime, 100 * c.a + 10 * c.f + prime);
        }
}

TEST(Ntt64FusedRows, InverseIsTheLastLevelsWrittenToTheDenseRows) {
    for (const Case& c : cases())
        for (uint32_t prime = 0; prime < c.primes; ++prime) {
            SCOPED_TRACE(name_of(c) + " prime " + std::to_string(prime));
            check_inverse(c, all_groups(c), prime, 7 * c.a + 3 * c.f + prime);
        }
}

// Forward then inverse through the same work block: 2^f x in the dense
// slice, lazy, and nothing else in either array touched.
TEST(Ntt64FusedRows, InverseAfterForwardGivesTwoToTheFTimesX) {
    for (const Case& c : cases())
        for (uint32_t prime = 0; prime < c.primes; ++prime) {
            SCOPED_TRACE(name_of(c) + " prime " + std::to_string(prime));
            const KernelRecord kr = record_for(c, prime);
            const Ntt64Layout layout = layout_of(c);
            Block block(c, layout, prime);
            block.choose(all_groups(c));
            const std::vector<uint64_t> x = random_words(uint32_t(block.length()), kr.p, 31 + c.a + prime);
            block.set(x, false);
            run_forward(c, layout, kr, block, all_groups(c));
            run_inverse(c, layout, kr, block, all_groups(c));
            expect_scaled_round_trip(block.get(false, x), x, uint64_t(1) << c.f, kr.p);
            ASSERT_TRUE(block.others_untouched(false));
            ASSERT_TRUE(block.others_untouched(true));
        }
}

// Some groups only, as a caller covering part of a span hands them over: the
// offset base places the first group, the shift spaces the rest; one group
// goes straight to the per-group step. The chosen groups equal the whole
// block's levels there, and only their rows are touched.
TEST(Ntt64FusedRows, OffsetBaseAndShiftPickTheGroupsTwiddles) {
    struct Partial {
        Case c;
        std::vector<Groups> calls;
    };
    const std::vector<Partial> partials = {
        {{1, 5, 6, 3, 3, 1, 1}, {{4, 0, 1}, {4, 1, 1}}},  // even groups, then odd ones
        {{3, 4, 7, 4, 3, 2, 1}, {{1, 5, 0}}},             // one group, offset 5
        {{7, 5, 7, 5, 3, 1, 1}, {{2, 1, 1}}},             // groups 1 and 3
        {{1, 5, 8, 5, 4, 1, 2}, {{2, 3, 2}}},             // groups 3 and 7
        {{5, 4, 9, 6, 3, 1, 1}, {{1, 6, 0}, {2, 3, 2}}},  // group 6, then 3 and 7
    };
    for (const Partial& t : partials)
        for (size_t k = 0; k < t.calls.size(); ++k) {
            const Groups& g = t.calls[k];
            SCOPED_TRACE(name_of(t.c) + " groups " + std::to_string(g.count) + " from " + std::to_string(g.first) +
                         " shift " + std::to_string(g.shift));
            check_forward(t.c, g, uint32_t(k % t.c.primes), 5 + k);
            check_inverse(t.c, g, uint32_t((k + 1) % t.c.primes), 9 + k);
        }
}

// A loop handed no group touches neither array.
TEST(Ntt64FusedRows, NoGroupTouchesNothing) {
    const Case c{1, 5, 5, 3, 3, 1, 1};
    const KernelRecord kr = record_for(c, 1);
    const Ntt64Layout layout = layout_of(c);
    for (bool inverse : {false, true}) {
        SCOPED_TRACE(inverse ? "inverse" : "forward");
        Block block(c, layout, 1);
        const Ntt64Tables tables{};
        const NttRowGroups none{c.f, 0, c.groups(), 1, c.groups(), 1, c.a, 0, 0};
        if (inverse)
            ntt64_fused_rows_inv(tables, layout, *kr.record, none, block.work(0), block.dense(0));
        else
            ntt64_fused_rows(tables, layout, *kr.record, none, block.work(0), block.dense(0));
        _mm_sfence();
        block.choose({0, 0, 0});
        ASSERT_TRUE(block.others_untouched(false));
        ASSERT_TRUE(block.others_untouched(true));
    }
}

}  // namespace
}  // namespace kvp
