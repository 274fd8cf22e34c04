// The algorithm objects of the constants: one algorithm of one constant,
// planned in its constructor for one precision, with the memory it needs as
// one named item, its names, and the run that computes the constant: into
// the session's block in memory (ConstantAlgorithmB), or into a new far
// float in swap mode (ConstantAlgorithmS, whose item has a memory and a disk
// size, and which states the far words of its result, its largest
// checkpointed object and the figures of its plan that fix what its
// checkpoints keep). What planning refused but kept for the run (the size
// may still change) the run's start raises through raise_refusal.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "constants/e/e_taylor.h"
#include "constants/lemniscate/lemniscate_machin.h"
#include "constants/log/log_machin.h"
#include "constants/pi/pi_series.h"
#include "functions/roots/golden_ratio.h"
#include "multiply/table_sizers.h"
#include "numbers/compute_context.h"
#include "numbers/number_views.h"
#include "numbers/swap_context.h"
#include "series/bsr_views.h"
#include "series/swap_series.h"
#include "swap/swap_golden_ratio.h"
#include "swap/swap_invsqrt.h"

namespace kvp {

class CheckpointManager;
class ConsoleStatus;
class FileAllocator;
class PlanFigures;
struct AlignedBufferC;
template <SeriesForm F>
class PSR_SeriesB;
class Pi_Series_BigFloatR;
class Series_CatalanHuvent;
class e_Taylor_BigFloatR;
class Lemniscate_Machin_BigFloatR;
class FormulaEvaluatorB;
class FormulaEvaluatorS;
class Log_Machin_BigFloatR;
struct TermList;
class BrentMcMillan_BigFloatR;
class BrentMcMillan_Refined_BigFloatR;
template <class S, class E>
class FusedSeriesB;
class e_Taylor_SwapFloatO;
namespace Functions {
class Pi_Series_SwapFloatO;
class Lemniscate_Machin_SwapFloatO;
class Log_Machin_SwapFloatO;
class BrentMcMillan_SwapFloatO;
class BrentMcMillan_Refined_SwapFloatO;
}  // namespace Functions
template <SeriesForm F>
class PSR_SeriesS;

struct MemoryItemB {
    const char* name;
    uint64_t bytes;
};

class ConstantAlgorithmB {
public:
    uint64_t precision_words;
    bool reduced_memory;  // passed on to the output stage
    uint64_t tasks;       // at least 1
    // The bit length of the largest product the run makes: two operands of
    // precision + 10 words. Stands where the sizer of the product tables
    // will be.
    uint64_t product_limit_bits;
    std::vector<MemoryItemB> items;

    virtual ~ConstantAlgorithmB() = default;
    ConstantAlgorithmB(const ConstantAlgorithmB&) = delete;
    ConstantAlgorithmB& operator=(const ConstantAlgorithmB&) = delete;

    virtual std::string short_name() const = 0;
    virtual std::string long_name() const { return short_name(); }
    // Words of the result buffer (a multiple of 8 words follows it).
    virtual uint64_t result_length() const = 0;
    // Workspace besides the result.
    virtual uint64_t scratch_bytes() const = 0;
    // Raises what planning refused but kept for the start of the run, which
    // calls it before it prints or allocates anything; nothing when planned.
    virtual void raise_refusal() const {}
    // `fresh` is true on entry; false after a run that leaves the console
    // without an empty line.
    virtual void run(bool& fresh, const ComputeContext& context, ConsoleStatus* sink, BigFloat<uint64_t>& result,
                     const AlignedBufferC& workspace) const = 0;

protected:
    ConstantAlgorithmB(uint64_t precision_words, uint64_t tasks, bool reduced_memory);
    // The one item: the result in whole lines plus the workspace. The
    // derived constructor calls it last, once its figures are set.
    void add_item(const char* name);
};

// The figures and the run every concrete class defines.
#define KVP_CONSTANT_ALGORITHM_B_RUN                                                                         \
    uint64_t result_length() const override;                                                                 \
    uint64_t scratch_bytes() const override;                                                                 \
    void run(bool& fresh, const ComputeContext& context, ConsoleStatus* sink, BigFloat<uint64_t>& result, \
             const AlignedBufferC& workspace) const override;

// sqrt(n): 1/sqrt(n), then "Finishing" times n.
class SqrtAlgorithmB final : public ConstantAlgorithmB {
public:
    uint64_t n;
    InvsqrtWord_BigFloatR<uint64_t> plan;

