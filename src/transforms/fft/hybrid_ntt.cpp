/*
 * Carries a product through its transform: forward cuts an operand into pieces and leaves a
 * spectrum, and the inverse multiplies elements, transforms back and adds the coefficients into
 * the output. With more than 4 levels and a task depth, the forward runs columns and then rows,
 * while the inverse runs rows, element products included, and then the columns that write the
 * output. Otherwise one sequential call does it all.
 */
#include "transforms/fft/hybrid_ntt.h"

#include <cstring>

#include "core/exceptions.h"
#include "transforms/fft/hybrid_ntt_recursion.h"

namespace kvp {

namespace {

// Half-bit twist between neighbouring columns of a transform of `levels`
// levels on e-word elements: 4N / 2^levels with N = 32e.
uint64_t columns_twist(uint64_t e, uint32_t levels) { return (128 * e) >> levels; }

using InversePass = void (*)(const HybridNttContext&, uint32_t, uint64_t, void*, uint32_t*, const uint32_t*,
                             Parallelizer*, uint32_t);
using InverseBlocks = uint32_t (*)(const HybridNttContext&, const HybridNttOutput&, uint32_t, void*, uint32_t*,
                                   const uint32_t*);

}  // namespace

void HybridNTT::forward(const TransformContext& ctx, void* work, void* spectrum, const uint32_t* in, uint64_t len) {
    check_convolution(len);
    HybridNttInput input;
    input.words = in;
    input.length = len;
    input.piece_words = params.piece_words;
    input.element_words = params.element_words;
    auto* data = static_cast<uint32_t*>(spectrum);
    const uint32_t k = params.levels;
    if (k > 4 && depth > 0) {
        const uint32_t d = HybridNttContext::split_levels(context, k);
        const uint64_t columns = uint64_t(1) << (k - d);
        // The twist step equals the row's root step: 12 levels with root step 36 give 1152-word
        // elements, and (128 * 1152) >> 12 = 36.
        parallel_forward_columns(context, input, 0, d, columns, work, data, columns, 1, 0,
                                 columns_twist(params.element_words, k), ctx.parallelizer, depth);
        // Rows start only after the whole column pass, because each row takes one element from
        // every column.
        parallel_forward_rows(context, k - d, uint64_t(1) << d, work, data, ctx.parallelizer, depth);
    } else {
        hnt_forward_input(context, input, k, work, data);
    }
}

namespace {

// The inverse of a square or product into out's window [s, e). A window
// above word 0 is written from word 0 into the window region and copied
// out, so that carries from below it arrive.
void hnt_finish_inverse(const HybridNTT& m, const TransformContext& ctx, void* work, void* W, const void* S,
                        uint32_t* out, uint64_t s, uint64_t e, InversePass pass, InverseBlocks blocks) {
    const HybridNttParams& p = m.params;
    auto* region = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(work) + m.window_offset);
    HybridNttOutput output;
    output.out = s == 0 ? out : region;
    output.end = e;
    output.start = 0;
    output.piece_words = p.piece_words;
    output.levels = p.levels;
    output.element_words = p.element_words;
    output.element_stride = p.element_stride;
    // The element products need the float-FFT tables of the caller's set.
    const HybridNttContext local = HybridNttContext::init(p.element_words, ctx.tables);
    auto* data = static_cast<uint32_t*>(W);
    const auto* source = static_cast<const uint32_t*>(S);
    const uint32_t k = p.levels;
    uint32_t flag;
    if (k > 4 && m.depth > 0) {
        // The inverse has its own split h, which need not equal the forward's d. With k = 12 and h
        // = 5 it runs 32 rows of 128 elements, then 128 columns of 32.
        const uint32_t h = m.inverse_split;
        const uint64_t columns = uint64_t(1) << (k - h);
        pass(local, k - h, uint64_t(1) << h, work, data, source, ctx.parallelizer, m.depth);
        flag = HybridNTT::parallel_pass(local, output, 0, h, columns, work, data, columns, 1, 0,
                                        columns_twist(p.element_words, k), ctx.parallelizer, m.inverse_depth);
        // Column tasks start separate runs, so their tails can be joined only when all tasks are
        // done. A set flag skips this, as the exception below discards the result.
        if (flag == 0) output.add_run_tails(data, h + m.inverse_depth);
    } else {
        flag = blocks(local, output, k, work, data, source);
    }
    // Thrown before the copy, so a window above word 0 leaves out untouched on failure; with s = 0
    // the output has already been written.
    if (flag != 0) throw AlgorithmFailedException("", "Coefficient is too large.");
    if (s != 0 && e > s) std::memcpy(out, region + s, 4 * (e - s));
}

}  // namespace

void HybridNTT::inverse_fsqr(const TransformContext& ctx, void* work, void* W, const void* S, uint32_t* out, uint64_t s,
                             uint64_t e) {
    // The end e is checked rather than e - s, because the words are produced from 0 even when the
    // window starts higher.
    check_convolution(e);
    hnt_finish_inverse(*this, ctx, work, W, S, out, s, e, &inverse_pass_sqr, &square_blocks);
}

void HybridNTT::inverse_fmul(const TransformContext& ctx, void* work, void* W, const void* K, uint32_t* out, uint64_t s,
                             uint64_t e) {
    check_convolution(e);
    hnt_finish_inverse(*this, ctx, work, W, K, out, s, e, &inverse_pass_mul, &multiply_blocks);
}

bool HybridNTT::same_parameters(const SizedMultiplier& other) const {
    const auto* o = dynamic_cast<const HybridNTT*>(&other);
    // Element and piece sizes follow from these two values, so task counts and depths may differ.
    // Another multiplier type gives a null cast and false.
    return o && o->params.levels == params.levels && o->params.root_step == params.root_step;
}

}  // namespace kvp
