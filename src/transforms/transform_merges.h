// Products that share forward transforms, and the merge steps of binary
// splitting built on them: the exact merges of the Hyperdescent, BinaryBBP,
// CommonP2B3 and BrentMcMillanAB series forms. Every operand and result is an
// ExactFloat with its residue; transform products take their scratch from the
// context ([slot 1 | slot 2 | work], checked as
// "TransformHelper::TransformHelper()" before the front-end runs),
// intermediate results live in the caller's temporaries. Nothing allocates.
//
// Outputs may be the very objects passed as operands where noted: every
// operand is forward-transformed, or consumed by an earlier product, before
// its storage is overwritten.
#pragma once

#include <cstdint>

#include "numbers/number_views.h"

namespace kvp {

struct ComputeContext;

// X = B * A, Y = A * C. When the multipliers for len(A) + len(B) and
// len(A) + len(C) share spectra, A is transformed once with the multiplier
// of the longer product; otherwise two independent products, the scratch for
// the second checked after the first is written. Y may be A.
template <typename W>
void transform_mul_pair(const ComputeContext& ctx, ExactFloat<W>& X, ExactFloat<W>& Y, const ExactFloat<W>& B,
                        const ExactFloat<W>& A, const ExactFloat<W>& C);
// X = P * S, Y = S * Q, each placed so that its buffer start lies at
// exponent t when its exponent is above t. X may be P, Y may be Q.
template <typename W>
void transform_mul_pair_exp(const ComputeContext& ctx, ExactFloat<W>& X, ExactFloat<W>& Y, const ExactFloat<W>& P,
                            const ExactFloat<W>& S, const ExactFloat<W>& Q, int64_t t);

// X = U * b + a, Y = V * b (zero low words of Y trimmed). X may be U, Y V.
void transform_mul_add(const ComputeContext& ctx, ExactFloat64& X, ExactFloat64& Y, const ExactFloat64& U,
                       const ExactFloat64& V, const ExactFloat64& a, const ExactFloat64& b);

// The merge T = T1 Q2 + P1 T2, Q = Q1 Q2, P = P1 P2 of a left half
// (a, s1, s2) = (T1, Q1, P1) and a right half (s3, s4, s5) = (T2, Q2, P2):
// X = a s4 + s3 s2, Y = s4 s1, Z = s2 s5. W is a temporary. The outputs may
// be the left half (X = a, Y = s1, Z = s2). With two tasks or more, when
// the buffers of (W, Z, s2, s5) are apart from those of (X, Y, a, s1, s4)
// and the scratch holds a copy of s3 and both pairs' products, the pairs
// (W, Z) and (X, Y) run side by side, the tasks split between them by their
// product lengths; the words are those of one task.
void transform_merge_triple(const ComputeContext& ctx, ExactFloat64& X, ExactFloat64& Y, ExactFloat64& Z,
                            ExactFloat64& W, const ExactFloat64& a, const ExactFloat64& s1, const ExactFloat64& s2,
                            const ExactFloat64& s3, const ExactFloat64& s4, const ExactFloat64& s5);
// In place: X = X b + a Z, Y = b Y, Z = Z c; W is a temporary.
void transform_merge_triple_ip(const ComputeContext& ctx, ExactFloat64& X, ExactFloat64& Y, ExactFloat64& Z,
                               const ExactFloat64& a, const ExactFloat64& b, const ExactFloat64& c, ExactFloat64& W);

// Z = B A, Y = A C, X = D C + Z (zero low words of Y and X trimmed). X may
// be D, Y may be A.
void transform_mul_add_cross(const ComputeContext& ctx, ExactFloat64& X, ExactFloat64& Y, ExactFloat64& Z,
                             const ExactFloat64& D, const ExactFloat64& A, const ExactFloat64& B,
                             const ExactFloat64& C);

// The four-accumulator merge of left (L1..L4) and right (R1..R4) operands:
//   O1 = L1 R2 + R1 L2          O2 = L2 R2
//   O3 = L3 R2^2 + R3           O4 = L4 R2^3 + L1 R2 R3 + L2 R4
// T1, T2, T3 are temporaries used from their buffer starts. R4 is
// overwritten (the right half is consumed). The outputs may be the left
// operands.
struct QuadMergeOperands {
    ExactFloat64* out[4];
    const ExactFloat64* left[4];
    const ExactFloat64* right[3];  // R1, R2, R3
    ExactFloat64* right4;          // R4, overwritten
    ExactFloat64* temp[3];         // T1, T2, T3
};
void transform_merge_quad(const ComputeContext& ctx, const QuadMergeOperands& operands);

}  // namespace kvp
