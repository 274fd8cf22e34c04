// What the tests of the far Newton functions share: guarded, aligned I/O
// buffers over the reference far setup, the top words of a far float loaded
// as the in-memory functions read them, the relative error against MPFR, the
// status items a run pushed and the checks every far run and refusal takes.
#pragma once

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "algorithms/reference_far_setup.h"
#include "functions/newton/newton_fixture.h"
#include "multiply/recording_node.h"
#include "numbers/number_views.h"
#include "numbers/swap_fixture.h"
#include "numbers/swap_float.h"
#include "swap/swap_float_o.h"
#include "support/mpfr_number.h"

// The fixture names the far function fixtures use unqualified (the base
// is a dependent type).
#define KVP_FAR_NEWTON_NAMES(W)                    \
    using Base = test::FarNewtonTest<W>;           \
    using Base::word_bits;                         \
    using Base::context;                           \
    using Base::lines;                             \
    using Base::load;                              \
    using Base::log2_relative;                     \
    using Base::compute_;                          \
    using Base::setup_;                            \
    using typename Base::Loaded

namespace kvp::test {

template <typename W>
class FarNewtonTest : public testing::Test {
protected:
    static constexpr long word_bits = sizeof(W) * 8;

    FarNewtonTest() {
        // Transforms that hold every product whole: the reference transform
        // does not wrap around.
        setup_.algorithm.extra_words = 1200;
    }

    // The context with an aligned I/O buffer of `bytes` (guarded), alive
    // to the end of the test.
    SwapContext context(uint64_t bytes) {
        SwapContext c = buffers_.with_buffer(setup_.context, bytes);
        c.tables = compute_.tables;
        return c;
    }
    bool guards_intact() const { return buffers_.guards_intact(); }
    // Bytes of `words` words in whole lines.
    static uint64_t lines(uint64_t words) { return (words * sizeof(W) + 63) / 64 * 64; }

    // The top p + 2 words of a far float in memory (what the functions read).
    struct Loaded {
        std::vector<W> words;
        BigFloat<W> view;
    };
    static Loaded load(const SwapFloat<W>& x, uint64_t p) {
        Loaded l{std::vector<W>(p + 2), {}};
        l.view = BigFloat<W>{l.words.data(), 0, 0, 1, l.words.data(), p + 2};
        l.view.set_SwapFloat(p, x);
        return l;
    }

    // log2 |got - want| / |want|.
    static double log2_relative(const SwapFloat<W>& got, mpfr_t want) {
        const mpfr_prec_t prec = mpfr_get_prec(want) + (got.L + 2) * word_bits;
        Mpfr g(prec), d(prec);
        far_to_mpfr<W>(g.v, view_words(got), got.exp, got.sign);
        mpfr_sub(d.v, g.v, want, MPFR_RNDN);
        if (mpfr_zero_p(d.v)) return -1e18;
        mpfr_div(d.v, d.v, want, MPFR_RNDN);
        return double(mpfr_get_exp(d.v));
    }

    // y against the exact value and the in-memory function's at p: within
    // 2^(slack - p·bits) of each, of the given sign and at most p + 2 words.
    static void expect_close(const SwapFloat<W>& y, uint64_t p, uint8_t sign, mpfr_t exact, double exact_slack,
                             const char* exact_name, mpfr_t memory, double memory_slack, const char* memory_name) {
        EXPECT_LT(log2_relative(y, exact), exact_slack - double(p * word_bits)) << exact_name;
        EXPECT_LT(log2_relative(y, memory), memory_slack - double(p * word_bits)) << memory_name;
        EXPECT_EQ(y.sign, sign);
        EXPECT_LE(y.L, p + 2);
    }

    // Items pushed before `stop` (the in-memory solve) that are one of
    // `counted`: the far levels.
    static int pushed_before(const RecordingNode& node, const std::string& stop,
                             std::initializer_list<const char*> counted) {
        int levels = 0;
        for (const std::string& e : node.pushed()) {
            if (e == stop) break;
            for (const char* c : counted) levels += e == c ? 1 : 0;
        }
        return levels;
    }
    static bool saw(const RecordingNode& node, const std::string& item) {
        const std::vector<std::string> p = node.pushed();
        return std::find(p.begin(), p.end(), item) != p.end();
    }
    // What every far run leaves: the far levels it was sized for, no status
    // item open, the buffers' guards whole and only its result y on the
    // allocator. The run counts to its levels.
    void expect_clean_run(const RecordingNode& node, const SwapFloatO<W>& y, int levels, int far_levels) {
        EXPECT_EQ(far_levels, levels);
        EXPECT_TRUE(node.open.empty());
        EXPECT_TRUE(guards_intact());
        EXPECT_EQ(setup_.allocator.bytes_in_use(), y.storage ? y.storage->size() : 0u);
        runs_[levels]++;
    }
    // Each of one, two and three far levels ran more than `least` times.
    void expect_each_level_ran(int least) const {
        EXPECT_GT(runs_[1], least);
        EXPECT_GT(runs_[2], least);
        EXPECT_GT(runs_[3], least);
    }

    // A refused call: its message, and nothing left on the allocator.
    struct Refusal {
        std::string what;
        std::function<void()> run;
        std::string expected;
    };
    void expect_refusals(const std::vector<Refusal>& cases) {
        for (const Refusal& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(failure(c.run), c.expected);
            EXPECT_EQ(setup_.allocator.bytes_in_use(), 0u);
        }
    }
    // A context of `bytes` less 8 whose buffer starts 8 bytes off a line.
    SwapContext misaligned_context(uint64_t bytes) {
        SwapContext off = context(bytes);
        off.buffer = static_cast<char*>(off.buffer) + 8;
        off.memory_bytes -= 8;
        return off;
    }

    ComputeContext compute_ = newton_context(1);
    ReferenceFarSetup<W> setup_;
    GuardedBuffers buffers_;
    int runs_[4] = {};
};

}  // namespace kvp::test