    SqrtAlgorithmB(uint64_t n, uint64_t precision_words, uint64_t tasks);
    std::string short_name() const override { return "Newton"; }
    std::string long_name() const override { return "Newton's Method"; }
    KVP_CONSTANT_ALGORITHM_B_RUN
};

class GoldenRatioAlgorithmB final : public ConstantAlgorithmB {
public:
    GoldenRatio_BigFloatR golden_ratio;

    GoldenRatioAlgorithmB(uint64_t precision_words, uint64_t tasks);
    std::string short_name() const override { return "Newton"; }
    std::string long_name() const override { return "Newton's Method"; }
    KVP_CONSTANT_ALGORITHM_B_RUN
};

// e by the Taylor series of exp(1) or of exp(-1).
class ExpAlgorithmB final : public ConstantAlgorithmB {
public:
    std::unique_ptr<e_Taylor_BigFloatR> e;

    ExpAlgorithmB(bool alternating, uint64_t precision_words, uint64_t tasks);
    ~ExpAlgorithmB() override;
    std::string short_name() const override;
    std::string long_name() const override;
    KVP_CONSTANT_ALGORITHM_B_RUN
};

// Pi by the Chudnovsky or Ramanujan series; the reduced forms plan the
// series for half the length.
class PiAlgorithmB final : public ConstantAlgorithmB {
public:
    enum Formula { chudnovsky, ramanujan };
    Formula formula;
    std::unique_ptr<Pi_Series_BigFloatR> pi;  // the series with its evaluator

    PiAlgorithmB(Formula formula, bool reduced, uint64_t precision_words, uint64_t tasks);
    ~PiAlgorithmB() override;
    std::string short_name() const override;
    std::string long_name() const override;
    KVP_CONSTANT_ALGORITHM_B_RUN
};

// Zeta(3) and Catalan's constant by one series and its evaluator.
class SeriesAlgorithmB final : public ConstantAlgorithmB {
public:
    enum Kind { wedeniwski, az, pilehrood_short, guillera2019, pilehrood_long, guillera2008, lupas };
    Kind kind;
    std::unique_ptr<PSR_SeriesB<SeriesForm::CommonP2B3>> series;  // the series with its evaluator

    SeriesAlgorithmB(Kind kind, uint64_t precision_words, uint64_t tasks);
    ~SeriesAlgorithmB() override;
    std::string short_name() const override;
    std::string long_name() const override;
    KVP_CONSTANT_ALGORITHM_B_RUN
};

// Catalan's constant by Huvent's series in the BinaryBBP form.
class CatalanHuventAlgorithmB final : public ConstantAlgorithmB {
public:
    // The series with its plan.
    std::unique_ptr<FusedSeriesB<Series_CatalanHuvent, PSR_SeriesB<SeriesForm::BinaryBBP>>> series;

    CatalanHuventAlgorithmB(uint64_t precision_words, uint64_t tasks);
    ~CatalanHuventAlgorithmB() override;
    std::string short_name() const override { return "Huvent"; }
    std::string long_name() const override { return "Huvent (2006)"; }
    KVP_CONSTANT_ALGORITHM_B_RUN
};

// The lemniscate constant by a sum of two ArcSinlemn terms.
class LemniscateAlgorithmB final : public ConstantAlgorithmB {
public:
    enum Formula { gauss, sebah };
    Formula formula;
    std::unique_ptr<Lemniscate_Machin_BigFloatR> machin;

    LemniscateAlgorithmB(Formula formula, uint64_t precision_words, uint64_t tasks);
    ~LemniscateAlgorithmB() override;
    std::string short_name() const override;
    std::string long_name() const override;
    KVP_CONSTANT_ALGORITHM_B_RUN
};

// The Euler-Mascheroni constant by Brent-McMillan: the refined form plans
// with k - 1, the original with k. A k too small for the precision, or whose
// plan passes its block count (cut for the object's tasks), leaves no plan:
// raise_refusal (and the run) raise that refusal, and the figures are 0.
// `refusal` keeps the form's refusal as it was raised.
class EulerGammaAlgorithmB final : public ConstantAlgorithmB {
public:
    uint32_t k;
    bool refined_form;
    std::unique_ptr<BrentMcMillan_Refined_BigFloatR> refined;  // one of the two is set, unless refused
    std::unique_ptr<BrentMcMillan_BigFloatR> original;
    std::exception_ptr refusal;

