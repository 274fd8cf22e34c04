// The Hybrid NTT's sized multiplier: a transform of K = 2^k ring elements
// modulo 2^N + 1 (shapes in hybrid_ntt_lengths.h) whose products are made
// element by element, spread over tasks by binary splits of ranges of
// independent transforms.
//
// A spectrum holds all K elements, `element_stride` words each, in the
// transform's bit-reversed order. The work area is one scratch slice of
// `context.task_scratch_bytes` per task (2^depth slices), then, from
// `window_offset`, a window region of round64(bits / 8) bytes: a window that
// starts above word 0 is written from word 0 there and copied out, so its low
// words carry what lies below them.
#pragma once

#include <cstdint>

#include "multiply/mul_algorithm.h"
#include "transforms/fft/hybrid_ntt_lengths.h"

namespace kvp {

class Parallelizer;
struct HybridNttInput;
struct HybridNttOutput;

class HybridNTT final : public SizedMultiplier {
public:
    HybridNttParams params;
    HybridNttContext context;    // its plan has no tables
    uint32_t depth = 0;          // binary task splits: at most 2^depth tasks
    uint64_t tasks = 1;          // as requested, then min(requested, 2^depth)
    uint32_t inverse_split = 0;  // levels of each column transform of the parallel inverse
    uint32_t inverse_depth = 0;  // task splits of the parallel inverse column pass
    uint64_t window_offset = 0;  // the window region in the work area

    // For products of up to n_bits bits (the shape from the row tables;
    // beyond them LimitExceededException).
    HybridNTT(uint64_t n_bits, uint64_t tasks);
    // On a given row, for products of up to `bits` bits.
    HybridNTT(const HybridNttRow& row, uint64_t bits, uint64_t tasks);

    // depth, tasks, inverse_split, inverse_depth, window_offset and the byte
    // figures from `params`, `context` and the requested `tasks`.
    void set_tasks();

    const char* tag() const override { return "HNT"; }
    using SizedMultiplier::forward;
    using SizedMultiplier::inverse_fmul;
    using SizedMultiplier::inverse_fsqr;
    // An operand or window of more than bits / 32 words raises
    // ConvolutionTooSmallException "HNT" before anything is written; a
    // coefficient that cannot be a product's raises AlgorithmFailedException
    // "Coefficient is too large." after the inverse (the output undefined).
    void forward(const TransformContext& ctx, void* work, void* spectrum, const uint32_t* in,
                 uint64_t len) override;
    void inverse_fsqr(const TransformContext& ctx, void* work, void* W, const void* S, uint32_t* out, uint64_t s,
                      uint64_t e) override;
    void inverse_fmul(const TransformContext& ctx, void* work, void* W, const void* K, uint32_t* out, uint64_t s,
                      uint64_t e) override;
    // Equal levels and root step.
    bool same_parameters(const SizedMultiplier& other) const override;

    // The sequential inverse of a whole square or product of k levels: work
    // from source (elements squared, or work's multiplied by source's), the
    // coefficients to `output`. Returns the coefficient flag.
    static uint32_t square_blocks(const HybridNttContext& ctx, const HybridNttOutput& output, uint32_t k,
                                  void* scratch, uint32_t* work, const uint32_t* source);
    static uint32_t multiply_blocks(const HybridNttContext& ctx, const HybridNttOutput& output, uint32_t k,
                                    void* scratch, uint32_t* work, const uint32_t* source);

