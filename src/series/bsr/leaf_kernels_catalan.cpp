// One-term leaves of the Catalan series. Where a polynomial's first Horner
// step would go negative for the smallest indices, those indices take their
// values from a table.
#include "numbers/number_views.h"
#include "series/bsr/leaf_kernels.h"
#include "series/leaf_words.h"

namespace kvp {

using leaf_words::Acc;
using leaf_words::check_outputs;

namespace {

// The triples arrive already multiplied out, so each must equal what the general path's formulas
// would give: for Catalan_Guillera2019_BSR_End1 at k = 1, Q = 1^3 * 15^3 = 3375 and R = 2^3 * 4^3
// = 512.
void set_fixed(BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t p, uint64_t q, uint64_t r) {
    P.set_word(p);
    Q.set_word(q);
    R.set_word(r);
}

}  // namespace

void Catalan_Pilehrood1_BSR_End1(BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t k) {
    check_outputs("Catalan_Pilehrood1_BSR_End1()", P, Q, R, 3, 5, 4);
    Acc p{P.words};
    // P = 580 k^2 - 184 k + 15. The first step 580 k - 184 is already 396 at k = 1, so no table is
    // needed here; the result there is 396 + 15 = 411.
    p.set_poly(k, {580, -184, 15});
    P.set_length(p.n);

    // Q = 9 (6k - 5)^2 (6k - 1)^2 takes at most five words, one for the 9 and one per linear
    // factor. k = 1 gives 9 * 25 = 225.
    Acc q{Q.words};
    q.set_product(9, 6 * k - 5);
    q.mul_add(6 * k - 5);
    q.mul_power(6 * k - 1, 2);
    Q.set_length(q.n);

    Acc r{R.words};
    r.set_product(32, k);
    r.mul_power(k, 2);
    r.mul_add(2 * k - 1);
    R.set_length(r.n);
}

void Catalan_Pilehrood_BSR_End1(BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t k) {
    check_outputs("Catalan_Pilehrood_BSR_End1()", P, Q, R, 7, 8, 8);
    // 419840 k - 915456 is negative below k = 3.
    if (k == 1) {
        set_fixed(P, Q, R, 20203, 11025, 288);
        return;
    }
    if (k == 2) {
        set_fixed(P, Q, R, 7716075, 372683025, 940800);
        return;
    }
    Acc p{P.words};
    p.set_poly(k, {419840, -915456, 782848, -332800, 73256, -7800, 315});
    P.set_length(p.n);

    // The four odd factors are multiplied up on the stack, so that squaring into Q does not read
    // its operand from its own output. At k = 3 the root is 17 * 19 * 21 * 23 = 156009.
    uint64_t fw[4];
    Acc f{fw};
    f.set_product(8 * k - 7, 8 * k - 5);
    f.mul_add(8 * k - 3);
    f.mul_add(8 * k - 1);
    Q.set_sqrB(f.view());

    // R = 32 k^3 (2k - 1) times (4k - 3)^2 (4k - 1)^2, joined by one basecase product. At k = 2
    // this would be 768 * 1225 = 940800, the table's value.
    uint64_t aw[4], bw[4];
    Acc a{aw}, b{bw};
    a.set_product(32, k);
    a.mul_power(k, 2);
    a.mul_add(2 * k - 1);
    b.set_power(4 * k - 3, 2);
    b.mul_power(4 * k - 1, 2);
    R.set_mulB(a.view(), b.view());
}

void Catalan_Guillera2018_BSR_End(BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t k) {
    check_outputs("Catalan_Guillera2018_BSR_End()", P, Q, R, 4, 3, 3);
    // R goes first because P = R (3k + 2) is multiplied up from R's words, so P and R must be
    // separate buffers. k = 1 gives P = 5, Q = 27, R = 1.
    Acc r{R.words};
    r.set_power(k, 3);
    R.set_length(r.n);

    Acc p{P.words};
    p.set_mul(R.words, r.n, 3 * k + 2);
    P.set_length(p.n);

    Acc q{Q.words};
    q.set_power(2 * k + 1, 3);
    Q.set_length(q.n);
}

void Catalan_Guillera2019_BSR_End1(BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t k) {
    check_outputs("Catalan_Guillera2019_BSR_End1()", P, Q, R, 5, 7, 7);
    // 45136 k - 57184 is negative at k = 1.
    if (k == 1) {
        set_fixed(P, Q, R, 6197, 3375, 512);
        return;
    }
    Acc q{Q.words};
    q.set_power(6 * k - 5, 3);
    q.mul_power(18 * k - 3, 3);
    Q.set_length(q.n);

    Acc r{R.words};
    r.set_power(4 * k - 2, 3);
    r.mul_power(4 * k, 3);
    R.set_length(r.n);

    // From k = 2 on the first step is positive: 90272 - 57184 = 33088.
    Acc p{P.words};
    p.set_poly(k, {45136, -57184, 21240, -3160, 165});
    P.set_length(p.n);
}

void Catalan_Lupas_BSR_End1(BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t k) {
    check_outputs("Catalan_Lupas_BSR_End1()", P, Q, R, 7, 4, 4);
    // R = (4k - 2) k (4k)^2 must be complete before P = R (40 k^2 + 56 k + 19) reads it: k = 1
    // gives R = 32 and P = 32 * 115 = 3680.
    Acc r{R.words};
    r.set_product(4 * k - 2, k);
    r.mul_power(4 * k, 2);
    R.set_length(r.n);

    leaf_words::set_times_poly<3>(P, R, k, {40, 56, 19});

    Acc q{Q.words};
    q.set_power(4 * k + 1, 2);
    q.mul_power(4 * k + 3, 2);
    Q.set_length(q.n);
}

void Catalan_Huvent_BSR_End(ExactFloat<uint64_t>& P, ExactFloat<uint64_t>& Q, uint64_t k) {
    static constexpr const char* kName = "Catalan_Huvent_BSR_End()";
    P.check_capacity(kName, 18);
    Q.check_capacity(kName, 18);

    // Nine word factors, each squared, take at most 18 words, the capacity checked above.
    Acc q{Q.buffer};
    q.set_power(2 * k + 1, 2);
    q.mul_power(4 * k + 1, 2);
    for (const uint64_t f : {4 * k + 3, 6 * k + 1, 6 * k + 5, 12 * k + 1, 12 * k + 5, 12 * k + 7, 12 * k + 11}) {
        q.mul_power(f, 2);
    }
    // The product was written at the start of the buffer, so words must point there before
    // assign_hashed is given the length.
    Q.words = Q.buffer;
    Q.assign_hashed(q.n, 0, 1);

    // N(k) from k^16 down; every partial value stays positive for k >= 1.
    Acc p{P.buffer};
    p.set_poly(k, {4636372233093120, 37721048963088384, 140614334152704000, 318025249742389248,
                   486920573914447872, 532937589964406784, 428868733241327616, 256653109156773888,
                   113872382317283328, 36670081182465024, 8098743309464448, 1029713994232704, 5572409156528,
                   -24153149527360, -4419704161120, -360406957080, -11728430425});
    P.words = P.buffer;
    P.assign_hashed(p.n, 0, static_cast<uint8_t>(k & 1));
    // The cast keeps the product signed: k = 2 passes -12.
    P.mp2(-6 * static_cast<int64_t>(k));
}

}  // namespace kvp
