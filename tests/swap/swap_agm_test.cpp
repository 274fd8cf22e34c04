// The far-memory AGM over the reference far transform: AGM(1, x) and
// AGM(a, b) held against MPFR for a range of precisions and both word sizes
// (with I/O buffers small enough that the inverse square roots recurse in
// far memory), the zero and negative inputs, the event log's estimates,
// runs stopped after a checkpoint and resumed from the file, and the refusal
// of a stored step the functions do not have.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algorithms/reference_far_setup.h"
#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
#include "checkpoint/commit_stops.h"
#include "checkpoint/toy_far_number.h"
#include "core/exceptions.h"
#include "functions/capturing_sink.h"
#include "functions/newton/newton_fixture.h"
#include "multiply/recording_node.h"
#include "numbers/swap_fixture.h"
#include "platform/system/event_log.h"
#include "support/console_capture.h"
#include "support/mpfr_number.h"
#include "support/word_types.h"
#include "swap/swap_agm.h"

namespace kvp {
namespace {

using test::FarNumber;

using AgmStopped = test::CommitStopped;
using AgmStopAfterCommit = test::StopAfterCommit;
using AgmCountCommits = test::CountCommits;

// Ties the parts a run needs together: setup_ supplies the reference far transform and the
// allocator behind the operands, compute_ the tables, buffers_ the I/O buffer. A test takes a
// context(), makes its operands from that same fixture, runs an object from agm1() or agm2(), and
// hands the far result to expect_agm(), which computes the mean again in MPFR.
template <typename W>
class SwapAgmTest : public test::CheckpointFolderTest {
public:
    static constexpr long word_bits = sizeof(W) * 8;

    SwapAgmTest() { setup_.algorithm.extra_words = 1200; }

