// One-term leaves of the Pi, Zeta(3), ArcSinlemn and Euler-Mascheroni C
// series. Linear factors are single words; polynomials run as Horner steps
// of multiply-by-word, and the only multi-word products are basecase ones.
#include "series/bsr/leaf_kernels.h"

#include "numbers/number_views.h"
#include "numbers/word_kernels.h"
#include "series/leaf_words.h"

namespace kvp {

using leaf_words::Acc;
using leaf_words::check_outputs;
using leaf_words::set_times_poly;

namespace {

struct OutputNames {
    const char* r;
    const char* p;
    const char* q;
};

// R = f1 f2 f3, P = R (c1 k + c0), Q = C k^3; each output is checked just
// before it is written.
void pi_leaf(const OutputNames& names, BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t k, uint64_t f1,
             uint64_t f2, uint64_t f3, int64_t c1, int64_t c0, uint64_t c) {
    R.check_capacity(names.r, 3);
    Acc r{R.words};
    r.set_product(f1, f2);
    r.mul_add(f3);
    R.set_length(r.n);

    P.check_capacity(names.p, 5);
    set_times_poly<2>(P, R, k, {c1, c0});

    Q.check_capacity(names.q, 4);
    Acc q{Q.words};
    q.set_product(c, k);
    q.mul_power(k, 2);
    Q.set_length(q.n);
}

}  // namespace

void Pi_Chudnovsky_BSR_End1(BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t k) {
    static constexpr OutputNames kNames{"Pi_Chudnovsky_BSR_End_R1()", "Pi_Chudnovsky_BSR_End_P1()",
                                        "Pi_Chudnovsky_BSR_End_Q1()"};
    pi_leaf(kNames, P, Q, R, k, 2 * k - 1, 6 * k - 5, 6 * k - 1, 545140134, 13591409, 10939058860032000ull);
}

void Pi_Ramanujan_BSR_End1(BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t k) {
    static constexpr OutputNames kNames{"Pi_Ramanujan_BSR_End_R1()", "Pi_Ramanujan_BSR_End_P1()",
                                        "Pi_Ramanujan_BSR_End_Q1()"};
    pi_leaf(kNames, P, Q, R, k, 2 * k - 1, 4 * k - 3, 4 * k - 1, 26390, 1103, 3073907232ull);
}

void Zeta3_AZ1_BSR_End1(BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t k) {
    check_outputs("Zeta3_AZ1_BSR_End1()", P, Q, R, 8, 5, 5);
    Acc r{R.words};
    r.set_power(k, 5);
    R.set_length(r.n);

    set_times_poly<3>(P, R, k, {205, 250, 77});

    Acc q{Q.words};
    q.set_power(4 * k + 2, 5);
    Q.set_length(q.n);
}

void Zeta3_Wedeniwski_BSR_End1(BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t k) {
    R.check_capacity("Zeta3_Wedeniwski_BSR_End_R1()", 8);
    Acc r{R.words};
    r.set_power(k, 5);
    r.mul_power(2 * k - 1, 3);
    R.set_length(r.n);

    P.check_capacity("Zeta3_Wedeniwski_BSR_End_P1()", 14);
    set_times_poly<6>(P, R, k, {126392, 412708, 531578, 336367, 104000, 12463});

    Q.check_capacity("Zeta3_Wedeniwski_BSR_End_Q1()", 9);
    Acc q{Q.words};
    q.set_product(24, 3 * k + 1);
    q.mul_add(3 * k + 2);
    q.mul_power(4 * k + 1, 3);
    q.mul_power(4 * k + 3, 3);
    Q.set_length(q.n);
}

void ArcSinlemn_BSR_End1(BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t X4, uint64_t Y4, uint64_t k) {
    check_outputs("ArcSinlemn_BSR_End1()", P, Q, R, 2, 3, 3);
    Acc p{P.words};
    p.set_product(X4, 2 * k - 1);
    P.set_length(p.n);

    Acc r{R.words};
    r.set_mul(P.words, p.n, 4 * k + 1);
    R.set_length(r.n);

    Acc q{Q.words};
    q.set_product(Y4, 2 * k);
    q.mul_add(4 * k + 1);
    Q.set_length(q.n);
}

void EulerGamma_BMR_seriesC_BSR_End1(uint32_t t, BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t k) {
    static constexpr const char* kName = "EulerGamma_BMR_seriesC_BSR_End1()";
    // Q = k 2^s; s is odd, so k never lands on a word boundary.
    const uint32_t s = 2 * t + 5;
    const uint64_t w = s / 64;
    const unsigned bits = s % 64;
    P.check_capacity(kName, 3);
    // Six words serve every exponent in use; a larger one needs its own room.
    Q.check_capacity(kName, w + 2 > 6 ? w + 2 : 6);

    Acc p{P.words};
    p.set_power(2 * k - 1, 3);
    P.set_length(p.n);
    R.set_BasicInt(P);

    fill_words<uint64_t>(Q.words, w, 0);
    Q.words[w] = k << bits;
    Q.words[w + 1] = k >> (64 - bits);
    Q.set_length(Q.words[w + 1] != 0 ? w + 2 : w + 1);
}

}  // namespace kvp
