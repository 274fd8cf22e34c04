#include "stress/bbp_stress.h"

#include <cmath>

namespace kvp {

namespace {

// The first 32 hexadecimal digits of the fraction of Pi.
constexpr char kPublishedDigits[] = "243F6A8885A308D313198A2E03707344";

uint64_t pow16_mod(uint64_t e, uint64_t m) {
    if (m == 1) return 0;
    uint64_t result = 1;
    uint64_t base = 16 % m;
    while (e != 0) {
        if (e & 1) result = static_cast<uint64_t>(static_cast<unsigned __int128>(result) * base % m);
        base = static_cast<uint64_t>(static_cast<unsigned __int128>(base) * base % m);
        e >>= 1;
    }
    return result;
}

// Fraction of sum over k of 16^(d - k) / (8k + j); terms counts the summands.
double bbp_series(uint64_t d, uint64_t j, uint64_t& terms) {
    double s = 0;
    for (uint64_t k = 0; k <= d; k++) {
        const uint64_t denominator = 8 * k + j;
        s += static_cast<double>(pow16_mod(d - k, denominator)) / static_cast<double>(denominator);
        s -= std::floor(s);
        terms++;
    }
    // The tail shrinks by 16 a term; past 2^-60 it no longer moves a double.
    double power = 1.0 / 16;
    for (uint64_t k = d + 1; power > 0x1p-60; k++) {
        s += power / static_cast<double>(8 * k + j);
        power /= 16;
        terms++;
    }
    return s - std::floor(s);
}

std::string hex_digits_at(uint64_t position, uint64_t& terms) {
    double x = 4 * bbp_series(position, 1, terms) - 2 * bbp_series(position, 4, terms) -
               bbp_series(position, 5, terms) - bbp_series(position, 6, terms);
    x -= std::floor(x);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 8; i++) {
        x *= 16;
        const double digit = std::floor(x);
        out += digits[static_cast<int>(digit)];
        x -= digit;
    }
    return out;
}

}  // namespace

BbpStressComponent::BbpStressComponent(bool enabled)
    : StressComponent("BBP", "BBP Digit Extraction", "terms", "AVX2 Float", 1, enabled) {}

void BbpStressComponent::fit(uint64_t) {}

std::unique_ptr<StressRunner> BbpStressComponent::make_runner(void*, uint64_t) const {
    return std::make_unique<BbpStressRunner>();
}

std::string pi_hex_digits(uint64_t position) {
    uint64_t terms = 0;
    return hex_digits_at(position, terms);
}

StressResult BbpStressRunner::run() {
    uint64_t terms = 0;
    bool passed = true;
    for (uint64_t position = 0; position < 32; position += 8) {
        const std::string digits = hex_digits_at(position, terms);
        if (digits.compare(0, 8, kPublishedDigits + position, 8) != 0) passed = false;
    }
    return StressResult{passed, terms, 0.0};
}

}  // namespace kvp
