// The long-step drivers of two roots: 1/sqrt(n) of a word, titled
// "InvSqrt(<n>)...", and x^(-1/n) of a float, titled "Radical x^(-1/<n>)...".
// Each logs its title in the context's event log, opens a section with it on the sink, shows
// "Iterating: " before the root's own items and ends the section with the
// elapsed time, also when the root fails. The spawners cut the root's block
// from the bottom of the caller's workspace and give the rest to its
// products as scratch; a workspace too small for the block is refused before
// anything is shown.
#pragma once

#include <cstdint>

#include "functions/newton/invsqrt.h"
#include "functions/roots/nth_root.h"
#include "numbers/compute_context.h"
#include "numbers/number_views.h"

namespace kvp {

class ConsoleStatus;
struct AlignedBufferC;

template <typename W>
struct InvSqrt_BigFloatR {
    // D = 1/sqrt(n) to p words; the block is plan.workspace_words words.
    static void spawn(const InvsqrtWord_BigFloatR<W>& plan, const ComputeContext& context, ConsoleStatus* sink,
                      BigFloat<W>& D, W n, uint64_t p, const AlignedBufferC& workspace);
    static void progress(const InvsqrtWord_BigFloatR<W>& plan, const ComputeContext& context, ConsoleStatus* sink,
                         BigFloat<W>& D, W n, uint64_t p, W* block, uint64_t block_words);
};

template <typename W>
struct InvNthRoot_BigFloatR {
    // D = X^(-1/n) to p words; the block is plan.block_words words.
    static void spawn(const InvNthRootFloat_BigFloatR_P<W>& plan, const ComputeContext& context, ConsoleStatus* sink,
                      BigFloat<W>& D, W n, const BigFloat<W>& X, uint64_t p, const AlignedBufferC& workspace);
    static void progress(const InvNthRootFloat_BigFloatR_P<W>& plan, const ComputeContext& context,
                         ConsoleStatus* sink, BigFloat<W>& D, W n, const BigFloat<W>& X, uint64_t p, W* block,
                         uint64_t block_words);
};

extern template struct InvSqrt_BigFloatR<uint32_t>;
extern template struct InvSqrt_BigFloatR<uint64_t>;
extern template struct InvNthRoot_BigFloatR<uint32_t>;
extern template struct InvNthRoot_BigFloatR<uint64_t>;

}  // namespace kvp