    // Starts from setup_'s context with the buffer exchanged, then adds the tables of compute_.
    // The default of 1 << 15 is 32,768 bytes, which larger precisions outgrow. Tests that want a
    // log copy the returned context and set event_log on the copy.
    SwapContext context(uint64_t bytes = 1 << 15) {
        SwapContext c = buffers_.with_buffer(setup_.context, bytes);
        c.tables = compute_.tables;
        return c;
    }
    // The reference transform takes no memory: small buffers let the roots
    // run in far memory.
    static AGM1_SwapFloatO<W> agm1(const SwapContext& ctx, uint64_t p) {
        AGM1_SwapFloatO<W> o(ctx, p);
        // This object holds two inverse square roots, its own and the one inside the nested
        // two-argument AGM. Both minimums have to be lowered: the one left alone would still ask
        // for its default workspace.
        o.invsqrt.min_workspace_bytes = 0;
        o.agm.invsqrt.min_workspace_bytes = 0;
        return o;
    }
    static Functions::AGM2_SwapFloatO<W> agm2(const SwapContext& ctx, uint64_t p) {
        Functions::AGM2_SwapFloatO<W> o(ctx, p);
        o.invsqrt.min_workspace_bytes = 0;
        return o;
    }
    // The value is the sum of words[i]·B^(exp + i) with the lowest word first, B being
    // 2^word_bits, so the top word has weight B^(exp + n - 1) for n words. A sign of 1 means
    // positive and 0 negative. The words are copied because BigFloat wants a mutable pointer; that
    // copy has to live until the far number is built in setup_'s allocator.
    SwapFloatO<W> far_float(const std::vector<W>& words, int64_t exp, uint8_t sign = 1) {
        std::vector<W> w = words;
        BigFloat<W> v{w.data(), w.size(), exp, sign, w.data(), w.size()};
        return SwapFloatO<W>(setup_.allocator, v);
    }
    static void to_mpfr(mpfr_t out, const SwapFloat<W>& x) {
        test::far_to_mpfr<W>(out, test::view_words(x), x.exp, x.sign);
    }
    // log2 |got - want| / |want|.
    static double log2_relative(const SwapFloat<W>& got, mpfr_t want) {
        // Wide enough for the reference's bits plus the words of got, so that rounding here does
        // not hide or fake a difference near the tolerance.
        const mpfr_prec_t prec = mpfr_get_prec(want) + (got.L + 2) * word_bits;
        test::Mpfr g(prec), d(prec);
        to_mpfr(g.v, got);
        mpfr_sub(d.v, g.v, want, MPFR_RNDN);
        if (mpfr_zero_p(d.v)) return -1e18;
        mpfr_div(d.v, d.v, want, MPFR_RNDN);
        // MPFR keeps its significand in [1/2, 1), so the exponent e means an error below 2^e: a
        // ratio of 0.75 gives 0, a ratio of 1 gives 1. The figure is therefore an upper bound,
        // never too kind. want must not be zero, as it is the divisor above.
        return double(mpfr_get_exp(d.v));
    }
    // got against MPFR's AGM(a, b) (a = 1 when absent) to p words.
    void expect_agm(const SwapFloat<W>& got, const SwapFloat<W>* a, const SwapFloat<W>& b, uint64_t p) {
        // The length of b is counted but that of a is not. The longest a passed here has p + 5
        // words, which the p + 8 words of the first term already hold exactly.
        const mpfr_prec_t prec = (p + 8) * word_bits + (b.L + 2) * word_bits;
        test::Mpfr am(prec), bm(prec), want(prec);
        // A null a stands for the constant 1, which lets one check serve AGM(1, x) and AGM(a, b).
        if (a == nullptr) {
            mpfr_set_ui(am.v, 1, MPFR_RNDN);
        } else {
            to_mpfr(am.v, *a);
        }
        to_mpfr(bm.v, b);
        mpfr_agm(want.v, am.v, bm.v, MPFR_RNDN);
        // The error may reach a few bits of the last word. With p = 10 and 64-bit words the
        // exponent must be below 8 - 640 = -632.
        EXPECT_LT(log2_relative(got, want.v), 8.0 - double(p * word_bits)) << "p = " << p;
        EXPECT_EQ(got.sign, 1);
        EXPECT_LE(got.L, p + 4);  // a sum at p + 2 words, one more word from the halving
    }
    // x of n random words near 2^(word·exp).
    SwapFloatO<W> random_operand(std::mt19937_64& rng, uint64_t n, int64_t exp) {
        return far_float(test::random_float_words<W>(rng, n), exp);
    }

    ComputeContext compute_ = test::newton_context(1);
    test::ReferenceFarSetup<W> setup_;
    test::GuardedBuffers buffers_;
};
using test::WordTypes;
TYPED_TEST_SUITE(SwapAgmTest, WordTypes);

constexpr uint64_t kAgmPrecisions[] = {10, 11, 17, 32, 64, 100, 257, 500, 1000, 2000};

TYPED_TEST(SwapAgmTest, AgmOfOneAndXAgreesWithMpfr) {
    using W = TypeParam;
    // Adding the word size gives the word types different but repeatable sequences, so a failure
    // can be run again with the same operands.
    std::mt19937_64 rng(7301 + sizeof(W));
    const SwapContext ctx = this->context();
    for (uint64_t p : kAgmPrecisions) {
        // x = 1/B·r, r·B^2 and near 1: operands below, above and at 1.
        for (int64_t exp : {-int64_t(p) - 1, -int64_t(p) + 2, -int64_t(p) + 1}) {
            SCOPED_TRACE(testing::Message() << "p = " << p << ", exp = " << exp);
            const SwapFloatO<W> x = this->random_operand(rng, p + 2, exp);
            // The run works in place: r goes in as the operand and comes out as the mean. x stays
            // behind because MPFR needs the original input afterwards.
            SwapFloatO<W> r(ctx, nullptr, x, p + 2);
            NullManager checkpoints;
            this->agm1(ctx, p).run(ctx, checkpoints, nullptr, r, p);
            this->expect_agm(r, nullptr, x, p);
        }
    }
}

TYPED_TEST(SwapAgmTest, AgmOfTwoFarFloatsAgreesWithMpfrAndLeavesTheInputs) {
    using W = TypeParam;
    std::mt19937_64 rng(7401 + sizeof(W));
    const SwapContext ctx = this->context();
    for (uint64_t p : {10, 40, 300, 1200}) {
        SCOPED_TRACE(p);
        // a is longer than the precision and b about half of it, so an operand to be cut and one
        // to be extended meet in one run. For p = 10, a has 15 words from B^-13 and b has 6 from
        // B^2: their top words weigh B^1 and B^7, which keeps the two far apart at the start.
        const SwapFloatO<W> a = this->random_operand(rng, p + 5, -int64_t(p) - 3);
        const SwapFloatO<W> b = this->random_operand(rng, p / 2 + 1, 7 - int64_t(p / 2));
        // Taken before the run, as the form with const inputs must leave the far words of a as
        // they were.
        const std::vector<W> a_words = test::view_words(static_cast<const SwapFloat<W>&>(a));
        NullManager checkpoints;
        const SwapFloatO<W> g = this->agm2(ctx, p).run(ctx, checkpoints, nullptr, a, b, p);
        this->expect_agm(g, &a, b, p);
        EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(a)), a_words);

