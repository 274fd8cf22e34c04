/*
 * Runs a root's plan as one titled step with progress output. Each spawner has run_spawned supply
 * a workspace block and a context, then calls its progress function, which builds the title and
 * passes the plan's run to titled_step. The progress functions can also be called directly with a
 * block the caller already holds.
 */
#include "functions/roots/root_drivers.h"

#include <string>

#include "functions/newton/newton_framework.h"
#include "functions/newton/progress_step.h"

namespace kvp {

namespace {

// The root as one long step under its title.
template <class Run>
void titled_step(const ComputeContext& context, ConsoleStatus* sink, const std::string& title, const Run& run) {
    // The order of these two objects matters: destructors run in reverse, so the "Iterating: "
    // status ends before the step closes, also when run throws.
    const ProgressStep step(context, sink, title, title);
    const QuietStatus iterating(step.node(), ColorString{'w', "Iterating: "});
    run(step.node());
}

}  // namespace

template <typename W>
void InvSqrt_BigFloatR<W>::spawn(const InvsqrtWord_BigFloatR<W>& plan, const ComputeContext& context,
                                 ConsoleStatus* sink, BigFloat<W>& D, W n, uint64_t p,
                                 const AlignedBufferC& workspace) {
    // The lambda captures by reference, so it has to be called before spawn returns. It uses the
    // context c it is given, not the caller's.
    run_spawned<W>(workspace, plan.workspace_words, context, [&](const ComputeContext& c, W* block) {
        progress(plan, c, sink, D, n, p, block, plan.workspace_words);
    });
}

template <typename W>
void InvSqrt_BigFloatR<W>::progress(const InvsqrtWord_BigFloatR<W>& plan, const ComputeContext& context,
                                    ConsoleStatus* sink, BigFloat<W>& D, W n, uint64_t p, W* block,
                                    uint64_t block_words) {
    titled_step(context, sink, "InvSqrt(" + std::to_string(n) + ")...",
                [&](StatusNode* node) { plan.run(context, node, D, n, p, block, block_words); });
}

template <typename W>
void InvNthRoot_BigFloatR<W>::spawn(const InvNthRootFloat_BigFloatR_P<W>& plan, const ComputeContext& context,
                                    ConsoleStatus* sink, BigFloat<W>& D, W n, const BigFloat<W>& X, uint64_t p,
                                    const AlignedBufferC& workspace) {
    // The block length handed on is the planned one, which may exceed what a smaller p would need.
    run_spawned<W>(workspace, plan.block_words, context, [&](const ComputeContext& c, W* block) {
        progress(plan, c, sink, D, n, X, p, block, plan.block_words);
    });
}

template <typename W>
void InvNthRoot_BigFloatR<W>::progress(const InvNthRootFloat_BigFloatR_P<W>& plan, const ComputeContext& context,
                                       ConsoleStatus* sink, BigFloat<W>& D, W n, const BigFloat<W>& X, uint64_t p,
                                       W* block, uint64_t block_words) {
    // For n = 3 the title reads "Radical x^(-1/3)...".
    titled_step(context, sink, "Radical x^(-1/" + std::to_string(n) + ")...",
                [&](StatusNode* node) { plan.run(context, node, D, n, X, p, block, block_words); });
}

template struct InvSqrt_BigFloatR<uint32_t>;
template struct InvSqrt_BigFloatR<uint64_t>;
template struct InvNthRoot_BigFloatR<uint32_t>;
template struct InvNthRoot_BigFloatR<uint64_t>;

}  // namespace kvp
