#include "numbers/word_digits.h"

#include <cmath>
#include <type_traits>

#include "numbers/dd_parse.h"

namespace kvp {

namespace {

// W * log10(2): the nearest double, and the same factor as decimal text for
// the double-double path.
template <typename W>
struct DigitFactor;

template <>
struct DigitFactor<uint32_t> {
    static constexpr double value = 9.632959861247398;
    static constexpr const char* text = "9.632959861247398246839644631183776856582";
};

template <>
struct DigitFactor<uint64_t> {
    static constexpr double value = 19.265919722494797;
    static constexpr const char* text = "19.26591972249479649367928926236755371316";
};

// Parsed on first need; a parse that throws leaves it for the next call.
template <typename W>
const DoubleDouble& digit_factor_dd() {
    static const DoubleDouble factor = parse_dd_decimal(std::string_view(DigitFactor<W>::text));
    return factor;
}

}  // namespace

template <typename W>
int64_t digits_in_words(int64_t n) {
    static_assert(std::is_same_v<W, uint32_t> || std::is_same_v<W, uint64_t>);
    constexpr int64_t kDoubleLimit = (int64_t(1) << 48) - 1;
    if (n <= kDoubleLimit) return std::llrint(static_cast<double>(n) * DigitFactor<W>::value);

    const DoubleDouble& f = digit_factor_dd<W>();
    constexpr double kTwo32 = 4294967296.0;
    const double h = static_cast<double>(static_cast<int32_t>(n >> 32));
    const double l = static_cast<double>(static_cast<uint32_t>(n));
    // N is n rounded to a double, e the exact remainder n - N.
    const double N = std::fma(h, kTwo32, l);
    const double e = l - std::fma(-h, kTwo32, N);
    const double P = N * f.hi;
    const double p = std::fma(N, f.hi, -P);
    const double t = std::fma(N, f.lo, std::fma(e, f.hi, p));
    const double S = P + t;
    return std::llrint(S) + std::llrint(t - (S - P));
}

template int64_t digits_in_words<uint32_t>(int64_t);
template int64_t digits_in_words<uint64_t>(int64_t);

}  // namespace kvp
