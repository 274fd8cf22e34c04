/*
 * Puts the in-memory computations of several constants, from square roots to the Euler-Mascheroni
 * constant, behind one interface. A constructor plans the work for a precision and a task count,
 * then records its memory need with add_item. A later run computes into the caller's result and
 * workspace, whose sizes result_length (in words) and scratch_bytes give in advance. The fresh
 * flag is left true where the output ended with a blank line; the golden ratio and the formula
 * evaluators are handed the flag instead.
 */
#include "constants/algorithms/constant_algorithm.h"

#include <utility>

#include "constants/algorithms/algorithm_names.h"
#include "constants/e/e_taylor.h"
#include "constants/gamma/brent_mcmillan.h"
#include "constants/lemniscate/lemniscate_formula.h"
#include "constants/lemniscate/lemniscate_machin.h"
#include "constants/log/log_machin.h"
#include "constants/pi/pi_series.h"
#include "constants/series/node_evaluators.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "functions/newton/progress_step.h"
#include "functions/roots/root_drivers.h"
#include "series/planning/e_series.h"
#include "series/planning/series_evaluators.h"

namespace kvp {

namespace {

// The evaluator part of a fused series object; the object is destroyed
// through it.
template <class Fused>
std::unique_ptr<PsrEvaluatorB> fused_series(uint64_t precision_words, uint64_t tasks) {
    return std::make_unique<Fused>(1, precision_words, tasks);
}

std::unique_ptr<PsrEvaluatorB> make_series(SeriesAlgorithmB::Kind kind, uint64_t precision_words, uint64_t tasks) {
    // There is no default, so a value outside the listed kinds ends in throw_unreachable. A new
    // kind needs a case here as well as its names.
    switch (kind) {
        case SeriesAlgorithmB::wedeniwski: return fused_series<FusedZeta3WedeniwskiB>(precision_words, tasks);
        case SeriesAlgorithmB::az: return fused_series<FusedZeta3AZ1B>(precision_words, tasks);
        case SeriesAlgorithmB::pilehrood_short:
            return fused_series<FusedCatalanPilehroodShortB>(precision_words, tasks);
        case SeriesAlgorithmB::guillera2019: return fused_series<FusedCatalanGuillera2019B>(precision_words, tasks);
        case SeriesAlgorithmB::pilehrood_long: return fused_series<FusedCatalanPilehroodLongB>(precision_words, tasks);
        case SeriesAlgorithmB::guillera2008: return fused_series<FusedCatalanGuillera2008B>(precision_words, tasks);
        case SeriesAlgorithmB::lupas: return fused_series<FusedCatalanLupasB>(precision_words, tasks);
    }
    throw_unreachable();
}

}  // namespace

// A task count of 0 becomes 1. Derived classes plan with the member tasks, not their own tasks_in,
// which works because the base is initialised before their members. product_limit_bits is twice
// the width of the precision plus 10 words: 100 words give 110 * 2 * 64 = 14080 bits.
ConstantAlgorithmB::ConstantAlgorithmB(uint64_t precision_words_in, uint64_t tasks_in, bool reduced_memory_in)
    : precision_words(precision_words_in),
      reduced_memory(reduced_memory_in),
      tasks(tasks_in == 0 ? 1 : tasks_in),
      product_limit_bits((precision_words_in + 10) * 2 * 64) {}

// Adds the result, at 8 bytes a word and rounded up, to the scratch space. Both sizes come from
// the derived class, so its constructor calls this once the plan or evaluator exists. The base
// constructor could not do it: overrides of the derived class are out of reach there and nothing
// is planned yet.
void ConstantAlgorithmB::add_item(const char* name) {
    items.push_back({name, round_up_64(8 * result_length()) + scratch_bytes()});
}

// --- sqrt(n) and the golden ratio ------------------------------------------------

SqrtAlgorithmB::SqrtAlgorithmB(uint64_t n_in, uint64_t precision_words, uint64_t tasks_in)
    : ConstantAlgorithmB(precision_words, tasks_in, false), n(n_in), plan(precision_words, tasks) {
    add_item("InvSqrt");
}

// One word more than the root: the product by n.
uint64_t SqrtAlgorithmB::result_length() const { return (plan.result_words + 8) & ~uint64_t(7); }
// workspace_words counts 64-bit words and is turned into bytes; plan.scratch_bytes is in bytes
// already.
uint64_t SqrtAlgorithmB::scratch_bytes() const { return plan.scratch_bytes + 8 * plan.workspace_words; }

void SqrtAlgorithmB::run(bool& fresh, const ComputeContext& context, ConsoleStatus* sink,
                         BigFloat<uint64_t>& result, const AlignedBufferC& workspace) const {
    // This leaves 1 / sqrt(n) in result, and the product by n below makes it sqrt(n): for n = 2,
    // 0.7071 * 2 = 1.4142.
    InvSqrt_BigFloatR<uint64_t>::spawn(plan, context, sink, result, n, precision_words, workspace);
    {
        // The step lives until the end of this block, so it covers the product alone and is over
        // before fresh is set.
        const ProgressStep step(context, sink, "Finishing", "Finishing...");
        result.mul_uW(context, n);
    }
    fresh = false;
}

GoldenRatioAlgorithmB::GoldenRatioAlgorithmB(uint64_t precision_words, uint64_t tasks_in)
    : ConstantAlgorithmB(precision_words, tasks_in, false), golden_ratio(precision_words, tasks) {
    add_item("GoldenRatio");
}

// Two words more than the root: the product by 5 and the added 1.
uint64_t GoldenRatioAlgorithmB::result_length() const {
    // Adds 2 and rounds up to a multiple of 8: a root of 102 words gives 104, one of 103 gives
    // 112.
    return (golden_ratio.result_words() + 9) & ~uint64_t(7);
}
uint64_t GoldenRatioAlgorithmB::scratch_bytes() const { return golden_ratio.workspace_bytes(); }

void GoldenRatioAlgorithmB::run(bool& fresh, const ComputeContext& context, ConsoleStatus* sink,
                                BigFloat<uint64_t>& result, const AlignedBufferC& workspace) const {
    GoldenRatio_BigFloatR::run(golden_ratio, fresh, context, sink, result, workspace);
}

// --- series constants ------------------------------------------------------------

ExpAlgorithmB::ExpAlgorithmB(bool alternating, uint64_t precision_words, uint64_t tasks_in)
    : ConstantAlgorithmB(precision_words, tasks_in, false),
      e(std::make_unique<e_Taylor_BigFloatR>(alternating, 1, precision_words, tasks)) {
    add_item("e");
}

// Defaulted here, where e_taylor.h has been included, because the unique_ptr member needs the
// complete type to delete it.
ExpAlgorithmB::~ExpAlgorithmB() = default;

std::string ExpAlgorithmB::short_name() const { return e->series.alternating ? "exp(-1)" : "exp(1)"; }
std::string ExpAlgorithmB::long_name() const {
    return e->series.alternating ? "Taylor Series of exp(-1)" : "Taylor Series of exp(1)";
}
uint64_t ExpAlgorithmB::result_length() const { return e->result_words(); }
uint64_t ExpAlgorithmB::scratch_bytes() const { return e->scratch_bytes(); }

// e - 2 of the plain series gets its 2 in e's own run.
void ExpAlgorithmB::run(bool& fresh, const ComputeContext& context, ConsoleStatus* sink, BigFloat<uint64_t>& result,
                        const AlignedBufferC& workspace) const {
    e->run(context, sink, result, workspace);
    fresh = false;
}

PiAlgorithmB::PiAlgorithmB(Formula formula_in, bool reduced, uint64_t precision_words, uint64_t tasks_in)
    : ConstantAlgorithmB(precision_words, tasks_in, reduced), formula(formula_in) {
    // Anything other than chudnovsky is built as the Ramanujan series.
    if (formula == chudnovsky) {
        pi = std::make_unique<FusedPiChudnovskyB>(false, precision_words, tasks, reduced);
    } else {
        pi = std::make_unique<FusedPiRamanujanB>(false, precision_words, tasks, reduced);
    }
    add_item("Pi");
}

PiAlgorithmB::~PiAlgorithmB() = default;

// The table is indexed by formula, then by the flag as 0 or 1, so the enumerators must keep the
// order of its rows: row 0 with the flag set gives "Chudnovsky (reduced)". The flag is read from
// the evaluator that was built.
std::string PiAlgorithmB::short_name() const { return pi_algorithm_names[formula][pi->reduced].short_name; }
std::string PiAlgorithmB::long_name() const { return pi_algorithm_names[formula][pi->reduced].long_name; }
uint64_t PiAlgorithmB::result_length() const { return pi->result_words; }
uint64_t PiAlgorithmB::scratch_bytes() const { return pi->scratch_bytes; }

void PiAlgorithmB::run(bool& fresh, const ComputeContext& context, ConsoleStatus* sink, BigFloat<uint64_t>& result,
                       const AlignedBufferC& workspace) const {
    // The evaluator does not receive fresh, so the flag is set once it has returned; an exception
    // leaves it as it was.
    pi->run(context, sink, result, workspace);
    fresh = false;
}

SeriesAlgorithmB::SeriesAlgorithmB(Kind kind_in, uint64_t precision_words, uint64_t tasks_in)
    : ConstantAlgorithmB(precision_words, tasks_in, false),
      kind(kind_in),
      series(make_series(kind_in, precision_words, tasks)) {
    add_item("Series");
}

SeriesAlgorithmB::~SeriesAlgorithmB() = default;

// The value of kind is the row number, so the order of the enumerators and that of the table must
// change together.
std::string SeriesAlgorithmB::short_name() const { return series_algorithm_names[kind].short_name; }
std::string SeriesAlgorithmB::long_name() const { return series_algorithm_names[kind].long_name; }
uint64_t SeriesAlgorithmB::result_length() const { return series->result_words; }
uint64_t SeriesAlgorithmB::scratch_bytes() const { return series->scratch_bytes; }

void SeriesAlgorithmB::run(bool& fresh, const ComputeContext& context, ConsoleStatus* sink,
                           BigFloat<uint64_t>& result, const AlignedBufferC& workspace) const {
    series->run(context, sink, result, workspace);
    fresh = false;
}

// make_series has no case for this series, so its evaluator is made here directly.
CatalanHuventAlgorithmB::CatalanHuventAlgorithmB(uint64_t precision_words, uint64_t tasks_in)
    : ConstantAlgorithmB(precision_words, tasks_in, false),
      series(std::make_unique<FusedCatalanHuventB>(1, precision_words, tasks)) {
    add_item("Series");
}

CatalanHuventAlgorithmB::~CatalanHuventAlgorithmB() = default;

uint64_t CatalanHuventAlgorithmB::result_length() const { return series->result_words; }
uint64_t CatalanHuventAlgorithmB::scratch_bytes() const { return series->scratch_bytes; }

void CatalanHuventAlgorithmB::run(bool& fresh, const ComputeContext& context, ConsoleStatus* sink,
                                  BigFloat<uint64_t>& result, const AlignedBufferC& workspace) const {
    series->run(context, sink, result, workspace);
    fresh = false;
}

// --- the lemniscate constant ------------------------------------------------------

LemniscateAlgorithmB::LemniscateAlgorithmB(Formula formula_in, uint64_t precision_words, uint64_t tasks_in)
    : ConstantAlgorithmB(precision_words, tasks_in, false), formula(formula_in) {
    // Whatever is not gauss is built as Sebah, and both name methods make the same choice; a third
    // formula would need a branch in each.
    if (formula == gauss) {
        machin = std::make_unique<Lemniscate_Gauss_BigFloatR>(precision_words, tasks);
    } else {
        machin = std::make_unique<Lemniscate_Sebah_BigFloatR>(precision_words, tasks);
    }
    add_item("Lemniscate");
}

LemniscateAlgorithmB::~LemniscateAlgorithmB() = default;

std::string LemniscateAlgorithmB::short_name() const { return formula == gauss ? "Gauss" : "Sebah"; }
std::string LemniscateAlgorithmB::long_name() const { return formula == gauss ? "Gauss Formula" : "Sebah's formula"; }
uint64_t LemniscateAlgorithmB::result_length() const { return machin->result_words; }
uint64_t LemniscateAlgorithmB::scratch_bytes() const { return machin->scratch_bytes; }

// The sum ends with an empty line of its own.
void LemniscateAlgorithmB::run(bool& fresh, const ComputeContext& context, ConsoleStatus* sink,
                               BigFloat<uint64_t>& result, const AlignedBufferC& workspace) const {
    machin->run(context, sink, result, workspace);
    fresh = true;
}

// Leaves evaluator unset. The sizes and run all read through it, so an object can be used only
// after one of the factories below has filled it in.
FormulaAlgorithmB::FormulaAlgorithmB(std::string short_name_in, std::string long_name_in, uint64_t precision_words,
                                     uint64_t tasks_in)
    : ConstantAlgorithmB(precision_words, tasks_in, false),
      name_short(std::move(short_name_in)),
      name_long(std::move(long_name_in)) {}

FormulaAlgorithmB::~FormulaAlgorithmB() = default;

std::unique_ptr<FormulaAlgorithmB> FormulaAlgorithmB::agm_pi(uint64_t precision_words, uint64_t tasks) {
    std::unique_ptr<FormulaAlgorithmB> object(new FormulaAlgorithmB("AGM-Pi", "AGM-Pi", precision_words, tasks));
    // object->tasks is the count after the base has replaced 0 by 1; the parameter tasks may still
    // be 0.
    object->evaluator = build_lemniscate_formula_B(false, precision_words, object->tasks);
    object->add_item("Lemniscate");
    return object;
}

// Takes over an evaluator that is already built; precision_words and tasks go to the base alone
// and do not alter it. The evaluator must not be null, since add_item reads its sizes at once.
std::unique_ptr<FormulaAlgorithmB> FormulaAlgorithmB::custom(std::string short_name, std::string long_name,
                                                             std::unique_ptr<FormulaEvaluatorB> evaluator,
                                                             uint64_t precision_words, uint64_t tasks) {
    std::unique_ptr<FormulaAlgorithmB> object(
        new FormulaAlgorithmB(std::move(short_name), std::move(long_name), precision_words, tasks));
    object->evaluator = std::move(evaluator);
    object->add_item("Formula");
    return object;
}

uint64_t FormulaAlgorithmB::result_length() const { return evaluator->result_words; }
uint64_t FormulaAlgorithmB::scratch_bytes() const { return evaluator->workspace_bytes; }

// Every run evaluates in a scope of its own.
void FormulaAlgorithmB::run(bool& fresh, const ComputeContext& context, ConsoleStatus* sink,
                            BigFloat<uint64_t>& result, const AlignedBufferC& workspace) const {
    const VariableTableB scope;
    evaluator->run(fresh, context, sink, scope, result, workspace);
}

// --- logarithms ------------------------------------------------------------------

LogAlgorithmB::LogAlgorithmB(std::string short_in, std::string long_in, const TermList& formula,
                             uint64_t precision_words, uint64_t tasks_in)
    : ConstantAlgorithmB(precision_words, tasks_in, false),
      name_short(std::move(short_in)),
      name_long(std::move(long_in)),
      log(new Log_Machin_BigFloatR(
          Log_Machin_BigFloatR::from_formula(machin_formula(formula), precision_words, tasks))) {
    // The initialiser list has already planned the formula, so its sizes can be read now.
    add_item("Formula");
}

LogAlgorithmB::~LogAlgorithmB() = default;

uint64_t LogAlgorithmB::result_length() const { return log->result_words; }
uint64_t LogAlgorithmB::scratch_bytes() const { return log->scratch_bytes; }

// The formula's run ends with a blank line.
void LogAlgorithmB::run(bool& fresh, const ComputeContext& context, ConsoleStatus* sink, BigFloat<uint64_t>& result,
                        const AlignedBufferC& workspace) const {
    log->run(context, sink, result, workspace);
    fresh = true;
}

// --- the Euler-Mascheroni constant ---------------------------------------------

void raise_gamma_refusal(const std::exception_ptr& refusal, uint32_t k, bool refined, uint64_t precision_words,
                         uint64_t tasks) {
    // A null refusal raises nothing, so callers need not test for one first.
    if (!refusal) return;
    try {
        std::rethrow_exception(refusal);
    } catch (const LimitExceededException& e) {
        // Only the planner's own limit is handled below. A refusal of another type passes this
        // handler by, and a limit raised under another function name is thrown on unchanged.
        if (e.function != brent_plan_limit_function) throw;
        // Gets k as the constructor received it, with 1 for the refined form, whose plan is made
        // with k - 1, and 0 for the original form.
        brent_refuse_large_parameter(k, refined ? 1 : 0, precision_words, tasks);
    }
}

// Planning runs after every option, before the last of them may have set the
// size: a k refused for this size is kept and raised only when the run starts,
// the bound a too large one is refused with searched only then.
EulerGammaAlgorithmB::EulerGammaAlgorithmB(bool refined_in, uint32_t k_in, uint64_t precision_words, uint64_t tasks_in)
    : ConstantAlgorithmB(precision_words, tasks_in, false), k(k_in), refined_form(refined_in) {
    // Once construction succeeds, exactly one of refined, original and refusal is set: a throw
    // while planning leaves both pointers null.
    try {
        // Runs before k - 1 is formed, which for a k of 0 would wrap to 4294967295 in 32 bits.
        euler_gamma_parameter_check(k, precision_words);
        if (refined_form) {
            refined = std::make_unique<BrentMcMillan_Refined_BigFloatR>(k - 1, precision_words, tasks);
        } else {
            original = std::make_unique<BrentMcMillan_BigFloatR>(k, precision_words, tasks);
        }
    } catch (const InvalidParametersException&) {
        // The stored pointer keeps the exception alive after the handler ends, so raise_refusal
        // can throw it later.
        refusal = std::current_exception();
    } catch (const LimitExceededException& e) {
        // Any other limit is not put off; it ends the construction here.
        if (e.function != brent_plan_limit_function) throw;
        refusal = std::current_exception();
    }
    // Has to follow the handlers: the size methods look at refusal and count 0 when it is set.
    add_item("EulerGamma");
}

EulerGammaAlgorithmB::~EulerGammaAlgorithmB() = default;

std::string EulerGammaAlgorithmB::short_name() const {
    return refined_form ? "Brent-McMillan (refined)" : "Brent-McMillan";
}
std::string EulerGammaAlgorithmB::long_name() const {
    // Widened before the subtraction, so a k of 0 gives -1 and not 4294967295. The name can be
    // asked for even when planning was refused.
    if (refined_form) return "Brent-McMillan with Refinement" + brent_parameter_text(static_cast<int64_t>(k) - 1);
    return "Brent-McMillan" + brent_parameter_text(k);
}
uint64_t EulerGammaAlgorithmB::result_length() const {
    // A refused object has neither plan, and the line below would read through a null original.
    if (refusal) return 0;
    return refined ? refined->result_words : original->result_words;
}
uint64_t EulerGammaAlgorithmB::scratch_bytes() const {
    if (refusal) return 0;
    return refined ? refined->scratch_bytes : original->scratch_bytes;
}

void EulerGammaAlgorithmB::raise_refusal() const {
    raise_gamma_refusal(refusal, k, refined_form, precision_words, tasks);
}

void EulerGammaAlgorithmB::run(bool& fresh, const ComputeContext& context, ConsoleStatus* sink,
                               BigFloat<uint64_t>& result, const AlignedBufferC& workspace) const {
    // Has to come first: with a refusal both plans are null, and the else branch would call
    // through original.
    raise_refusal();
    if (refined) {
        refined->run(context, sink, result, workspace);
    } else {
        original->run(context, sink, result, workspace);
    }
    fresh = true;
}

}  // namespace kvp
