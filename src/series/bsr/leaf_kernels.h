// One-term leaves of the built-in series and the short-range recursion of the
// hypergeometric ones, on 64-bit words, and the ArcCoth range kernels.
//
// A hypergeometric leaf k (k >= 1; the term j of a range is the leaf
// k = j + 1) writes the term's P_k, Q_k and R_k as magnitudes into BasicInt
// views the caller sized, each normalised with its residue, checking each
// capacity before writing (BufferTooSmallException with the kernel's name).
#pragma once

#include <cstdint>

namespace kvp {

template <typename W> class BasicInt;
template <typename W> class ExactFloat;
using BasicInt64 = BasicInt<uint64_t>;

void Pi_Chudnovsky_BSR_End1(BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t k);
void Pi_Ramanujan_BSR_End1(BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t k);
void Zeta3_AZ1_BSR_End1(BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t k);
void Zeta3_Wedeniwski_BSR_End1(BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t k);
void Catalan_Pilehrood1_BSR_End1(BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t k);
void Catalan_Pilehrood_BSR_End1(BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t k);
void Catalan_Guillera2018_BSR_End(BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t k);
void Catalan_Guillera2019_BSR_End1(BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t k);
void Catalan_Lupas_BSR_End1(BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t k);
void ArcSinlemn_BSR_End1(BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t X4, uint64_t Y4, uint64_t k);
// R is a copy of P, checked by the copy; Q = k 2^(2t + 5) needs 6 words, or
// floor((2t + 5) / 64) + 2 when that is more.
void EulerGamma_BMR_seriesC_BSR_End1(uint32_t t, BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t k);

// The BinaryBBP term of the Catalan series of Huvent: P, Q exact floats at
// the start of their buffers (capacity 18 words each).
void Catalan_Huvent_BSR_End(ExactFloat<uint64_t>& P, ExactFloat<uint64_t>& Q, uint64_t k);

// Which leaf a hypergeometric series uses.
enum class HyperLeaf : uint8_t {
    PiChudnovsky,
    PiRamanujan,
    Zeta3AZ1,
    Zeta3Wedeniwski,
    CatalanPilehroodShort,
    CatalanPilehroodLong,
    CatalanGuillera2008,
    CatalanGuillera2019,
    CatalanLupas,
    ArcSinlemn,   // parameters X4, Y4
    EulerGammaC,  // parameter t
};

// The small-range evaluator (BSR_E) of the hypergeometric series: P, Q, R of
// the non-empty range [a, b) as magnitudes (an alternating series counts the
// first term of the range positive), halving down to single leaves merged
// with basecase products; T1 and T2 are scratch.
void hypergeometric_BSR_E(HyperLeaf leaf, bool alternating, uint64_t param1, uint64_t param2, BasicInt64& P,
                          BasicInt64& Q, BasicInt64& R, BasicInt64& T1, BasicInt64& T2, uint64_t a, uint64_t b);

// ArcCoth(x) over [a, b) with X = x^2, all terms in one pass: the terms
// k = a+1 .. b with P_k = 1, Q_k = X (2k + 1), R_k = 2k + 1. P and Q need
// 2(b - a) + 1 words, R (b - a) + 1. The small kernel multiplies by the one
// word X (2k + 1), which must fit; the large one by 2k + 1 and then by X.
// ArcCoth_BSR_End takes the small kernel when X (2b + 1) fits a word.
void ArcCoth_BSR_End_small(BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t X, uint64_t a, uint64_t b);
void ArcCoth_BSR_End_large(BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t X, uint64_t a, uint64_t b);
void ArcCoth_BSR_End(BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t X, uint64_t a, uint64_t b);

}  // namespace kvp