    EulerGammaAlgorithmB(bool refined, uint32_t k, uint64_t precision_words, uint64_t tasks);
    ~EulerGammaAlgorithmB() override;
    std::string short_name() const override;
    std::string long_name() const override;
    void raise_refusal() const override;
    KVP_CONSTANT_ALGORITHM_B_RUN
};

// Raises the refusal an Euler-Mascheroni object kept (none: nothing): a plan
// that would pass its block count as the refusal of the user's k, naming the
// largest parameter its plan for `tasks` tasks accepts.
void raise_gamma_refusal(const std::exception_ptr& refusal, uint32_t k, bool refined, uint64_t precision_words,
                         uint64_t tasks);

// A formula's in-memory evaluator run as a constant.
class FormulaAlgorithmB final : public ConstantAlgorithmB {
public:
    std::string name_short;
    std::string name_long;
    std::unique_ptr<FormulaEvaluatorB> evaluator;

    // The lemniscate constant's "agm-pi": the evaluator of its formula text
    // (build_lemniscate_formula_B).
    static std::unique_ptr<FormulaAlgorithmB> agm_pi(uint64_t precision_words, uint64_t tasks);
    // A user's formula: its built evaluator under the algorithm's names,
    // with the one item "Formula".
    static std::unique_ptr<FormulaAlgorithmB> custom(std::string short_name, std::string long_name,
                                                     std::unique_ptr<FormulaEvaluatorB> evaluator,
                                                     uint64_t precision_words, uint64_t tasks);
    ~FormulaAlgorithmB() override;
    std::string short_name() const override { return name_short; }
    std::string long_name() const override { return name_long; }
    KVP_CONSTANT_ALGORITHM_B_RUN

private:
    FormulaAlgorithmB(std::string short_name, std::string long_name, uint64_t precision_words, uint64_t tasks);
};

// log n by one of its Machin-like formulas; the names are taken when it is
// built (the long one carries the formula's term count).
class LogAlgorithmB final : public ConstantAlgorithmB {
public:
    std::string name_short;
    std::string name_long;
    std::unique_ptr<Log_Machin_BigFloatR> log;

    LogAlgorithmB(std::string name_short, std::string name_long, const TermList& formula, uint64_t precision_words,
                  uint64_t tasks);
    ~LogAlgorithmB() override;
    std::string short_name() const override { return name_short; }
    std::string long_name() const override { return name_long; }
    KVP_CONSTANT_ALGORITHM_B_RUN
};

// ---- swap mode ----

// What the swap session sizes an algorithm with: its far memory, the working
// memory the far plans may use (0 asks for the smallest plans) and its task
// decomposition. The object keeps only the tasks.
struct SwapSizingContext {
    const FileAllocator* far = nullptr;
    uint64_t memory_limit = 0;
    uint64_t tasks = 1;

    // The context the swap planners read: this far memory, the limit as the
    // I/O buffer's bytes, the tasks.
    SwapContext planning() const;
};

struct MemoryItemS {
    const char* name;
    uint64_t memory_bytes;
    uint64_t disk_bytes;
};

class ConstantAlgorithmS {
public:
    uint64_t precision_words;
    uint64_t tasks;  // at least 1
    // The in-memory and far-memory tables of products of two operands of
    // precision + 10 words.
    MulSizer sizer;
    std::vector<MemoryItemS> items;
    uint64_t result_words = 0;      // far words of the result
    uint64_t checkpoint_bytes = 0;  // the largest object a checkpoint writes

    virtual ~ConstantAlgorithmS() = default;
    ConstantAlgorithmS(const ConstantAlgorithmS&) = delete;
    ConstantAlgorithmS& operator=(const ConstantAlgorithmS&) = delete;

