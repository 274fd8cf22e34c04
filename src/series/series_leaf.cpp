#include "series/series_leaf.h"

#include <cstring>

#include "core/assertion.h"
#include "numbers/carry.h"
#include "numbers/number_views.h"
#include "numbers/word_kernels.h"

namespace kvp {

namespace {

constexpr uint64_t kMaxTerms = 7;

// x = x * m + c over the n words of x; returns the new length.
template <typename W>
uint64_t mul_add_word(W* x, uint64_t n, W m, W c) {
    const W top = mul_uW_carry_inplace<W>(x, n, m, c);
    if (top != 0) x[n++] = top;
    return n;
}

}  // namespace

template <typename W>
void seriesA_BSR_End_PQ1(BasicInt<W>& P, BasicInt<W>& Q, uint64_t a, uint64_t b) {
    // Each factor must be one word, and the local arrays hold 7 of them.
    if (b <= a || b - a > kMaxTerms || (sizeof(W) == 4 && b > 0xFFFFFFFEull)) invalid_function_parameters();

    W p[kMaxTerms + 1] = {}, q[kMaxTerms + 1] = {};
    uint64_t np = 1, nq = 1;
    p[0] = 1;
    q[0] = static_cast<W>(a + 1);
    // Horner from the first term: P = P * i -+ 1 with the sign alternating.
    for (uint64_t t = 2; t <= b - a; t++) {
        const uint64_t i = a + t;  // counted by t: b may be 2^64 - 1
        nq = mul_add_word<W>(q, nq, static_cast<W>(i), 0);
        np = mul_add_word<W>(p, np, static_cast<W>(i), 0);
        if ((t & 1) == 0) {
            add_word<W>(SignedWord<W>(-1), p, np);
            if (p[np - 1] == 0) np--;
        } else if (add_word<W>(SignedWord<W>(1), p, np) != 0) {
            p[np++] = 1;
        }
    }

    P.check_capacity("seriesA_BSR_End_PQ1()", np);
    Q.check_capacity("seriesA_BSR_End_PQ1()", nq);
    std::memcpy(P.words, p, np * sizeof(W));
    std::memcpy(Q.words, q, nq * sizeof(W));
    P.set_length(np);
    Q.set_length(nq);
}

template void seriesA_BSR_End_PQ1<uint32_t>(BasicInt<uint32_t>&, BasicInt<uint32_t>&, uint64_t, uint64_t);
template void seriesA_BSR_End_PQ1<uint64_t>(BasicInt<uint64_t>&, BasicInt<uint64_t>&, uint64_t, uint64_t);

}  // namespace kvp
