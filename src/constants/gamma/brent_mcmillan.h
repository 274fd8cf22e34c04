// The Euler-Mascheroni constant by the Brent-McMillan formula with n = 2^k:
// gamma = A/B - ln n (original), or A/B - C/B^2 - ln n (refined), A and B
// summed together as one series pair, C by its own series, ln n as three
// ArcCoth terms (ln 2 = 18 ArcCoth(26) - 2 ArcCoth(4801) + 8 ArcCoth(8749)).
// Each form is planned once for a precision in 64-bit words; its run writes
// gamma into the result and allocates nothing; a parameter too small for the
// precision is refused before any work, one so large that its plan would pass
// the plan's warning count before any block is planned. Beside them: the
// parameter's text and the precision of series C.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "constants/log/log_machin.h"
#include "functions/newton/division.h"
#include "numbers/double_double.h"
#include "numbers/number_views.h"
#include "series/planning/brent_series.h"
#include "series/planning/psr_plan.h"

namespace kvp {

class ConsoleStatus;
struct AlignedBufferC;
struct ComputeContext;
class ArcCothAdd_Taylor_BigFloatR;

// Refuses (InvalidParametersException: the target and the limit in digits
// and the smallest parameter that meets the target) p words past 4 2^k in
// nats, whose digits past the limit would be wrong.
void euler_gamma_parameter_check(uint32_t k, uint64_t p);
// The smallest k whose limit 4 2^k nats meets p words.
uint32_t brent_smallest_parameter(uint64_t p);

// A k whose A/B plan at p words, cut for tds tasks, would need more than
// psr_block_warning_count blocks is refused by the forms' constructors before
// any block is planned: LimitExceededException under this name, with the
// count as its limit. Whoever reports it to the user names the bound
// (brent_refuse_large_parameter), which takes a search of plans.
inline constexpr const char* brent_plan_limit_function = "brent_plan_within_count()";
[[noreturn]] void brent_refuse_long_plan();
// Whether the plan surely passes the count, from sizes alone.
bool brent_plan_surely_too_long(const Series_BrentMcMillanAB& series, uint64_t p);
// Whether the plan of k at p words for tds tasks stays within the count: the
// forms' own test, without planning any node or printing anything.
bool brent_plan_within_count(uint32_t k, uint64_t p, uint64_t tds);
// The parameters as the user gives them: the refined forms plan with one less
// (offset 1), the original ones with the parameter itself (offset 0). The
// largest parameter below `refused` whose plan stays within the count,
// searched between the smallest that meets p words and `refused`: it is
// accepted and the next one is not. 0 when the smallest is not accepted.
uint32_t brent_largest_parameter(uint32_t refused, uint32_t offset, uint64_t p, uint64_t tds);
// Refuses the user's k whose plan passes the count: InvalidParametersException
// naming the largest parameter that meets p words.
[[noreturn]] void brent_refuse_large_parameter(uint32_t k, uint32_t offset, uint64_t p, uint64_t tds);
// Whether the user's k gives a series the pair's sizes can hold at p words:
// k - offset from 0 to 62 and its term count and S words below 2^62.
bool brent_parameter_fits(uint32_t k, uint32_t offset, uint64_t p);
// Refuses a k that does not fit: InvalidParametersException "<k> is out of
// range." and the range of parameters this size and form take ("Valid
// arguments at this size with this algorithm: <smallest> to <largest>"), or
// that none meets the target.
[[noreturn]] void brent_refuse_out_of_range(uint32_t k, uint32_t offset, uint64_t p, uint64_t tds);

// The three log terms -18k ArcCoth(26), 2k ArcCoth(4801), -8k ArcCoth(8749).
using BrentLogTerms = std::array<std::unique_ptr<ArcCothAdd_Taylor_BigFloatR>, 3>;

class BrentMcMillan_BigFloatR {
public:
    uint64_t target;
    uint32_t k;
    Series_BrentMcMillanAB series_ab;
    PsrPlanB<SeriesForm::BrentMcMillanAB> plan_ab;
    DivisionLayout<uint64_t> division;
    BrentLogTerms log_terms;
    uint64_t result_words;
    uint64_t scratch_bytes;
    uint64_t product_bytes;

    BrentMcMillan_BigFloatR(uint32_t k, uint64_t target, uint64_t tds);
    ~BrentMcMillan_BigFloatR();
    BrentMcMillan_BigFloatR(const BrentMcMillan_BigFloatR&) = delete;
    BrentMcMillan_BigFloatR& operator=(const BrentMcMillan_BigFloatR&) = delete;

    // result = gamma to the target; result must hold result_words, the
    // workspace scratch_bytes (BufferTooSmallException
    // "BrentMcMillan_BigFloatR::run()" before any work).
    void run(const ComputeContext& context, ConsoleStatus* sink, BigFloat<uint64_t>& result,
             const AlignedBufferC& workspace) const;
};

// The sizes both refined forms plan their correction from.
struct BrentRefinedSizes {
    DoubleDouble x;           // 4n / (64 ln 2): the words the A/B part makes exact
    DoubleDouble y;           // min(x, target - x)
    uint64_t series_c_words;  // the precision of C/B^2; 0 skips it

    BrentRefinedSizes(uint32_t k, uint64_t target);
};

class BrentMcMillan_Refined_BigFloatR : public BrentRefinedSizes {
public:
    uint64_t target;
    uint32_t k;
    Series_BrentMcMillanAB series_ab;
    PsrPlanB<SeriesForm::BrentMcMillanAB> plan_ab;
    DivisionLayout<uint64_t> division;
    Series_EulerGammaC series_c;
    PsrPlanB<SeriesForm::CommonP2B3> plan_c;
    DivisionLayout<uint64_t> division_c;
    BrentLogTerms log_terms;
    uint64_t result_words;
    uint64_t scratch_bytes;
    uint64_t product_bytes;    // of 2 target + 6 words
    uint64_t product_bytes_c;  // of 2 series_c_words + 6 words

    BrentMcMillan_Refined_BigFloatR(uint32_t k, uint64_t target, uint64_t tds);
    ~BrentMcMillan_Refined_BigFloatR();
    BrentMcMillan_Refined_BigFloatR(const BrentMcMillan_Refined_BigFloatR&) = delete;
    BrentMcMillan_Refined_BigFloatR& operator=(const BrentMcMillan_Refined_BigFloatR&) = delete;

    // As BrentMcMillan_BigFloatR::run ("BrentMcMillan_Refined_BigFloatR::run()").
    void run(const ComputeContext& context, ConsoleStatus* sink, BigFloat<uint64_t>& result,
             const AlignedBufferC& workspace) const;
};

// 4n / (64 ln 2) for n = 2^k, and the precision of series C for a target:
// the integer nearest min(x, target - x) + 1/2, or 0 when that is negative.
DoubleDouble brent_exact_words(uint32_t k);
uint64_t brent_series_c_words(uint32_t k, uint64_t target);

// The title of a series step: the title, the series' term count and its
// expansion factor at `words` words.
std::string brent_series_line(const char* title, const Series& series, uint64_t words);

// " ( n = 2^<x> )".
std::string brent_parameter_text(int64_t x);

}  // namespace kvp
