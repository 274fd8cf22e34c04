// What the tests of the far Newton functions share: guarded, aligned I/O
// buffers over the reference far setup, the top words of a far float loaded
// as the in-memory functions read them, and the relative error against MPFR.
#pragma once

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "algorithms/reference_far_setup.h"
#include "functions/newton/newton_fixture.h"
#include "numbers/number_views.h"
#include "numbers/swap_float.h"
#include "support/mpfr_number.h"

namespace kvp::test {

template <typename W>
class FarNewtonTest : public testing::Test {
protected:
    static constexpr long word_bits = sizeof(W) * 8;

    // The context with an aligned I/O buffer of `bytes` (guarded), alive
    // to the end of the test.
    SwapContext context(uint64_t bytes) {
        blocks_.push_back(std::make_unique<GuardedBlock>(bytes));
        SwapContext c = setup_.context;
        c.buffer = blocks_.back()->data();
        c.memory_bytes = bytes;
        c.tables = compute_.tables;
        return c;
    }
    bool guards_intact() const {
        for (const auto& b : blocks_)
            if (!b->guards_intact()) return false;
        return true;
    }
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

    ComputeContext compute_ = newton_context(1);
    ReferenceFarSetup<W> setup_;
    std::vector<std::unique_ptr<GuardedBlock>> blocks_;
};

}  // namespace kvp::test
