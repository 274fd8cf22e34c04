#include "session/seed_digests.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/files/sha.h"
#include "platform/system/processor.h"
#include "platform/system/stopwatch.h"

namespace kvp {
namespace seed_digests_test {

TEST(HexWords, EdgeWords) {
    EXPECT_EQ(word_to_hex(0), std::string(16, '0'));
    EXPECT_EQ(word_to_hex(~uint64_t{0}), std::string(16, 'f'));
    EXPECT_EQ(word_to_hex(0x0123456789abcdefULL), "0123456789abcdef");
    EXPECT_EQ(hex_to_word("00000000000000ff"), 255u);
    EXPECT_EQ(hex_to_word("fedcba9876543210"), 0xfedcba9876543210ULL);
}

TEST(HexWords, RoundTrips) {
    uint64_t w = 0x9e3779b97f4a7c15ULL;
    for (int i = 0; i < 1000; ++i) {
        w = w * 6364136223846793005ULL + 1442695040888963407ULL;
        for (uint64_t value : {w, w >> (i % 64), uint64_t{1} << (i % 64)}) {
            ASSERT_EQ(hex_to_word(word_to_hex(value).c_str()), value);
        }
    }
}

TEST(HexWords, ArraysAreConsecutiveGroupsWithoutSeparators) {
    const uint64_t words[3] = {1, 0xabcdef0000000000ULL, ~uint64_t{0}};
    std::string text(48, '#');
    words_to_hex(text.data(), words, 3);
    EXPECT_EQ(text, "0000000000000001abcdef0000000000ffffffffffffffff");
    uint64_t back[3] = {};
    hex_to_words(back, text.c_str(), 3);
    EXPECT_EQ(back[0], words[0]);
    EXPECT_EQ(back[1], words[1]);
    EXPECT_EQ(back[2], words[2]);
}

uint64_t paired(const uint32_t (&h)[8], int k) { return h[2 * k] | (static_cast<uint64_t>(h[2 * k + 1]) << 32); }

// The published digests of "abc" and of the empty message, folded.
TEST(FoldedDigests, PublishedVectorsFoldToTheirWords) {
    struct Case {
        std::string message;
        uint32_t digest[8];
    };
    const Case cases[] = {
        {"abc",
         {0xba7816bf, 0x8f01cfea, 0x414140de, 0x5dae2223, 0xb00361a3, 0x96177a9c, 0xb410ff61, 0xf20015ad}},
        {"",
         {0xe3b0c442, 0x98fc1c14, 0x9afbf4c8, 0x996fb924, 0x27ae41e4, 0x649b934c, 0xa495991b, 0x7852b855}},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         {0x248d6a61, 0xd20638b8, 0xe5c02693, 0x0c3e6039, 0xa33ce459, 0x64ff2167, 0xf6ecedd4, 0x19db06c1}},
    };
    for (const Case& c : cases) {
        const auto [x, y] = sha256_of_text(c.message.data(), c.message.size());
        const uint64_t expected_y = paired(c.digest, 2) ^ paired(c.digest, 3);
        EXPECT_EQ(y, expected_y) << c.message;
        EXPECT_EQ(x, paired(c.digest, 0) ^ paired(c.digest, 1) ^ expected_y) << c.message;
    }
}

TEST(FoldedDigests, Utf16TakesUnitsLowByteFirstAndFoldsOtherwise) {
    const std::u16string text = u"a\u20ac\U0001F600";
    std::string bytes;
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xff);
        bytes += static_cast<char>(unit >> 8);
    }
    Sha256 sha;
    sha.update(bytes.data(), bytes.size());
    sha.finish();
    const auto [x, y] = sha256_of_text_utf16(text);
    EXPECT_EQ(x, paired(sha.state, 3) ^ paired(sha.state, 0));
    EXPECT_EQ(y, paired(sha.state, 2) ^ paired(sha.state, 1));
}

int64_t g_real_ns = 0;
uint64_t g_counter = 0;
int64_t fixed_real_time() { return g_real_ns; }
uint64_t fixed_counter() { return g_counter; }
uint64_t fixed_wall_ns() { return 0; }

class SeedTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_real = set_real_time_call(&fixed_real_time);
        m_clock = set_tsc_clock({&fixed_wall_ns, &fixed_counter});
    }
    void TearDown() override {
        set_real_time_call(m_real);
        set_tsc_clock(m_clock);
    }
    uint64_t seed_at(int64_t ns, uint64_t counter) {
        g_real_ns = ns;
        g_counter = counter;
        return make_random_seed();
    }

private:
    RealTimeCall m_real = nullptr;
    TscClock m_clock{};
};

// Only whole seconds and the counter enter the seed.
TEST_F(SeedTest, SecondsAndCounterDecide) {
    const uint64_t base = seed_at(1700000000LL * 1000000000, 12345);
    EXPECT_EQ(seed_at(1700000000LL * 1000000000 + 999999999, 12345), base);
    EXPECT_NE(seed_at(1700000001LL * 1000000000, 12345), base);
    EXPECT_NE(seed_at(1700000000LL * 1000000000, 12346), base);
}

// The seed is the sum of the state words of the digest of both inputs.
TEST_F(SeedTest, SumOfStateWords) {
    Sha512 sha;
    const unsigned char bytes[16] = {0x39, 0x30, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0};
    sha.update(bytes, sizeof(bytes));
    sha.finish();
    uint64_t sum = 0;
    for (uint64_t word : sha.state) sum += word;
    EXPECT_EQ(seed_at(12345LL * 1000000000, 7), sum);
}

TEST(Seed, TwoRealSeedsDiffer) { EXPECT_NE(make_random_seed(), make_random_seed()); }

TEST(RandomWord, BytesComeFromEightDraws) {
    std::srand(77);
    uint64_t expected = 0;
    for (int k = 0; k < 8; ++k) expected |= static_cast<uint64_t>(std::rand() & 0xff) << (8 * k);
    std::srand(77);
    EXPECT_EQ(random_u64_from_bytes(), expected);
}

}  // namespace seed_digests_test
}  // namespace kvp
