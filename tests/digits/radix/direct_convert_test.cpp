// The direct radix conversion against an exact GMP oracle, its power
// tables, the workspace carving and the repairs of its joins.
#include "digits/radix/direct_convert.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console_capture.h"
#include "constants/constants_fixture.h"
#include "core/exceptions.h"
#include "functions/capturing_status.h"
#include "functions/newton/newton_fixture.h"
#include "multiply/copy_multiplier.h"
#include "multiply/plan_tables.h"
#include "platform/parallel/parallel_framework.h"
#include "conversion_runs.h"
#include "radix_oracle.h"

namespace kvp {
namespace {

using test::AlignedBlock;
using test::ConsoleCapture;
using test::expect_exact_but_last;
using test::R19;
using test::random_words;
using test::context_for;
using test::CopyMultiplier;
using test::direct_convert;
using test::CopyTable;
using test::Mpz;
using test::TableScope;

// The one-task run is held against the oracle, where the lowest output word may differ. The runs
// with 2 and 8 tasks must then equal that run in every word, the lowest included. The lengths up
// to 31 convert without a split, while 1000 and 5000 go through several levels.
TEST(DirectConvertB, RandomFractionsMatchTheExactConversionForAnyTaskCount) {
    for (const uint64_t n : {1u, 15u, 16u, 31u, 1000u, 5000u}) {
        SCOPED_TRACE(n);
        const std::vector<uint64_t> x = random_words(n, 1234 + n);
        const std::vector<uint64_t> one = direct_convert(x, n, 1);
        expect_exact_but_last(x, one);
        for (const uint64_t tasks : {2u, 8u}) EXPECT_EQ(direct_convert(x, n, tasks), one) << tasks << " tasks";
    }
}

// The blocks are split among the tasks: the words are the same whatever the
// task count and the framework.
TEST(DirectConvertB, TheSameWordsForEveryTaskCountAndFramework) {
    const uint64_t n = 20000;
    const std::vector<uint64_t> x = random_words(n, 2718);
    const std::vector<uint64_t> one = direct_convert(x, n, 1);
    expect_exact_but_last(x, one);
    for (const char* name : {"none", "spawn", "cppasync", "pushpool", "taskqueue"}) {
        // Held in a local because the converter gets only the raw pointer; it has to outlive both
        // task counts of the loop below.
        const std::unique_ptr<Parallelizer> parallelizer = create_framework(name)->make_parallelizer();
        for (const uint64_t tasks : {3u, 8u}) {
            SCOPED_TRACE(::testing::Message() << name << ", " << tasks << " tasks");
            EXPECT_EQ(direct_convert(x, n, tasks, nullptr, nullptr, parallelizer.get()), one);
        }
    }
}

TEST(DirectConvertB, ThirtyTwoBitWordsConvertToTheirWordRadix) {
    constexpr uint32_t R9 = 1000000000u;
    for (const uint64_t n : {15u, 100u, 3000u}) {
        SCOPED_TRACE(n);
        std::vector<uint32_t> x(n);
        std::mt19937 rng(static_cast<uint32_t>(n));
        for (uint32_t& w : x) w = rng();
        std::vector<uint32_t> first;
        for (const uint64_t tasks : {1u, 4u}) {
            const TransformContext context = context_for(tasks);
            const DirectConvertB<uint32_t> converter(n, R9, tasks);
            AlignedBlock workspace(converter.total_bytes);
            std::vector<uint32_t> words(x);
            // Words run from least to most significant, and the exponent -n puts all n of them
            // below the point, so the number is a pure fraction. For n = 15 the lowest word weighs
            // 2^(-32 x 15).
            const BigFloat<uint32_t> number{words.data(), n, -static_cast<int64_t>(n), 1, words.data(), n};
            std::vector<uint32_t> out(n);
            // The output is addressed by its end: out.data() + n with length n means the block
            // out[0] to out[n - 1], most significant word last. Passing the start instead would
            // write in front of the vector.
            converter.run(nullptr, context, out.data() + n, n, number, workspace.view());
            test::expect_exact_but_last<uint32_t>(x, out, R9);
            if (first.empty()) first = out;
            EXPECT_EQ(out, first);
        }
    }
}

TEST(DirectConvertB, ConversionsPastTheFftRange) {
    const uint64_t n = 40000;
    const std::vector<uint64_t> x = random_words(n, 4040);
    // The returned context is dropped, so the call is made for its effect before the conversion
    // starts. The size comes to 10240000, four times the 2560000 bits of the input.
    test::newton_context(1, 2 * 2 * n * 64);
    expect_exact_but_last(x, direct_convert(x, n, 4));
}

TEST(DirectConvertB, FractionsBesideARadixBoundaryNeedTheirCarriesRepaired) {
    // Just below and just above 3/10^k for several k: long runs of W - 1
    // and 0 words across every split.
    std::string notices;
    for (const int side : {-1, 1}) {
        for (const uint64_t k : {3u, 40u, 200u}) {
            const uint64_t n = 400;
            Mpz v, p;
            mpz_set_ui(p.v, 10);
            // p is 10^(19k), the k-th power of the word radix, so 3/p is exactly a 3 in output
            // word k after the point. Just below it the words read 2, W - 1, W - 1 and so on; just
            // above it they read 3, 0, 0.
            mpz_pow_ui(p.v, p.v, 19 * k);
            mpz_set_ui(v.v, 3);
            mpz_mul_2exp(v.v, v.v, 64 * n);
            // The division can't come out even, because p has factors of 5 and 3 x 2^(64n) has
            // none. The floored quotient is therefore strictly below 3/p, and one unit more is
            // strictly above it; no input falls on the boundary itself.
            mpz_fdiv_q(v.v, v.v, p.v);
            if (side > 0) mpz_add_ui(v.v, v.v, 1);
            std::vector<uint64_t> x = test::words_from_mpz<uint64_t>(v.v, n);
            // Fixes the vector at n words. Any words added are zeros at the most significant end,
            // which leaves the value unchanged.
            x.resize(n);
            ConsoleCapture capture;
            const std::vector<uint64_t> got = direct_convert(x, n, 1);
            SCOPED_TRACE(::testing::Message() << side << " " << k);
            expect_exact_but_last(x, got);
            EXPECT_EQ(direct_convert(x, n, 8), got);
            notices += capture.output();
        }
    }
    // Checked once over all six inputs: at least one of them has to provoke an additive repair. A
    // single input may pass without one, so the check can't move into the loop.
    EXPECT_NE(notices.find("Performing additive correction..."), std::string::npos);
}

TEST(DirectConvertB, ProgressShowsTheSquaringsAndEveryItemIsPopped) {
    const std::vector<uint64_t> x = random_words(1000, 3);
    test::CapturingStatusNode sink;
    // Both runs use the same input and task count, so equality shows that reporting progress does
    // not alter the words.
    EXPECT_EQ(direct_convert(x, 1000, 4, nullptr, &sink), direct_convert(x, 1000, 4));
    EXPECT_TRUE(sink.line.empty());
    // One size item per level; the first power 10^304 keeps 12 of its 16
    // words, rint(12 x 19.2659...) = 231 digits.
    ASSERT_EQ(sink.redraws.size(), 6u);
    // The 16-word power 10^304 = 2^304 x 5^304 ends in 304 zero bits, which is 4 whole zero words;
    // 16 - 4 gives the 12 kept. The factor 19.2659 is the number of decimal digits in 64 bits.
    EXPECT_EQ(sink.redraws[0], "w:Squaring...    |Y:( 231 )");
}

TEST(DirectConvertB, SizesFollowTheLevelsAndTheLengthIsBounded) {
    context_for(1);
    const DirectConvertB<uint64_t> small(31, R19, 4);
    EXPECT_EQ(small.plan.level_count, 0u);
    EXPECT_EQ(small.frac_words, 40u);  // base + 2 = 33, to 8 words
    EXPECT_EQ(small.spectrum_bytes, 0u);
    const DirectConvertB<uint64_t> big(1000, R19, 4);
    EXPECT_EQ(big.plan.level_count, 6u);  // 1000 500 250 125 63 32 16
    EXPECT_EQ(big.plan.w0, 16u);
    EXPECT_EQ(big.frac_words % 8, 0u);
    EXPECT_EQ(big.spectrum_bytes % 64, 0u);
    // The conversion's spectra and fraction words share one area with the plan's peak demand, so
    // the larger of the two counts. What the plan holds is needed beside either of them and is
    // added on top. The factor 8 turns 64-bit words into bytes.
    EXPECT_EQ(big.total_bytes,
              std::max(big.spectrum_bytes + 8 * big.frac_words, big.plan.peak) + big.plan.held);

    const std::vector<uint64_t> x = random_words(40, 7);
    const TransformContext context = context_for(1);
    AlignedBlock workspace(small.total_bytes);
    std::vector<uint64_t> out(40, 0);
    const BigFloat<uint64_t> number{const_cast<uint64_t*>(x.data()), 40, -40, 1, const_cast<uint64_t*>(x.data()), 40};
    // A length of 32 is one past the 31 words the converter was planned for and has to be refused.
    // The call below with 31 shows that the limit itself is still accepted, even though the input
    // fraction has 40 words.
    test::expect_invalid([&] { small.run(nullptr, context, out.data() + 32, 32, number, workspace.view()); },
                         "DirectConvertB::run()", "Input size is too large for conversion plan.");
    EXPECT_NO_THROW(small.run(nullptr, context, out.data() + 31, 31, number, workspace.view()));
}

TEST(DirectConvertB, ShortFractionsReadOnlyTheirOwnWords) {
    // Two fraction words and an integer part: the conversion sees 0.x only.
    std::vector<uint64_t> words = {0x0123456789abcdefull, 0xfedcba9876543210ull, 77};
    // The exponent -2 puts words[0] and words[1] below the point and leaves 77 as the integer
    // part. Asking for 100 output words makes the fraction much shorter than the plan.
    const BigFloat<uint64_t> number{words.data(), 3, -2, 1, words.data(), 3};
    const TransformContext context = context_for(2);
    const DirectConvertB<uint64_t> converter(100, R19, 2);
    AlignedBlock workspace(converter.total_bytes);
    std::vector<uint64_t> out(100);
    converter.run(nullptr, context, out.data() + 100, 100, number, workspace.view());
    // The oracle gets the two fraction words alone, so a trace of the 77 would show. A 128-bit
    // fraction ends after at most 128 decimal digits, which fill 7 words of 19 digits; the exact
    // value of the remaining 93 words is zero.
    expect_exact_but_last({words[0], words[1]}, out);
}

TEST(ConvertPlan, LevelRecordsOfTheWordRadix) {
    context_for(1);
    ConvertPlan<uint64_t> plan;
    plan.init(R19, 16, 3, 1);
    ASSERT_EQ(plan.levels.size(), 3u);
    // 10^304 has 304 factors of two, so 4 whole words of 64 bits are zero at its low end and the
    // remaining 48 zero bits stay in the kept words.
    EXPECT_EQ(plan.levels[0].e, 4);    // 19 * 16 / 64
    // log2(10^19) is about 63.12, so 16 x 63.12 / 64 = 15.78 rounds to 16, and the 4 extra words
    // make 20.
    EXPECT_EQ(plan.levels[0].L, 20u);  // rint(16 log2(10^19) / 64) + 4
    EXPECT_EQ(plan.fanout, 0u);
    EXPECT_EQ(plan.top_tasks(), 1u);
    ConvertPlan<uint64_t> one;
    // A single level gives no fan-out even with 8 tasks on offer, so the top level still counts
    // one task.
    one.init(R19, 16, 1, 8);
    EXPECT_EQ(one.fanout, 0u);
    EXPECT_EQ(one.top_tasks(), 1u);
}

// A copy multiplier behind a wrapper, for tests that change one operation.
class CopyWrapper : public SizedMultiplier {
public:
    using SizedMultiplier::forward;
    using SizedMultiplier::inverse_fmul;
    using SizedMultiplier::inverse_fsqr;
    // The length counts 32-bit words, so callers with 64-bit words pass twice theirs. The size
    // fields are copied from the inner multiplier because buffers are sized from the wrapper's own
    // fields while the inner one does the work in them.
    explicit CopyWrapper(uint64_t length32) : inner_(length32) {
        bits = inner_.bits;
        spectrum_bytes = inner_.spectrum_bytes;
        work_bytes = inner_.work_bytes;
    }
    void forward(const TransformContext& c, void* w, void* s, const uint32_t* in, uint64_t len) override {
        inner_.forward(c, w, s, in, len);
    }
    void inverse_fsqr(const TransformContext& c, void* work, void* W, const void* S, uint32_t* out, uint64_t s,
                      uint64_t e) override {
        inner_.inverse_fsqr(c, work, W, S, out, s, e);
    }
    void inverse_fmul(const TransformContext& c, void* work, void* W, const void* K, uint32_t* out, uint64_t s,
                      uint64_t e) override {
        inner_.inverse_fmul(c, work, W, K, out, s, e);
    }

private:
    CopyMultiplier inner_;
};

// A copy multiplier whose squares come out with their lowest word damaged.
class FaultySquares final : public CopyWrapper {
public:
    using CopyWrapper::CopyWrapper;
    using SizedMultiplier::inverse_fsqr;
    const char* tag() const override { return "BAD"; }
    void inverse_fsqr(const TransformContext& c, void* work, void* W, const void* S, uint32_t* out, uint64_t s,
                      uint64_t e) override {
        CopyWrapper::inverse_fsqr(c, work, W, S, out, s, e);
        // The flip has to follow the real squaring, which would otherwise overwrite it. It changes
        // bit 4 of the last of the e - s words by index, so the range must not be empty.
        out[e - s - 1] ^= 0x10u;
    }
    // Accepts only another multiplier of this class with equal bits; a plain copy multiplier of
    // the same size does not match.
    bool same_parameters(const SizedMultiplier& other) const override {
        const auto* o = dynamic_cast<const FaultySquares*>(&other);
        return o != nullptr && o->bits == bits;
    }
};

// An algorithm that only sets up multipliers: the tables under test never
// ask it for a product of its own.
class BuildOnlyAlgorithm : public MulAlgorithm<uint64_t> {
public:
    BuildOnlyAlgorithm(const char* tag, const char* name)
        : MulAlgorithm<uint64_t>(~uint64_t(0), tag, name, nullptr, nullptr) {}
    // ADD_FAILURE records the failure and returns with the output untouched, so a test that gets
    // here still runs on and fails at its end. The other three products behave alike.
    void sqr(const ComputeContext&, uint64_t*, const uint64_t*, uint64_t) const override { ADD_FAILURE(); }
    void mul(const ComputeContext&, uint64_t*, const uint64_t*, uint64_t, const uint64_t*, uint64_t) const override {
        ADD_FAILURE();
    }
    void sqr_truncated(const ComputeContext&, uint64_t*, uint64_t, uint64_t, const uint64_t*, uint64_t) const override {
        ADD_FAILURE();
    }
    void mul_truncated(const ComputeContext&, uint64_t*, uint64_t, uint64_t, const uint64_t*, uint64_t,
                       const uint64_t*, uint64_t) const override {
        ADD_FAILURE();
    }
};

// Multipliers with damaged squares, or (mismatched) copy multipliers of
// which every second one is set up for twice the length asked.
class FaultyAlgorithm final : public BuildOnlyAlgorithm {
public:
    explicit FaultyAlgorithm(bool mismatched = false) : BuildOnlyAlgorithm("BAD", "Faulty"), mismatched_(mismatched) {}
    // The length is in 64-bit words, hence the doubling. A temporary multiplier supplies the
    // sizes, and the total covers the work area and two spectra. The sizes are for the length
    // asked, also in mismatched mode, where the test expects a refusal before any forward
    // transform.
    uint64_t memory_sizes(uint64_t& s, uint64_t& w, uint64_t length, uint64_t) const override {
        const CopyMultiplier m(2 * length);
        s = m.spectrum_bytes;
        w = m.work_bytes;
        return w + 2 * s;
    }
    SizedMultiplier* build(void* buffer, uint64_t length, uint64_t) const override {
        // The counter is raised first, so odd builds get the proper length and even ones the
        // double: asked twice for 100 words, it sets up 200 and then 400 32-bit words. The object
        // is constructed in the caller's buffer, which must have room for it.
        if (mismatched_) return new (buffer) CopyMultiplier(2 * length * (++builds_ % 2 == 0 ? 2 : 1));
        return new (buffer) FaultySquares(2 * length);
    }

private:
    bool mismatched_;
    // Mutable because build() is const; the count runs on over the life of the algorithm, so the
    // odd and even turns depend on the order of all builds.
    mutable uint64_t builds_ = 0;
};

TEST(ReadyTableB, AFaultInASquaringIsACheckumMismatch) {
    FaultyAlgorithm algorithm;
    AlgorithmTable table{"Faulty", 64};
    // The bound is 2^58 - 1, the largest count that can be multiplied by 64 without overflow, so
    // this single row serves every length of the test.
    table.add(~uint64_t(0) / 64, &algorithm);
    // The scope must be in place before plan.init(), which takes its multipliers from the table.
    // The algorithm is declared ahead of table, scope and plan, so it is destroyed after
    // everything that points to it.
    TableScope<uint64_t> scope(table);
    ConvertPlan<uint64_t> plan;
    plan.init(R19, 16, 4, 1);
    const TransformContext context{1, nullptr, nullptr, nullptr};
    try {
        ReadyTableB<uint64_t> ready(nullptr, context, plan);
        FAIL() << "no exception";
    } catch (const AlgorithmFailedException& e) {
        EXPECT_EQ(e.function, "ReadyTableB::make_tables()");
        EXPECT_EQ(e.message, "Checksum Mismatch");
    }
}

// A level's power is transformed by its table multiplier and multiplied by
// its conversion multiplier: a plan whose two cannot share a spectrum is
// refused before the power is transformed. A plan sets both up from one
// table row at one length, so only an algorithm that sets up one multiplier
// unlike the other reaches this.
TEST(ReadyTableB, LevelMultipliersThatCannotShareASpectrumAreRefused) {
    FaultyAlgorithm algorithm(true);
    AlgorithmTable table{"Mismatched", 64};
    table.add(~uint64_t(0) / 64, &algorithm);
    TableScope<uint64_t> scope(table);
    ConvertPlan<uint64_t> plan;
    plan.init(R19, 16, 4, 1);
    const TransformContext context{1, nullptr, nullptr, nullptr};
    // Reset after plan.init() so that the count checked at the end covers the table build alone.
    test::copy_stats().reset();
    try {
        ReadyTableB<uint64_t> ready(nullptr, context, plan);
        FAIL() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "PowerTransform::replace()");
        EXPECT_EQ(e.message, "Transforms are incompatible.");
    }
    EXPECT_EQ(test::copy_stats().forwards, 0u);
}

// The copy "spectrum" a level keeps: a length, then the power's 32-bit
// words, which with its exponent must be R19^e.
void expect_kept_power(const ConvertLevelTransform& use, uint64_t e) {
    const uint64_t* head = static_cast<const uint64_t*>(use.spectrum);
    // A failed assertion leaves only this helper; the calling test goes on to its next level.
    ASSERT_EQ(head[0], 2 * use.length);
    Mpz got, expect, r;
    // Order -1 reads the 32-bit words from the least significant up, starting behind the 64-bit
    // length in head[0].
    mpz_import(got.v, 2 * use.length, -1, 4, 0, 0, head + 1);
    // Puts back the zero words that were left out at the low end. An exponent of 4 shifts by 256
    // bits.
    mpz_mul_2exp(got.v, got.v, 64 * use.exponent);
    // R19 is imported as one 8-byte word because mpz_set_ui() takes an unsigned long, which has
    // only 32 bits on some platforms.
    mpz_import(r.v, 1, -1, 8, 0, 0, &R19);
    mpz_pow_ui(expect.v, r.v, e);
    EXPECT_EQ(mpz_cmp(got.v, expect.v), 0) << e;
}

TEST(ReadyTableB, PowersAreTheRadixPowersWithoutTheirZeroWords) {
    CopyTable<uint64_t> copy;
    TableScope<uint64_t> scope(copy.table);
    ConvertPlan<uint64_t> plan;
    plan.init(R19, 16, 4, 1);
    const TransformContext context{1, nullptr, nullptr, nullptr};
    const ReadyTableB<uint64_t> ready(nullptr, context, plan);
    ASSERT_EQ(ready.uses.size(), 4u);
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(ready.uses[i].exponent, plan.levels[i].e) << i;
        // Each level's power is the square of the one before: the exponents of R19 are 16, 32, 64
        // and 128.
        expect_kept_power(ready.uses[i], 16u << i);
    }
}

