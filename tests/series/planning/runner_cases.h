// The series runners' finishing paths as cases: a series of either PSR form
// with its finishing record (a Q term or none, equal magnitudes with P + Q
// and P - Q, negative coefficients, the reciprocal) and its value from MPFR
// (zeta(3) through its GMP oracle), and the in-memory runner of a case with
// its two figures, for the tests of the in-memory and swap-mode runners.
#pragma once

#include <mpfr.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "series/planning/builtin_series.h"
#include "series/planning/psr_plan.h"
#include "support/mpfr_number.h"
#include "support/zeta3_oracle.h"

namespace kvp {

class ConsoleStatus;
struct AlignedBufferC;
struct ComputeContext;

namespace test {

struct RunnerCase {
    const char* name;
    std::function<std::unique_ptr<Series>(uint64_t)> series;
    SeriesForm form;
    int32_t power;
    int64_t coefP, coefQ;
    uint64_t coefD;
    std::function<void(mpfr_ptr)> want;
};

// ArcCoth(x) = atanh(1/x).
inline void inverse_atanh(mpfr_ptr out, unsigned long x) {
    mpfr_set_ui(out, 1, MPFR_RNDN);
    mpfr_div_ui(out, out, x, MPFR_RNDN);
    mpfr_atanh(out, out, MPFR_RNDN);
}

inline std::vector<RunnerCase> runner_cases() {
    constexpr SeriesForm common = SeriesForm::CommonP2B3;
    return {
        {"zeta3-az", [](uint64_t w) { return std::make_unique<Series_Zeta3AZ1>(w); }, common, 1, 1, 77, 64,
         set_zeta3},
        // -P / (2 Q): the sign of P flipped, no Q term.
        {"catalan-long", [](uint64_t w) { return std::make_unique<Series_CatalanPilehroodLong>(w); }, common, 1, -1, 0,
         2, [](mpfr_ptr v) { mpfr_const_catalan(v, MPFR_RNDN); }},
        // Equal magnitudes: (P + Q) / (26 Q) = ArcCoth(26), (P - Q) / (26 Q),
        // and -3 times the first.
        {"arccoth-sum", [](uint64_t w) { return std::make_unique<Series_ArcCoth>(26, w); }, common, 1, 1, 1, 26,
         [](mpfr_ptr v) { inverse_atanh(v, 26); }},
        {"arccoth-difference", [](uint64_t w) { return std::make_unique<Series_ArcCoth>(26, w); }, common, 1, 1, -1,
         26,
         [](mpfr_ptr v) {
             inverse_atanh(v, 26);
             Mpfr t(mpfr_get_prec(v));
             mpfr_set_ui(t.v, 2, MPFR_RNDN);
             mpfr_div_ui(t.v, t.v, 26, MPFR_RNDN);
             mpfr_sub(v, v, t.v, MPFR_RNDN);
         }},
        {"arccoth-negative", [](uint64_t w) { return std::make_unique<Series_ArcCoth>(26, w); }, common, 1, -3, -3,
         26,
         [](mpfr_ptr v) {
             inverse_atanh(v, 26);
             mpfr_mul_si(v, v, -3, MPFR_RNDN);
         }},
        // The reciprocal: 4270934400 Q / (P + 13591409 Q) = pi sqrt(10005).
        {"chudnovsky-inverted", [](uint64_t w) { return std::make_unique<Series_PiChudnovsky>(w); }, common, -1, 1,
         13591409, 4270934400ull,
         [](mpfr_ptr v) {
             Mpfr r(mpfr_get_prec(v));
             mpfr_const_pi(v, MPFR_RNDN);
             mpfr_sqrt_ui(r.v, 10005, MPFR_RNDN);
             mpfr_mul(v, v, r.v, MPFR_RNDN);
         }},
        {"huvent", [](uint64_t w) { return std::make_unique<Series_CatalanHuvent>(w); }, SeriesForm::BinaryBBP, 1,
         1334025, 469137217, 512265600, [](mpfr_ptr v) { mpfr_const_catalan(v, MPFR_RNDN); }},
    };
}

// The in-memory runner planned for a case, with its two figures and run.
class PlannedRunner {
public:
    PlannedRunner(const RunnerCase& c, const Series& series, uint64_t words, uint64_t tds) {
        if (c.form == SeriesForm::CommonP2B3) {
            common_ = std::make_unique<PSR_SeriesB<SeriesForm::CommonP2B3>>(series, c.power, c.coefP, c.coefQ,
                                                                            c.coefD, words, tds, false);
        } else {
            bbp_ = std::make_unique<PSR_SeriesB<SeriesForm::BinaryBBP>>(series, c.power, c.coefP, c.coefQ, c.coefD,
                                                                        words, tds);
        }
    }
    uint64_t result_words() const { return common_ ? common_->result_words : bbp_->result_words; }
    uint64_t scratch_bytes() const { return common_ ? common_->scratch_bytes : bbp_->scratch_bytes; }
    void run(const ComputeContext& context, ConsoleStatus* sink, BigFloat64& D, const AlignedBufferC& w) const {
        if (common_) {
            common_->run(context, sink, D, w);
        } else {
            bbp_->run(context, sink, D, w);
        }
    }

private:
    std::unique_ptr<PSR_SeriesB<SeriesForm::CommonP2B3>> common_;
    std::unique_ptr<PSR_SeriesB<SeriesForm::BinaryBBP>> bbp_;
};

}  // namespace test
}  // namespace kvp
