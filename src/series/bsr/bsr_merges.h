// The truncated merges of the in-memory recursion and the merges that add
// one part of a series onto the result accumulated so far. Results are
// BigFloat views kept to a precision p in words: a product takes at most the
// top p + 2 words of each operand and keeps the top p words (and the guard
// words below them). Where two products share an operand, its forward
// transform is made once. Transforms take their scratch from the context as
// [spectrum 0 | spectrum 1 | product work], checked as
// "TransformHelper::TransformHelper()" before the first transform of a
// set-up. Nothing allocates.
//
// Outputs are written over the buffers of the left results (the merges of
// the recursion) or of the accumulated result (the part merges); the order
// of the steps reads every operand before an output overwrites it.
#pragma once

#include <cstdint>

#include "numbers/number_views.h"
#include "series/bsr_views.h"

namespace kvp {

class StatusNode;
struct BSR_Context;
struct BSR_ContextB;
template <SeriesForm F> struct PsrPlanB;
template <SeriesForm F> struct PsrParts;

// InvalidParametersException "Attempted to run with a larger tds than the
// plan supports." when the context has more tasks than a block was planned
// for.
void check_block_tasks(const BSR_Context& context, uint64_t max_tds);

namespace BinarySplitting {

// out1 = X·Y to p1 words, out2 = Y·Z to p2 words; Y is transformed once
// when one set-up serves both product lengths.
void mul_pair_shared_truncated(const BSR_Context& context, BigFloat64& out1, uint64_t p1, BigFloat64& out2,
                               uint64_t p2, const BigFloat64& X, const BigFloat64& Y, const BigFloat64& Z);

struct BinaryBBP {
    // P = P1·Q2 + P2·Q1, Q = Q1·Q2 to p words; T is scratch, p2 unused.
    static void merge_truncated(const BSR_Context& context, BigFloat64& P, BigFloat64& Q, BigFloat64& T,
                                const BigFloat64& P1, const BigFloat64& Q1, const BigFloat64& P2,
                                const BigFloat64& Q2, uint64_t p, uint64_t p2);
    // The new part (Pn, Qn) on the left of the accumulated (P, Q):
    // P = Pn·Q + P·Qn, Q = Qn·Q to p words. T1, T2 are scratch views.
    static void merge_part(const BSR_Context& context, StatusNode* progress, BigFloat64& P, BigFloat64& Q,
                           BigFloat64& T1, BigFloat64& T2, const BigFloat64& Pn, const BigFloat64& Qn, uint64_t p);
    // The parts of a plan from the last to the first into P and Q; X of
    // twice, Y of once the largest node's result words (parts_loop.cpp).
    static void run_parts(const PsrPlanB<SeriesForm::BinaryBBP>& plan, const BSR_ContextB& context,
                          StatusNode* progress, BigFloat64& P, BigFloat64& Q, BigFloat64& X, BigFloat64& Y);
};

struct CommonP2B3 {
    // P = P1·Q2 + P2·R1, Q = Q1·Q2, R = R1·R2, the left results in P, Q, R;
    // T is scratch; P2·R1 is kept to p2 words (the right half's precision),
    // the rest to p.
    static void merge_truncated(const BSR_Context& context, BigFloat64& P, BigFloat64& Q, BigFloat64& R,
                                const BigFloat64& P2, const BigFloat64& Q2, const BigFloat64& R2, BigFloat64& T,
                                uint64_t p, uint64_t p2);
    // The same with the left results given as their own views.
    static void merge_truncated(const BSR_Context& context, BigFloat64& P, BigFloat64& Q, BigFloat64& R,
                                const BigFloat64& P1, const BigFloat64& Q1, const BigFloat64& R1,
                                const BigFloat64& P2, const BigFloat64& Q2, const BigFloat64& R2, BigFloat64& T,
                                uint64_t p, uint64_t p2);
    // P = Pn·Q + P·Rn (P·Rn to pe words, the part's precision at its end),
    // Q = Q·Qn; the accumulated R is never formed. T1, T2 are scratch views.
    static void merge_part(const BSR_Context& context, StatusNode* progress, BigFloat64& P, BigFloat64& Q,
                           const BigFloat64& Pn, const BigFloat64& Qn, const BigFloat64& Rn, BigFloat64& T1,
                           BigFloat64& T2, uint64_t p, uint64_t pe);
    // The parts of a plan into P and Q; X and Y of twice the largest node's
    // result words (parts_loop.cpp).
    static void run_parts(const PsrPlanB<SeriesForm::CommonP2B3>& plan, const BSR_ContextB& context,
                          StatusNode* progress, BigFloat64& P, BigFloat64& Q, BigFloat64& X, BigFloat64& Y);
};

struct BrentMcMillanAB {
    // P = P1·Q2 + P2·Q1, Q = Q1·Q2, R = R1·Q2² + R2,
    // S = S1·Q2³ + Q1·S2 + P1·Q2·R2, all to p words. T1, T2, T3 are scratch
    // views; S2's buffer is overwritten (the right half is consumed).
    static void merge_truncated(const BSR_Context& context, BigFloat64& P, BigFloat64& Q, BigFloat64& R,
                                BigFloat64& S, const BigFloat64& P1, const BigFloat64& Q1, const BigFloat64& R1,
                                const BigFloat64& S1, const BigFloat64& P2, const BigFloat64& Q2,
                                const BigFloat64& R2, BigFloat64& S2, BigFloat64& T1, BigFloat64& T2,
                                BigFloat64& T3, uint64_t p);
    // The new part (Pn, Qn, Rn, Sn) on the left of the accumulated (Q, R, S):
    // Q = Qn·Q, R = Rn·Q² + R, S = Sn·Q³ + Qn·S + Pn·Q·R, to p words; the
    // accumulated P is never formed. Sn is overwritten.
    static void merge_part(const BSR_Context& context, StatusNode* progress, BigFloat64& Q, BigFloat64& R,
                           BigFloat64& S, const BigFloat64& Pn, const BigFloat64& Qn, const BigFloat64& Rn,
                           BigFloat64& Sn, BigFloat64& T1, BigFloat64& T2, BigFloat64& T3, uint64_t p);
    // The parts into the running Q, R and S; W, T2 and T3 of the nodes'
    // largest figures f2, f3 and f4 (parts_loop.cpp).
    static void run_parts(const PsrParts<SeriesForm::BrentMcMillanAB>& plan, const BSR_ContextB& context,
                          StatusNode* progress, BigFloat64& Q, BigFloat64& R, BigFloat64& S, BigFloat64& W,
                          BigFloat64& T2, BigFloat64& T3);
    static void run_parts(const PsrPlanB<SeriesForm::BrentMcMillanAB>& plan, const BSR_ContextB& context,
                          StatusNode* progress, BigFloat64& Q, BigFloat64& R, BigFloat64& S, BigFloat64& W,
                          BigFloat64& T2, BigFloat64& T3);
};

}  // namespace BinarySplitting
}  // namespace kvp
