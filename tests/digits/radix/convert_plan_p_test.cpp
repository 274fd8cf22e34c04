// The CBRv2 conversion plan: levels, base power, thread split, per-level
// products and memory, against the one-row figure table and GMP.
#include "digits/radix/convert_plan_p.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "algorithms/reference_far_setup.h"
#include "core/sizes.h"
#include "multiply/far_products.h"
#include "multiply/plan_tables.h"
#include "digits/radix/radix_oracle.h"

namespace kvp {
namespace {

using test::expect_invalid;
using test::PlanTables;

using test::R19;

// Makes a plan by value for the size checks below. The null fourth argument means no parallelizer
// takes part, so the thread count only enters the plan as a number.
template <typename W>
ConvertPlanP<W> made(W radix, uint64_t L, uint64_t T) {
    ConvertPlanP<W> plan;
    ConvertPlanP<W>::make(plan, radix, L, nullptr, T);
    return plan;
}

// The length is halved, rounding up, until it is 15 or less; the number of halvings is the level
// count and what remains is the base length. For 1000 the steps are 500, 250, 125, 63, 32, 16, 8,
// which gives 7 levels over base 8. 15 stays whole, while 16 already splits into 8.
TEST(ConvertPlanP, LevelsAndBaseLengthFollowTheHalvings) {
    PlanTables<uint64_t> tables;
    struct Case {
        uint64_t L;
        uint32_t levels;
        uint64_t base;
    };
    for (const Case c : {Case{1, 0, 1}, Case{15, 0, 15}, Case{16, 1, 8}, Case{30, 1, 15}, Case{31, 2, 8},
                         Case{1000, 7, 8}, Case{5000, 9, 10}}) {
        SCOPED_TRACE(c.L);
        const ConvertPlanP<uint64_t> plan = made<uint64_t>(R19, c.L, 4);
        EXPECT_EQ(plan.levels, c.levels);
        EXPECT_EQ(plan.base_len, c.base);
        EXPECT_EQ(plan.length, c.L);
        // Because the halvings round up, doubling the base length back may overshoot the length
        // but must not fall short of it. For 1000 it reaches 8 * 128 = 1024, for 5000 it reaches
        // 10 * 512 = 5120.
        uint64_t b = plan.base_len;
        for (uint32_t i = 0; i < plan.levels; i++) b *= 2;
        EXPECT_GE(b, c.L);
    }
}

TEST(ConvertPlanP, WithoutLevelsThereIsNoPowerNoTableAndNoWork) {
    PlanTables<uint64_t> tables;
    const ConvertPlanP<uint64_t> plan = made<uint64_t>(R19, 15, 8);
    EXPECT_EQ(plan.power_start, 0u);
    EXPECT_EQ(plan.power_len, 0u);
    EXPECT_EQ(plan.spectrum_offset[0], 0u);
    EXPECT_EQ(plan.work_words, 0u);
    EXPECT_EQ(plan.work_level, 0u);
    EXPECT_EQ(plan.mult_bytes, 0u);
    // With no multipliers, work area, spectra or table to count, only the plan record itself is
    // left, rounded up to 64 bytes.
    EXPECT_EQ(ConvertPlanP<uint64_t>::memory_bytes(R19, 15, 8), round_up_64(sizeof(ConvertPlanP<uint64_t>)));
}

// The base power is radix^base_len exactly, and its zero low words are
// counted off; the shifts follow (tz * base_len * 2^k) / word bits.
template <typename W>
void check_base_power(W radix, uint64_t L) {
    PlanTables<W> tables;
    const ConvertPlanP<W> plan = made<W>(radix, L, 1);
    ASSERT_GT(plan.levels, 0u);
    mpz_t expect, got;
    mpz_inits(expect, got, nullptr);
    mpz_set_ui(expect, 1);
    // The expected power is built by plain repeated multiplication, which is cheap because the
    // base length is at most 15. Importing the radix as one item of sizeof(W) bytes serves both
    // word widths and does not depend on how wide unsigned long is.
    for (uint64_t i = 0; i < plan.base_len; i++) {
        mpz_t r;
        mpz_init(r);
        mpz_import(r, 1, -1, sizeof(W), 0, 0, &radix);
        mpz_mul(expect, expect, r);
        mpz_clear(r);
    }
    // base_power holds the zero low words too, so the import covers power_start + power_len words,
    // least significant first. Reading power_len words alone would cut off the top of the number.
    mpz_import(got, plan.power_start + plan.power_len, -1, sizeof(W), 0, 0, plan.base_power);
    EXPECT_EQ(mpz_cmp(expect, got), 0);
    for (uint64_t i = 0; i < plan.power_start; i++) EXPECT_EQ(plan.base_power[i], 0u);
    // Equality with GMP would still hold if too few zero words were counted off or if the length
    // included zero top words. Nonzero words at both ends of the stored range pin power_start and
    // power_len exactly.
    EXPECT_NE(plan.base_power[plan.power_start], 0u);
    EXPECT_NE(plan.base_power[plan.power_start + plan.power_len - 1], 0u);
    mpz_clears(expect, got, nullptr);
}

TEST(ConvertPlanP, BasePowerIsTheExactPowerOfTheRadix) {
    // Base 8 gives 10^152, whose 152 trailing zero bits make two whole zero words. The next line
    // has base 15 and 10^285, with four zero words. The odd radices further down have no zero low
    // bits, so their power_start must be 0.
    check_base_power<uint64_t>(R19, 1000);
    check_base_power<uint64_t>(R19, 30);
    check_base_power<uint64_t>(~uint64_t(0), 30);  // 15 full words
    check_base_power<uint64_t>(3, 16);
    check_base_power<uint32_t>(1000000000u, 1000);
    check_base_power<uint32_t>(~uint32_t(0), 30);
}

TEST(ConvertPlanP, WordRadixShiftsAndPowerStart) {
    PlanTables<uint64_t> tables;
    const ConvertPlanP<uint64_t> plan = made<uint64_t>(R19, 4096, 1);  // base 8, 9 levels
    ASSERT_EQ(plan.base_len, 8u);
    EXPECT_EQ(plan.radix_tz, 19u);
    EXPECT_EQ(plan.power_start, 2u);
    // Each shift is 19 * 8 * 2^k / 64 rounded down, that is 2.375 * 2^k. Doubling the previous
    // entry would go wrong: 4.75 gives 4 at level 1, but 9.5 gives 9 at level 2, not 8.
    const uint64_t shifts[] = {2, 4, 9, 19, 38, 76, 152};
    for (uint32_t k = 0; k < 7; k++) EXPECT_EQ(plan.shift_words[k], shifts[k]) << k;
    for (uint32_t k = 0; k < plan.levels; k++) {
        // Psize is the power's length in words, zero words included, rounded down with 4 words
        // added. At level 0, 8 * 0.986 = 7.89 gives 7 + 4 = 11, and the product length is 2 * 11 -
        // 2 = 20, since the zero low words of the power take no part in the product.
        EXPECT_EQ(plan.Psize[k], static_cast<uint64_t>(static_cast<double>(8u << k) * plan.ratio) + 4) << k;
        EXPECT_EQ(plan.mul_len[k], 2 * plan.Psize[k] - plan.shift_words[k]) << k;
    }
    // 10^19 needs 63.12 bits: just under one word per radix word.
    EXPECT_NEAR(plan.ratio, 63.116633802859894 / 64, 1e-14);
    // 10^19 is 2^19 * 5^19, so taking off the 19 zero bits leaves the 44.12 bits of 5^19, about
    // 0.689 words per radix word.
    EXPECT_NEAR(plan.ratio_odd, (63.116633802859894 - 19) / 64, 1e-14);

    const ConvertPlanP<uint32_t> plan32 = made<uint32_t>(1000000000u, 16, 1);
    EXPECT_EQ(plan32.radix_tz, 9u);
    EXPECT_EQ(plan32.shift_words[0], (9u * 8) >> 5);
}

TEST(ConvertPlanP, RadixBelowTwoIsRefusedAndTwoHasNoOddPart) {
    PlanTables<uint64_t> tables;
    PlanTables<uint32_t> tables32;
    for (const uint64_t R : {0u, 1u}) {
        ConvertPlanP<uint64_t> plan;
        // A marker value: the refusal has to come before anything is written to the plan, so the
        // 77 must still be there afterwards.
        plan.length = 77;
        expect_invalid([&] { ConvertPlanP<uint64_t>::make(plan, R, 100, nullptr, 1); }, "ConvertPlanP::make()",
                       "Invalid Parameters");
        EXPECT_EQ(plan.length, 77u);
        ConvertPlanP<uint32_t> plan32;
        expect_invalid([&] { ConvertPlanP<uint32_t>::make(plan32, static_cast<uint32_t>(R), 100, nullptr, 1); },
                       "ConvertPlanP::make()", "Invalid Parameters");
    }
    // For radix 2 the part left after the zero bit is 1, whose logarithm is 0. Both ratios are
    // exactly representable as doubles, so they are compared for equality instead of within a
    // tolerance.
    const ConvertPlanP<uint64_t> two = made<uint64_t>(2, 100, 1);
    EXPECT_EQ(two.radix_tz, 1u);
    EXPECT_EQ(two.ratio_odd, 0.0);
    EXPECT_EQ(two.ratio, 1.0 / 64);
}

TEST(ConvertPlanP, ThreadsAndSplitDepths) {
    PlanTables<uint64_t> tables;
    {
        // 10 levels, 8 threads: d = min(3, 2) = 2, t = 4.
        const ConvertPlanP<uint64_t> plan = made<uint64_t>(R19, 8192, 8);
        ASSERT_EQ(plan.levels, 10u);
        EXPECT_EQ(plan.max_depth, 2u);
        EXPECT_EQ(plan.top_tasks, 4u);
        EXPECT_EQ(plan.threads, 8u);
        // Below the two top levels, tasks times threads per task stays at top_tasks = 4: one task
        // of 4 threads at level 7, two of 2 at level 6, four of 1 from level 5 down. Levels 8 and
        // 9 are not split and give all 8 threads to one product.
        const uint64_t threads[] = {1, 1, 1, 1, 1, 1, 2, 4, 8, 8};
        const uint32_t depths[] = {2, 2, 2, 2, 2, 2, 1, 0, 0, 0};
        for (uint32_t k = 0; k < 10; k++) {
            EXPECT_EQ(plan.level_threads[k], threads[k]) << k;
            EXPECT_EQ(plan.split_depth[k], depths[k]) << k;
        }
        // Levels 0..5 hold the deepest split: the tasks below them work alone.
        EXPECT_EQ(plan.work_level, 6u);
    }
    for (const uint64_t L : {100u, 8192u}) {
        const ConvertPlanP<uint64_t> plan = made<uint64_t>(R19, L, 1);
        EXPECT_EQ(plan.max_depth, 0u);
        EXPECT_EQ(plan.top_tasks, 1u);
        for (uint32_t k = 0; k < plan.levels; k++) {
            EXPECT_EQ(plan.level_threads[k], 1u);
            EXPECT_EQ(plan.split_depth[k], 0u);
        }
        // With no splits, every level already has the deepest split depth, 0, so the range of
        // levels at that depth runs to the top and work_level equals the level count.
        EXPECT_EQ(plan.work_level, plan.levels);
    }
    // 8 levels or fewer: no splits, all threads in the two top levels' products.
    const ConvertPlanP<uint64_t> plan = made<uint64_t>(R19, 2048, 16);
    ASSERT_EQ(plan.levels, 8u);
    EXPECT_EQ(plan.max_depth, 0u);
    EXPECT_EQ(plan.level_threads[7], 16u);
    EXPECT_EQ(plan.level_threads[6], 16u);
    EXPECT_EQ(plan.level_threads[5], 1u);
}

// Figure table: a multiplier for L words has spectrum 3L + 64 bytes and work
// 5L + 64 t bytes.
TEST(ConvertPlanP, OffsetsPeaksAndMemoryFromTheMultipliers) {
    PlanTables<uint64_t> tables;
    const ConvertPlanP<uint64_t> plan = made<uint64_t>(R19, 8192, 8);
    // Recomputes the layout by hand. s is the running table offset, r the largest spectrum so far,
    // and w the words of one work block, which begins with the whole base power including its zero
    // words.
    uint64_t s = 0, r = 0, spectrum_peak = 0, scratch_peak = 0, w = plan.power_start + plan.power_len;
    for (uint32_t k = 0; k < plan.levels; k++) {
        EXPECT_EQ(plan.spectrum_offset[k], s) << k;
        const uint64_t a = round_up_64(3 * plan.mul_len[k] + 64);
        // The scratch figure takes all 8 threads at every level, also at those where level_threads
        // is smaller.
        const uint64_t scratch = round_up_64(5 * plan.mul_len[k] + 64 * 8);
        // A level split to depth d has 2^d tasks at work at once, each with its own spectrum and
        // scratch, hence the shift. A low level with four small spectra is therefore weighed
        // against a high level with one large one.
        spectrum_peak = std::max(spectrum_peak, a << plan.split_depth[k]);
        scratch_peak = std::max(scratch_peak, scratch << plan.split_depth[k]);
        // A table slot is never smaller than the slots below it. Level 0 has 3 * 20 + 64 = 124
        // bytes, rounded to 128, and level 1 has 3 * 34 + 64 = 166, rounded to 192, so level 2
        // starts at offset 320.
        r = std::max(r, a);
        s += r;
        // Only levels at the deepest split, here 0 to 5, take room in the block: two powers'
        // length each. Their Psize values add up to 518, so w is 8 + 2 * 518 = 1044 words.
        if (plan.split_depth[k] == plan.max_depth) w += 2 * plan.Psize[k];
    }
    EXPECT_EQ(plan.spectrum_offset[plan.levels], s);
    EXPECT_EQ(plan.spectrum_peak, spectrum_peak);
    EXPECT_EQ(plan.scratch_peak, scratch_peak);
    // The block is rounded up to whole 64-byte lines, from 1044 to 1048 words. There is one block
    // for each of the 2^(10 - 6) = 16 pieces that the levels from work_level up split into, 134144
    // bytes in all.
    EXPECT_EQ(plan.work_words, (w + 7) / 8 * 8);
    EXPECT_EQ(plan.work_bytes, (plan.work_words << (plan.levels - plan.work_level)) * 8);
    EXPECT_EQ(plan.mult_bytes, round_up_64(plan.levels * sizeof(MultiplierBuffer)));
    EXPECT_EQ(ConvertPlanP<uint64_t>::memory_bytes(R19, 8192, 8),
              plan.mult_bytes + plan.work_bytes + plan.spectrum_peak + plan.scratch_peak + s +
                  round_up_64(sizeof(ConvertPlanP<uint64_t>)));
    // 32-bit words round the work to 16 words.
    PlanTables<uint32_t> tables32;
    const ConvertPlanP<uint32_t> plan32 = made<uint32_t>(1000000000u, 1000, 2);
    EXPECT_EQ(plan32.work_words % 16, 0u);
    EXPECT_GT(plan32.work_words, 0u);
}

TEST(ConvertPlanP, ConversionMemoryIsTheLargestPhase) {
    PlanTables<uint64_t> tables;
    uint64_t bytes = 0;
    // The return value is the text size, 19 digits for each of the 1016 radix words plus 26; the
    // memory comes back through the first argument.
    EXPECT_EQ(CBRv2::plan_memory<uint64_t>(bytes, 1000, 1016, 4), 19u * 1016 + 26);
    const uint64_t c = round_up_64(8 * 1000 + 16);
    // The phases share memory, so the total must hold each of them but not their sum. The two
    // checks are lower bounds, since either phase may be the larger one.
    EXPECT_GE(bytes, c + round_up_64(8 * 1016) + ConvertPlanP<uint64_t>::memory_bytes(R19, 1016, 4));
    EXPECT_GE(bytes, tables.PB(2 * 1000 + 6, 4) + c);
    uint64_t from_words = 0;
    // m = x * 64 log10(2) / 19 + 2.
    EXPECT_EQ(CBRv2::sizes_for_words<uint64_t>(from_words, 1000, 4), 19u * 1015 + 26);
    uint64_t from_digits = 0;
    // n = 19000 * log2(10) / 64 + 2 = 988, m = 1002.
    EXPECT_EQ(CBRv2::sizes_for_digits<uint64_t>(from_digits, 19000, 4), 19u * 1002 + 26 + 6);
    PlanTables<uint32_t> tables32;
    uint64_t bytes32 = 0;
    EXPECT_EQ(CBRv2::plan_memory<uint32_t>(bytes32, 100, 110, 1), 9u * 110 + 26);
    // The status forms give the same figures.
    uint64_t text = 0, status_bytes = 0;
    // The status forms return 0 on success and write both figures through pointers. The same two
    // variables are reused, so each result has to be checked before the next call overwrites it.
    EXPECT_EQ(CBRv2::plan_memory_query<uint64_t>(&text, &status_bytes, 1000, 1016, 4), 0);
    EXPECT_EQ(text, 19u * 1016 + 26);
    EXPECT_EQ(status_bytes, bytes);
    EXPECT_EQ(CBRv2::sizes_for_words_query<uint64_t>(&text, &status_bytes, 1000, 4), 0);
    EXPECT_EQ(status_bytes, from_words);
    EXPECT_EQ(CBRv2::sizes_for_digits_query<uint64_t>(&text, &status_bytes, 19000, 4), 0);
    EXPECT_EQ(text, 19u * 1002 + 26 + 6);
    EXPECT_EQ(status_bytes, from_digits);
}

}  // namespace
}  // namespace kvp

