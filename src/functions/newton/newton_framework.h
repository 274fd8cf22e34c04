// The pieces every Newton function (reciprocal, division, inverse square
// roots, and the roots and powers built on them) shares: workspace cutting,
// the plan checks, the residual of a step with its convergence reports, the
// last sum and its one-unit perturbation, the status items of a step, the
// scratch layout of a driver's transform products and spawning from an
// aligned block.
//
// Conventions: a run at precision p keeps at most the top p + 2 words of
// every result; buffers are cut from a caller's workspace bottom-up, each a
// whole number of 64-byte lines, and nothing is allocated.
#pragma once

#include <cstdint>

#include "numbers/compute_context.h"
#include "numbers/number_views.h"
#include "platform/system/status_nodes.h"
#include "transforms/transform_helper.h"

namespace kvp {

struct AlignedBufferC;

// A workspace cut from the bottom: each buffer directly above the previous.
template <typename W>
class LinearWordBuffer {
public:
    LinearWordBuffer(W* start, uint64_t words) : next_(start), left_(words) {}

    // An empty BigFloat (words = buffer = the next free word, capacity the
    // request rounded to whole lines). BufferTooSmallException
    // "LinearWordBuffer::cut_from_bottom()" (words left, words asked) when
    // the workspace cannot hold it.
    BigFloat<W> cut_from_bottom(uint64_t words);

    W* next() const { return next_; }
    uint64_t left() const { return left_; }

private:
    W* next_;
    uint64_t left_;
};

// The checks that open every run of a planned function, tasks first:
// InvalidParametersException (name, "tds is larger than plan." / "p is
// larger than plan.").
void check_newton_plan(const char* name, const ComputeContext& context, uint64_t plan_tds, uint64_t plan_p,
                       uint64_t p);

// The precision of a kernel's half-precision recursion at precision p.
constexpr uint64_t kernel_half(uint64_t p) { return p == 1 ? 0 : p == 2 ? 1 : p / 2 + 1; }

enum class NewtonEstimate { under, over };

// Classifies the residual product P of a step by its word at the sentinel
// position q and turns P into the correction r in place (Y + r·Y for an
// under-estimate, Y - r·Y for an over-estimate).
//   kernel: a word 0 (or none) is an under-estimate, 1 an over-estimate;
//   driver: W - 1 is an under-estimate, 0 (or none) an over-estimate.
// Under: r = 1 - P from the words after the leading run of W - 1 words.
// Over: r = the words of P below over_cut (P itself when over_cut is at or
// above P's top). Any other sentinel raises AlgorithmFailedException (name,
// "Convergence Failure:\n    top = <word>"); an r whose top position is
// above 2 - h raises the Under-/Over-Estimate convergence failure reporting
// -h as the maximum error.
struct ResidualForm {
    int64_t sentinel;  // q
    bool kernel;       // sentinel values 0 / 1 instead of W - 1 / 0
    int64_t over_cut;  // cut position of an over-estimate
};
template <typename W>
NewtonEstimate extract_residual(const char* name, const ComputeContext& context, BigFloat<W>& P, ResidualForm form,
                                uint64_t h);

// The Under-/Over-Estimate convergence failure of a residual whose top
// position t lies above 2 - h: `kind` is "Under-Estimate" or
// "Over-Estimate"; -h is reported as the maximum error. Far-memory Newton
// steps report through it too.
[[noreturn]] void throw_estimate_failure(const char* name, const char* kind, uint64_t h, int64_t t);

// E = A - P to precision p, A cut below position m and P the words of a
// product in a window ending at m, the two agreeing above m - 1: below m
// they differ by less than a unit of position m - 1, so their words there
// are equal or one apart (modulo W), and the difference is taken modulo W^m
// on whichever side is above. `sign` is A's. Words more than a carry apart
// raise AlgorithmFailedException (name, "Convergence Failure:\n    topA =
// <P's word>\n    topB = <A's word>").
template <typename W>
void remainder_below(const char* name, const ComputeContext& context, BigFloat<W>& E, uint64_t p,
                     const BigFloat<W>& A_low, const BigFloat<W>& P, int64_t m, uint8_t sign);

// One unit added to T's lowest word when T holds more than p words.
template <typename W>
void newton_perturb(BigFloat<W>& T, uint64_t p);

// T = Y + Z after an under-estimate, Y - Z after an over-estimate, to
// precision p, then newton_perturb.
template <typename W>
void newton_combine(const ComputeContext& context, BigFloat<W>& T, const BigFloat<W>& Y, const BigFloat<W>& Z,
                    uint64_t p, NewtonEstimate estimate);

// The status items of one step, shown while it runs and removed when it
// ends (also by an exception). No node: nothing is shown.
class NewtonStatus {
public:
    // One item, e.g. {'G', "0"} around a half-precision recursion.
    NewtonStatus(StatusNode* node, ColorString item);
    // A product: {'T', label} and {'Y', "( digits )"}.
    NewtonStatus(StatusNode* node, const char* label, int64_t digits);

    NewtonStatus(const NewtonStatus&) = delete;
    NewtonStatus& operator=(const NewtonStatus&) = delete;

private:
    StatusFrame frame_;
};

// The status of a product of `words` words' precision.
template <typename W>
int64_t product_digits(uint64_t words);

// The transform product of a driver step: the multiplier the context's
// table chooses for `length` words, with k spectrum buffers at the bottom
// of the context's scratch (buffer i at scratch + i·L) and the multiplier's
// own scratch above them. With `check`, a scratch area below k·L + S raises
// BufferTooSmallException "TransformHelper::TransformHelper()" (bytes held,
// bytes needed).
template <typename W>
class NewtonProduct {
public:
    NewtonProduct(const ComputeContext& context, uint64_t length, uint64_t buffers, bool check = true);

    SizedMultiplier& multiplier() const { return helper_.multiplier(); }
    const TransformContext& transform_context() const { return helper_.context; }
    void* buffer(uint64_t i) const { return scratch_ + i * helper_.spectrum_bytes(); }
    void* work() const { return scratch_ + buffers_ * helper_.spectrum_bytes(); }

private:
    TransformHelper<W> helper_;
    unsigned char* scratch_;
    uint64_t buffers_;
};

// Spawning: the bottom `words` words of the block become the workspace, and
// `run_context` is the context with the rest of the block as its scratch
// (AlignedBufferC::spawn_words checks the block).
template <typename W>
W* spawn_workspace(const AlignedBufferC& buffer, uint64_t words, const ComputeContext& context,
                   ComputeContext& run_context);

// run(run_context, workspace) over the block spawn_workspace cuts.
template <typename W, typename Run>
void run_spawned(const AlignedBufferC& buffer, uint64_t words, const ComputeContext& context, Run&& run) {
    ComputeContext run_context;
    W* workspace = spawn_workspace<W>(buffer, words, context, run_context);
    run(run_context, workspace);
}

extern template class LinearWordBuffer<uint32_t>;
extern template class LinearWordBuffer<uint64_t>;
extern template class NewtonProduct<uint32_t>;
extern template class NewtonProduct<uint64_t>;

}  // namespace kvp