        // The in-place form on copies: the same mean.
        SwapFloatO<W> ac(ctx, nullptr, a, a.L), bc(ctx, nullptr, b, b.L);
        this->agm2(ctx, p).run(ctx, checkpoints, nullptr, ac, bc, p);
        this->expect_agm(ac, &a, b, p);
    }
}

TYPED_TEST(SwapAgmTest, EqualInputsReturnThemWithoutAFinalStep) {
    using W = TypeParam;
    const SwapContext ctx = this->context();
    // At exponent -3 these words mean 1 + 5/B + 3/B^3, a value with a zero word inside it.
    const std::vector<W> words{W(3), W(0), W(5), W(1)};
    SwapFloatO<W> a = this->far_float(words, -3), b = this->far_float(words, -3);
    EventLog log;
    SwapContext logged = ctx;
    logged.event_log = &log;
    NullManager checkpoints;
    this->agm2(ctx, 20).run(logged, checkpoints, nullptr, a, b, 20);
    // Built afresh for the comparison, because the in-place run has written its result over a.
    const SwapFloatO<W> same = this->far_float(words, -3);
    this->expect_agm(a, &same, same, 20);
    // With equal inputs the mean is already there. The log must hold the opening line alone; an
    // "AGM: Final" after it would mean a last step was computed for nothing.
    EXPECT_EQ(test::log_lines(log), std::vector<std::string>{"AGM: ?"});
}

TYPED_TEST(SwapAgmTest, ZeroInputsGiveZeroEvenBesideANegativeOne) {
    using W = TypeParam;
    const SwapContext ctx = this->context();
    NullManager checkpoints;
    const SwapFloatO<W> zero;
    const SwapFloatO<W> negative = this->far_float({W(1), W(2)}, -1, 0);
    // The zero test has to come before the sign test: a zero beside a negative number gives zero,
    // where a positive one beside it raises InvalidParametersException. Both argument orders are
    // tried, since a check of the first input alone would pass one of them.
    const auto o = this->agm2(ctx, 10);
    EXPECT_EQ(o.run(ctx, checkpoints, nullptr, zero, negative, 10).L, 0u);
    EXPECT_EQ(o.run(ctx, checkpoints, nullptr, negative, zero, 10).L, 0u);
    EXPECT_EQ(o.run(ctx, checkpoints, nullptr, zero, zero, 10).L, 0u);
    // The in-place form must replace the nonzero, negative a by zero, not merely return early and
    // leave it.
    SwapFloatO<W> a = this->far_float({W(1), W(2)}, -1, 0), b;
    o.run(ctx, checkpoints, nullptr, a, b, 10);
    EXPECT_EQ(a.L, 0u);
    SwapFloatO<W> x;
    this->agm1(ctx, 10).run(ctx, checkpoints, nullptr, x, 10);
    EXPECT_EQ(x.L, 0u);
}