    virtual std::string short_name() const = 0;
    virtual std::string long_name() const { return short_name(); }
    // As ConstantAlgorithmB::raise_refusal.
    virtual void raise_refusal() const {}
    // `fresh` as in ConstantAlgorithmB::run. The checkpoint manager keeps
    // the steps of a resumable run; the result is a new far float.
    virtual SwapFloat64O run(bool& fresh, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* sink) const = 0;
    // The figures of its plan beyond the session's own that fix what its
    // checkpoints keep (plan_figures.h): its series' terms and parts. None
    // where the precision, the tasks and the working memory fix them all.
    virtual void add_plan_figures(PlanFigures& figures) const;

protected:
    ConstantAlgorithmS(const SwapSizingContext& context, uint64_t precision_words);
    // The one item, with the result's far words and the largest
    // checkpointed object; the derived constructor calls it once planned.
    void set_figures(const char* name, uint64_t memory_bytes, uint64_t disk_bytes, uint64_t result_words,
                     uint64_t checkpoint_bytes);
};

#define KVP_CONSTANT_ALGORITHM_S_RUN                                                                 \
    SwapFloat64O run(bool& fresh, const SwapContext& context, CheckpointManager& checkpoints, \
                     ConsoleStatus* sink) const override;

// sqrt(n): 1/sqrt(n) by the far inverse square root, then times n.
class SqrtAlgorithmS final : public ConstantAlgorithmS {
public:
    uint64_t n;
    InvsqrtWord_SwapFloatO<uint64_t> plan;

    SqrtAlgorithmS(uint64_t n, const SwapSizingContext& context, uint64_t precision_words);
    std::string short_name() const override { return "Newton"; }
    std::string long_name() const override { return "Newton's Method"; }
    KVP_CONSTANT_ALGORITHM_S_RUN
};

class GoldenRatioAlgorithmS final : public ConstantAlgorithmS {
public:
    GoldenRatio_Newton_SwapFloatO<uint64_t> golden_ratio;

    GoldenRatioAlgorithmS(const SwapSizingContext& context, uint64_t precision_words);
    std::string short_name() const override { return "Newton"; }
    std::string long_name() const override { return "Newton's Method"; }
    KVP_CONSTANT_ALGORITHM_S_RUN
};

// e by the Taylor series of exp(1) or of exp(-1).
class ExpAlgorithmS final : public ConstantAlgorithmS {
public:
    std::unique_ptr<e_Taylor_SwapFloatO> e;

    ExpAlgorithmS(bool alternating, const SwapSizingContext& context, uint64_t precision_words);
    ~ExpAlgorithmS() override;
    std::string short_name() const override;
    std::string long_name() const override;
    void add_plan_figures(PlanFigures& figures) const override;
    KVP_CONSTANT_ALGORITHM_S_RUN
};

// Pi by the Chudnovsky or Ramanujan series; the reduced forms plan the
// series for half the length.
class PiAlgorithmS final : public ConstantAlgorithmS {
public:
    PiAlgorithmB::Formula formula;
    std::unique_ptr<Functions::Pi_Series_SwapFloatO> pi;  // the series with its evaluator

    PiAlgorithmS(PiAlgorithmB::Formula formula, bool reduced, const SwapSizingContext& context,
                 uint64_t precision_words);
    ~PiAlgorithmS() override;
    std::string short_name() const override;
    std::string long_name() const override;
    void add_plan_figures(PlanFigures& figures) const override;
    KVP_CONSTANT_ALGORITHM_S_RUN
};

// Zeta(3) and Catalan's constant by one series and its swap plan.
class SeriesAlgorithmS final : public ConstantAlgorithmS {
public:
    SeriesAlgorithmB::Kind kind;
    std::unique_ptr<PSR_SeriesS<SeriesForm::CommonP2B3>> series;  // the series with its plan

    SeriesAlgorithmS(SeriesAlgorithmB::Kind kind, const SwapSizingContext& context, uint64_t precision_words);
    ~SeriesAlgorithmS() override;
    std::string short_name() const override;
    std::string long_name() const override;
    void add_plan_figures(PlanFigures& figures) const override;
    KVP_CONSTANT_ALGORITHM_S_RUN
};

// Catalan's constant by Huvent's series in the BinaryBBP form.
class CatalanHuventAlgorithmS final : public ConstantAlgorithmS {
public:
    std::unique_ptr<Series_CatalanHuvent> series;
    std::unique_ptr<PSR_SeriesS<SeriesForm::BinaryBBP>> plan;