// A copy multiplier that tells which task count it was set up for: each
// forward transform records it. It asks `work_per_task` bytes of work area a
// task.
struct ForwardRecord {
    uint64_t length32;
    uint64_t built_tasks;
};

class TaskedMultiplier final : public CopyWrapper {
public:
    using SizedMultiplier::forward;
    TaskedMultiplier(uint64_t length32, uint64_t tasks, uint64_t work_per_task, std::vector<ForwardRecord>& records)
        : CopyWrapper(length32), tasks(tasks), records_(records) {
        // Replaces the size taken from the inner multiplier, so the demand grows with the task
        // count. That makes it possible to steer whether a multiplier fits a given scratch area.
        work_bytes = tasks * work_per_task;
    }
    const uint64_t tasks;
    const char* tag() const override { return "TSK"; }
    void forward(const TransformContext& c, void* w, void* s, const uint32_t* in, uint64_t len) override {
        // Recorded without a lock, so the forward transforms must come one after another. The
        // vector belongs to the algorithm and has to outlive the multiplier.
        records_.push_back({len, tasks});
        CopyWrapper::forward(c, w, s, in, len);
    }
    bool same_parameters(const SizedMultiplier& other) const override {
        const auto* o = dynamic_cast<const TaskedMultiplier*>(&other);
        // The task count is left out of the comparison on purpose: multipliers set up for
        // different counts share spectra, and the table relies on this when it squares with a
        // wider one than the plan's.
        return o != nullptr && o->bits == bits;
    }

private:
    std::vector<ForwardRecord>& records_;
};

