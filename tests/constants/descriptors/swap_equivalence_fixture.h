// The swap-mode twin of a constant against its in-memory algorithm, both
// made by the descriptor as a session makes them: the swap form run over a
// "disk-raid0" far memory of two lanes in the test's folder, through the
// program's own far-memory tables, with a working-memory budget of a quarter
// of what the in-memory twin needs. The far result agrees with the in-memory
// one to the precision and gives the same decimal digits.
#pragma once

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "checkpoint/checkpoint_manager.h"
#include "constants/algorithms/constant_algorithm.h"
#include "constants/constants_fixture.h"
#include "constants/descriptors/constant_descriptor.h"
#include "farmemory/raid0_fixture.h"
#include "numbers/swap_fixture.h"
#include "support/mpfr_number.h"

namespace kvp::test::equivalence {

struct EquivalenceCase {
    const char* constant;
    const char* algorithm;
    const char* parameter;  // empty: none
    uint64_t digits;
};

inline std::string case_name(const ::testing::TestParamInfo<EquivalenceCase>& info) {
    std::string name = std::string(info.param.constant) + "_" + info.param.algorithm;
    if (info.param.parameter[0] != 0) name += std::string("_") + info.param.parameter;
    name += "_" + std::to_string(info.param.digits);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// The working precision of `digits` decimal digits as a session asks it:
// 100 guard digits, in whole 64-bit words.
inline uint64_t precision_words(uint64_t digits) {
    return static_cast<uint64_t>(std::ceil(static_cast<double>(digits + 100) * std::log2(10.0) / 64.0));
}

// The first `digits` significant decimal digits of v, truncated.
inline std::string decimal_digits(mpfr_srcptr v, uint64_t digits) {
    mpfr_exp_t exponent = 0;
    char* text = mpfr_get_str(nullptr, &exponent, 10, digits, v, MPFR_RNDZ);
    std::string out = std::to_string(exponent) + ":" + text;
    mpfr_free_str(text);
    return out;
}

constexpr uint64_t kTasks = 2;

// A "disk-raid0" far memory of two lanes under "swap" in the test's folder.
inline std::unique_ptr<test::Raid0> two_lanes() {
    test::Raid0Shape shape;
    shape.lanes = 2;
    shape.block_bits = 16;
    return std::make_unique<test::Raid0>(shape);
}

// A run's context over `far` with the guarded I/O buffer and the tables of
// `compute`.
inline SwapContext run_context(DiskRaid0::Allocator& far, GuardedBlock& buffer, const ComputeContext& compute) {
    SwapContext context;
    context.far = &far;
    context.memory_bytes = buffer.bytes();
    context.tasks = kTasks;
    context.buffer = buffer.data();
    context.parallelizer = compute.parallelizer;
    context.tables = compute.tables;
    context.far_allocator = &far;
    return context;
}

// The in-memory context and the two-lane far memory of a test.
class SwapRunTest : public ::testing::Test {
protected:
    SwapRunTest() : compute_(test::constants_context(kTasks)), raid0_(two_lanes()) {}

    ComputeContext compute_;
    std::unique_ptr<test::Raid0> raid0_;
};

inline void expect_agrees_with_the_in_memory_algorithm(const EquivalenceCase& c, const ComputeContext& compute,
                                                       test::Raid0& raid0) {
    const uint64_t p = precision_words(c.digits);
    auto constant = make_default_constant(constant_id_from_key(c.constant));
    constant->set_algorithm(c.algorithm);
    if (c.parameter[0] != 0) constant->parse_parameter(c.parameter);
    constant->set_precision(p);

    // The in-memory twin: its need is its result and its workspace.
    const std::unique_ptr<ConstantAlgorithmB> ram = constant->make_ram_algorithm(kTasks, 0);
    ASSERT_TRUE(ram);
    const uint64_t need = 8 * ram->result_length() + ram->scratch_bytes();

    // Sized twice, as a session sizes it: for the least memory, then for a
    // quarter of the in-memory need, never below that least.
    DiskRaid0::Allocator& far = *raid0.allocator;
    const std::unique_ptr<ConstantAlgorithmS> least =
        constant->make_swap_algorithm(SwapSizingContext{&far, 0, kTasks}, 0);
    ASSERT_TRUE(least);
    ASSERT_EQ(least->items.size(), 1u);
    const uint64_t budget = std::max(need / 4, least->items[0].memory_bytes);
    const std::unique_ptr<ConstantAlgorithmS> swap =
        constant->make_swap_algorithm(SwapSizingContext{&far, budget, kTasks}, 0);
    ASSERT_TRUE(swap);
    ASSERT_EQ(swap->items.size(), 1u);
    EXPECT_LE(swap->items[0].memory_bytes, budget);
    EXPECT_EQ(swap->result_words, least->result_words);
    const uint64_t buffer_bytes = (budget + 63) / 64 * 64;

    GuardedBlock buffer(buffer_bytes);
    const SwapContext context = run_context(far, buffer, compute);

    NullManager checkpoints;
    bool fresh = true;
    const uint64_t written_before = far.bytes_written();
    const SwapFloat64O got = swap->run(fresh, context, checkpoints, nullptr);
    EXPECT_GT(far.bytes_written(), written_before);
    EXPECT_TRUE(buffer.guards_intact());
    EXPECT_LE(got.L, swap->result_words);
    ASSERT_GT(got.L, 0u);

    const mpfr_prec_t bits = test::oracle_bits(p);
    test::Mpfr want(bits), have(bits);
    {
        bool ram_fresh = true;
        test::ConstantRun run(ram->result_length(), ram->scratch_bytes());
        ram->run(ram_fresh, compute, nullptr, run.D.view, run.buffer());
        ASSERT_TRUE(run.intact());
        test::mpfr_of(want.v, run.D.view);
        EXPECT_EQ(fresh, ram_fresh);
    }
    std::vector<uint64_t> words = test::view_words(got);
    test::mpfr_of(have.v, test::view_of(words, got.exp, got.sign));
    EXPECT_TRUE(test::agrees_to(test::view_of(words, got.exp, got.sign), want.v, p - 1));
    EXPECT_EQ(decimal_digits(have.v, c.digits), decimal_digits(want.v, c.digits));
}

}  // namespace kvp::test::equivalence
