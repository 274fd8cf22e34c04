// BigFloat operands over their own storage for the transform front-end
// tests, the cut a product at precision p takes of an operand, and the checks
// of a product window against GMP and of a kept-spectrum record.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "multiply/mul_algorithm.h"
#include "multiply/reference_algorithm.h"
#include "numbers/number_views.h"
#include "transforms/float_transform_frontends.h"

namespace kvp::test::kept_spectrum {

// A BigFloat over its own storage.
template <typename W>
struct FloatStore {
    std::vector<W> storage;
    BigFloat<W> f{};
    FloatStore(uint64_t capacity, const std::vector<W>& words, int64_t exponent, uint8_t sign)
        : storage(capacity, W(0x77)) {
        f.buffer = f.words = storage.data();
        f.capacity = capacity;
        for (uint64_t i = 0; i < words.size(); i++) storage[i] = words[i];
        f.length = words.size();
        f.exponent = exponent;
        f.sign = sign;
    }
};

template <typename W>
std::vector<W> top_nonzero(const std::vector<W>& w) {
    std::vector<W> v = w;
    while (!v.empty() && v.back() == 0) v.pop_back();
    return v;
}

// The operand as a product at precision p takes it: its top p + 2 words.
template <typename W>
struct Cut {
    std::vector<W> words;
    int64_t exponent;
    uint8_t sign;
};
template <typename W>
Cut<W> cut(const BigFloat<W>& x, uint64_t p) {
    const uint64_t n = std::min(x.length, p + 2);
    const uint64_t drop = x.length - n;
    return Cut<W>{std::vector<W>(x.words + drop, x.words + x.length), x.exponent + static_cast<int64_t>(drop),
                  x.sign};
}

// z holds the words of a·b in [max(d, lo - 2), min(hi, top)), zero top
// words dropped (zero when nothing is left).
template <typename W>
void expect_window(const char* what, const BigFloat<W>& z, const Cut<W>& a, const Cut<W>& b, int64_t lo,
                   int64_t hi) {
    SCOPED_TRACE(what);
    const int64_t d = a.exponent + b.exponent;
    const int64_t top = d + static_cast<int64_t>(a.words.size() + b.words.size());
    const int64_t bottom = std::max(d, lo - 2), end = std::min(hi, top);
    std::vector<W> expected;
    if (!a.words.empty() && !b.words.empty() && bottom < end)
        expected = top_nonzero(test::gmp_product_window(a.words.data(), a.words.size(), b.words.data(),
                                                        b.words.size(), static_cast<uint64_t>(bottom - d),
                                                        static_cast<uint64_t>(end - d)));
    ASSERT_EQ(std::vector<W>(z.words, z.words + z.length), expected);
    EXPECT_EQ(z.words, z.buffer);
    if (expected.empty()) return;
    EXPECT_EQ(z.exponent, bottom);
    EXPECT_EQ(z.sign, a.sign == b.sign ? 1 : 0);
}

template <typename W>
void expect_record(const BigFloatTransformR& r, const SizedMultiplier& m, const void* slot, const Cut<W>& x) {
    EXPECT_EQ(r.multiplier, &m);
    EXPECT_EQ(r.spectrum, slot);
    EXPECT_EQ(r.exponent, x.exponent);
    EXPECT_EQ(r.length, x.words.size());
    EXPECT_EQ(r.sign, x.sign);
}

}  // namespace kvp::test::kept_spectrum
