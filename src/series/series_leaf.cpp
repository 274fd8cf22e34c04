#include "series/series_leaf.h"

#include "core/assertion.h"
#include "numbers/carry.h"
#include "numbers/number_views.h"
#include "numbers/word_kernels.h"
#include "series/leaf_words.h"

namespace kvp {

namespace {

constexpr uint64_t kMaxTerms = 7;

// Horner from the first term: Q = (a+1)(a+2), P the value of [a, a + 2),
// then per further factor i: Q = Q i, P = P i + 1 (the A-series alternates
// + 1 and - 1).
template <typename W, bool kAlternating>
void e_leaf(const char* name, BasicInt<W>& P, BasicInt<W>& Q, uint64_t a, uint64_t b) {
    // Each factor must be one word.
    if (b <= a || b - a > kMaxTerms || (sizeof(W) == 4 && b > 0xFFFFFFFEull)) invalid_function_parameters();
    const uint64_t terms = b - a;
    P.check_capacity(name, terms);
    Q.check_capacity(name, terms);
    W* p = P.words;
    W* q = Q.words;
    if (terms == 1) {
        p[0] = 1;
        q[0] = static_cast<W>(b);
        P.set_length(1);
        Q.set_length(1);
        return;
    }
    mul_word_pair<W>(q, static_cast<W>(a + 1), static_cast<W>(a + 2));
    uint64_t n = q[1] != 0 ? 2 : 1;
    // a + 3 passes 2^64 only for the range ending at 2^64 - 1, whose Q has
    // two words.
    const uint64_t first = kAlternating ? a + 1 : a + 3;
    p[0] = static_cast<W>(first);
    p[1] = static_cast<W>(sizeof(W) == 4 ? first >> 32 : (first < a ? 1 : 0));
    for (uint64_t t = 3; t <= terms; t++) {
        const W i = static_cast<W>(a + t);  // counted by t: b may be 2^64 - 1
        const bool minus = kAlternating && (t & 1) == 0;
        leaf_words::mul_both<W>(p, q, n, i, minus ? W(0) : W(1));
        if (minus) add_word<W>(SignedWord<W>(-1), p, n);
    }
    P.set_length_strip(n);
    Q.set_length(n);
}

}  // namespace

template <typename W>
void seriesN_BSR_End_PQ1(BasicInt<W>& P, BasicInt<W>& Q, uint64_t a, uint64_t b) {
    e_leaf<W, false>("seriesN_BSR_End_PQ1()", P, Q, a, b);
}

template <typename W>
void seriesA_BSR_End_PQ1(BasicInt<W>& P, BasicInt<W>& Q, uint64_t a, uint64_t b) {
    e_leaf<W, true>("seriesA_BSR_End_PQ1()", P, Q, a, b);
}

template void seriesN_BSR_End_PQ1<uint32_t>(BasicInt<uint32_t>&, BasicInt<uint32_t>&, uint64_t, uint64_t);
template void seriesN_BSR_End_PQ1<uint64_t>(BasicInt<uint64_t>&, BasicInt<uint64_t>&, uint64_t, uint64_t);
template void seriesA_BSR_End_PQ1<uint32_t>(BasicInt<uint32_t>&, BasicInt<uint32_t>&, uint64_t, uint64_t);
template void seriesA_BSR_End_PQ1<uint64_t>(BasicInt<uint64_t>&, BasicInt<uint64_t>&, uint64_t, uint64_t);

}  // namespace kvp
