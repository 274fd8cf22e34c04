// The swap-mode algorithm objects: their base, the sizing context and each
// class's plan, figures and run.
#include <utility>

#include "constants/algorithms/algorithm_names.h"
#include "constants/algorithms/constant_algorithm.h"
#include "functions/newton/invsqrt.h"
#include "functions/newton/progress_step.h"
#include "multiply/algorithm_table.h"
#include "multiply/far_products.h"
#include "numbers/compute_context.h"
#include "swap/swap_newton.h"

namespace kvp {

namespace {

// A titled step of a swap run: the log line to the context's event log,
// the title to the sink, one status item while it lasts.
class SwapTitledStep {
public:
    SwapTitledStep(const SwapContext& context, ConsoleStatus* sink, const std::string& log_line,
                   const std::string& title, ColorString item)
        : step_(log_context(context), sink, log_line, title), item_(step_.node(), std::move(item)) {}

    StatusNode* node() const { return step_.node(); }

private:
    static ComputeContext log_context(const SwapContext& context) {
        ComputeContext c;
        c.event_log = context.event_log;
        return c;
    }

    ProgressStep step_;
    SwapNewtonStep item_;
};

// The far layout of the inverse square root of a word at p: its I/O buffer
// and far bytes.
SwapInvsqrtLayout<uint64_t> invsqrt_layout(const SwapSizingContext& context, uint64_t p) {
    SwapInvsqrtLayout<uint64_t> layout;
    plan_swap_memory<uint64_t>(layout, context.planning(), p);
    return layout;
}

}  // namespace

SwapContext SwapSizingContext::planning() const {
    SwapContext c;
    c.far = far;
    c.memory_bytes = memory_limit;
    c.tasks = tasks == 0 ? 1 : tasks;
    return c;
}

ConstantAlgorithmS::ConstantAlgorithmS(const SwapSizingContext& context, uint64_t precision_words_in)
    : precision_words(precision_words_in), tasks(context.tasks == 0 ? 1 : context.tasks) {
    const uint64_t bits = (2 * precision_words + 20) * 64;
    product_table<uint64_t>().prepare_tables(sizer, bits);
    far_product_table<uint64_t>().prepare_tables(sizer, bits);
}

void ConstantAlgorithmS::set_figures(const char* name, uint64_t memory_bytes, uint64_t disk_bytes,
                                     uint64_t result_words_in, uint64_t checkpoint_bytes_in) {
    items.push_back({name, memory_bytes, disk_bytes});
    result_words = result_words_in;
    checkpoint_bytes = checkpoint_bytes_in;
}

// --- sqrt(n) and the golden ratio ------------------------------------------------

SqrtAlgorithmS::SqrtAlgorithmS(uint64_t n_in, const SwapSizingContext& context, uint64_t p)
    : ConstantAlgorithmS(context, p), n(n_in), plan(context.planning(), p) {
    const SwapInvsqrtLayout<uint64_t> layout = invsqrt_layout(context, p);
    // One word more than the root: the product by n.
    set_figures("InvSqrt", layout.ram, layout.far, p + 5, 0);
}

SwapFloat64O SqrtAlgorithmS::run(bool& fresh, const SwapContext& context, CheckpointManager&,
                                 ConsoleStatus* sink) const {
    SwapFloat64O root;
    {
        const SwapTitledStep step(context, sink, "InvSqrt", "InvSqrt...", ColorString{'w', "Iterating: "});
        root = plan.run(context, step.node(), n, precision_words);
    }
    {
        const SwapTitledStep step(context, sink, "Small Multiply", "Small Multiply...",
                                  ColorString{'w', "Multiplying: "});
        // The carry of the product may need one word above the root.
        if (root.AL * sizeof(uint64_t) < root.T + (root.L + 1) * sizeof(uint64_t)) {
            SwapFloat64O roomy(context, nullptr, root, 0);
            root = std::move(roomy);
        }
        root.mul_udw(context, step.node(), n);
    }
    fresh = false;
    return root;
}

GoldenRatioAlgorithmS::GoldenRatioAlgorithmS(const SwapSizingContext& context, uint64_t p)
    : ConstantAlgorithmS(context, p), golden_ratio(context.planning(), p, false) {
    const SwapInvsqrtLayout<uint64_t> layout = invsqrt_layout(context, p);
    // Two words more than the root: the product by 5 and the added 1.
    set_figures("GoldenRatio", layout.ram, layout.far, p + 6, 0);
}

SwapFloat64O GoldenRatioAlgorithmS::run(bool& fresh, const SwapContext& context, CheckpointManager&,
                                        ConsoleStatus* sink) const {
    fresh = false;
    return golden_ratio.run(context, sink);
}

}  // namespace kvp
