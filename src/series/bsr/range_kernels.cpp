// Short ranges of the hypergeometric series (halved down to one-term leaves)
// and of ArcCoth (all terms in one pass of word multiplies).
#include <algorithm>
#include <cstddef>
#include <iterator>

#include "numbers/number_views.h"
#include "numbers/word_kernels.h"
#include "series/bsr/leaf_kernels.h"
#include "series/leaf_words.h"

namespace kvp {

namespace {

// The left half lands in T2 (P), P (Q) and Q (R); the right half in the
// tails of P, T2 and Q past the longer left result, so the merge needs only
// T1 and R besides. No product overwrites an operand a later one reads.
template <class Leaf>
void hyper_range(const Leaf& leaf, bool alternating, BasicInt64& P, BasicInt64& Q, BasicInt64& R, BasicInt64& T1,
                 BasicInt64& T2, uint64_t a, uint64_t b) {
    if (b - a == 1) {
        leaf(P, Q, R, b);
        return;
    }
    const uint64_t m = a + (b - a) / 2;
    hyper_range(leaf, alternating, T2, P, Q, T1, R, a, m);
    const uint64_t g = std::max(P.length, T2.length);
    BasicInt64 v1 = BasicInt64::offset_view(P, g);
    BasicInt64 v2 = BasicInt64::offset_view(Q, g);
    BasicInt64 v3 = BasicInt64::offset_view(T2, g);
    hyper_range(leaf, alternating, v1, v3, v2, T1, R, m, b);

    R.set_mulB(Q, v2);
    T1.set_mulB(Q, v1);
    Q.set_mulB(P, v3);
    P.set_mulB(T2, v3);
    // The right half's first term has the sign (-1)^(m - a).
    if (alternating && ((m - a) & 1) != 0) {
        P -= T1;
    } else {
        // Not P += T1: where terms shrink slowly (series C near 2n terms)
        // the right half's share can be the longer addend.
        P.set_add(P, T1);
    }
}

using PlainKernel = void (*)(BasicInt64&, BasicInt64&, BasicInt64&, uint64_t);

// The leaves without parameters, in the order of HyperLeaf.
constexpr PlainKernel kPlainKernels[] = {
    Pi_Chudnovsky_BSR_End1,       Pi_Ramanujan_BSR_End1,       Zeta3_AZ1_BSR_End1,
    Zeta3_Wedeniwski_BSR_End1,    Catalan_Pilehrood1_BSR_End1, Catalan_Pilehrood_BSR_End1,
    Catalan_Guillera2018_BSR_End, Catalan_Guillera2019_BSR_End1, Catalan_Lupas_BSR_End1,
};
static_assert(std::size(kPlainKernels) == static_cast<size_t>(HyperLeaf::ArcSinlemn));

// P = 1, R = 2a + 3, Q = X (2a + 3) for the first term, then per term
// f = 2k + 1: P = P X f + R, Q = Q X f, R = R f. P stays below Q, so it is
// kept at Q's length and its carries stay inside.
template <bool kOneWordStep>
void arccoth_range(const char* name, BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t X, uint64_t a,
                   uint64_t b) {
    const uint64_t terms = b - a;
    P.check_capacity(name, 2 * terms + 1);
    Q.check_capacity(name, 2 * terms + 1);
    R.check_capacity(name, terms + 1);
    uint64_t* p = P.words;
    uint64_t* q = Q.words;
    uint64_t* r = R.words;
    p[0] = 1;
    p[1] = 0;
    r[0] = 2 * a + 3;
    mul_word_pair<uint64_t>(q, X, r[0]);
    uint64_t n = q[1] != 0 ? 2 : 1;
    uint64_t nr = 1;
    for (uint64_t i = 2; i <= terms; i++) {
        const uint64_t f = 2 * (a + i) + 1;
        if constexpr (kOneWordStep) {
            leaf_words::mul_both<uint64_t>(p, q, n, X * f);
        } else {
            leaf_words::mul_both<uint64_t>(p, q, n, f);
            leaf_words::mul_both<uint64_t>(p, q, n, X);
        }
        add_words_run<uint64_t>(p, r, nr, 0);
        const uint64_t top = mul_uW_carry_inplace<uint64_t>(r, nr, f, 0);
        if (top != 0) r[nr++] = top;
    }
    R.set_length(nr);
    Q.set_length(n);
    P.set_length_strip(n);
}

}  // namespace

void hypergeometric_BSR_E(HyperLeaf leaf, bool alternating, uint64_t param1, uint64_t param2, BasicInt64& P,
                          BasicInt64& Q, BasicInt64& R, BasicInt64& T1, BasicInt64& T2, uint64_t a, uint64_t b) {
    switch (leaf) {
        case HyperLeaf::ArcSinlemn: {
            const auto arcsinlemn = [param1, param2](BasicInt64& p, BasicInt64& q, BasicInt64& r, uint64_t k) {
                ArcSinlemn_BSR_End1(p, q, r, param1, param2, k);
            };
            return hyper_range(arcsinlemn, alternating, P, Q, R, T1, T2, a, b);
        }
        case HyperLeaf::EulerGammaC: {
            const auto euler_c = [t = static_cast<uint32_t>(param1)](BasicInt64& p, BasicInt64& q, BasicInt64& r,
                                                                     uint64_t k) {
                EulerGamma_BMR_seriesC_BSR_End1(t, p, q, r, k);
            };
            return hyper_range(euler_c, alternating, P, Q, R, T1, T2, a, b);
        }
        default:
            return hyper_range(kPlainKernels[static_cast<size_t>(leaf)], alternating, P, Q, R, T1, T2, a, b);
    }
}

void ArcCoth_BSR_End_small(BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t X, uint64_t a, uint64_t b) {
    arccoth_range<true>("ArcCoth_BSR_End_small()", P, Q, R, X, a, b);
}

void ArcCoth_BSR_End_large(BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t X, uint64_t a, uint64_t b) {
    arccoth_range<false>("ArcCoth_BSR_End_large()", P, Q, R, X, a, b);
}

void ArcCoth_BSR_End(BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t X, uint64_t a, uint64_t b) {
    const unsigned __int128 step = static_cast<unsigned __int128>(X) * (2 * b + 1);
    if ((step >> 64) == 0) {
        ArcCoth_BSR_End_small(P, Q, R, X, a, b);
    } else {
        ArcCoth_BSR_End_large(P, Q, R, X, a, b);
    }
}

}  // namespace kvp
