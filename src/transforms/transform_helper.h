// TransformHelper: one transform product of in-memory floats set up on the
// stack. It builds the SizedMultiplier that the in-memory table of its word
// size chooses for a product length, in place, and hands out the context's
// scratch as [spectrum slot 1 | spectrum slot 2 | work area]. Nothing here
// allocates.
#pragma once

#include <cstdint>

#include "multiply/mul_algorithm.h"
#include "numbers/number_views.h"

namespace kvp {

struct ComputeContext;
struct ExactFloatTransformR;

template <typename W>
class TransformHelper {
public:
    // The context's tasks, Parallelizer and tables; the allocator is cleared.
    TransformContext context;
    uint64_t length;  // product length in words of W
    MultiplierBuffer buffer;

    // Builds the table's multiplier for `length` words with the context's
    // task count (LimitExceededException "AlgorithmTable::get_algorithm()"
    // when no row covers it). The scratch is not checked here.
    TransformHelper(const ComputeContext& ctx, uint64_t length);
    ~TransformHelper();
    TransformHelper(const TransformHelper&) = delete;
    TransformHelper& operator=(const TransformHelper&) = delete;

    SizedMultiplier& multiplier() const { return *multiplier_; }
    uint64_t spectrum_bytes() const { return multiplier_->spectrum_bytes; }
    uint64_t work_bytes() const { return multiplier_->work_bytes; }
    // 2 * spectrum + work.
    uint64_t scratch_bytes() const { return 2 * multiplier_->spectrum_bytes + multiplier_->work_bytes; }

    // BufferTooSmallException "TransformHelper::TransformHelper()" with the
    // context's scratch size and scratch_bytes() when the scratch is smaller.
    void check_scratch(const ComputeContext& ctx) const;

    // True when the other helper's spectra can be used with this one: the
    // same multiplier class and same_parameters.
    bool shares_spectra(const TransformHelper& other) const;

    // The slots and the work area in the context's scratch.
    void* slot1(const ComputeContext& ctx) const;
    void* slot2(const ComputeContext& ctx) const;
    void* work(const ComputeContext& ctx) const;

    // dest = the top words of A^2 at precision p: the window
    // [max(hi - p, 2 exp(A)), hi), hi = 2 (exp(A) + len(A)), through a
    // multiplier for 2 min(len(A), p) + 6 words. A zero A gives zero.
    static void sqr_BigFloat(const ComputeContext& ctx, BigFloat<W>& dest, uint64_t p, const BigFloat<W>& A);
    // dest = the top words of A * B at precision p, through a multiplier
    // for min(p, len(A)) + min(p, len(B)) + 6 words.
    static void mul_BigFloat(const ComputeContext& ctx, BigFloat<W>& dest, uint64_t p, const BigFloat<W>& A,
                             const BigFloat<W>& B);
    // The scratch bytes mul_BigFloat asks of a context (0 for a zero
    // operand).
    static uint64_t mul_BigFloat_scratch(const ComputeContext& ctx, uint64_t p, const BigFloat<W>& A,
                                         const BigFloat<W>& B);
    // dest = A^2 exactly, through a multiplier for 2 len(A) words.
    static void sqr_ExactFloat(const ComputeContext& ctx, ExactFloat<W>& dest, const ExactFloat<W>& A);

private:
    SizedMultiplier* multiplier_;
};

extern template class TransformHelper<uint32_t>;
extern template class TransformHelper<uint64_t>;

}  // namespace kvp