TYPED_TEST(SwapAgmTest, NegativeInputsAreRefusedWithTheirTexts) {
    using W = TypeParam;
    const SwapContext ctx = this->context();
    NullManager checkpoints;
    const SwapFloatO<W> positive = this->far_float({W(1), W(2)}, -1);
    const SwapFloatO<W> negative = this->far_float({W(1), W(2)}, -1, 0);
    const auto o = this->agm2(ctx, 10);
    // Compares the whole message. A call that returns is reported through ADD_FAILURE, and an
    // exception of another type is not caught here, so it fails the test by itself.
    const auto expect_text = [](auto&& call, const std::string& text) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.message, text);
        }
    };
    expect_text([&] { (void)o.run(ctx, checkpoints, nullptr, positive, negative, 10); }, "One of the inputs is negative.");
    expect_text([&] { (void)o.run(ctx, checkpoints, nullptr, negative, positive, 10); }, "One of the inputs is negative.");
    SwapFloatO<W> a(ctx, nullptr, negative, 2), b(ctx, nullptr, positive, 2);
    expect_text([&] { o.run(ctx, checkpoints, nullptr, a, b, 10); }, "One of the inputs is negative.");
    SwapFloatO<W> x(ctx, nullptr, negative, 2);
    expect_text([&] { this->agm1(ctx, 10).run(ctx, checkpoints, nullptr, x, 10); }, "AGM of negative number.");
    // Nothing taken: x still holds its value.
    EXPECT_EQ(x.L, 2u);
    EXPECT_EQ(x.sign, 0);
}

TYPED_TEST(SwapAgmTest, TheLogShowsUnknownThenNegativeEstimatesThenFinal) {
    using W = TypeParam;
    std::mt19937_64 rng(7501);
    const uint64_t p = 300;
    const SwapContext ctx = this->context();
    EventLog log;
    // The object is built with the plain context and run with this copy, so the lines below come
    // from the context given to run().
    SwapContext logged = ctx;
    logged.event_log = &log;
    const SwapFloatO<W> x = this->random_operand(rng, p + 2, -int64_t(p) - 1);
    SwapFloatO<W> r(ctx, nullptr, x, p + 2);
    NullManager checkpoints;
    test::RecordingNode node;
    this->agm1(ctx, p).run(logged, checkpoints, &node, r, p);
    this->expect_agm(r, nullptr, x, p);
    const std::vector<std::string> lines = test::log_lines(log);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "AGM: ?");
    EXPECT_EQ(lines.back(), "AGM: Final");
    // Far from 1 the first estimates may still be positive; from then on
    // the agreement only grows.
    int64_t last = 0;
    int negative = 0;
    // The first and last lines hold words instead of numbers and were checked above, so the loop
    // covers the estimates between them.
    for (size_t i = 1; i + 1 < lines.size(); i++) {
        ASSERT_EQ(lines[i].rfind("AGM: ", 0), 0u) << lines[i];
        std::string digits = lines[i].substr(5);
        // stoll stops at the first character it cannot read: with the separators left in, "-1,234"
        // would be taken as -1.
        std::erase(digits, ',');
        const int64_t e = std::stoll(digits);
        // The first estimate has no earlier one to be compared with; last still holds its initial
        // 0 then.
        if (i > 1) {
            EXPECT_LT(e, last) << lines[i];
        }
        if (e < 0) negative++;
        last = e;
    }
    EXPECT_GE(negative, 3);
    // A header shows the iteration before: the last one logged agrees to
    // about a quarter of the precision, the one after it (unlogged) to half.
    EXPECT_LE(double(last), -0.2 * double(p * TestFixture::word_bits) * 0.30103);
    const std::vector<std::string> pushed = node.pushed();
    // Asks for the presence of these items but not for their order or number, since the count of
    // iterations depends on the operand.
    for (const char* item : {"P (start)", "P ( ? )", "P ( Final )", "T  1M ", "T  2Q ", "T  3M ", "T  4A ",
                             "T  5S ", "T  0A ", "T  1S ", "T MA-", "T MB-", "T MI-"}) {
        EXPECT_NE(std::find(pushed.begin(), pushed.end(), std::string(item)), pushed.end()) << item;
    }
    // Items that were pushed must also have been popped by the end of the run.
    EXPECT_TRUE(node.open.empty());
}