class TaskedAlgorithm final : public BuildOnlyAlgorithm {
public:
    explicit TaskedAlgorithm(uint64_t work_per_task)
        : BuildOnlyAlgorithm("TSK", "Tasked"), work_per_task_(work_per_task) {}
    mutable std::vector<ForwardRecord> records;
    uint64_t memory_sizes(uint64_t& s, uint64_t& w, uint64_t length, uint64_t tasks) const override {
        // The probe needs some vector to refer to; its records would otherwise mix with those the
        // test counts.
        std::vector<ForwardRecord> none;
        const TaskedMultiplier m(2 * length, tasks, work_per_task_, none);
        s = m.spectrum_bytes;
        w = m.work_bytes;
        return w + 2 * s;
    }
    SizedMultiplier* build(void* buffer, uint64_t length, uint64_t tasks) const override {
        return new (buffer) TaskedMultiplier(2 * length, tasks, work_per_task_, records);
    }

private:
    uint64_t work_per_task_;
};

// The lower levels are planned for one task, but the table squares them in
// turn on all the build's tasks, with multipliers of their own that share the
// planned spectra; the conversion keeps the planned multipliers. Where such a
// multiplier's work area does not fit (here: more tasks than the plan's
// widest level, whose work area sized the scratch), the planned one squares.
TEST(ReadyTableB, TheSquaringsRunOnTheBuildsTasksWhereTheirWorkFits) {
    struct Case {
        uint64_t tasks;
        bool wide;
    };
    // At 1 MiB of work per task, the plan's widest level of 8 tasks sizes the scratch at 8 MiB. A
    // build with 8 tasks just fits, while one with 16 would need 16 MiB and falls back on the
    // planned multipliers.
    for (const Case& c : {Case{8, true}, Case{16, false}}) {
        SCOPED_TRACE(::testing::Message() << c.tasks << " tasks");
        TaskedAlgorithm algorithm(uint64_t(1) << 20);
        AlgorithmTable table{"Tasked", 64};
        table.add(~uint64_t(0) / 64, &algorithm);
        TableScope<uint64_t> scope(table);
        ConvertPlan<uint64_t> plan;
        plan.init(R19, 16, 6, 8);
        ASSERT_EQ(plan.top_tasks(), 8u);
        // The lowest level must be planned for one task while the build has more; with equal
        // counts the records could not tell the two multipliers apart.
        ASSERT_EQ(plan.powers->level(0).tasks, 1);
        // Drops whatever the planning recorded, so the six records below are one forward transform
        // per level.
        algorithm.records.clear();
        const TransformContext context{c.tasks, nullptr, nullptr, nullptr};
        const ReadyTableB<uint64_t> ready(nullptr, context, plan);
        ASSERT_EQ(algorithm.records.size(), 6u);
        for (uint32_t i = 0; i < 6; i++) {
            const uint64_t planned = static_cast<uint64_t>(ready.powers->level(i).tasks);
            EXPECT_EQ(algorithm.records[i].built_tasks, c.wide ? c.tasks : planned) << i;
            // The multiplier kept for the conversion has the planned task count in both cases,
            // whichever one did the squaring.
            const auto* user = dynamic_cast<const TaskedMultiplier*>(ready.uses[i].multiplier);
            ASSERT_NE(user, nullptr);
            EXPECT_EQ(user->tasks, planned) << i;
            expect_kept_power(ready.uses[i], 16u << i);
        }
    }
}

