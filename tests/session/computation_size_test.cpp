// The decimal-to-hexadecimal digit conversion behind ComputeSize, checked
// against two computations that share nothing with it: exact powers of ten
// for small counts, and a long decimal expansion of log16(10) for large ones.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "config/object.h"
#include "session/computation_records.h"
#include "digits/text/digit_count_conversions.h"

namespace kvp {
namespace {

using u128 = unsigned __int128;
constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();

// floor(n * log16(10)) + 1 by bounding log16(10) between two 81-digit
// decimal fractions; the two bounds must give the same floor.
// log16(10) = 0.830482023721840586967579857372347543966207848256145153013689098953983694152156...
class DecimalBound {
public:
    DecimalBound() {
        const std::string digits =
            "830482023721840586967579857372347543966207848256145153013689098953983694152156300";
        // Base 10^9 limbs, least significant first.
        for (size_t end = digits.size(); end > 0; end -= 9) {
            m_lower.push_back(static_cast<uint32_t>(std::stoul(digits.substr(end - 9, 9))));
        }
        m_upper = m_lower;
        add_one(m_upper);
    }

    uint64_t hex_digits(uint64_t n) const {
        const uint64_t low = floor_product(n, m_lower);
        const uint64_t high = floor_product(n, m_upper);
        EXPECT_EQ(low, high) << "bounds too loose for " << n;
        return low + 1;
    }

private:
    static constexpr uint32_t base = 1000000000;

    static void add_one(std::vector<uint32_t>& limbs) {
        for (auto& limb : limbs) {
            if (++limb < base) return;
            limb = 0;
        }
    }

    // floor(n * fraction / 10^(9 * limbs)).
    static uint64_t floor_product(uint64_t n, const std::vector<uint32_t>& fraction) {
        std::vector<uint32_t> n_limbs;
        for (uint64_t x = n; x != 0; x /= base) n_limbs.push_back(static_cast<uint32_t>(x % base));
        std::vector<u128> product(fraction.size() + n_limbs.size() + 1, 0);
        for (size_t i = 0; i < fraction.size(); i++) {
            for (size_t j = 0; j < n_limbs.size(); j++) {
                product[i + j] += static_cast<u128>(fraction[i]) * n_limbs[j];
            }
        }
        for (size_t i = 0; i + 1 < product.size(); i++) {
            product[i + 1] += product[i] / base;
            product[i] %= base;
        }
        u128 integer = 0;
        for (size_t i = product.size(); i-- > fraction.size();) {
            integer = integer * base + product[i];
        }
        EXPECT_LE(integer, static_cast<u128>(kMaxU64));
        return static_cast<uint64_t>(integer);
    }

    std::vector<uint32_t> m_lower;
    std::vector<uint32_t> m_upper;
};

TEST(ComputationRecordDigits, MatchesExactPowersOfTenForEverySmallCount) {
    // floor(n log16 10) is the largest k with 16^k <= 10^n, that is
    // (bit length of 10^n - 1) / 4.
    std::vector<uint32_t> power = {1};  // 10^n, base 2^32
    for (uint64_t n = 0; n <= 4000; n++) {
        const uint64_t bits = 32 * (power.size() - 1) + std::bit_width(power.back());
        ASSERT_EQ(digits_to_bits(n), (bits - 1) / 4 + 1) << n;
        uint64_t carry = 0;
        for (auto& limb : power) {
            const uint64_t x = static_cast<uint64_t>(limb) * 10 + carry;
            limb = static_cast<uint32_t>(x);
            carry = x >> 32;
        }
        if (carry != 0) power.push_back(static_cast<uint32_t>(carry));
    }
}

TEST(ComputationRecordDigits, MatchesTheDecimalBoundNearIntegerMultiples) {
    // Denominators of the continued-fraction convergents of log16(10): the
    // counts whose multiple of log16(10) comes closest to an integer, from
    // either side. The last one is within 2^-64 of an integer.
    static const uint64_t convergents[] = {
        5ull, 6ull, 53ull, 59ull, 584ull, 643ull, 16659ull, 17302ull, 33961ull, 119185ull, 272331ull,
        391516ull, 1838395ull, 7745096ull, 9583491ull, 17328587ull, 44240665ull, 371253907ull,
        1158002386ull, 49007354119ull, 50165356505ull, 99172710624ull, 149338067129ull, 696524979140ull,
        845863046269ull, 8309292395561ull, 92248079397440ull, 100557371793001ull, 192805451190441ull,
        486168274173883ull, 2137478547885973ull, 6898603917831802ull, 64224913808372191ull,
        199573345342948375ull, 2459105057923752691ull, 2658678403266701066ull,
    };
    const DecimalBound bound;
    for (const uint64_t q : convergents) {
        for (const uint64_t n : {q - 1, q, q + 1, 2 * q, 3 * q}) {
            if (n / 3 > q) continue;  // 3q wrapped
            EXPECT_EQ(digits_to_bits(n), bound.hex_digits(n)) << n;
        }
    }
    static const uint64_t wide[] = {(1ull << 52) - 1, 1ull << 52,  (1ull << 53) + 1, 1000000000000050ull,
                                    kMaxU64 / 2,      kMaxU64 - 1, kMaxU64};
    for (const uint64_t n : wide) {
        EXPECT_EQ(digits_to_bits(n), bound.hex_digits(n)) << n;
    }
}

TEST(ComputationRecordDigits, SpreadOfCountsMatchesTheDecimalBound) {
    const DecimalBound bound;
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 20000; i++) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const uint64_t n = state >> (i % 64);
        ASSERT_EQ(digits_to_bits(n), bound.hex_digits(n)) << n;
    }
}

struct SizeCase {
    uint64_t decimal;
    bool hex_enabled;
    uint64_t hex;
    uint64_t words;
};

TEST(ComputationRecordSize, DerivesHexDigitsAndWords) {
    static const SizeCase cases[] = {
        {50000000, true, 41524102, 2595259},
        {50000000, false, 0, 2595259},
        {100, true, 84, 8},
        {1, true, 1, 3},
        {0, true, 1, 3},
        {0, false, 0, 3},
        {19, true, 16, 4},  // the first count whose hexadecimal digits fill a word
        {18, true, 15, 3},
        {1000000000000050ull, true, 830482023721883ull, 830482023721883ull / 16 + 3},
        // The largest request still converts without wrapping.
        {kMaxU64, true, 15319689349413178110ull, 15319689349413178110ull / 16 + 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decimal);
        const ComputeSize size = ComputeSize::from_decimal(c.decimal, c.hex_enabled);
        EXPECT_EQ(size.decimal_digits, c.decimal);
        EXPECT_EQ(size.hex_digits, c.hex);
        EXPECT_EQ(size.words, c.words);

        // A settings object holds signed counts: one above the largest reads
        // back negative, which is refused (NegativeDecimalDigitsAreRefused).
        if (c.decimal > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) continue;
        auto object = Object::create();
        object->add_integer("DecimalDigits", static_cast<int64_t>(c.decimal));
        object->add_bool("EnableHexDigits", c.hex_enabled);
        ComputeSize read;
        read_compute_size_config(read, *object);
        EXPECT_EQ(read.decimal_digits, c.decimal);
        EXPECT_EQ(read.hex_digits, c.hex);
        EXPECT_EQ(read.words, c.words);
        EXPECT_TRUE(write_compute_size_config(read)->equals(*object));
    }
}

}  // namespace
}  // namespace kvp
