// The short e-series recursions, built on the exact BasicInt operations.
#include "series/exact_series.h"

#include "numbers/number_views.h"
#include "numbers/residue.h"
#include "series/series_leaf.h"

namespace kvp {

namespace {

template <typename W>
void set_u64_value(BasicInt<W>& x, const char* name, uint64_t v) {
    // With 32-bit words, 2^32 + 5 is stored as the words 5, 1. The length is 1 when the high half
    // is zero, which keeps the top word non-zero for any non-zero v.
    if constexpr (sizeof(W) == 4) {
        const uint64_t n = (v >> 32) != 0 ? 2 : 1;
        x.check_capacity(name, n);
        x.words[0] = static_cast<W>(v);
        if (n == 2) x.words[1] = static_cast<W>(v >> 32);
        x.length = n;
    } else {
        x.check_capacity(name, 1);
        x.words[0] = v;
        x.length = 1;
    }
    x.residue = residue_fold(v);
}

constexpr uint64_t kSplitWords = 17;

// Computes P/Q as the sum of a!/k! for k from a + 1 to b, with Q = b!/a!; the alternating form
// starts with a plus sign. The range must not be empty. For [1, 3) the halves 1/2 and 1/3 merge to
// P = 1 * 3 + 1 = 4 and Q = 6, which is 1/2 + 1/6.
template <typename W, bool kAlternating>
void e_range(BasicInt<W>& P, BasicInt<W>& Q, uint64_t a, uint64_t b) {
    static constexpr const char* kName = kAlternating ? "seriesA_BSR()" : "seriesN_BSR()";
    if (b - a == 1) {
        set_u64_value<W>(P, kName, 1);
        set_u64_value<W>(Q, kName, b);
        return;
    }
    // With 32-bit words the leaf's counter must not wrap.
    if (b - a <= 7 && (sizeof(W) == 8 || b <= 0xFFFFFFFEull)) {
        if constexpr (kAlternating) {
            seriesA_BSR_End_PQ1<W>(P, Q, a, b);
        } else {
            seriesN_BSR_End_PQ1<W>(P, Q, a, b);
        }
        return;
    }
    // Halves without overflow for b near 2^64.
    const uint64_t m = a + (b - a) / 2;
    // Both halves are built on the stack, so each of their values must fit in 17 words whatever
    // the capacity of P and Q.
    W w[4][kSplitWords];
    BasicInt<W> p1{w[0], 0, kSplitWords, 0}, q1{w[1], 0, kSplitWords, 0};
    BasicInt<W> p2{w[2], 0, kSplitWords, 0}, q2{w[3], 0, kSplitWords, 0};
    e_range<W, kAlternating>(p1, q1, a, m);
    e_range<W, kAlternating>(p2, q2, m, b);
    Q.set_mulB(q1, q2);
    P.set_mulB(p1, q2);
    // The right half also starts with a plus sign, so it is subtracted when an odd number of terms
    // precedes it: [1, 3) gives 3 - 1 = 2 over 6, which is 1/2 - 1/6.
    if (kAlternating && ((m - a) & 1) != 0) {
        P -= p2;
    } else {
        P += p2;
    }
}

}  // namespace

template <typename W>
void seriesN_BSR(BasicInt<W>& P, BasicInt<W>& Q, uint64_t a, uint64_t b) {
    e_range<W, false>(P, Q, a, b);
}

template <typename W>
void seriesA_BSR(BasicInt<W>& P, BasicInt<W>& Q, uint64_t a, uint64_t b) {
    e_range<W, true>(P, Q, a, b);
}

void eTaylor_BSR_E(bool alternating, ExactFloat<uint64_t>& P, ExactFloat<uint64_t>& Q, uint64_t a, uint64_t b) {
    BasicInt<uint64_t> p{P.buffer, 0, P.capacity, 0};
    BasicInt<uint64_t> q{Q.buffer, 0, Q.capacity, 0};
    if (alternating) {
        seriesA_BSR<uint64_t>(p, q, a + 1, b + 1);
    } else {
        seriesN_BSR<uint64_t>(p, q, a + 1, b + 1);
    }
    // The recursion wrote from the start of the buffer, so words must point there before the
    // length is assigned.
    Q.words = Q.buffer;
    Q.assign(q.length, 0, 1, q.residue);
    // The range's first term carries the sign (-1)^a.
    const bool negative = alternating && (a & 1) != 0;
    P.words = P.buffer;
    // The magnitude stays as computed; only sign and residue change, and they must change together
    // for the residue to match the signed value.
    P.assign(p.length, 0, negative ? 0 : 1, negative ? residue_negate(p.residue) : p.residue);
}

template void seriesN_BSR<uint32_t>(BasicInt<uint32_t>&, BasicInt<uint32_t>&, uint64_t, uint64_t);
template void seriesN_BSR<uint64_t>(BasicInt<uint64_t>&, BasicInt<uint64_t>&, uint64_t, uint64_t);
template void seriesA_BSR<uint32_t>(BasicInt<uint32_t>&, BasicInt<uint32_t>&, uint64_t, uint64_t);
template void seriesA_BSR<uint64_t>(BasicInt<uint64_t>&, BasicInt<uint64_t>&, uint64_t, uint64_t);

}  // namespace kvp
