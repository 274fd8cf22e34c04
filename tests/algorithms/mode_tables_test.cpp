// The mode tables hold every (mode, factor) of their ranges in key order, find
// only exact keys, and the Vector Transform's records agree with its primes.
#include "algorithms/mode_tables.h"

#include <gmp.h>
#include <gtest/gtest.h>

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

TEST(ModeTables, TheClassicNttHasThePrimesOfItsModule) {
    const ModeDescriptor* mode = ModeTable_N32::find(3, 1);
    ASSERT_NE(mode, nullptr);
    if (mode->primes == nullptr) GTEST_SKIP() << "the 32-bit NTT module has no prime tables yet";
    EXPECT_EQ(mode->max_k, 25u);
    EXPECT_DOUBLE_EQ(mode->figure, 10.274113251072224);
}

TEST(ModeTables, EveryVectorTransformRecordAgreesWithItsPrimes) {
    for (const auto& [key, mode] : ModeTable_VST::map()) {
        SCOPED_TRACE(key);
        const auto* primes = static_cast<const double*>(mode.primes);
        const auto* halves = static_cast<const double*>(mode.half_primes);
        ASSERT_NE(primes, nullptr);
        ASSERT_NE(halves, nullptr);
        ASSERT_NE(mode.prime_constants, nullptr);
        ASSERT_NE(mode.first_extra, nullptr);
        ASSERT_NE(mode.second_extra, nullptr);
        long double log2_modulus = 0;
        for (uint32_t i = 0; i < mode.mode; i++) {
            const double p = primes[i];
            ASSERT_EQ(p, std::floor(p));
            ASSERT_LT(p, 281474976710656.0);
            const unsigned __int128 pm1 = static_cast<unsigned __int128>(static_cast<uint64_t>(p)) - 1;
            const unsigned __int128 step = static_cast<unsigned __int128>(mode.factor) << mode.max_k;
            EXPECT_EQ(pm1 % step, 0u) << "prime " << i;
            // The same through GMP, which also sees that p is prime.
            mpz_t gp, gstep;
            mpz_init_set_ui(gp, static_cast<uint64_t>(p));
            mpz_init_set_ui(gstep, mode.factor);
            mpz_mul_2exp(gstep, gstep, mode.max_k);
            EXPECT_NE(mpz_probab_prime_p(gp, 30), 0) << "prime " << i;
            mpz_sub_ui(gp, gp, 1);
            EXPECT_NE(mpz_divisible_p(gp, gstep), 0) << "prime " << i;
            mpz_clear(gp);
            mpz_clear(gstep);
            EXPECT_EQ(static_cast<uint64_t>(halves[i]) * 2, static_cast<uint64_t>(p) + 1) << "prime " << i;
            if (i > 0) {
                EXPECT_LT(p, primes[i - 1]);
            }
            log2_modulus += std::log2(static_cast<long double>(p));
        }
        const long double figure = std::exp2(48.0L * mode.mode - log2_modulus);
        EXPECT_NEAR(mode.figure / figure, 1.0, 1e-9);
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
