// What the tests of powers, roots and decimal text add to the Newton
// fixture: float views over guarded blocks and errors against MPFR.
#pragma once

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "functions/newton/newton_fixture.h"

namespace kvp::test {

// Bits per word, signed, for error bounds.
template <typename W>
constexpr long wbits = 8 * sizeof(W);

// An MPFR number usable where mpfr_t is.
struct MpfrValue {
    mpfr_t v;
    explicit MpfrValue(mpfr_prec_t bits) { mpfr_init2(v, bits); }
    ~MpfrValue() { mpfr_clear(v); }
    MpfrValue(const MpfrValue&) = delete;
    MpfrValue& operator=(const MpfrValue&) = delete;
    operator mpfr_ptr() { return v; }
    operator mpfr_srcptr() const { return v; }
};

// A float view over a guarded block of exactly `words` words.
template <typename W>
class GuardedView {
public:
    explicit GuardedView(uint64_t words) : block_(words * sizeof(W)) {
        view = BigFloat<W>{block_.words<W>(), 0, 0, 1, block_.words<W>(), words};
    }
    bool intact() const { return block_.guards_intact(); }
    W* data() const { return block_.words<W>(); }
    uint64_t words() const { return block_.bytes() / sizeof(W); }

    BigFloat<W> view;

private:
    GuardedBlock block_;
};

// The Newton tests' context with the block as its scratch area.
inline ComputeContext roots_context(const GuardedBlock& scratch, uint64_t tasks = 2) {
    ComputeContext c = newton_context(tasks);
    c.scratch = scratch.data();
    c.scratch_bytes = scratch.bytes();
    return c;
}

// An empty float whose buffer is the whole block.
template <typename W>
BigFloat<W> float_in(const GuardedBlock& block) {
    BigFloat<W> v{};
    v.words = v.buffer = block.words<W>();
    v.capacity = block.bytes() / sizeof(W);
    v.sign = 1;
    return v;
}

// log2 of |got - want| / |want|, very negative when equal (want not 0).
template <typename W>
double relative_error_bits(const BigFloat<W>& got, mpfr_srcptr want) {
    Mpfr g, d(static_cast<mpfr_prec_t>(kBits<W> * (got.length + 4)) + mpfr_get_prec(want));
    mpfr_of(g.v, got);
    mpfr_sub(d.v, g.v, want, MPFR_RNDN);
    if (mpfr_zero_p(d.v)) return -1e18;
    mpfr_div(d.v, d.v, want, MPFR_RNDN);
    mpfr_abs(d.v, d.v, MPFR_RNDN);
    long e = 0;
    const double m = mpfr_get_d_2exp(&e, d.v, MPFR_RNDN);
    return static_cast<double>(e) + std::log2(m);
}

}  // namespace kvp::test
