/*
 * Sums the same terms in two ways and reports whether the results differ. summer_checks builds its
 * list through make_summer_check, which wraps the summers in a PairCheck; nothing is summed until
 * run is called. Both fractions are made afresh in run, so a check stores no result between calls.
 */
#include "stress/bbp/bbp_self_checks.h"

#include <algorithm>

#include "stress/bbp/bbp_mode_a.h"
#include "stress/bbp/bbp_mode_b.h"
#include "stress/bbp/bbp_mode_c.h"
#include "stress/bbp/fraction_float.h"

namespace kvp::BBPv2 {

// The last index, 9999999, gives the divisor 2^width - 79999999 + 79999992 = 2^width - 7, which is
// still under 2^width - 1. The exponent reaches 0 at k = 9992000, so the last 7999 terms have
// negative exponents and one range covers both signs.
Term check_term(int width) { return Term{8, (uint64_t(1) << width) - 79999999, -4, 39968000}; }

namespace {

// Two summers over the same range.
class PairCheck final : public SummerCheck {
public:
    PairCheck(std::string name, int width, uint64_t terms, std::unique_ptr<Summer> first,
              std::unique_ptr<Summer> second, const uint32_t* expected)
        : name_(std::move(name)),
          width_(width),
          terms_(terms),
          first_(std::move(first)),
          second_(std::move(second)),
          expected_(expected) {}
    std::string name() const override { return name_; }
    bool run() const override {
        FractionFloat a(kCheckWords);
        FractionFloat b(kCheckWords);
        first_->add_range(a, 0, terms_, check_term(width_));
        if (second_) {
            second_->add_range(b, 0, terms_, check_term(width_));
        } else {
            std::copy(expected_, expected_ + kCheckWords, b.words().begin());
        }
        return !a.almost_equal(b);
    }

private:
    std::string name_;
    int width_;
    uint64_t terms_;
    std::unique_ptr<Summer> first_;
    std::unique_ptr<Summer> second_;  // null: the expected words
    // Not owned, and read only when run is called: it must then still point to kCheckWords words
    // if second_ is null.
    const uint32_t* expected_;
};

}  // namespace

std::unique_ptr<SummerCheck> make_summer_check(std::string name, int width, uint64_t terms,
                                               std::unique_ptr<Summer> first, std::unique_ptr<Summer> second,
                                               const uint32_t* expected) {
    return std::make_unique<PairCheck>(std::move(name), width, terms, std::move(first), std::move(second), expected);
}

std::vector<std::unique_ptr<SummerCheck>> summer_checks() {
    // The checks form a chain: 49 bits is compared with the 51-bit summer, 51 with the 61-bit one,
    // and 61 with stored words. A mismatch in the first two can therefore come from either summer.
    std::vector<std::unique_ptr<SummerCheck>> checks;
    checks.push_back(make_summer_check("BBPv2 - BarrettFP49", 49, kCheckTerms, std::make_unique<SummerFP49>(),
                                       std::make_unique<SummerFP51>(), nullptr));
    checks.push_back(make_summer_check("BBPv2 - BarrettFP51", 51, kCheckTerms, std::make_unique<SummerFP51>(),
                                       std::make_unique<SummerSD61>(), nullptr));
    checks.push_back(make_summer_check("BBPv2 - BarrettSD61", 61, kCheckTerms, std::make_unique<SummerSD61>(), nullptr,
                                       kSd61CheckWords));
    return checks;
}

}  // namespace kvp::BBPv2