namespace kvp {
namespace {

// Sets just the budget and the thread count and leaves the rest of the record as constructed; the
// plans below are sized from these two.
ConvertPlanSParameters far_parameters(uint64_t budget, uint64_t tasks) {
    ConvertPlanSParameters p;
    p.record.memory_bytes = budget;
    p.record.tasks = tasks;
    return p;
}

// In-memory total of a plan for L' words.
uint64_t in_memory_total(const ConvertPlanP<uint64_t>& p, uint64_t length) {
    // The memory measured against a budget: scratch, the number's words, spectra, work area and
    // power table. Unlike memory_bytes it leaves out the plan record and the multiplier objects,
    // which belong to the fixed part.
    return p.scratch_peak + 8 * length + p.spectrum_peak + p.work_bytes + p.spectrum_offset[p.levels];
}

TEST(ConvertPlanS, AmpleMemoryKeepsEveryLevelInMemory) {
    PlanTables<uint64_t> tables;
    test::ReferenceFarSetup<uint64_t> far;
    ConvertPlanS<uint64_t> plan;
    ConvertPlanS<uint64_t>::make(plan, far_parameters(uint64_t(1) << 50, 2), R19, 8192);
    const ConvertPlanP<uint64_t> full = made<uint64_t>(R19, 8192, 2);
    EXPECT_EQ(plan.all_levels, 10u);
    EXPECT_EQ(plan.mem_levels, 10u);
    EXPECT_EQ(plan.levels, 10u);
    EXPECT_EQ(plan.mem_spectra_bytes, full.spectrum_offset[10]);
    EXPECT_EQ(plan.all_spectra_bytes, plan.mem_spectra_bytes);
    EXPECT_EQ(plan.far_spectrum_peak, 0u);
    EXPECT_EQ(plan.ram_bytes, in_memory_total(full, 8192));
    EXPECT_EQ(plan.far_work_bytes, full.work_bytes);
    // The general sum is work, in-memory table, largest far spectrum and all kept spectra. Without
    // far levels the third is 0 and the last equals the table, so the table counts twice.
    EXPECT_EQ(plan.far_bytes, plan.far_work_bytes + 2 * plan.mem_spectra_bytes);
    EXPECT_EQ(plan.far_mult_bytes, round_up_64(10 * sizeof(MultiplierBuffer)));
}

TEST(ConvertPlanS, ATightBudgetMovesTheUpperLevelsToFarMemoryButKeepsFour) {
    PlanTables<uint64_t> tables;
    test::ReferenceFarSetup<uint64_t> far;
    const ConvertPlanP<uint64_t> full = made<uint64_t>(R19, 8192, 2);
    // No level count fits in one byte or none, so the reduction runs down to its floor of four
    // levels instead of failing.
    for (const uint64_t budget : {uint64_t(1), uint64_t(0)}) {
        ConvertPlanS<uint64_t> plan;
        ConvertPlanS<uint64_t>::make(plan, far_parameters(budget, 2), R19, 8192);
        EXPECT_EQ(plan.all_levels, 10u);
        EXPECT_EQ(plan.mem_levels, 4u);
        EXPECT_EQ(plan.levels, 4u);
        EXPECT_EQ(plan.base_len, full.base_len);
        // The in-memory part must equal an ordinary plan for base_len * 2^4 = 128 words, which
        // halves to the same base length of 8 in four steps.
        const ConvertPlanP<uint64_t> reduced = made<uint64_t>(R19, full.base_len << 4, 2);
        EXPECT_EQ(plan.mem_spectra_bytes, reduced.spectrum_offset[4]);
        uint64_t all = plan.mem_spectra_bytes, peak = 0, ram = in_memory_total(reduced, full.base_len << 4);
        for (uint32_t k = 0; k < 10; k++) {
            // The arrays describe every level.
            EXPECT_EQ(plan.Psize[k], full.Psize[k]) << k;
            EXPECT_EQ(plan.shift_words[k], full.shift_words[k]) << k;
            EXPECT_EQ(plan.mul_len[k], full.mul_len[k]) << k;
            if (k < 4) continue;
            MultiplierBuffer buffer;
            SwapTransform* m = far_build_multiplier<uint64_t>(&buffer, FarProductContext{budget, 2}, full.mul_len[k]);
            all += round_up_64(m->spectrum_bytes);
            peak = std::max(peak, round_up_64(m->spectrum_bytes));
            // The RAM figure is a maximum, not a sum: the in-memory conversion and the workspace
            // of a single far level use the same memory in turn.
            ram = std::max(ram, m->scratch_bytes);
            // The reference transform's spectrum: a 64-byte header and the
            // operand's 32-bit words, two more than the product's.
            EXPECT_EQ(round_up_64(m->spectrum_bytes), 64 + round_up_64(8 * full.mul_len[k] + 8)) << k;
            // The transform was constructed inside the local buffer, so it is ended by an explicit
            // destructor call; delete would try to free stack memory.
            m->~SwapTransform();
        }
        EXPECT_EQ(plan.all_spectra_bytes, all);
        EXPECT_EQ(plan.far_spectrum_peak, peak);
        EXPECT_EQ(plan.ram_bytes, ram);
        // One work block of the reduced plan is needed for each piece that all 10 levels split
        // into, not just the 4 in memory. If the reduced plan has no splits, its work_level is 4
        // and the second term is 2^6 = 64 blocks.
        EXPECT_EQ(plan.far_work_bytes,
                  std::max(reduced.work_bytes, (reduced.work_words * 8) << (10 - reduced.work_level)));
        EXPECT_EQ(plan.far_bytes, plan.far_work_bytes + plan.mem_spectra_bytes + peak + all);
    }
}

TEST(ConvertPlanS, TheFirstLevelCountThatFitsIsKept) {
    PlanTables<uint64_t> tables;
    test::ReferenceFarSetup<uint64_t> far;
    const ConvertPlanP<uint64_t> seven = made<uint64_t>(R19, 8u << 7, 2);
    // The budget is exactly what seven levels take, so this also checks that an exact fit is
    // accepted and that the reduction stops there, not lower.
    const uint64_t budget = in_memory_total(seven, 8u << 7);
    ConvertPlanS<uint64_t> plan;
    ConvertPlanS<uint64_t>::make(plan, far_parameters(budget, 2), R19, 8192);
    EXPECT_EQ(plan.mem_levels, 7u);
    EXPECT_EQ(plan.length, 8u << 7);
    // Four levels or fewer are never reduced.
    ConvertPlanS<uint64_t> small;
    // 200 halves to 100, 50, 25 and 13, which is four levels, so even a budget of one byte leaves
    // the plan whole.
    ConvertPlanS<uint64_t>::make(small, far_parameters(1, 2), R19, 200);
    EXPECT_EQ(small.mem_levels, small.all_levels);
    EXPECT_EQ(small.all_levels, 4u);
}

template <typename W>
void expect_far_needs(W radix, uint64_t L, uint64_t budget, uint64_t tasks) {
    SCOPED_TRACE(testing::Message() << "L " << L << " budget " << budget << " tasks " << tasks);
    // The record's Parallelizer is dropped: this address is never used.
    ConvertPlanSParameters parameters = far_parameters(budget, tasks);
    parameters.record.parallelizer = reinterpret_cast<Parallelizer*>(uint64_t(64));
    uint64_t ram = 0, far = 0;
    CBRv2::far_memory_needs<W>(parameters, radix, L, ram, far);
    ConvertPlanS<W> plan;
    // The same plan made directly, without a parallelizer, supplies the expected figures.
    // far_memory_needs must match it despite the pointer set above.
    ConvertPlanS<W>::make(plan, far_parameters(budget, tasks), radix, L);
    // The plan record in whole lines, then 64 + 64 multiplier objects.
    const uint64_t fixed = round_up_64(sizeof(ConvertPlanS<W>)) + 128 * sizeof(MultiplierBuffer);
    EXPECT_EQ(CBRv2::far_fixed_bytes<W>(), fixed);
    EXPECT_EQ(ram, plan.ram_bytes + fixed);
    EXPECT_EQ(far, plan.far_bytes);
}

TEST(CBRv2, FarMemoryNeedsAreThePlansFiguresWithTheFixedPart) {
    PlanTables<uint64_t> tables64;
    PlanTables<uint32_t> tables32;
    test::ReferenceFarSetup<uint64_t> far64;
    test::ReferenceFarSetup<uint32_t> far32;
    // A 64-bit total for seven levels. For the 32-bit plans it merely serves as a budget between
    // the two extremes, as their figures are compared with their own plan.
    const uint64_t seven = in_memory_total(made<uint64_t>(R19, 8u << 7, 2), 8u << 7);
    for (const uint64_t budget : {uint64_t(1), seven, uint64_t(1) << 50}) {
        expect_far_needs<uint64_t>(R19, 8192, budget, 2);
        expect_far_needs<uint32_t>(1000000000u, 8192, budget, 3);
    }
    // Ten words are below the first halving, so this plan has no levels at all and the fixed part
    // is still added.
    expect_far_needs<uint64_t>(R19, 10, 1, 1);
    // Far levels lower the RAM figure.
    uint64_t ram_tight = 0, far_tight = 0, ram_ample = 0, far_ample = 0;
    // A budget of 1 keeps four levels in memory and 2^50 keeps all ten. Both RAM figures include
    // the same fixed part, so the difference comes from the levels alone.
    CBRv2::far_memory_needs<uint64_t>(far_parameters(1, 2), R19, 8192, ram_tight, far_tight);
    CBRv2::far_memory_needs<uint64_t>(far_parameters(uint64_t(1) << 50, 2), R19, 8192, ram_ample, far_ample);
    EXPECT_LT(ram_tight, ram_ample);
}

}  // namespace
}  // namespace kvp
