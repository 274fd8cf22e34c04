// The mode tables hold every (mode, factor) of their ranges in key order, find
// only exact keys, and every record of the four modules agrees with its primes.
#include "algorithms/mode_tables.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "algorithms/algorithm_registrations.h"

namespace kvp {
namespace {

struct TableCase {
    const char* name;
    const ModeMap& (*map)();
    uint32_t first_mode;
    uint32_t last_mode;
    size_t entries;
};

const TableCase kTables[] = {
    {"N32", &ModeTable_N32::map, 3, 9, 28},
    {"N64", &ModeTable_N64::map, 3, 11, 36},
    {"VST", &ModeTable_VST::map, 4, 11, 32},
    {"C17", &ModeTable_C17::map, 4, 9, 24},
};

TEST(ModeTables, EveryPairOfTheRangesIsPresentInKeyOrder) {
    register_multiplication_algorithms();
    for (const TableCase& t : kTables) {
        SCOPED_TRACE(t.name);
        const ModeMap& map = t.map();
        EXPECT_EQ(map.size(), t.entries);
        auto it = map.begin();
        for (uint32_t mode = t.first_mode; mode <= t.last_mode; mode++) {
            for (uint32_t b : {1u, 3u, 5u, 7u}) {
                ASSERT_NE(it, map.end());
                EXPECT_EQ(it->first, mode * 256 + b);
                EXPECT_EQ(it->second.mode, mode);
                EXPECT_EQ(it->second.factor, b);
                EXPECT_GT(it->second.max_k, 0u);
                ++it;
            }
        }
        // Built once: every call gives the same map.
        EXPECT_EQ(&t.map(), &map);
    }
}

struct FindCase {
    const char* table;
    const ModeDescriptor* (*find)(uint32_t, uint32_t);
    uint32_t mode;
    uint32_t factor;
    bool present;
};

const FindCase kFinds[] = {
    {"N32", &ModeTable_N32::find, 3, 1, true},
    {"N32", &ModeTable_N32::find, 9, 7, true},
    {"N32", &ModeTable_N32::find, 10, 1, false},
    {"N32", &ModeTable_N32::find, 3, 2, false},
    {"N32", &ModeTable_N32::find, 2, 7, false},
    {"N64", &ModeTable_N64::find, 11, 7, true},
    {"N64", &ModeTable_N64::find, 12, 1, false},
    {"VST", &ModeTable_VST::find, 4, 1, true},
    {"VST", &ModeTable_VST::find, 3, 7, false},
    {"VST", &ModeTable_VST::find, 11, 9, false},
    {"C17", &ModeTable_C17::find, 9, 7, true},
    {"C17", &ModeTable_C17::find, 10, 1, false},
    // Mode 259 must not read as key 3 * 256 + 1 wrapped to 16 bits.
    {"N32", &ModeTable_N32::find, 259, 1, false},
    {"N32", &ModeTable_N32::find, 2, 257, false},
};

TEST(ModeTables, FindGivesOnlyTheExactKey) {
    register_multiplication_algorithms();
    for (const FindCase& c : kFinds) {
        SCOPED_TRACE(std::string(c.table) + " (" + std::to_string(c.mode) + ", " + std::to_string(c.factor) + ")");
        const ModeDescriptor* found = c.find(c.mode, c.factor);
        ASSERT_EQ(found != nullptr, c.present);
        if (found) {
            EXPECT_EQ(found->mode, c.mode);
            EXPECT_EQ(found->factor, c.factor);
        }
    }
}

// The examples of the 32-bit module, primes, exponents and figure as given.
TEST(ModeTables, TheClassicNttRecordsCarryTheirPrimes) {
    struct Case {
        uint32_t mode, factor;
        std::vector<uint32_t> primes;
        uint32_t max_k;
    };
    const Case cases[] = {
        {3, 1, {0x7e000001, 0x78000001, 0x6c000001}, 25},
        {3, 5, {2013265921, 1866465281, 1572864001}, 22},
        // Its primes allow 25.
        {4, 3, {0x7e000001, 0x78000001, 0x6c000001, 0x66000001}, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + ", " + std::to_string(c.factor));
        const ModeDescriptor* mode = ModeTable_N32::find(c.mode, c.factor);
        ASSERT_NE(mode, nullptr);
        ASSERT_NE(mode->primes, nullptr);
        const auto* primes = static_cast<const uint32_t*>(mode->primes);
        EXPECT_EQ(std::vector<uint32_t>(primes, primes + c.mode), c.primes);
        EXPECT_EQ(mode->max_k, c.max_k);
    }
    EXPECT_EQ(ModeTable_N32::find(3, 1)->figure, 10.274113251072224);
}

// How a table's arrays are read: the width of its entries and of the digits
// of its multiword numbers.
enum class Width { u32, u64, f64 };

struct RecordForm {
    const char* name;
    const ModeMap& (*map)();
    Width width;
    unsigned digit_bits;
};

const RecordForm kRecordForms[] = {
    {"N32", &ModeTable_N32::map, Width::u32, 32},
    {"N64", &ModeTable_N64::map, Width::u64, 64},
    {"VST", &ModeTable_VST::map, Width::f64, 48},
    {"C17", &ModeTable_C17::map, Width::u64, 48},
};

struct Z {
    mpz_t v;
    Z() { mpz_init(v); }
    ~Z() { mpz_clear(v); }
    Z(const Z&) = delete;
    Z& operator=(const Z&) = delete;
};

// Entry i of an array; doubles must hold integers.
void entry(mpz_t out, const void* array, Width width, size_t i) {
    switch (width) {
        case Width::u32:
            mpz_set_ui(out, static_cast<const uint32_t*>(array)[i]);
            return;
        case Width::u64:
            mpz_set_ui(out, static_cast<const uint64_t*>(array)[i]);
            return;
        case Width::f64: {
            const double d = static_cast<const double*>(array)[i];
            EXPECT_EQ(d, std::floor(d)) << "entry " << i;
            mpz_set_d(out, d);
            return;
        }
    }
}

// The number of `count` digits from entry `first` on, least significant
// first; the digits may be negative.
void number(mpz_t out, const void* array, Width width, unsigned digit_bits, size_t first, size_t count) {
    Z digit;
    mpz_set_ui(out, 0);
    for (size_t j = first + count; j-- > first;) {
        mpz_mul_2exp(out, out, digit_bits);
        entry(digit.v, array, width, j);
        mpz_add(out, out, digit.v);
    }
}

bool is_one_mod(const mpz_t base, const mpz_t exponent, const mpz_t p) {
    Z r;
    mpz_powm(r.v, base, exponent, p);
    return mpz_cmp_ui(r.v, 1) == 0;
}

// Every record of the four tables against GMP: its primes are primes of its
// width with b * 2^k dividing p - 1 and k at most their common power of two,
// (p + 1) / 2, a root of exact order b * 2^k of each prime, the modulus and
// idempotents of the Chinese remainder theorem, and the figure the double
// nearest to 2^(digit bits * primes) / modulus.
TEST(ModeTables, EveryRecordAgreesWithItsPrimes) {
    for (const RecordForm& form : kRecordForms) {
        for (const auto& [key, mode] : form.map()) {
            SCOPED_TRACE(std::string(form.name) + " (" + std::to_string(mode.mode) + ", " +
                         std::to_string(mode.factor) + ")");
            ASSERT_NE(mode.primes, nullptr);
            ASSERT_NE(mode.prime_constants, nullptr);
            ASSERT_NE(mode.half_primes, nullptr);
            ASSERT_NE(mode.first_extra, nullptr);
            ASSERT_NE(mode.second_extra, nullptr);
            const uint32_t n = mode.mode, b = mode.factor, k = mode.max_k;
            ASSERT_GT(k, 0u);
            std::vector<Z> primes(n);
            Z product, pm1, half, root, order, t;
            mpz_set_ui(product.v, 1);
            mp_bitcnt_t common = ~mp_bitcnt_t(0);
            for (uint32_t i = 0; i < n; i++) {
                SCOPED_TRACE("prime " + std::to_string(i));
                mpz_t& p = primes[i].v;
                entry(p, mode.primes, form.width, i);
                EXPECT_NE(mpz_probab_prime_p(p, 30), 0);
                EXPECT_LE(mpz_sizeinbase(p, 2), form.digit_bits);
                mpz_mul(product.v, product.v, p);
                mpz_sub_ui(pm1.v, p, 1);
                EXPECT_NE(mpz_divisible_ui_p(pm1.v, b), 0);
                common = std::min(common, mpz_scan1(pm1.v, 0));

                entry(half.v, mode.half_primes, form.width, i);
                mpz_mul_2exp(half.v, half.v, 1);
                mpz_sub_ui(half.v, half.v, 1);
                EXPECT_EQ(mpz_cmp(half.v, p), 0) << "(p + 1) / 2";

                // Order exactly b * 2^k: the powers b * 2^(k - 1) and, b being
                // 1 or an odd prime, 2^k are not 1.
                entry(root.v, mode.prime_constants, form.width, i);
                mpz_mod(root.v, root.v, p);
                mpz_set_ui(order.v, b);
                mpz_mul_2exp(order.v, order.v, k);
                EXPECT_TRUE(is_one_mod(root.v, order.v, p));
                mpz_fdiv_q_2exp(t.v, order.v, 1);
                EXPECT_FALSE(is_one_mod(root.v, t.v, p));
                if (b > 1) {
                    mpz_set_ui(t.v, 1);
                    mpz_mul_2exp(t.v, t.v, k);
                    EXPECT_FALSE(is_one_mod(root.v, t.v, p));
                }
            }
            EXPECT_LE(k, common);

            Z modulus, e, sum, r;
            number(modulus.v, mode.second_extra, form.width, form.digit_bits, 0, n);
            EXPECT_EQ(mpz_cmp(modulus.v, product.v), 0) << "modulus";
            mpz_set_ui(sum.v, 0);
            for (uint32_t i = 0; i < n; i++) {
                number(e.v, mode.first_extra, form.width, form.digit_bits, size_t(i) * n, n);
                mpz_add(sum.v, sum.v, e.v);
                for (uint32_t j = 0; j < n; j++) {
                    mpz_mod(r.v, e.v, primes[j].v);
                    EXPECT_EQ(mpz_cmp_ui(r.v, i == j ? 1 : 0), 0) << "e_" << i << " modulo prime " << j;
                }
            }
            mpz_mod(sum.v, sum.v, product.v);
            EXPECT_EQ(mpz_cmp_ui(sum.v, 1), 0) << "the idempotents sum to 1";

            // |figure - exact| at most half a unit in the last place of the
            // figure, scaled by 2^64 to stay in integers.
            Z scaled, exact, diff;
            mpz_set_ui(scaled.v, 1);
            mpz_mul_2exp(scaled.v, scaled.v, form.digit_bits * n + 64);
            mpz_fdiv_q(exact.v, scaled.v, product.v);
            int exponent = 0;
            const double mantissa = std::frexp(mode.figure, &exponent);
            mpz_set_d(diff.v, std::ldexp(mantissa, 53));
            mpz_mul_2exp(diff.v, diff.v, 64);
            if (exponent >= 53) mpz_mul_2exp(diff.v, diff.v, exponent - 53);
            else mpz_fdiv_q_2exp(diff.v, diff.v, 53 - exponent);
            mpz_sub(diff.v, diff.v, exact.v);
            mpz_abs(diff.v, diff.v);
            // Half an ulp times 2^64 is 2^(exponent - 54 + 64); one more unit
            // for the floor of the exact quotient.
            Z bound;
            mpz_set_ui(bound.v, 1);
            mpz_mul_2exp(bound.v, bound.v, exponent + 10);
            mpz_add_ui(bound.v, bound.v, 1);
            EXPECT_LE(mpz_cmp(diff.v, bound.v), 0) << "figure " << mode.figure;
        }
    }
}

TEST(ModeTables, ConcurrentFirstUsesSeeOneTable) {
    std::vector<const ModeDescriptor*> found(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] { found[t] = ModeTable_VST::find(4 + t, 1 + 2 * (t % 4)); });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 8; t++) {
        ASSERT_NE(found[t], nullptr);
        EXPECT_EQ(found[t], ModeTable_VST::find(4 + t, 1 + 2 * (t % 4)));
    }
}

}  // namespace
}  // namespace kvp