// A damaged power: the lower block of a split disagrees with the upper
// block's overlap word by far more than one.
TEST(DirectConvertB, ADamagedPowerTableIsAnOverlapMismatch) {
    CopyTable<uint64_t> copy;
    TableScope<uint64_t> scope(copy.table);
    ConvertPlan<uint64_t> plan;
    plan.init(R19, 16, 2, 1);
    const TransformContext context{1, nullptr, nullptr, nullptr};
    ReadyTableB<uint64_t> ready(nullptr, context, plan);
    // Skips the 64-bit length at the head of the copy spectrum to reach the power's 32-bit words.
    uint32_t* power = reinterpret_cast<uint32_t*>(static_cast<uint64_t*>(ready.uses[1].spectrum) + 1);
    // The last of these words is the most significant one, so flipping bit 18 there changes the
    // power grossly. uses[1] holds R19^32, which splits the 64 output words into two blocks of 32;
    // hence the RL = 32 expected below.
    power[2 * ready.uses[1].length - 1] ^= 0x40000u;
    const uint64_t n = 64;
    std::vector<uint64_t> x = random_words(n, 99);
    std::vector<uint64_t> buffer(4 * n);
    // The fraction sits at the top end of a buffer four times its size, because the descriptor
    // takes the end pointer, the length and the room available below that end.
    std::copy(x.begin(), x.end(), buffer.end() - n);
    std::vector<unsigned char> transform(1 << 16);
    std::vector<uint64_t> out(n);
    ConsoleCapture capture;
    try {
        convertL<uint64_t>(context, ready, 2, out.data() + n, n,
                           FractionDescriptor<uint64_t>(buffer.data() + buffer.size(), n, buffer.size()),
                           transform.data(), false);
        FAIL() << "no exception";
    } catch (const AlgorithmFailedException& e) {
        EXPECT_EQ(e.function, "fixup()");
        // rfind() with position 0 tests for a prefix. The two words that follow depend on the
        // damage and are left open.
        EXPECT_EQ(e.message.rfind("Overlap Mismatch:\n    RL = 32\n    Expected = ", 0), 0u) << e.message;
    }
    EXPECT_NE(capture.output().find("Overlap Mismatch"), std::string::npos);
}