// ---- checkpoints ----

// AGM(1, x) at p with a checkpoint manager, from x's words.
template <typename W>
std::vector<W> checkpointed_agm1(SwapAgmTest<W>& t, const SwapContext& ctx, CheckpointManager& checkpoints,
                                 const std::vector<W>& words, int64_t exp, uint64_t p, bool input) {
    // Without input x stays zero. A resumed run that overlooked its checkpoint would then return
    // zero, as AGM(1, 0) does, and could not match the expected words by accident.
    SwapFloatO<W> x;
    if (input) x = t.far_float(words, exp);
    SwapAgmTest<W>::agm1(ctx, p).run(ctx, checkpoints, nullptr, x, p);
    return test::view_words(static_cast<const SwapFloat<W>&>(x));
}

TYPED_TEST(SwapAgmTest, AgmStoppedAfterAnyCommitAndResumedGivesTheSameWords) {
    using W = TypeParam;
    std::mt19937_64 rng(7601);
    const uint64_t p = 120;
    const SwapContext ctx = this->context();
    const std::vector<W> words = test::random_float_words<W>(rng, p + 2);
    const int64_t exp = -int64_t(p) - 1;
    std::vector<W> whole;
    int commits = 0;
    {
        // The counter has to exist before the run commits anything; its total sets how many
        // stopping points the loop below tries.
        AgmCountCommits count;
        KeyValueManager manager(test::toy_version, "");
        whole = checkpointed_agm1<W>(*this, ctx, manager, words, exp, p, true);
        commits = count.count;
        manager.delete_checkpoint();
    }
    ASSERT_GE(commits, 4);
    {
        // Saving checkpoints must not change the arithmetic, so the run without them has to give
        // identical words, not just close ones.
        NullManager none;
        EXPECT_EQ(checkpointed_agm1<W>(*this, ctx, none, words, exp, p, true), whole);
    }
    for (int k = 1; k <= commits; k++) {
        SCOPED_TRACE(k);
        {
            // Declared outside the inner block because the message comes from the manager's
            // destructor: the capture must still be active when the manager goes.
            test::ConsoleCapture quiet;
            {
                const AgmStopAfterCommit stop(k);
                KeyValueManager manager(test::toy_version, "");
                EXPECT_THROW(checkpointed_agm1<W>(*this, ctx, manager, words, exp, p, true), AgmStopped);
            }
            // The stopped run's checkpoint keeps its numbers.
            EXPECT_NE(quiet.output().find("Destroying checkpoint with live checkpoint files."), std::string::npos);
        }
        ASSERT_TRUE(std::filesystem::exists(checkpoint_file_name));
        KeyValueManager resumed(KeyValueManager::Resume{}, test::toy_version);
        // Passes no words and a zero exponent, so the operand can come from the file alone.
        // Equality is exact, since the resumed run should repeat the same steps on the same stored
        // numbers.
        EXPECT_EQ(checkpointed_agm1<W>(*this, ctx, resumed, {}, 0, p, false), whole);
        // Removes the file so that the next value of k starts without a checkpoint from this one.
        resumed.delete_checkpoint();
    }
}

