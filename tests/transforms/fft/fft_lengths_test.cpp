// The choice of FFT sizes for a product size.
#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "transforms/fft/fft_lengths.h"

namespace kvp {
namespace {

void expect_params(const FftParams& p, int32_t b, int32_t k, int32_t bits, uint64_t asked) {
    EXPECT_EQ(p.b, b) << asked;
    EXPECT_EQ(p.k, k) << asked;
    EXPECT_EQ(p.bits, bits) << asked;
    EXPECT_EQ(p.length, uint64_t(b) << k) << asked;
    EXPECT_EQ(p.capacity, p.length * uint64_t(bits)) << asked;
}

TEST(FftParams, SmallProductsTakeTheFixed128PointTransform) {
    for (uint64_t bits : {0ull, 1ull, 1000ull, 2047ull, 2048ull}) expect_params(FftParams::choose(bits), 1, 7, 16, bits);
    expect_params(FftParams::choose(2049), 1, 7, 20, 2049);
    EXPECT_EQ(FftParams::choose(2049).capacity, 2560u);
}

TEST(FftParams, ExactCapacityTakesItsRowOneBitMoreTheNext) {
    // Every row after the first (which the fixed transform stands for).
    for (std::size_t i = 1; i < fft_length_rows_count; i++) {
        const FftLengthRow& row = fft_length_table[i];
        FftParams p;
        EXPECT_EQ(FftParams::lookup(p, row.capacity()), row.capacity()) << i;
        expect_params(p, row.b, row.k, row.bits, row.capacity());
        expect_params(FftParams::choose(row.capacity() - 1), row.b, row.k, row.bits, row.capacity() - 1);
        if (i + 1 < fft_length_rows_count) {
            const FftLengthRow& next = fft_length_table[i + 1];
            expect_params(FftParams::choose(row.capacity() + 1), next.b, next.k, next.bits, row.capacity() + 1);
        }
    }
}

TEST(FftParams, OneBitOverTheLargestRowIsRefused) {
    const uint64_t largest = fft_length_table.back().capacity();
    ASSERT_EQ(largest, 100663296u);
    expect_params(FftParams::choose(largest), 1, 23, 12, largest);
    for (uint64_t bits : {largest + 1, ~uint64_t(0)}) {
        FftParams p;
        try {
            FftParams::lookup(p, bits);
            ADD_FAILURE() << bits << " was accepted";
        } catch (const LimitExceededException& e) {
            EXPECT_EQ(e.attempted, bits);
            EXPECT_EQ(e.limit, 0u);
            EXPECT_EQ(e.function, "");
            EXPECT_EQ(e.message, "");
        }
        EXPECT_THROW(FftParams::choose(bits), LimitExceededException);
    }
}

TEST(FftBlockLengths, RowsRiseStrictlyWithinTheTransformsBounds) {
    ASSERT_EQ(fft_block_length_table.size(), 260u);
    EXPECT_EQ(fft_block_length_table.front().capacity(), 1280u);
    EXPECT_EQ(fft_block_length_table.back().capacity(), 50331648u);
    uint32_t rows_by_b[8] = {};
    for (std::size_t i = 0; i < fft_block_length_table.size(); i++) {
        const FftLengthRow& row = fft_block_length_table[i];
        if (i > 0) {
            EXPECT_LT(fft_block_length_table[i - 1].capacity(), row.capacity()) << i;
        }
        EXPECT_TRUE(row.b == 1 || row.b == 3 || row.b == 5) << i;
        EXPECT_GE(row.k, 7) << i;
        EXPECT_LE(row.k, 22) << i;
        EXPECT_GE(row.bits, 9) << i;
        EXPECT_LE(row.bits, 20) << i;
        EXPECT_FALSE(row.b == 1 && row.k == 7 && row.bits == 9) << "the fixed block is no row";
        rows_by_b[row.b]++;
    }
    EXPECT_EQ(rows_by_b[1], 98u);
    EXPECT_EQ(rows_by_b[3], 84u);
    EXPECT_EQ(rows_by_b[5], 78u);
}

}  // namespace
}  // namespace kvp
