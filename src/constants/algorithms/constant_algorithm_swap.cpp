// The swap-mode algorithm objects: their base, the sizing context and each
// class's plan, figures and run.
#include <string>
#include <utility>

#include "constants/algorithms/algorithm_names.h"
#include "constants/algorithms/constant_algorithm.h"
#include "constants/e/e_taylor_swap.h"
#include "constants/gamma/brent_mcmillan.h"
#include "constants/gamma/brent_mcmillan_swap.h"
#include "constants/lemniscate/lemniscate_formula.h"
#include "constants/lemniscate/lemniscate_machin_swap.h"
#include "constants/log/log_machin_swap.h"
#include "constants/pi/pi_series_swap.h"
#include "constants/series/node_evaluators.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "functions/newton/invsqrt.h"
#include "functions/newton/progress_step.h"
#include "multiply/algorithm_table.h"
#include "multiply/far_products.h"
#include "numbers/compute_context.h"
#include "series/planning/psr_swap_plan.h"
#include "series/planning/series_plan_figures.h"
#include "series/planning/series_evaluators.h"
#include "series/planning/swap_series_evaluators.h"
#include "swap/swap_newton.h"

namespace kvp {

namespace {

// A titled step of a swap run: the log line to the context's event log,
// the title to the sink, one status item while it lasts.
class SwapTitledStep {
public:
    // The step opens first and the status item is then hung under its node, so the title and log
    // line come before the item.
    SwapTitledStep(const SwapContext& context, ConsoleStatus* sink, const std::string& log_line,
                   const std::string& title, ColorString item)
        : step_(log_context(context), sink, log_line, title), item_(step_.node(), std::move(item)) {}

    // The node is passed to the computation that the step wraps, so its progress shows under this
    // title.
    StatusNode* node() const { return step_.node(); }

private:
    // ProgressStep is built from a ComputeContext while a swap run has a SwapContext. Only the
    // event log is carried across; every other field keeps its default, so this context suits
    // logging and not computing.
    static ComputeContext log_context(const SwapContext& context) {
        ComputeContext c;
        c.event_log = context.event_log;
        return c;
    }

