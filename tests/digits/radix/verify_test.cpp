#include "digits/radix/verify.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "multiply/product_memory.h"

namespace kvp {
namespace {

struct VerifyCase {
    uint64_t radix;
    uint64_t n;
    uint64_t threads;
    bool short_product;
    uint32_t tz;
    uint64_t odd_words;     // rint(n log2(radix >> tz) / w) + 4
    uint64_t binary_words;  // rint(n log2(radix) / w) + 2
    uint64_t padded_words;  // binary + 2 up to 64 bytes
};

template <typename W>
void expect_case(const VerifyCase& c) {
    SCOPED_TRACE(testing::Message() << "radix " << c.radix << " n " << c.n << " threads " << c.threads);
    const VerifyB<W> v(static_cast<W>(c.radix), c.n, c.threads, c.short_product);
    EXPECT_EQ(v.radix, static_cast<W>(c.radix));
    EXPECT_EQ(v.n, c.n);
    EXPECT_EQ(v.threads, c.threads);
    EXPECT_EQ(v.short_product, c.short_product);
    EXPECT_EQ(v.tz, c.tz);
    EXPECT_EQ(v.odd_power_words, c.odd_words);
    EXPECT_EQ(v.binary_words, c.binary_words);
    EXPECT_EQ(v.padded_words, c.padded_words);
    // The power object: odd words of precision, 4 more for its result, a
    // square of twice them plus 8.
    EXPECT_EQ(v.power.layout.p, c.odd_words);
    EXPECT_EQ(v.power.layout.tds, c.threads);
    EXPECT_EQ(v.power.layout.result_words, c.odd_words + 4);
    EXPECT_EQ(v.power.layout.scratch_bytes, (product_memory_bytes<W>(2 * c.odd_words + 8, c.threads) + 63) / 64 * 64);
    const uint64_t alone = product_memory_bytes<W>(c.odd_words + 6, c.threads, false);
    const uint64_t product = product_memory_bytes<W>(c.odd_words + c.binary_words + 6, c.threads, c.short_product);
    EXPECT_EQ(v.scratch_bytes, std::max(alone, product));
    EXPECT_EQ(v.total_bytes, v.scratch_bytes + sizeof(W) * c.padded_words);
}

TEST(VerifyB, SizesOf64BitWords) {
    // log2(10^19) = 63.117, log2(5^19) = 44.117, log2(7) = 2.807.
    const VerifyCase cases[] = {
        {10000000000000000000ull, 100, 1, false, 19, 69 + 4, 99 + 2, 104},
        {10000000000000000000ull, 100, 4, true, 19, 69 + 4, 99 + 2, 104},
        {10000000000000000000ull, 1000, 2, false, 19, 689 + 4, 986 + 2, 992},
        {10000000000000000000ull, 1000, 2, true, 19, 689 + 4, 986 + 2, 992},
        {7, 1000, 1, false, 0, 44 + 4, 44 + 2, 48},
        {uint64_t(1) << 32, 10, 1, true, 32, 0 + 4, 5 + 2, 16},
        {0, 3, 1, false, 64, 0 + 4, 3 + 2, 8},
    };
    for (const VerifyCase& c : cases) expect_case<uint64_t>(c);
}

TEST(VerifyB, SizesOf32BitWords) {
    // log2(10^9) = 29.897, log2(5^9) = 20.897, log2(5) = 2.322.
    const VerifyCase cases[] = {
        {1000000000, 100, 1, false, 9, 65 + 4, 93 + 2, 112},
        {1000000000, 100, 3, true, 9, 65 + 4, 93 + 2, 112},
        {1000000000, 7, 1, false, 9, 5 + 4, 7 + 2, 16},
        {10, 64, 2, false, 1, 5 + 4, 7 + 2, 16},
    };
    for (const VerifyCase& c : cases) expect_case<uint32_t>(c);
}

TEST(VerifyB, TheFlagLeavesThePowerAlone) {
    const uint64_t R = 10000000000000000000ull;
    const VerifyB<uint64_t> plain(R, 2000, 2, false), flagged(R, 2000, 2, true);
    EXPECT_EQ(plain.power.layout.scratch_bytes, flagged.power.layout.scratch_bytes);
    EXPECT_EQ(plain.padded_words, flagged.padded_words);
}

}  // namespace
}  // namespace kvp
