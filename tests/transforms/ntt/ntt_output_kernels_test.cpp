// The shared pieces of the output kernels against scalar arithmetic: the
// column sums of the recombination (residues of one and of two halves) for
// random and all-ones operands, the streaming store at every tail length
// between guard words, and the fold of top words into a check value.
#include "transforms/ntt/ntt_output_kernels.h"

#include <gtest/gtest.h>
#include <immintrin.h>

#include <cstdint>
#include <random>
#include <vector>

#include "support/guarded_block.h"

namespace kvp {
namespace {

struct alignas(32) CrtLanes {
    uint64_t w[4];
};

// Columns as their definition says: every product r_i[h] B_i[k] puts its
// low half into column k + h and its high half into column k + h + 1.
template <int Primes, int R, int H>
void check_crt_columns(const std::vector<uint64_t>& residues, const std::vector<uint32_t>& basis) {
    CrtLanes lanes[Primes];
    for (int i = 0; i < Primes; ++i)
        for (int l = 0; l < 4; ++l) lanes[i].w[l] = residues[i * 4 + l];
    __m256i col[H + R];
    ntt_crt_columns<Primes, R, H>(
        [&](int i, int h) {
            const __m256i x = lanes_load(lanes[i].w);
            return h == 0 ? x : lanes_shr64(x, 32);
        },
        [&](int i, int k) { return lanes_set32(int32_t(basis[i * H + k])); }, col);
    for (int l = 0; l < 4; ++l) {
        std::vector<uint64_t> want(H + R, 0);
        for (int i = 0; i < Primes; ++i)
            for (int h = 0; h < R; ++h)
                for (int k = 0; k < H; ++k) {
                    const uint64_t half = uint32_t(residues[i * 4 + l] >> (32 * h));
                    const uint64_t product = half * basis[i * H + k];
                    want[k + h] += uint32_t(product);
                    want[k + h + 1] += product >> 32;
                }
        for (int c = 0; c < H + R; ++c) {
            CrtLanes got;
            lanes_store(got.w, col[c]);
            EXPECT_EQ(got.w[l], want[c]) << "R " << R << " column " << c << " lane " << l;
        }
    }
}

template <int Primes, int R, int H>
void check_crt_columns_on(uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<uint64_t> residues(Primes * 4);
    std::vector<uint32_t> basis(Primes * H);
    for (uint64_t& r : residues) r = R == 2 ? random() : random() | (random() << 32);
    for (uint32_t& b : basis) b = uint32_t(random());
    check_crt_columns<Primes, R, H>(residues, basis);
    // All ones: the largest sums, where a lost carry of a high half shows.
    for (uint64_t& r : residues) r = ~uint64_t(0);
    for (uint32_t& b : basis) b = ~uint32_t(0);
    check_crt_columns<Primes, R, H>(residues, basis);
}

TEST(NttCrtColumns, ColumnsHoldTheLowAndHighHalvesThatLandThere) {
    // One half a residue, the upper half of each lane ignored (N32's form).
    check_crt_columns_on<3, 1, 3>(11);
    check_crt_columns_on<9, 1, 9>(12);
    // Two halves a residue, twice as many basis halves (N64's form).
    check_crt_columns_on<3, 2, 6>(13);
    check_crt_columns_on<11, 2, 22>(14);
}

TEST(NttStreamWords, EveryTailLengthLandsWhole) {
    for (uint64_t count : {0, 1, 3, 4, 5, 7, 8, 9, 12, 13, 15, 16, 17, 20, 33}) {
        test::GuardedArray<uint32_t> source(count, 0xa5a5a5a5u, 3, 3, 32, 1);
        for (uint64_t i = 0; i < count; ++i) source[i] = uint32_t(0x1000 + i);
        test::GuardedArray<uint32_t> destination(count, 0xc3c3c3c3u, 8, 8, 32);
        ntt_stream_words(destination.data(), source.data(), count);
        _mm_sfence();
        EXPECT_EQ(destination.values(), source.values()) << count;
        EXPECT_TRUE(destination.guards_intact()) << count;
    }
}

TEST(NttCheckFolds, TopWordsCountTheirMagnitudeNotTheirSign) {
    const int64_t tops[] = {0, 5, -1, -6, 0x40, -0x41, INT64_MIN, INT64_MAX};
    __m256i check64 = lanes_zero();
    uint64_t want64 = 0;
    for (int g = 0; g < 2; ++g) {
        CrtLanes top;
        for (int l = 0; l < 4; ++l) {
            const int64_t t = tops[4 * g + l];
            top.w[l] = uint64_t(t);
            want64 |= t < 0 ? ~uint64_t(t) : uint64_t(t);
        }
        check64 = ntt_check_fold64(check64, lanes_load(top.w));
    }
    EXPECT_EQ(lanes_or_across64(check64), want64);

    const int32_t tops32[] = {0, 3, -1, -4, 0x100, -0x101, INT32_MIN, 7};
    alignas(32) int32_t lanes32[8];
    uint32_t want32 = 0;
    for (int l = 0; l < 8; ++l) {
        lanes32[l] = tops32[l];
        want32 |= tops32[l] < 0 ? ~uint32_t(tops32[l]) : uint32_t(tops32[l]);
    }
    const __m256i check32 = ntt_check_fold32(lanes_zero(), lanes_load(lanes32));
    EXPECT_EQ(ntt_check_value32(check32), want32);
    EXPECT_EQ(ntt_check_value32(ntt_check_fold32(lanes_zero(), lanes_set32(-1))), 0u);
}

}  // namespace
}  // namespace kvp
