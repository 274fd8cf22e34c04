// The short alternating-series recursion, built on the exact BasicInt
// operations.
#include "series/exact_series.h"

#include "numbers/number_views.h"
#include "numbers/residue.h"
#include "series/series_leaf.h"

namespace kvp {

namespace {

template <typename W>
void set_u64_value(BasicInt<W>& x, uint64_t v) {
    if constexpr (sizeof(W) == 4) {
        const uint64_t n = (v >> 32) != 0 ? 2 : 1;
        x.check_capacity("seriesA_BSR()", n);
        x.words[0] = static_cast<W>(v);
        if (n == 2) x.words[1] = static_cast<W>(v >> 32);
        x.length = n;
    } else {
        x.check_capacity("seriesA_BSR()", 1);
        x.words[0] = v;
        x.length = 1;
    }
    x.residue = residue_fold(v);
}

constexpr uint64_t kSplitWords = 17;

}  // namespace

template <typename W>
void seriesA_BSR(BasicInt<W>& P, BasicInt<W>& Q, uint64_t a, uint64_t b) {
    if constexpr (sizeof(W) == 4) {
        if (b - a == 1) {
            set_u64_value<W>(P, 1);
            set_u64_value<W>(Q, b);
            return;
        }
        if (b - a <= 7 && b <= 0xFFFFFFFEull) {
            seriesA_BSR_End_PQ1<W>(P, Q, a, b);
            return;
        }
    } else {
        if (b - a < 8) {
            seriesA_BSR_End_PQ1<W>(P, Q, a, b);
            return;
        }
    }
    // Halves without overflow for b near 2^64.
    const uint64_t m = a + (b - a) / 2;
    W w[4][kSplitWords];
    BasicInt<W> p1{w[0], 0, kSplitWords, 0}, q1{w[1], 0, kSplitWords, 0};
    BasicInt<W> p2{w[2], 0, kSplitWords, 0}, q2{w[3], 0, kSplitWords, 0};
    seriesA_BSR<W>(p1, q1, a, m);
    seriesA_BSR<W>(p2, q2, m, b);
    Q.set_mulB(q1, q2);
    P.set_mulB(p1, q2);
    if (((a ^ m) & 1) != 0) {
        P -= p2;
    } else {
        P += p2;
    }
}

template void seriesA_BSR<uint32_t>(BasicInt<uint32_t>&, BasicInt<uint32_t>&, uint64_t, uint64_t);
template void seriesA_BSR<uint64_t>(BasicInt<uint64_t>&, BasicInt<uint64_t>&, uint64_t, uint64_t);

}  // namespace kvp
