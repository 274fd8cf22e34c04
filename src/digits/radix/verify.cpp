#include "digits/radix/verify.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "multiply/product_memory.h"

namespace kvp {

namespace {

// rint(n log2(x) / bits); a radix of 0 stands for 2^bits.
template <typename W>
uint64_t words_of(uint64_t n, double log2_x) {
    return static_cast<uint64_t>(std::rint(static_cast<double>(n) * log2_x / static_cast<double>(8 * sizeof(W))));
}

template <typename W>
uint32_t trailing_zeros(W radix) {
    return radix == 0 ? static_cast<uint32_t>(8 * sizeof(W)) : static_cast<uint32_t>(std::countr_zero(radix));
}

template <typename W>
double log2_odd(W radix) {
    return radix == 0 ? 0.0 : std::log2(static_cast<double>(radix >> std::countr_zero(radix)));
}

template <typename W>
double log2_radix(W radix) {
    return radix == 0 ? static_cast<double>(8 * sizeof(W)) : std::log2(static_cast<double>(radix));
}

}  // namespace

template <typename W>
VerifyB<W>::VerifyB(W radix_, uint64_t n_, uint64_t threads_, bool short_product_)
    : radix(radix_),
      n(n_),
      threads(threads_),
      short_product(short_product_),
      tz(trailing_zeros(radix_)),
      odd_power_words(words_of<W>(n_, log2_odd(radix_)) + 4),
      binary_words(words_of<W>(n_, log2_radix(radix_)) + 2),
      padded_words((binary_words + 2 + 64 / sizeof(W) - 1) / (64 / sizeof(W)) * (64 / sizeof(W))),
      power(odd_power_words, threads_) {
    // The power alone, then the fraction's product by it.
    scratch_bytes = std::max(product_memory_bytes<W>(odd_power_words + 6, threads, false),
                             product_memory_bytes<W>(odd_power_words + binary_words + 6, threads, short_product));
    total_bytes = scratch_bytes + sizeof(W) * padded_words;
}

template struct VerifyB<uint32_t>;
template struct VerifyB<uint64_t>;

}  // namespace kvp
