/*
 * Turns a configuration value into the lemniscate constant, about 5.2441, or with algorithm 0 its
 * reciprocal on request. LemniscateNode checks the keys and reduces them to a power and an
 * algorithm number, which it passes by value to the in-memory or the swap evaluator. That
 * evaluator's constructor builds one inner evaluator and copies its size figures; run prints a
 * heading and delegates. Algorithm 0 parses and loads a fixed formula text into a tree, while 1
 * and 2 take their coefficients from two constant rows.
 */
#include "formulas/lemniscate_node.h"

#include <string>

#include "config/object.h"
#include "config/object_parser.h"
#include "constants/lemniscate/lemniscate_formula.h"
#include "constants/series/constant_node_evaluators.h"
#include "core/raise.h"

namespace kvp {

namespace {

// The runs of blanks belong to the texts.
constexpr std::string_view direct_text =
    "{    Divide : [        {LinearCombination : [[2 {Pi : {}}]]}        {AGM : {Sqrt : 2}}    ]}";
// The same two operands exchanged, so the quotient is AGM / (2 Pi), about 0.1907.
constexpr std::string_view reciprocal_text =
    "{    Divide : [        {AGM : {Sqrt : 2}}        {LinearCombination : [[2 {Pi : {}}]]}    ]}";

// One sum c1 ArcSinlemn(x1 / y1) + c2 ArcSinlemn(x2 / y2). The Gauss row gives 8 * 0.50321 + 4 *
// 0.30461 = 5.2441, the value of the direct text. Rows are filled by position, so the field order
// must not change without them.
struct MachinRow {
    uint64_t x1, y1;
    int64_t c1;
    uint64_t x2, y2;
    int64_t c2;
    const char* heading;
};
const MachinRow gauss_row{1, 2, 8, 7, 23, 4, "Lemniscate - Gauss"};
const MachinRow sebah_row{2, 3, 8, 7, 137, -4, "Lemniscate - Sebah"};

}  // namespace

std::string_view lemniscate_formula_source(bool reciprocal) { return reciprocal ? reciprocal_text : direct_text; }

// The local copy gives the parser a null-terminated buffer; cursor points into it, so it has to
// live until parsing ends. The null parent makes the loaded node a root of depth 0.
std::unique_ptr<FormulaNode> lemniscate_formula_text(bool reciprocal) {
    const std::string text(lemniscate_formula_source(reciprocal));
    const char* cursor = text.c_str();
    uint64_t line = 0;
    const std::unique_ptr<ConfigNode> value = parse_config_value(cursor, line);
    return load_function(nullptr, *value);
}

// root is destroyed on return, so the evaluator may keep no pointer to a node. LemniscateNode
// meets this by handing over plain numbers.
std::unique_ptr<FormulaEvaluatorB> build_lemniscate_formula_tree_B(bool reciprocal, uint64_t words, uint64_t tds) {
    const std::unique_ptr<FormulaNode> root = lemniscate_formula_text(reciprocal);
    return root->make_evaluator_b(words, tds);
}

std::unique_ptr<FormulaEvaluatorS> build_lemniscate_formula_tree_S(bool reciprocal, const SwapContext& context,
                                                                   uint64_t words) {
    const std::unique_ptr<FormulaNode> root = lemniscate_formula_text(reciprocal);
    return root->make_evaluator_s(context, words);
}

void register_lemniscate_formula() {
    set_lemniscate_formula_builder(build_lemniscate_formula_tree_B);
    set_lemniscate_formula_builder_s(build_lemniscate_formula_tree_S);
}

// power matters for algorithm 0 only: the sums ignore it, and LemniscateNode has already refused
// -1 for them. An enclosing scope sizes its workspace from result_words and workspace_bytes, so
// both are copied from the inner evaluator that was built.
FormulaB_Lemniscate::FormulaB_Lemniscate(int32_t power, int32_t algorithm_in, uint64_t words, uint64_t tds)
    : algorithm(algorithm_in) {
    if (algorithm == 1 || algorithm == 2) {
        const MachinRow& r = algorithm == 1 ? gauss_row : sebah_row;
        machin_evaluator = std::make_unique<Lemniscate_Machin_BigFloatR>(r.x1, r.y1, r.c1, r.x2, r.y2, r.c2, words, tds);
        result_words = machin_evaluator->result_words;
        workspace_bytes = machin_evaluator->scratch_bytes;
    } else if (algorithm == 0) {
        formula_evaluator = build_lemniscate_formula_tree_B(power == -1, words, tds);
        result_words = formula_evaluator->result_words;
        workspace_bytes = formula_evaluator->workspace_bytes;
    }
}

// The sum first.
FormulaB_Lemniscate::~FormulaB_Lemniscate() {
    machin_evaluator.reset();
    formula_evaluator.reset();
}

void FormulaB_Lemniscate::run(bool& separated, const ComputeContext& context, ConsoleStatus* sink,
                              const VariableTableB& scope, BigFloat64& D, const AlignedBufferC& workspace) const {
    switch (algorithm) {
        case 0:
            print_evaluator_heading(separated, context, sink, "Lemniscate - AGM-Pi");
            // The heading has just been printed, so no empty line precedes the tree's first
            // output; the tree gets the flag by reference and can change it.
            separated = false;
            formula_evaluator->run(separated, context, sink, scope, D, workspace);
            return;
        case 1:
        case 2:
            print_evaluator_heading(separated, context, sink, algorithm == 1 ? gauss_row.heading : sebah_row.heading);
            // The sum ends with an empty line of its own.
            machin_evaluator->run(context, sink, D, workspace);
            separated = true;
            return;
        default: throw_invalid_parameters("FormulaS_Lemniscate::run()", "Invalid Algorithm");
    }
}

FormulaS_Lemniscate::FormulaS_Lemniscate(const SwapContext& context, int32_t power, int32_t algorithm_in,
                                         uint64_t words)
    : algorithm(algorithm_in) {
    if (algorithm == 1 || algorithm == 2) {
        const MachinRow& r = algorithm == 1 ? gauss_row : sebah_row;
        machin_evaluator =
            std::make_unique<Functions::Lemniscate_Machin_SwapFloatO>(context, r.x1, r.y1, r.c1, r.x2, r.y2, r.c2, words);
        const Functions::Lemniscate_Machin_SwapFloatO& m = *machin_evaluator;
        // The order is result words, memory, far peak and far held bytes, as in the formula branch
        // below.
        take_swap_figures(*this, m.words, m.scratch_bytes, m.peak_bytes, m.operand_bytes);
    } else if (algorithm == 0) {
        formula_evaluator = build_lemniscate_formula_tree_S(power == -1, context, words);
        const FormulaEvaluatorS& f = *formula_evaluator;
        take_swap_figures(*this, f.result_words, f.memory_bytes, f.far_peak_bytes, f.far_held_bytes);
    }
}

FormulaS_Lemniscate::~FormulaS_Lemniscate() {
    machin_evaluator.reset();
    formula_evaluator.reset();
}

SwapFloatO<uint64_t> FormulaS_Lemniscate::run(bool& separated, const SwapContext& context,
                                              CheckpointManager& checkpoints, ConsoleStatus* progress,
                                              const VariableTableS& scope) const {
    switch (algorithm) {
        case 0:
            print_evaluator_heading(separated, context.event_log, progress, "Lemniscate - AGM-Pi");
            separated = false;
            return formula_evaluator->run(separated, context, checkpoints, progress, scope);
        case 1:
        case 2: {
            print_evaluator_heading(separated, context.event_log, progress,
                                    algorithm == 1 ? gauss_row.heading : sebah_row.heading);
            separated = false;
            SwapFloatO<uint64_t> value = machin_evaluator->run(context, checkpoints, progress);
            // The sum takes no flag, so it is set here on the sum's behalf; the value waits in a
            // local until that is done.
            separated = true;
            return value;
        }
        default: throw_invalid_parameters("FormulaS_Lemniscate::run()", "Invalid Algorithm");
    }
}

namespace Formulas {

LemniscateNode::LemniscateNode(FormulaNode* parent, const ConfigNode& value) : FormulaNode(parent) {
    const Object& object = value.expect_object("Lemniscate");
    object.check_keys("Lemniscate", {"Power", "Algorithm"});
    const int64_t p = get_or_default(object, "Power", 1);
    // Tested on the full 64 bits: after the cast 4294967297 would pass as 1.
    if (p != 1 && p != -1) throw_invalid_parameters("Lemniscate", "Power must be 1 or -1.");
    power = static_cast<int32_t>(p);
    // name is a reference that may be bound to this default, so the default has to outlive the
    // call.
    static const std::string agm_pi = "agm-pi";
    const std::string& name = object.get_string_or("Algorithm", agm_pi);
    if (name == "agm-pi") {
        algorithm = 0;
    } else if (name == "gauss" || name == "sebah") {
        // These numbers select the row and the switch case in both evaluators, so they must change
        // together. Only algorithm 0 has a reciprocal text, hence the refusal of power -1 here.
        algorithm = name == "gauss" ? 1 : 2;
        if (power == -1) {
            throw_invalid_parameters("Lemniscate", "(Power = -1) is not supported for (Algorithm = " + name + ").");
        }
    } else {
        throw_invalid_parameters("Lemniscate", "Algorithm must be \"agm-pi\", \"gauss\", or \"sebah\".");
    }
}

std::unique_ptr<FormulaEvaluatorB> LemniscateNode::make_evaluator_b(uint64_t n, uint64_t tds) const {
    return std::make_unique<FormulaB_Lemniscate>(power, algorithm, n, tds);
}

std::unique_ptr<FormulaEvaluatorS> LemniscateNode::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    return std::make_unique<FormulaS_Lemniscate>(context, power, algorithm, n);
}

}  // namespace Formulas

}  // namespace kvp
