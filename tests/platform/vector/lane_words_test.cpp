// The stage kernels' word helpers against scalar arithmetic: the signed
// shift of 64-bit lanes by one word and the 16-byte streaming copy.
#include "platform/vector/lane_words.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/vector/lanes.h"

namespace kvp {
namespace {

TEST(LaneWords, SignedShiftByAWordKeepsTheSign) {
    const int64_t values[] = {0, 1, -1, int64_t(0xffffffff), -int64_t(0x100000000), INT64_MIN, INT64_MAX,
                              -int64_t(0x123456789abcdef)};
    for (int g = 0; g < 2; ++g) {
        alignas(32) int64_t in[4], out[4];
        for (int l = 0; l < 4; ++l) in[l] = values[4 * g + l];
        lanes_store(out, lanes_sar64_32(lanes_load(in)));
        for (int l = 0; l < 4; ++l) EXPECT_EQ(out[l], in[l] >> 32) << in[l];
    }
}

TEST(LaneWords, StreamingCopyMovesSixteenBytesFromAnyAlignment) {
    alignas(32) unsigned char source[48], target[48];
    for (int i = 0; i < 48; ++i) source[i] = static_cast<unsigned char>(i * 7 + 1);
    std::memset(target, 0xee, sizeof target);
    lanes_stream_copy128(target + 16, source + 3);
    _mm_sfence();
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ(target[i], i >= 16 && i < 32 ? source[i - 13] : 0xee) << i;
}

}  // namespace
}  // namespace kvp