    // The order of these two members matters: item_ is initialised from step_.node(), so step_
    // must be built before it. Destruction runs the other way, closing the item before the step
    // that owns its node.
    ProgressStep step_;
    SwapNewtonStep item_;
};

// The evaluator part of a fused swap series object; the object is
// destroyed through it.
template <class Fused>
std::unique_ptr<PsrEvaluatorS> fused_swap_series(const SwapContext& context, uint64_t precision_words) {
    return std::make_unique<Fused>(context, 1, precision_words);
}

// Turns the kind, known only at run time, into the matching compile-time series class and returns
// it as its evaluator base. SeriesAlgorithmS calls it in its initialiser list, so a failure while
// planning leaves no object.
std::unique_ptr<PsrEvaluatorS> make_swap_series(SeriesAlgorithmB::Kind kind, const SwapContext& c,
                                                uint64_t precision_words) {
    // No default case, so compilers that check switches over enums can report an enumerator added
    // to Kind without a case here.
    switch (kind) {
        case SeriesAlgorithmB::wedeniwski: return fused_swap_series<FusedZeta3WedeniwskiS>(c, precision_words);
        case SeriesAlgorithmB::az: return fused_swap_series<FusedZeta3AZ1S>(c, precision_words);
        case SeriesAlgorithmB::pilehrood_short:
            return fused_swap_series<FusedCatalanPilehroodShortS>(c, precision_words);
        case SeriesAlgorithmB::guillera2019: return fused_swap_series<FusedCatalanGuillera2019S>(c, precision_words);
        case SeriesAlgorithmB::pilehrood_long: return fused_swap_series<FusedCatalanPilehroodLongS>(c, precision_words);
        case SeriesAlgorithmB::guillera2008: return fused_swap_series<FusedCatalanGuillera2008S>(c, precision_words);
        case SeriesAlgorithmB::lupas: return fused_swap_series<FusedCatalanLupasS>(c, precision_words);
    }
    // Reached only by a value outside the enumerators, since each case returns.
    throw_unreachable();
}

// The far layout of the inverse square root of a word at precision_words:
// its I/O buffer and far bytes.
SwapInvsqrtLayout<uint64_t> invsqrt_layout(const SwapSizingContext& context, uint64_t precision_words) {
    // plan_swap_memory fills the layout in place. The two callers below read its ram and far
    // fields as the memory and disk size of their item.
    SwapInvsqrtLayout<uint64_t> layout;
    plan_swap_memory<uint64_t>(layout, context.planning(), precision_words);
    return layout;
}

}  // namespace

// Each derived constructor plans through this context, so all plans of one object see the same far
// memory, limit and tasks. Fields not set here keep SwapContext's defaults; the run later receives
// its own context from the caller.
SwapContext SwapSizingContext::planning() const {
    SwapContext c;
    c.far = far;
    // Copied as it stands, including 0, which has its own meaning as a request for the smallest
    // plans.
    c.memory_bytes = memory_limit;
    // Zero tasks become one, the same rule as in the ConstantAlgorithmS constructor, so the plan
    // and the object's tasks field agree.
    c.tasks = tasks == 0 ? 1 : tasks;
    return c;
}

// Runs before any derived member is planned. It keeps the tasks but not the context, so derived
// constructors must take the far memory and limit from their own context argument.
ConstantAlgorithmS::ConstantAlgorithmS(const SwapSizingContext& context, uint64_t precision_words_in)
    : precision_words(precision_words_in), tasks(context.tasks == 0 ? 1 : context.tasks) {
    // Two operands of precision + 10 words give a product of 2 * precision + 20 words of 64 bits.
    // For 1000 words that is 2020 * 64 = 129280 bits.
    const uint64_t bits = (2 * precision_words + 20) * 64;
    // Both calls fill the one sizer with the same bound: first the in-memory product tables, then
    // the far ones.
    product_table<uint64_t>().prepare_tables(sizer, bits);
    far_product_table<uint64_t>().prepare_tables(sizer, bits);
}

// Appends the item but overwrites the other two figures, so it is meant to be called once per
// object; a second call would leave two items in the list.
void ConstantAlgorithmS::set_figures(const char* name, uint64_t memory_bytes, uint64_t disk_bytes,
                                     uint64_t result_words_in, uint64_t checkpoint_bytes_in) {
    items.push_back({name, memory_bytes, disk_bytes});
    result_words = result_words_in;
    checkpoint_bytes = checkpoint_bytes_in;
}

// The default adds nothing. The square root, golden ratio and formula classes keep it; the classes
// built on series override it to record their terms and parts.
void ConstantAlgorithmS::add_plan_figures(PlanFigures&) const {}

// --- sqrt(n) and the golden ratio ------------------------------------------------

SqrtAlgorithmS::SqrtAlgorithmS(uint64_t n_in, const SwapSizingContext& context, uint64_t precision_words)
    : ConstantAlgorithmS(context, precision_words), n(n_in), plan(context.planning(), precision_words) {
    // The figures come from a layout planned with the same context and precision as the member
    // plan, so they must be changed together. The checkpoint size is 0 because run makes no use of
    // the checkpoint manager.
    const SwapInvsqrtLayout<uint64_t> layout = invsqrt_layout(context, precision_words);
    // One word more than the root: the product by n.
    set_figures("InvSqrt", layout.ram, layout.far, precision_words + 5, 0);
}

// Computes the root in two titled steps. With n = 2 the first gives 1/sqrt(2) = 0.7071..., and the
// second multiplies by 2 to give 1.4142...
SwapFloat64O SqrtAlgorithmS::run(bool& fresh, const SwapContext& context, CheckpointManager&,
                                 ConsoleStatus* sink) const {
    // Declared outside both blocks so that it outlives the first step. Each block ends its step,
    // closing the status item before the next title is opened.
    SwapFloat64O root;
    {
        const SwapTitledStep step(context, sink, "InvSqrt", "InvSqrt...", ColorString{'w', "Iterating: "});
        // Works at precision_words, the length the plan and the layout were made for.
        root = plan.run(context, step.node(), n, precision_words);
    }
    {
        const SwapTitledStep step(context, sink, "Small Multiply", "Small Multiply...",
                                  ColorString{'w', "Multiplying: "});
        // A new number: the root's storage may have no room for the carry.
        root = SwapFloat64O::set_mul_uW(context, step.node(), root, n, precision_words);
    }
    // Set only after both steps are done, so an exception on the way leaves the caller's flag as
    // it was.
    fresh = false;
    return root;
}

GoldenRatioAlgorithmS::GoldenRatioAlgorithmS(const SwapSizingContext& context, uint64_t precision_words)
    : ConstantAlgorithmS(context, precision_words), golden_ratio(context.planning(), precision_words, false) {
    // Uses the same layout as the square root, because the large work is again one inverse square
    // root of a word: 5 times 1/sqrt(5) is sqrt(5), from which (1 + sqrt(5)) / 2 follows.
    const SwapInvsqrtLayout<uint64_t> layout = invsqrt_layout(context, precision_words);
    // Two words more than the root: the product by 5 and the added 1.
    set_figures("GoldenRatio", layout.ram, layout.far, precision_words + 6, 0);
}

// The checkpoint manager is left unused, which matches the checkpoint size of 0 in the figures.
// The titled steps are left to golden_ratio, which gets the sink itself.
SwapFloat64O GoldenRatioAlgorithmS::run(bool& fresh, const SwapContext& context, CheckpointManager&,
                                        ConsoleStatus* sink) const {
    fresh = false;
    return golden_ratio.run(context, sink);
}

// --- series constants ------------------------------------------------------------

ExpAlgorithmS::ExpAlgorithmS(bool alternating, const SwapSizingContext& context, uint64_t precision_words)
    : ConstantAlgorithmS(context, precision_words),
      e(std::make_unique<e_Taylor_SwapFloatO>(context.planning(), alternating, 1, precision_words)) {
    // Read from the finished plan, so this has to stand in the body, after e has been built.
    set_figures("e", e->scratch_bytes(), e->peak_bytes(), e->words(), e->operand_bytes());
}

// Defined here and not in the header, where e_Taylor_SwapFloatO is only forward declared:
// unique_ptr needs the complete type to delete it. The same holds for the other defaulted
// destructors below.
ExpAlgorithmS::~ExpAlgorithmS() = default;

// A constant with one series uses the plain label "Series"; those with several number or name
// their labels to keep the figures apart.
void ExpAlgorithmS::add_plan_figures(PlanFigures& figures) const { add_series_figures(figures, "Series", e->record); }

// The names follow the sign kept in the planned series, so they cannot differ from what run
// computes.
std::string ExpAlgorithmS::short_name() const { return e->series.alternating ? "exp(-1)" : "exp(1)"; }
std::string ExpAlgorithmS::long_name() const {
    return e->series.alternating ? "Taylor Series of exp(-1)" : "Taylor Series of exp(1)";
}

// e - 2 of the plain series gets its 2 in e's own run.
SwapFloat64O ExpAlgorithmS::run(bool& fresh, const SwapContext& context, CheckpointManager& checkpoints,
                                ConsoleStatus* sink) const {
    fresh = false;
    return e->run(context, checkpoints, sink);
}

// The form is chosen by class and the reduced flag is passed into it. The object stores no copy of
// that flag: the names read it back from pi.
PiAlgorithmS::PiAlgorithmS(PiAlgorithmB::Formula formula_in, bool reduced, const SwapSizingContext& context,
                           uint64_t precision_words)
    : ConstantAlgorithmS(context, precision_words), formula(formula_in) {
    // Any formula other than chudnovsky takes the Ramanujan branch, so a third enumerator would
    // need a branch of its own here.
    if (formula == PiAlgorithmB::chudnovsky) {
        pi = std::make_unique<FusedPiChudnovskyS>(context.planning(), false, precision_words, reduced);
    } else {
        pi = std::make_unique<FusedPiRamanujanS>(context.planning(), false, precision_words, reduced);
    }
    set_figures("Pi", pi->scratch_bytes, pi->peak_bytes, pi->words(), pi->operand_bytes);
}

PiAlgorithmS::~PiAlgorithmS() = default;

void PiAlgorithmS::add_plan_figures(PlanFigures& figures) const { add_series_figures(figures, "Series", pi->psr); }

// The enumerator picks the row and the reduced flag, as 0 or 1, the column: the reduced Ramanujan
// form reads entry [1][1]. The table's order must therefore follow the Formula enum.
std::string PiAlgorithmS::short_name() const { return pi_algorithm_names[formula][pi->reduced].short_name; }
std::string PiAlgorithmS::long_name() const { return pi_algorithm_names[formula][pi->reduced].long_name; }

SwapFloat64O PiAlgorithmS::run(bool& fresh, const SwapContext& context, CheckpointManager& checkpoints,
                               ConsoleStatus* sink) const {
    fresh = false;
    return pi->run(context, checkpoints, sink);
}

SeriesAlgorithmS::SeriesAlgorithmS(SeriesAlgorithmB::Kind kind_in, const SwapSizingContext& context,
                                   uint64_t precision_words)
    : ConstantAlgorithmS(context, precision_words),
      kind(kind_in),
      series(make_swap_series(kind_in, context.planning(), precision_words)) {
    // The figures come from the evaluator base alone, so they are read the same way for every
    // kind.
    set_figures("Series", series->scratch_bytes, series->peak_bytes, swap_series_words(*series),
                series->operand_bytes);
}

SeriesAlgorithmS::~SeriesAlgorithmS() = default;

void SeriesAlgorithmS::add_plan_figures(PlanFigures& figures) const {
    add_series_figures(figures, "Series", *series);
}

// Indexed by the enumerator's value, from wedeniwski = 0 to lupas = 6. Inserting or reordering
// kinds means changing the table in step.
std::string SeriesAlgorithmS::short_name() const { return series_algorithm_names[kind].short_name; }
std::string SeriesAlgorithmS::long_name() const { return series_algorithm_names[kind].long_name; }

SwapFloat64O SeriesAlgorithmS::run(bool& fresh, const SwapContext& context, CheckpointManager& checkpoints,
                                   ConsoleStatus* sink) const {
    fresh = false;
    return series->run(context, checkpoints, sink);
}

// The series is built first because the plan is made from it. It is also declared before plan, so
// plan is destroyed first and never outlives the series it was given.
CatalanHuventAlgorithmS::CatalanHuventAlgorithmS(const SwapSizingContext& context, uint64_t precision_words)
    : ConstantAlgorithmS(context, precision_words), series(std::make_unique<Series_CatalanHuvent>(precision_words)) {
    // The coefficients are fixed by the series type and taken at compile time; only the precision
    // and the context vary between plans.
    constexpr SeriesCoefficients c = series_coefficients<Series_CatalanHuvent>;
    plan = std::make_unique<PSR_SeriesS<SeriesForm::BinaryBBP>>(context.planning(), *series, 1, c.coefP, c.coefQ,
                                                                c.coefD, precision_words);
    set_figures("Series", plan->scratch_bytes, plan->peak_bytes, plan->division.result_words, plan->operand_bytes);
}

CatalanHuventAlgorithmS::~CatalanHuventAlgorithmS() = default;

void CatalanHuventAlgorithmS::add_plan_figures(PlanFigures& figures) const {
    add_series_figures(figures, "Series", *plan);
}

// The run goes through the plan; the series object was handed to it at construction and is not
// touched here.
SwapFloat64O CatalanHuventAlgorithmS::run(bool& fresh, const SwapContext& context, CheckpointManager& checkpoints,
                                          ConsoleStatus* sink) const {
    fresh = false;
    return plan->run(context, checkpoints, sink);
}

// --- the lemniscate constant ------------------------------------------------------

LemniscateAlgorithmS::LemniscateAlgorithmS(LemniscateAlgorithmB::Formula formula_in, const SwapSizingContext& context,
                                           uint64_t precision_words)
    : ConstantAlgorithmS(context, precision_words), formula(formula_in) {
    // The two formulas differ only in the class built here. From then on figures, run and terms go
    // through the common base, and formula serves only for the names.
    if (formula == LemniscateAlgorithmB::gauss) {
        machin = std::make_unique<Functions::Lemniscate_Gauss_SwapFloatO>(context.planning(), precision_words);
    } else {
        machin = std::make_unique<Functions::Lemniscate_Sebah_SwapFloatO>(context.planning(), precision_words);
    }
    set_figures("Lemniscate", machin->scratch_bytes, machin->peak_bytes, machin->words, machin->operand_bytes);
}

LemniscateAlgorithmS::~LemniscateAlgorithmS() = default;

// Each of the two terms has its own series and so its own number of terms and parts, recorded
// under separate labels.
void LemniscateAlgorithmS::add_plan_figures(PlanFigures& figures) const {
    add_series_figures(figures, "Term 1 Series", machin->first.evaluator());
    add_series_figures(figures, "Term 2 Series", machin->second.evaluator());
}

std::string LemniscateAlgorithmS::short_name() const {
    return formula == LemniscateAlgorithmB::gauss ? "Gauss" : "Sebah";
}
std::string LemniscateAlgorithmS::long_name() const {
    return formula == LemniscateAlgorithmB::gauss ? "Gauss Formula" : "Sebah's formula";
}

// The sum ends with an empty line of its own.
SwapFloat64O LemniscateAlgorithmS::run(bool& fresh, const SwapContext& context, CheckpointManager& checkpoints,
                                       ConsoleStatus* sink) const {
    // True here, unlike the single-series constants, because this run already leaves an empty line
    // on the console.
    fresh = true;
    return machin->run(context, checkpoints, sink);
}

// Leaves formula null and the item list empty. Only from_root completes the object, which is why
// the constructor is private.
FormulaAlgorithmS::FormulaAlgorithmS(std::string short_in, std::string long_in, const SwapSizingContext& context,
                                     uint64_t precision_words)
    : ConstantAlgorithmS(context, precision_words), name_short(std::move(short_in)), name_long(std::move(long_in)) {}

FormulaAlgorithmS::~FormulaAlgorithmS() = default;

// Builds the tree with the same planning context and precision that from_root then gives the
// object, so the tree and the base agree. The short and long names are the same.
std::unique_ptr<FormulaAlgorithmS> FormulaAlgorithmS::agm_pi(const SwapSizingContext& context,
                                                             uint64_t precision_words) {
    return from_root("AGM-Pi", "AGM-Pi", "Lemniscate",
                     build_lemniscate_formula_S(false, context.planning(), precision_words), context, precision_words);
}

// The one place where a formula object is put together, shared by agm_pi and custom. The root must
// not be null, since its figures are read at once.
std::unique_ptr<FormulaAlgorithmS> FormulaAlgorithmS::from_root(std::string short_name, std::string long_name,
                                                                const char* item,
                                                                std::unique_ptr<FormulaEvaluatorS> root,
                                                                const SwapSizingContext& context,
                                                                uint64_t precision_words) {
    // A plain new, because std::make_unique cannot reach the private constructor.
    std::unique_ptr<FormulaAlgorithmS> object(
        new FormulaAlgorithmS(std::move(short_name), std::move(long_name), context, precision_words));
    // Ownership moves first; root is null from here on, so the figures are read through the
    // object's own pointer.
    object->formula = std::move(root);
    const FormulaEvaluatorS& f = *object->formula;
    // The held bytes are kept as a field of the object and also passed on below as the checkpoint
    // size.
    object->far_held_bytes = f.far_held_bytes;
    object->set_figures(item, f.memory_bytes, f.far_peak_bytes, f.result_words, f.far_held_bytes);
    return object;
}

// The caller has already built the root, and its context and precision are not compared with the
// ones given here. Passing others would give a tree planned for one size and a base sized for
// another.
std::unique_ptr<FormulaAlgorithmS> FormulaAlgorithmS::custom(std::string short_name, std::string long_name,
                                                             std::unique_ptr<FormulaEvaluatorS> root,
                                                             const SwapSizingContext& context,
                                                             uint64_t precision_words) {
    return from_root(std::move(short_name), std::move(long_name), "Formula", std::move(root), context, precision_words);
}

SwapFloat64O FormulaAlgorithmS::run(bool& fresh, const SwapContext& context, CheckpointManager& checkpoints,
                                    ConsoleStatus* sink) const {
    // The root starts with no variables in scope. The table is a local that lasts until the
    // evaluator returns.
    const VariableTableS scope;
    // The flag is handed on by reference rather than set here, since how the console is left
    // depends on the formula.
    return formula->run(fresh, context, checkpoints, sink, scope);
}

// --- logarithms ------------------------------------------------------------------

LogAlgorithmS::LogAlgorithmS(std::string short_in, std::string long_in, const TermList& formula,
                             const SwapSizingContext& context, uint64_t precision_words)
    : ConstantAlgorithmS(context, precision_words),
      name_short(std::move(short_in)),
      name_long(std::move(long_in)),
      log(new Functions::Log_Machin_SwapFloatO(Functions::Log_Machin_SwapFloatO::from_formula(
          context.planning(), machin_formula(formula), precision_words))) {
    // The figures cover the whole sum, as log holds the first term and all the others.
    set_figures("Series", log->scratch_bytes, log->peak_bytes, log->words, log->operand_bytes);
}

LogAlgorithmS::~LogAlgorithmS() = default;

// The labels follow the order of the formula's terms, so a change of numbering would change the
// figures recorded for the same plan.
void LogAlgorithmS::add_plan_figures(PlanFigures& figures) const {
    add_series_figures(figures, "Term 1 Series", log->first->evaluator());
    // The first term is held apart from the list, so list index i is term i + 2: a formula of four
    // terms has three entries here, labelled 2, 3 and 4.
    for (uint64_t i = 0; i < log->terms.size(); i++) {
        add_series_figures(figures, "Term " + std::to_string(i + 2) + " Series", log->terms[i].evaluator());
    }
}

// The formula's run ends with a blank line.
SwapFloat64O LogAlgorithmS::run(bool& fresh, const SwapContext& context, CheckpointManager& checkpoints,
                                ConsoleStatus* sink) const {
    fresh = true;
    return log->run(context, checkpoints, sink);
}

// --- the Euler-Mascheroni constant ---------------------------------------------

EulerGammaAlgorithmS::EulerGammaAlgorithmS(bool refined_in, uint32_t k_in, const SwapSizingContext& context,
                                           uint64_t precision_words)
    : ConstantAlgorithmS(context, precision_words), k(k_in), refined_form(refined_in) {
    // A refusal is caught so that the object still exists, with its names and k, while the user
    // may yet change the size. Only the kinds of exception named below are kept.
    try {
        // Checked before any planning and before k - 1 is formed, which in 32 bits would turn a k
        // of 0 into 4294967295.
        euler_gamma_parameter_check(k, precision_words);
        if (refined_form) {
            refined = std::make_unique<Functions::BrentMcMillan_Refined_SwapFloatO>(context.planning(), k - 1,
                                                                                    precision_words);
        } else {
            original = std::make_unique<Functions::BrentMcMillan_SwapFloatO>(context.planning(), k, precision_words);
        }
    } catch (const InvalidParametersException&) {
        // Holds the exception with its own type, so it can be raised again later from
        // raise_refusal.
        refusal = std::current_exception();
    } catch (const LimitExceededException& e) {
        // Only the limit raised for the plan's block count is a refusal of k. Any other exceeded
        // limit passes on and the construction fails.
        if (e.function != brent_plan_limit_function) throw;
        refusal = std::current_exception();
    }
    // Chosen from the requested form and not from the pointers, so a refused object still has a
    // named item.
    const char* item = refined_form ? "EulerGamma" : "Series A and B";
    if (refusal) {
        // A refused object gets its one item too, with all sizes 0, so code that reads the items
        // or figures needs no special case.
        set_figures(item, 0, 0, 0, 0);
    } else {
        // The two plans are different classes, so one side is cast to the shared base and the
        // other converts to it. The result is a reference to the plan's own figures.
        const BrentSwapFigures& f = refined ? static_cast<const BrentSwapFigures&>(*refined) : *original;
        set_figures(item, f.scratch_bytes, f.peak_bytes, f.words, f.operand_bytes);
    }
}

EulerGammaAlgorithmS::~EulerGammaAlgorithmS() = default;

// Tests the pointers and not refined_form, because a refused object has neither plan. In that case
// it adds no figures.
void EulerGammaAlgorithmS::add_plan_figures(PlanFigures& figures) const {
    const BrentLogTermsS* terms = nullptr;
    if (refined) {
        add_series_figures(figures, "Series A and B", refined->plan_ab);
        add_series_figures(figures, "Series C", refined->plan_c);
        // Both forms end in the same kind of term list, so the loop below serves both.
        terms = &refined->log_terms;
    } else if (original) {
        add_series_figures(figures, "Series A and B", original->plan_ab);
        terms = &original->log_terms;
    }
    if (terms == nullptr) return;
    for (size_t i = 0; i < terms->size(); i++) {
        // A slot may be empty. It is skipped but keeps its number: with slots 0 and 2 filled, the
        // labels are "Log Term 1" and "Log Term 3".
        if (!(*terms)[i]) continue;
        add_series_figures(figures, "Log Term " + std::to_string(i + 1) + " Series", (*terms)[i]->evaluator());
    }
}

std::string EulerGammaAlgorithmS::short_name() const {
    return refined_form ? "Brent-McMillan (refined)" : "Brent-McMillan";
}
std::string EulerGammaAlgorithmS::long_name() const {
    // Shows the parameter the refined plan really uses: a k of 30 reads as 29. The cast to a
    // signed 64-bit value comes before the subtraction, so a k of 0 gives -1 and does not wrap.
    if (refined_form) return "Brent-McMillan with Refinement" + brent_parameter_text(static_cast<int64_t>(k) - 1);
    return "Brent-McMillan" + brent_parameter_text(k);
}

// Passes the object's own tasks, already raised to at least 1, because the largest accepted
// parameter depends on them. Without a kept refusal it returns quietly.
void EulerGammaAlgorithmS::raise_refusal() const {
    raise_gamma_refusal(refusal, k, refined_form, precision_words, tasks);
}

SwapFloat64O EulerGammaAlgorithmS::run(bool& fresh, const SwapContext& context, CheckpointManager& checkpoints,
                                       ConsoleStatus* sink) const {
    fresh = true;
    // Must come before the plans are used: after a refusal both pointers are null and the last
    // line would dereference original. The check is repeated here for callers that start run
    // directly.
    raise_refusal();
    // Past the check above exactly one plan is set, so a null refined means that original holds
    // the plan.
    if (refined) return refined->run(context, checkpoints, sink);
    return original->run(context, checkpoints, sink);
}

}  // namespace kvp