TEST(Fixup, WrapsAreRepairedADifferenceOfOneStandsAndMoreIsAFault) {
    constexpr uint64_t W = 1000;
    {
        ConsoleCapture capture;
        std::vector<uint64_t> block = {999, 999, 5};
        // The upper block expects 0 and the lower one has 999, which is one too small modulo 1000.
        // Adding one to 5 999 999 gives 6 000 000, so the carry runs through both low words into
        // the 5.
        fixup<uint64_t>(W, 0, 999, block.data() + 3, 3);
        EXPECT_EQ(block, (std::vector<uint64_t>{0, 0, 6}));
        const std::string out = capture.take();
        EXPECT_NE(out.find("Overlap Mismatch"), std::string::npos);
        EXPECT_NE(out.find("Expected:           0"), std::string::npos);
        EXPECT_NE(out.find("Actual:             999"), std::string::npos);
        EXPECT_NE(out.find("Performing additive correction..."), std::string::npos);
        block = {0, 0, 5};
        // The opposite wrap: 999 is expected and 0 found, so one is subtracted and 5 000 000
        // becomes 4 999 999.
        fixup<uint64_t>(W, 999, 0, block.data() + 3, 3);
        EXPECT_EQ(block, (std::vector<uint64_t>{999, 999, 4}));
        EXPECT_NE(capture.take().find("Performing subtractive correction..."), std::string::npos);
    }
    // A difference of one without wrap-around: accepted silently, as by the
    // CBRv2 recursion; the block stays.
    for (const auto& [m, l] : std::vector<std::pair<uint64_t, uint64_t>>{{5, 6}, {6, 5}, {0, 1}, {999, 998}}) {
        ConsoleCapture capture;
        std::vector<uint64_t> block = {1, 2, 3};
        EXPECT_NO_THROW(fixup<uint64_t>(W, m, l, block.data() + 3, 3));
        EXPECT_EQ(block, (std::vector<uint64_t>{1, 2, 3}));
        EXPECT_EQ(capture.output(), "");
    }
    ConsoleCapture capture;
    std::vector<uint64_t> block = {1, 2, 3};
    try {
        // A difference of two is neither a wrap nor a tolerated neighbour, so it throws instead of
        // being repaired.
        fixup<uint64_t>(W, 5, 7, block.data() + 3, 3);
        FAIL();
    } catch (const AlgorithmFailedException& e) {
        EXPECT_EQ(e.function, "fixup()");
        EXPECT_EQ(e.message, "Overlap Mismatch:\n    RL = 3\n    Expected = 5\n    Actual   = 7");
    }
    block = {999, 999};
    // The carry out of 999 999 has no word left to go to; add1() reports that instead of wrapping
    // to zero. sub1() below does the same for a borrow out of an all-zero block.
    EXPECT_THROW(add1<uint64_t>(W, block.data() + 2, 2), AlgorithmFailedException);
    block = {0, 0};
    EXPECT_THROW(sub1<uint64_t>(W, block.data() + 2, 2), AlgorithmFailedException);
}

}  // namespace
}  // namespace kvp
