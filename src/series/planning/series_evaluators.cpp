#include "series/planning/series_evaluators.h"

#include <algorithm>
#include <new>

#include "core/raise.h"
#include "core/sizes.h"
#include "multiply/product_memory.h"

namespace kvp {

namespace {

constexpr uint64_t r8(uint64_t words) { return LayoutUnits<uint64_t>::round_words(words); }

using ElementAllocator = std::allocator<ArcCothAdd_Taylor_BigFloatR>;

}  // namespace

int64_t checked_word_product(uint64_t x, int64_t c, const char* function, const char* message) {
    int64_t product;
    if (__builtin_mul_overflow(x, c, &product)) throw_invalid_parameters(function, message);
    return product;
}

int64_t arcsinlemn_coefficient(uint64_t x, int64_t c) {
    return checked_word_product(x, c, "ArcSinlemn_Series_BigFloatR()", "x * c does not fit into a machine word.");
}

// Three phases hold memory in turn: the series; the root of the radical,
// kept until the end; the final product of the two.
Pi_Series_BigFloatR::Pi_Series_BigFloatR(const Series& series, int32_t power, int64_t coefP, int64_t coefQ,
                                         uint64_t coefD, uint64_t radical_in, uint64_t target, uint64_t tds,
                                         bool reduced_in)
    : psr(series, power, coefP, coefQ, coefD, target, tds, reduced_in),
      radical(radical_in),
      invsqrt(target, tds),
      reduced(reduced_in) {
    invsqrt_words = r8(invsqrt.result_words);
    result_words = std::max(target + 2, psr.result_words);
    scratch_bytes = std::max(psr.scratch_bytes, invsqrt.scratch_bytes + 8 * (invsqrt_words + invsqrt.workspace_words));
    product_bytes = round_up_64(product_memory_bytes<uint64_t>(2 * target + 6, tds, reduced));
    scratch_bytes = std::max(scratch_bytes, product_bytes + 8 * invsqrt_words);
}

ArcCothAdd_Taylor_BigFloatR::ArcCothAdd_Taylor_BigFloatR(uint64_t x, int64_t c, uint64_t target, uint64_t tds)
    : FusedArcCothB(x, c, 1, target, tds),
      result_words(target + 2),
      add_words(r8(target + 2)),
      term_words(r8(evaluator().result_words)) {
    scratch_bytes = std::max(evaluator().scratch_bytes + 8 * term_words, 8 * (term_words + add_words));
}

ArcCothEvaluatorArray::~ArcCothEvaluatorArray() {
    destroy_elements();
    ElementAllocator().deallocate(data_, capacity_);
}

void ArcCothEvaluatorArray::destroy_elements() {
    while (count_ > 0) {
        count_--;
        data_[count_].ArcCothAdd_Taylor_BigFloatR::~ArcCothAdd_Taylor_BigFloatR();
    }
}

void ArcCothEvaluatorArray::reset(uint64_t n) {
    ArcCothAdd_Taylor_BigFloatR* storage = ElementAllocator().allocate(n);
    destroy_elements();
    ElementAllocator().deallocate(data_, capacity_);
    data_ = storage;
    capacity_ = n;
}

ArcCothAdd_Taylor_BigFloatR& ArcCothEvaluatorArray::emplace_back(uint64_t x, int64_t c, uint64_t target,
                                                                 uint64_t tds) {
    if (count_ >= capacity_) throw_unreachable();
    ArcCothAdd_Taylor_BigFloatR* element = new (data_ + count_) ArcCothAdd_Taylor_BigFloatR(x, c, target, tds);
    count_++;
    return *element;
}

Log_Machin_BigFloatR Log_Machin_BigFloatR::from_formula(const LogMachinFormula& formula, uint64_t target,
                                                         uint64_t tds) {
    return Log_Machin_BigFloatR(formula, target, tds);
}

// Only the further terms, evaluated beside the result, carry the figures of
// an addition.
Log_Machin_BigFloatR::Log_Machin_BigFloatR(const LogMachinFormula& formula, uint64_t target, uint64_t tds) {
    if (formula.count == 0 || formula.count > LogMachinFormula::max_pairs) throw_unreachable();
    const LogMachinFormula::Pair& head = formula.pairs[0];
    first = std::make_unique<FusedArcCothB>(head.x, head.coefficient, 1, target, tds);
    result_words = first->result_words;
    scratch_bytes = first->scratch_bytes;
    terms.reset(formula.count - 1);
    for (uint64_t i = 1; i < formula.count; i++) {
        const ArcCothAdd_Taylor_BigFloatR& term =
            terms.emplace_back(formula.pairs[i].x, formula.pairs[i].coefficient, target, tds);
        result_words = std::max(result_words, term.result_words);
        scratch_bytes = std::max(scratch_bytes, term.scratch_bytes);
    }
}

Lemniscate_Machin_BigFloatR::Lemniscate_Machin_BigFloatR(uint64_t x1, uint64_t y1, int64_t c1, uint64_t x2,
                                                         uint64_t y2, int64_t c2, uint64_t target, uint64_t tds)
    : first(x1, y1, c1, 1, target, tds), second(x2, y2, c2, 1, target, tds), second_words(r8(second.result_words)) {
    result_words = std::max(target + 2, first.result_words);
    scratch_bytes = std::max({first.scratch_bytes, second.scratch_bytes + 8 * second_words,
                              8 * (r8(target + 2) + second_words)});
}

Lemniscate_Gauss_BigFloatR::Lemniscate_Gauss_BigFloatR(uint64_t target, uint64_t tds)
    : Lemniscate_Machin_BigFloatR(1, 2, 8, 7, 23, 4, target, tds) {}

Lemniscate_Sebah_BigFloatR::Lemniscate_Sebah_BigFloatR(uint64_t target, uint64_t tds)
    : Lemniscate_Machin_BigFloatR(2, 3, 8, 7, 137, -4, target, tds) {}

template class FusedSeriesB<Series_PiChudnovsky, Pi_Series_BigFloatR>;
template class FusedSeriesB<Series_PiRamanujan, Pi_Series_BigFloatR>;
template class FusedSeriesB<Series_Zeta3AZ1, PsrEvaluatorB>;
template class FusedSeriesB<Series_Zeta3Wedeniwski, PsrEvaluatorB>;
template class FusedSeriesB<Series_CatalanPilehroodShort, PsrEvaluatorB>;
template class FusedSeriesB<Series_CatalanPilehroodLong, PsrEvaluatorB>;
template class FusedSeriesB<Series_CatalanGuillera2008, PsrEvaluatorB>;
template class FusedSeriesB<Series_CatalanGuillera2019, PsrEvaluatorB>;
template class FusedSeriesB<Series_CatalanLupas, PsrEvaluatorB>;
template class FusedSeriesB<Series_CatalanHuvent, PSR_SeriesB<SeriesForm::BinaryBBP>>;
template class FusedSeriesB<Series_ArcCoth, PsrEvaluatorB>;
template class FusedSeriesB<Series_ArcSinlemn, PsrEvaluatorB>;

}  // namespace kvp