    // The parallel drivers. n transforms of a (or d) levels; data and strides
    // count elements, twists are half-bit exponents of sqrt(2); depth is the
    // splits left. A split gives the first half floor(n/2) transforms and
    // the parent's scratch, the second half the rest and the scratch
    // task_scratch_bytes * 2^(depth - 1) further on; both run as one pair of
    // tasks (in order without a parallelizer).
    static void parallel_forward_columns(const HybridNttContext& ctx, const HybridNttInput& input, uint64_t j0,
                                         uint32_t d, uint64_t n, void* scratch, uint32_t* data, uint64_t stride,
                                         uint64_t step, uint64_t twist0, uint64_t twist_step, Parallelizer* par,
                                         uint32_t depth);
    static void parallel_forward_rows(const HybridNttContext& ctx, uint32_t a, uint64_t n, void* scratch,
                                      uint32_t* data, Parallelizer* par, uint32_t depth);
    static void parallel_forward_one(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* data,
                                     Parallelizer* par, uint32_t depth);
    static void parallel_twisted_columns(const HybridNttContext& ctx, uint32_t a, uint64_t n, void* scratch,
                                         uint32_t* data, uint64_t stride, uint64_t step, uint64_t twist0,
                                         uint64_t twist_step, Parallelizer* par, uint32_t depth);
    static void parallel_twisted_one(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* data,
                                     uint64_t stride, uint64_t twist, Parallelizer* par, uint32_t depth);
    static void parallel_twisted_rows(const HybridNttContext& ctx, uint32_t a, uint64_t n, void* scratch,
                                      uint32_t* data, uint64_t stride, uint64_t twist, Parallelizer* par,
                                      uint32_t depth);
    static void inverse_pass_sqr(const HybridNttContext& ctx, uint32_t a, uint64_t n, void* scratch, uint32_t* work,
                                 const uint32_t* source, Parallelizer* par, uint32_t depth);
    static void inverse_pass_mul(const HybridNttContext& ctx, uint32_t a, uint64_t n, void* scratch, uint32_t* work,
                                 const uint32_t* source, Parallelizer* par, uint32_t depth);
    static void inverse_one_sqr(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* work,
                                const uint32_t* source, Parallelizer* par, uint32_t depth);
    static void inverse_one_mul(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* work,
                                const uint32_t* source, Parallelizer* par, uint32_t depth);
    static void parallel_inverse_columns(const HybridNttContext& ctx, uint32_t a, uint64_t n, void* scratch,
                                         uint32_t* data, uint64_t stride, uint64_t step, uint64_t twist0,
                                         uint64_t twist_step, Parallelizer* par, uint32_t depth);
    static void parallel_inverse_rows(const HybridNttContext& ctx, uint32_t a, uint64_t n, void* scratch,
                                      uint32_t* data, uint64_t stride, uint64_t twist, Parallelizer* par,
                                      uint32_t depth);
    static void parallel_inverse_one(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* data,
                                     uint64_t stride, uint64_t twist, Parallelizer* par, uint32_t depth);
    // The inverse column pass with the output: returns the OR of the
    // coefficient flags; each task's first column starts new runs.
    static uint32_t parallel_pass(const HybridNttContext& ctx, const HybridNttOutput& output, uint64_t j0,
                                  uint32_t d, uint64_t n, void* scratch, uint32_t* data, uint64_t stride,
                                  uint64_t step, uint64_t twist0, uint64_t twist_step, Parallelizer* par,
                                  uint32_t depth);
};
static_assert(sizeof(HybridNTT) <= multiplier_buffer_bytes);

// The largest figures of any transform a product of up to n bits on `tasks`
// tasks can get (every row of both tables up to its first covering row):
// spectrum and work bytes out, the bytes of work + 2 spectra returned.
// Beyond the tables LimitExceededException with n.
uint64_t hybrid_ntt_memory(uint64_t& spectrum, uint64_t& scratch, uint64_t n, uint64_t tasks);

struct HybridNttTuningLimits {
    uint64_t memory_limit = 0;  // bytes
    uint64_t threads = 0;
};

// Tasks per transform and transforms at once for the row's full capacity:
// from `threads` instances of one task, halving the instances and doubling
// the tasks (as fit_instances) until the instances' work, product words and
// two spectra fit the limit. One instance that does not fit raises
// LimitExceededException with its need.
void hybrid_ntt_tuning_fit(const HybridNttTuningLimits& limits, uint64_t& tasks_out, uint64_t& instances_out,
                           const HybridNttRow& row);

}  // namespace kvp
