// Twiddle rows: the test-side filler against the records' step entries, and
// the running multiply and skip update against exact 128-bit products.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "transforms/ntt64/ntt64_kernel_test_support.h"
#include "transforms/ntt64/ntt64_twiddle_row_filler.h"
#include "transforms/ntt64/ntt64_twiddle_rows.h"

namespace kvp::test {
namespace {

// Copies the lanes out, so the result stays as a snapshot when the row is advanced later.
std::vector<uint64_t> lanes_of(const Ntt64TwiddleRow& row) { return {row.current, row.current + 4}; }

struct TwiddleCase {
    int32_t prime_count;
    bool largest;
    uint32_t root_level;  // u = root[root_level] of the record
    // Exponent of the row's first element. The cases use multiples of four, so a row starts at a
    // whole vector: 4 * 37 = 148.
    uint64_t first;
};

const TwiddleCase cases[] = {{3, false, 5, 0}, {11, true, 12, 4 * 37}, {7, true, 20, 4 * 1001}};

TEST(Ntt64TwiddleRows, FillerAgreesWithTheRecordsStepEntries) {
    // A row starting at element 0 is (1, u, u^2, u^3) with step u^4: the
    // record's step_fwd entry of u.
    for (const TwiddleCase& tc : cases) {
        const KernelRecord kr(tc.prime_count, extreme_prime(tc.prime_count, tc.largest));
        Ntt64TwiddleRow row;
        // The skip of 1 is only a filler value, since nothing here applies it.
        fill_twiddle_row(row, kr.record->root[tc.root_level].value, 0, 1, kr.p);
        const Ntt64ShoupLanes& e = kr.record->step_fwd[tc.root_level];
        EXPECT_EQ(row.current[0], 1u);
        // Starts at lane 1 because lane 0 of the entry holds the step u^4 instead of the power
        // u^0; that lane is compared with the row's step below.
        for (int l = 1; l < 4; ++l) EXPECT_EQ(row.current[l], e.value[l]) << l;
        alignas(32) uint64_t step[4];
        lanes_store(step, row.step.value);
        EXPECT_EQ(step[0], e.value[0]);
    }
}

TEST(Ntt64TwiddleRows, MultiplyGivesEachElementItsPowerAndAdvancesCurrentByStepPowN) {
    for (const TwiddleCase& tc : cases) {
        const KernelRecord kr(tc.prime_count, extreme_prime(tc.prime_count, tc.largest));
        const uint64_t p = kr.p, u = kr.record->root[tc.root_level].value;
        // n counts vectors of four words, so 56 stands for 224 elements.
        for (const uint64_t n : {uint64_t(1), uint64_t(8), uint64_t(56)}) {
            Ntt64TwiddleRow row;
            fill_twiddle_row(row, u, tc.first, 1, p);
            std::mt19937_64 rng(n);
            Words data(uint32_t(4 * n));
            std::vector<uint64_t> y(4 * n);
            for (uint64_t& w : y) w = rng();  // any 64-bit value
            // Forces the largest input, which random draws would hardly ever hit.
            y[0] = ~uint64_t(0);
            data.set(y);
            ntt64_twiddle_row_multiply(*kr.record, row, data.data(), n);
            EXPECT_TRUE(data.guards_intact());
            const std::vector<uint64_t> got = data.get();
            for (uint64_t i = 0; i < 4 * n; ++i)
                ASSERT_EQ(got[i], oracle_mul(y[i], oracle_pow(u, tc.first + i, p), p)) << i;
            // After n vectors the row must be ready for element first + 4n. With first 148 and n =
            // 8, the lanes hold the powers 180 to 183.
            for (uint64_t l = 0; l < 4; ++l) EXPECT_EQ(row.current[l], oracle_pow(u, tc.first + 4 * n + l, p));
        }
    }
}

TEST(Ntt64TwiddleRows, StepOneIsTheIdentityReduced) {
    const KernelRecord kr(11, extreme_prime(11, true));
    const uint64_t p = kr.p;
    Ntt64TwiddleRow row;
    // With ratio 1 every power is 1, so the multiply does nothing but reduce its input.
    fill_twiddle_row(row, 1, 0, 1, p);
    std::vector<uint64_t> y = random_words(32, p, 4);
    // These come out as 0 for p and 5 for 2p + 5.
    y[0] = p;  // unreduced inputs come out reduced
    y[1] = 2 * p + 5;
    y[2] = ~uint64_t(0);
    Words data(32);
    data.set(y);
    ntt64_twiddle_row_multiply(*kr.record, row, data.data(), 8);
    const std::vector<uint64_t> got = data.get();
    for (size_t i = 0; i < y.size(); ++i) ASSERT_EQ(got[i], y[i] % p) << i;
    // Multiplying by a step of 1 must leave current at four ones.
    EXPECT_EQ(lanes_of(row), std::vector<uint64_t>(4, 1));
}

TEST(Ntt64TwiddleRows, TwoCallsOverNEqualOneCallOver2N) {
    for (const TwiddleCase& tc : cases) {
        const KernelRecord kr(tc.prime_count, extreme_prime(tc.prime_count, tc.largest));
        const uint64_t p = kr.p, u = kr.record->root[tc.root_level].value, n = 12;
        const std::vector<uint64_t> y = random_words(uint32_t(8 * n), p, tc.first);
        Ntt64TwiddleRow once, twice;
        fill_twiddle_row(once, u, tc.first, 1, p);
        fill_twiddle_row(twice, u, tc.first, 1, p);
        Words whole(uint32_t(8 * n)), halves(uint32_t(8 * n));
        whole.set(y);
        halves.set(y);
        ntt64_twiddle_row_multiply(*kr.record, once, whole.data(), 2 * n);
        ntt64_twiddle_row_multiply(*kr.record, twice, halves.data(), n);
        // The pointer counts words and n counts vectors, so the second half begins 4 * 12 = 48
        // words in. The row is not refilled in between: it has to continue from where the first
        // call left it.
        ntt64_twiddle_row_multiply(*kr.record, twice, halves.data() + 4 * n, n);
        EXPECT_EQ(whole.get(), halves.get());
        // Equal data alone would not show that a third call could follow, so the final lanes are
        // compared too.
        EXPECT_EQ(lanes_of(once), lanes_of(twice));
    }
}

TEST(Ntt64TwiddleRows, SkipCarriesEachRowOverTheOtherTasksBlocks) {
    // Two tasks on blocks of n vectors: a task's row does block 0, skips
    // block 1 and does block 2 as if it had walked through block 1.
    const KernelRecord kr(7, extreme_prime(7, false));
    const uint64_t p = kr.p, n = 8;
    constexpr uint64_t count = 3;
    std::vector<Ntt64TwiddleRow> rows(count + 1);
    // Fills one row more than the skip is told about, as a guard behind the last. Each row gets
    // its own root, so a mix-up between rows shows.
    for (uint64_t r = 0; r < count + 1; ++r) {
        const uint64_t u = kr.record->root[10 + r].value;
        // A block is 4n = 32 elements, so u^32 carries a row across one of them.
        fill_twiddle_row(rows[r], u, 0, oracle_pow(u, 4 * n, p), p);
    }
    // Taken before the skip call, to be compared with the same row after it.
    const std::vector<uint64_t> untouched = lanes_of(rows[count]);
    const std::vector<uint64_t> y = random_words(uint32_t(4 * n), p, 8);
    for (uint64_t r = 0; r < count; ++r) {
        Words data(uint32_t(4 * n));
        data.set(y);
        ntt64_twiddle_row_multiply(*kr.record, rows[r], data.data(), n);
    }
    // Has to come between the two multiplies: block 0 leaves each row at power 32, and the skip
    // takes it to 64, the start of block 2.
    ntt64_twiddle_rows_skip(*kr.record, rows.data(), count);
    for (uint64_t r = 0; r < count; ++r) {
        const uint64_t u = kr.record->root[10 + r].value;
        Words data(uint32_t(4 * n));
        data.set(y);
        ntt64_twiddle_row_multiply(*kr.record, rows[r], data.data(), n);
        const std::vector<uint64_t> got = data.get();
        // Block 2 begins at element 8n = 64, so word i must carry the power 64 + i, as in an
        // unbroken walk.
        for (uint64_t i = 0; i < 4 * n; ++i) ASSERT_EQ(got[i], oracle_mul(y[i], oracle_pow(u, 8 * n + i, p), p)) << r;
    }
    EXPECT_EQ(lanes_of(rows[count]), untouched);
}

}  // namespace
}  // namespace kvp::test