    CatalanHuventAlgorithmS(const SwapSizingContext& context, uint64_t precision_words);
    ~CatalanHuventAlgorithmS() override;
    std::string short_name() const override { return "Huvent"; }
    std::string long_name() const override { return "Huvent (2006)"; }
    void add_plan_figures(PlanFigures& figures) const override;
    KVP_CONSTANT_ALGORITHM_S_RUN
};

// The lemniscate constant by a sum of two ArcSinlemn terms.
class LemniscateAlgorithmS final : public ConstantAlgorithmS {
public:
    LemniscateAlgorithmB::Formula formula;
    std::unique_ptr<Functions::Lemniscate_Machin_SwapFloatO> machin;

    LemniscateAlgorithmS(LemniscateAlgorithmB::Formula formula, const SwapSizingContext& context,
                         uint64_t precision_words);
    ~LemniscateAlgorithmS() override;
    std::string short_name() const override;
    std::string long_name() const override;
    void add_plan_figures(PlanFigures& figures) const override;
    KVP_CONSTANT_ALGORITHM_S_RUN
};

// The Euler-Mascheroni constant by Brent-McMillan, planned and refused as
// EulerGammaAlgorithmB is (its plan cut for the sizing context's tasks).
class EulerGammaAlgorithmS final : public ConstantAlgorithmS {
public:
    uint32_t k;
    bool refined_form;
    std::unique_ptr<Functions::BrentMcMillan_Refined_SwapFloatO> refined;  // one is set, unless refused
    std::unique_ptr<Functions::BrentMcMillan_SwapFloatO> original;
    std::exception_ptr refusal;

    EulerGammaAlgorithmS(bool refined, uint32_t k, const SwapSizingContext& context, uint64_t precision_words);
    ~EulerGammaAlgorithmS() override;
    std::string short_name() const override;
    std::string long_name() const override;
    void raise_refusal() const override;
    void add_plan_figures(PlanFigures& figures) const override;
    KVP_CONSTANT_ALGORITHM_S_RUN
};

// A formula's swap evaluator run as a constant: a user's formula tree
// (item "Formula"), or the lemniscate constant's "agm-pi" (item
// "Lemniscate"), the tree of its built-in text that the formula layer builds.
class FormulaAlgorithmS final : public ConstantAlgorithmS {
public:
    std::string name_short;
    std::string name_long;
    std::unique_ptr<FormulaEvaluatorS> formula;  // the root of the formula's tree
    // Far bytes of the values the formula holds at its busiest moment.
    uint64_t far_held_bytes = 0;

    static std::unique_ptr<FormulaAlgorithmS> agm_pi(const SwapSizingContext& context, uint64_t precision_words);
    // A user's formula: its root's swap evaluator, built for
    // context.planning() and precision_words, under the algorithm's names.
    // The values a checkpoint keeps are those the formula holds, so they
    // stand for its largest checkpointed object.
    static std::unique_ptr<FormulaAlgorithmS> custom(std::string short_name, std::string long_name,
                                                     std::unique_ptr<FormulaEvaluatorS> root,
                                                     const SwapSizingContext& context, uint64_t precision_words);
    ~FormulaAlgorithmS() override;
    std::string short_name() const override { return name_short; }
    std::string long_name() const override { return name_long; }
    // A user's formula runs its root in an empty variable table.
    KVP_CONSTANT_ALGORITHM_S_RUN

private:
    FormulaAlgorithmS(std::string short_name, std::string long_name, const SwapSizingContext& context,
                      uint64_t precision_words);
    // A formula tree's root under the names, its figures in the one item.
    static std::unique_ptr<FormulaAlgorithmS> from_root(std::string short_name, std::string long_name,
                                                        const char* item, std::unique_ptr<FormulaEvaluatorS> root,
                                                        const SwapSizingContext& context, uint64_t precision_words);
};

// log n by one of its Machin-like formulas; names as in LogAlgorithmB.
class LogAlgorithmS final : public ConstantAlgorithmS {
public:
    std::string name_short;
    std::string name_long;
    std::unique_ptr<Functions::Log_Machin_SwapFloatO> log;

    LogAlgorithmS(std::string name_short, std::string name_long, const TermList& formula,
                  const SwapSizingContext& context, uint64_t precision_words);
    ~LogAlgorithmS() override;
    std::string short_name() const override { return name_short; }
    std::string long_name() const override { return name_long; }
    void add_plan_figures(PlanFigures& figures) const override;
    KVP_CONSTANT_ALGORITHM_S_RUN
};

}  // namespace kvp

#undef KVP_CONSTANT_ALGORITHM_B_RUN
#undef KVP_CONSTANT_ALGORITHM_S_RUN