TYPED_TEST(SwapAgmTest, TheCopyingFormResumesFromItsInnerFrame) {
    using W = TypeParam;
    std::mt19937_64 rng(7701);
    const uint64_t p = 80;
    const SwapContext ctx = this->context();
    const SwapFloatO<W> a = this->random_operand(rng, p + 2, -int64_t(p) - 1);
    const SwapFloatO<W> b = this->random_operand(rng, p + 2, -int64_t(p) + 1);
    const auto o = this->agm2(ctx, p);
    std::vector<W> whole;
    {
        KeyValueManager manager(test::toy_version, "");
        // The words are copied out while the returned far number, a temporary, still exists.
        whole = test::view_words(static_cast<const SwapFloat<W>&>(o.run(ctx, manager, nullptr, a, b, p)));
        manager.delete_checkpoint();
    }
    for (int k : {1, 2, 4}) {
        SCOPED_TRACE(k);
        {
            // The declaration order matters on the way out: the manager is destroyed first, while
            // the capture still swallows what it prints.
            test::ConsoleCapture quiet;
            const AgmStopAfterCommit stop(k);
            KeyValueManager manager(test::toy_version, "");
            EXPECT_THROW((void)o.run(ctx, manager, nullptr, a, b, p), AgmStopped);
        }
        KeyValueManager resumed(KeyValueManager::Resume{}, test::toy_version);
        // The inputs are not read again: zeros would return at once.
        const SwapFloatO<W> g = o.run(ctx, resumed, nullptr, a, b, p);
        EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(g)), whole);
        resumed.delete_checkpoint();
    }
}

TYPED_TEST(SwapAgmTest, AStoredStepTheFunctionsDoNotHaveIsRefused) {
    using W = TypeParam;
    std::mt19937_64 rng(7801);
    const uint64_t p = 40;
    const SwapContext ctx = this->context();
    const std::vector<W> words = test::random_float_words<W>(rng, p + 2);
    std::vector<W> whole;
    {
        NullManager none;
        whole = checkpointed_agm1<W>(*this, ctx, none, words, -int64_t(p) - 1, p, true);
    }
    test::ConsoleCapture quiet;
    {
        // The second commit is chosen so that the file holds two nested frames, which the loop
        // over levels 0 and 1 relies on.
        const AgmStopAfterCommit stop(2);
        KeyValueManager manager(test::toy_version, "");
        EXPECT_THROW(checkpointed_agm1<W>(*this, ctx, manager, words, -int64_t(p) - 1, p, true), AgmStopped);
    }
    // Kept aside because the loop overwrites the checkpoint under its fixed name and needs the
    // undamaged one again for the next level.
    const std::string kept_file = "agm checkpoint.kept";
    std::filesystem::copy_file(checkpoint_file_name, kept_file, std::filesystem::copy_options::overwrite_existing);
    // Each frame's step raised past its last one, as a damaged or foreign
    // checkpoint would have it.
    for (int32_t level : {0, 1}) {
        SCOPED_TRACE(level);
        Checkpoint stored;
        stored.load_file(checkpoint_file_name);
        std::string& text = stored.items.at(level);
        const size_t at = text.find("Step:");
        ASSERT_NE(at, std::string::npos);
        // Replaces one digit, the first after the label, so a stored step of 1 becomes 3. This
        // assumes that steps are written with a single digit.
        const size_t digit = text.find_first_of("0123456789", at);
        text.replace(digit, 1, "3");
        test::rewrite_checkpoint(stored, test::toy_version);
        {
            KeyValueManager resumed(KeyValueManager::Resume{}, test::toy_version);
            try {
                (void)checkpointed_agm1<W>(*this, ctx, resumed, {}, 0, p, false);
                ADD_FAILURE() << "a step out of range was taken as work done";
            } catch (const StringException& e) {
                // Matches the start of the message, leaving the details after it free.
                EXPECT_EQ(e.message.rfind("Step Out of Range", 0), 0u) << e.message;
            }
        }
        std::filesystem::copy_file(kept_file, checkpoint_file_name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // The refusals lost nothing: the sound checkpoint still resumes.
    std::filesystem::copy_file(kept_file, checkpoint_file_name, std::filesystem::copy_options::overwrite_existing);
    KeyValueManager resumed(KeyValueManager::Resume{}, test::toy_version);
    // Compared with the words of the run that had no checkpoints at all, so the stored numbers
    // must have survived both refused attempts.
    EXPECT_EQ(checkpointed_agm1<W>(*this, ctx, resumed, {}, 0, p, false), whole);
    resumed.delete_checkpoint();
}

}  // namespace
}  // namespace kvp
