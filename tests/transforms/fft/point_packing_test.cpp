/*
 * Tests unpack_points and pack_points, which move a dense little-endian run of b-bit points into
 * 32-bit slots and back, for b from 9 to 21. Two bit-by-bit references, both placing points
 * through slot_of, give the expected result for a sweep of sizes that for_each_size drives. Worked
 * examples with literal slots check the same placement without slot_of. Three kinds of buffer
 * watch the memory around the calls: marker words show stray writes, an unreadable page stops
 * stray reads, and memory shared with a child process shows whether a rejected call wrote first.
 */
#include "support/guarded_block.h"
#include "transforms/fft/point_packing.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "child_process.h"

namespace kvp {
namespace {

// Also the fill of SharedWords, where a changed word means that the child wrote to it.
constexpr uint32_t marker = 0xA5C3965Au;
// 16 words are 64 bytes, so a stray 32-byte vector store that starts right at either end of the
// data still lands in markers.
constexpr uint64_t guard = 16;

// `count` words with `guard` marker words on each side; data() is 32-byte
// aligned plus `offset` words.
class Guarded : public test::GuardedArray<uint32_t> {
public:
    Guarded(uint64_t count, uint64_t offset = 0) : GuardedArray(count, marker, guard, guard, 32, offset) {}
};

// The slot that holds point j of L.
uint64_t slot_of(uint64_t j, uint64_t L) {
    // Each 8 slots hold four points of the lower half, then the four at the same place in the
    // upper half. With L = 128, point 5 goes to 8 * 1 + 1 = 9 and point 69, which is 64 + 5, to 8
    // * 1 + 4 + 1 = 13.
    const uint64_t m = L / 2;
    return j < m ? 8 * (j / 4) + j % 4 : 8 * ((j - m) / 4) + 4 + (j - m) % 4;
}

// Bit by bit: point j is operand bits [b*j, b*j + b), zero past the words.
std::vector<uint32_t> reference_unpack(unsigned b, uint64_t L, const std::vector<uint32_t>& w) {
    std::vector<uint32_t> slots(L, 0);
    for (uint64_t j = 0; j < L; j++) {
        uint32_t v = 0;
        for (unsigned t = 0; t < b; t++) {
            // Bit s counts from the low end of word 0. For b = 9, bit 5 of point 3 is s = 32, so
            // it comes from bit 0 of word 1, while bits 0 to 4 come from the top of word 0.
            const uint64_t s = j * b + t;
            if (s / 32 < w.size() && (w[s / 32] >> (s % 32) & 1)) v |= uint32_t{1} << t;
        }
        slots[slot_of(j, L)] = v;
    }
    return slots;
}

// The inverse of reference_unpack: it looks only at the low b bits of a slot, and drops bits that
// fall at or past word `count`, so a point cut by the end keeps just its low part.
std::vector<uint32_t> reference_pack(unsigned b, uint64_t L, const uint32_t* slots, uint64_t count) {
    std::vector<uint32_t> w(count, 0);
    for (uint64_t j = 0; j < L; j++)
        for (unsigned t = 0; t < b; t++) {
            const uint64_t s = j * b + t;
            if (s / 32 < count && (slots[slot_of(j, L)] >> t & 1)) w[s / 32] |= uint32_t{1} << (s % 32);
        }
    return w;
}

// Slot counts are multiples of 32 for 16 bits and of 128 for the other widths. Odd multiples such
// as 96, 1056, 384 and 2176 are there beside the powers of two.
std::vector<uint64_t> slot_counts(unsigned b) {
    if (b == 16) return {32, 96, 1056};
    return {128, 384, 1024, 2176};
}

// Every path: empty, partial and whole groups and steps below and above the
// half point, and the full operand.
std::vector<uint64_t> word_counts(unsigned b, uint64_t L, std::mt19937_64& rng) {
    // `group` is the words in half of the smallest slot count: 16 points of 16 bits fill 8 words,
    // 64 points of b bits fill 2 * b. For b = 9 and L = 128, full is 36 and both half and group
    // are 18.
    const uint64_t full = b * L / 32, half = full / 2, group = b == 16 ? 8 : 2 * b;
    std::vector<uint64_t> c = {0, 1, group - 1, group, group + 1, half - 1, half, half + 1, half + group - 1,
                               half + group, full - group + 1, full - 1, full, rng() % (full + 1),
                               rng() % (full + 1)};
    std::erase_if(c, [&](uint64_t n) { return n > full; });
    // At the smallest L the half point and the group size coincide, so several entries repeat.
    // unique removes only neighbours that are equal, hence the sort before it.
    std::sort(c.begin(), c.end());
    c.erase(std::unique(c.begin(), c.end()), c.end());
    return c;
}

// f(b, L, w, rng) for every bit count, slot count and word count above.
template <class F>
void for_each_size(uint64_t seed, F&& f) {
    // One generator with a fixed seed supplies both the random word counts and the test data, so a
    // failing size comes back with the same contents on the next run.
    std::mt19937_64 rng(seed);
    for (unsigned b = 9; b <= 21; b++)
        for (const uint64_t L : slot_counts(b))
            for (const uint64_t n : word_counts(b, L, rng)) {
                SCOPED_TRACE("b = " + std::to_string(b) + ", L = " + std::to_string(L) + ", w = " + std::to_string(n));
                f(b, L, n, rng);
                // An ASSERT inside f returns from f alone; without this check the loops would go
                // on through all the remaining sizes after a fatal failure.
                if (::testing::Test::HasFatalFailure()) return;
            }
}

TEST(PointPackingTest, UnpackPlacesEveryBitAndPackGivesTheWordsBack) {
    for_each_size(9, [](unsigned b, uint64_t L, uint64_t n, std::mt19937_64& rng) {
        std::vector<uint32_t> words(n);
        for (auto& x : words) x = static_cast<uint32_t>(rng());
        // Words at 4 mod 32 bytes: only their natural alignment.
        Guarded in(n, 1);
        std::copy(words.begin(), words.end(), in.data());
        Guarded slots(L);
        unpack_points(b, slots.data(), L, in.data(), n);
        ASSERT_TRUE(slots.guards_intact());
        // The slots are compared with the reference before packing, so a placement error that
        // pack_points would undo cannot hide behind a matching round trip.
        const std::vector<uint32_t> expected = reference_unpack(b, L, words);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), slots.data()));

        // n is at most b * L / 32, so every operand bit has a slot and packing must return all n
        // words exactly. The output starts at 12 mod 32 bytes.
        Guarded out(n, 3);
        pack_points(b, slots.data(), L, out.data(), n);
        ASSERT_TRUE(out.guards_intact());
        ASSERT_TRUE(std::equal(words.begin(), words.end(), out.data()));
    });
}

// Slot bits above b are ignored, points past the words dropped, and a short
// word count writes exactly its words.
TEST(PointPackingTest, PackMatchesBitReferenceOnSlotsWithHighBits) {
    for_each_size(21, [](unsigned b, uint64_t L, uint64_t n, std::mt19937_64& rng) {
        Guarded slots(L, 1);
        // Full 32-bit values put random bits above bit b - 1; if they leaked into the next point's
        // field, the comparison with reference_pack would fail.
        for (uint64_t i = 0; i < L; i++) slots[i] = static_cast<uint32_t>(rng());
        Guarded out(n, 1);
        pack_points(b, slots.data(), L, out.data(), n);
        ASSERT_TRUE(out.guards_intact());
        const std::vector<uint32_t> expected = reference_pack(b, L, slots.data(), n);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out.data()));
    });
}

// `count` words that end where an unreadable page begins.
class PageEndWords {
public:
    // The size is the words rounded up to whole 4096-byte pages plus one page that becomes
    // unreadable. For count = 36, 144 bytes round up to 4096, the mapping is 8192 bytes and data()
    // is at offset 3952. For count = 0 only the unreadable page exists and data() points at it, so
    // reading even one word faults.
    explicit PageEndWords(uint64_t count) : bytes_((count * 4 + 4095) / 4096 * 4096 + 4096) {
        base_ = static_cast<char*>(mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base_ + bytes_ - 4096, 4096, PROT_NONE);
        data_ = reinterpret_cast<uint32_t*>(base_ + bytes_ - 4096) - count;
    }
    ~PageEndWords() { munmap(base_, bytes_); }
    uint32_t* data() { return data_; }

private:
    uint64_t bytes_;
    char* base_;
    uint32_t* data_;
};

// Unpacking reads no word past the operand and packing no slot past L; a
// read beyond them would fault.
TEST(PointPackingTest, ReadsNothingPastItsInputs) {
    for_each_size(5, [](unsigned b, uint64_t L, uint64_t n, std::mt19937_64& rng) {
        PageEndWords words(n);
        for (uint64_t i = 0; i < n; i++) words.data()[i] = static_cast<uint32_t>(rng());
        Guarded slots(L);
        unpack_points(b, slots.data(), L, words.data(), n);
        PageEndWords end_slots(L);
        // The slots are copied so that slot L - 1 ends right at the unreadable page; in the
        // Guarded array a read past L would merely find markers.
        std::copy(slots.data(), slots.data() + L, end_slots.data());
        Guarded out(n);
        pack_points(b, end_slots.data(), L, out.data(), n);
        ASSERT_TRUE(std::equal(words.data(), words.data() + n, out.data()));
    });
}

TEST(PointPackingTest, NineBitPlacementOfTheWorkedExample) {
    std::vector<uint32_t> words(36);
    for (uint64_t i = 0; i < words.size(); i++) words[i] = 0x9E3779B9u * static_cast<uint32_t>(i + 1);
    Guarded slots(128);
    unpack_points(9, slots.data(), 128, words.data(), words.size());
    EXPECT_EQ(slots[0], words[0] & 0x1FF);                                // point 0
    // Point 3 covers bits 27 to 35: five bits from the top of word 0 and four from the bottom of
    // word 1, which move up by 5.
    EXPECT_EQ(slots[3], (words[0] >> 27) | (words[1] & 0xF) << 5);        // point 3 straddles
    EXPECT_EQ(slots[8], (words[1] >> 4) & 0x1FF);                         // point 4
    EXPECT_EQ(slots[4], words[18] & 0x1FF);                               // point 64
    EXPECT_EQ(slots[127], words[35] >> 23);                               // point 127

    // One word: points 0..2 whole, point 3 its top 5 bits, the rest zero.
    unpack_points(9, slots.data(), 128, words.data(), 1);
    const std::vector<uint32_t> first = {words[0] & 0x1FF, words[0] >> 9 & 0x1FF, words[0] >> 18 & 0x1FF,
                                         words[0] >> 27};
    // The array still holds the 36-word result, so the zeros from slot 4 on must have been written
    // by this second call.
    for (uint64_t s = 0; s < 128; s++) EXPECT_EQ(slots[s], s < 4 ? first[s] : 0u) << s;
}

TEST(PointPackingTest, SixteenBitsTakeThirtyTwoSlots) {
    std::vector<uint32_t> words(16);
    for (uint32_t i = 0; i < 16; i++) words[i] = (2 * i + 1) | (2 * i + 2) << 16;  // points 1, 2, ..., 32
    Guarded slots(32);
    unpack_points(16, slots.data(), 32, words.data(), 16);
    // Points 1 to 16 are the lower half and 17 to 32 the upper, so runs of four alternate between
    // them.
    const uint32_t expected[32] = {1,  2,  3,  4,  17, 18, 19, 20, 5,  6,  7,  8,  21, 22, 23, 24,
                                   9,  10, 11, 12, 25, 26, 27, 28, 13, 14, 15, 16, 29, 30, 31, 32};
    EXPECT_TRUE(std::equal(expected, expected + 32, slots.data()));
    EXPECT_TRUE(slots.guards_intact());
}

// The worked examples of 15 to 21 bits a point: each word array unpacks to
// its slots and the slots pack back to it.
TEST(PointPackingTest, WorkedExamplesOfFifteenToTwentyOneBits) {
    constexpr uint32_t ones = 0xFFFFFFFFu;
    struct Slot {
        uint64_t index;
        uint32_t value;
    };
    struct Example {
        const char* name;
        unsigned b;
        uint64_t slot_count;
        std::vector<uint32_t> words;
        std::vector<Slot> slots;  // all others zero
    };
    const auto numbered = [](std::initializer_list<uint32_t> values) {
        std::vector<Slot> slots;
        uint64_t i = 0;
        for (const uint32_t v : values) slots.push_back({i++, v});
        return slots;
    };
    std::vector<uint32_t> one_to_sixteen(16);
    for (uint32_t i = 0; i < 16; i++) one_to_sixteen[i] = i + 1;
    std::vector<uint32_t> pairs;  // (low 16 bits, high 16 bits)
    // Word k holds points 2k and 2k + 1, which sit in neighbouring slots, so the high half is one
    // more than the low. Word 2 starts with point 4, in slot 8, hence its low value 9.
    for (const uint32_t low : {1, 3, 9, 11, 17, 19, 25, 27, 5, 7, 13, 15, 21, 23, 29, 31})
        pairs.push_back(low | (low + 1) << 16);
    std::vector<Slot> one_to_32;
    for (uint32_t s = 0; s < 32; s++) one_to_32.push_back({s, s + 1});
    std::vector<uint32_t> split_word_one(43, 0);
    // Word 42 starts at bit 1344 = 64 * 21, the first bit of point 64. That is the first point of
    // the upper half, so it belongs in slot 4.
    split_word_one[42] = 1;

    const Example examples[] = {
        {"b = 16, words 1 to 16", 16, 32, one_to_sixteen,
         numbered({1, 0, 2, 0, 9, 0, 10, 0, 3, 0, 4, 0, 11, 0, 12, 0, 5, 0, 6, 0, 13, 0, 14, 0, 7, 0, 8, 0, 15, 0,
                   16, 0})},
        {"b = 16, slots 1 to 32", 16, 32, pairs, one_to_32},
        {"b = 15, a straddling field", 15, 128, {ones, 0}, {{0, 32767}, {1, 32767}, {2, 3}}},
        {"b = 20, two words", 20, 128, {ones, ones}, {{0, 1048575}, {1, 1048575}, {2, 1048575}, {3, 15}}},
        {"b = 20, four fields", 20, 128, {ones, ones, 65535},
         {{0, 1048575}, {1, 1048575}, {2, 1048575}, {3, 1048575}}},
        {"b = 17, three words", 17, 128, {ones, ones, ones},
         {{0, 131071}, {1, 131071}, {2, 131071}, {3, 131071}, {8, 131071}, {9, 2047}}},
        {"b = 21, the split word", 21, 128, split_word_one, {{4, 1}}},
    };
    for (const Example& x : examples) {
        SCOPED_TRACE(x.name);
        std::vector<uint32_t> expected(x.slot_count, 0);
        for (const Slot& s : x.slots) expected[s.index] = s.value;
        const uint64_t n = x.words.size();
        Guarded slots(x.slot_count);
        unpack_points(x.b, slots.data(), x.slot_count, x.words.data(), n);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), slots.data()));
        EXPECT_TRUE(slots.guards_intact());
        Guarded words(n);
        // Packing starts from the literal slots, not from what unpack_points wrote, so each
        // direction is checked by itself.
        pack_points(x.b, expected.data(), x.slot_count, words.data(), n);
        EXPECT_TRUE(std::equal(x.words.begin(), x.words.end(), words.data()));
        EXPECT_TRUE(words.guards_intact());
    }
}

// A stop must come before anything is written: the arrays sit in memory the
// child shares with this process.
class SharedWords {
public:
    explicit SharedWords(std::size_t n) : n_(n) {
        // With a private mapping the child would write to its own copy, and untouched() would hold
        // here whatever it did.
        p_ = static_cast<uint32_t*>(mmap(nullptr, n * 4, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        std::fill(p_, p_ + n, marker);
    }
    ~SharedWords() { munmap(p_, n_ * 4); }
    uint32_t* data() { return p_; }
    bool untouched() const { return std::all_of(p_, p_ + n_, [](uint32_t v) { return v == marker; }); }

private:
    std::size_t n_;
    uint32_t* p_;
};

TEST(PointPackingTest, InvalidArgumentsStopBeforeWriting) {
    struct Case {
        uint64_t b, L, w;
    };
    // In order: widths outside 9 to 21, slot counts that are zero or no multiple of 128 (of 32 for
    // 16 bits), and word counts one above b * L / 32, such as 37 where 9 * 128 / 32 = 36.
    const Case cases[] = {{0, 128, 4},  {8, 128, 4},  {22, 128, 4},  {uint64_t(-1), 128, 4},
                          {9, 0, 0},    {9, 64, 1},   {9, 64, 20},   {15, 96, 2},
                          {16, 0, 0},   {16, 48, 2},  {9, 128, 37},  {21, 128, 85},
                          {16, 32, 17}, {12, 256, 97}};
    SharedWords slots(4096), words(4096);
    for (const Case& c : cases)
        for (const bool unpack : {true, false}) {
            SCOPED_TRACE("b = " + std::to_string(c.b) + ", L = " + std::to_string(c.L) + ", w = " +
                         std::to_string(c.w) + (unpack ? ", unpack" : ", pack"));
            const test::ChildResult r = test::run_in_child([&] {
                if (unpack) unpack_points(c.b, slots.data(), c.L, words.data(), c.w);
                else pack_points(c.b, slots.data(), c.L, words.data(), c.w);
            });
            EXPECT_EQ(r.exit_code, 1);
            // The message is required as well as the exit code, so a child that ends for another
            // reason does not pass.
            EXPECT_NE(r.output.find("Invalid Function Parameters:   "), std::string::npos) << r.output;
            EXPECT_TRUE(unpack ? slots.untouched() : words.untouched());
        }
}

TEST(PointPackingTest, EmptyOperandFillsZerosAndPacksNothing) {
    Guarded slots(384);
    Guarded words(4);
    unpack_points(13, slots.data(), 384, words.data(), 0);
    EXPECT_TRUE(std::all_of(slots.data(), slots.data() + 384, [](uint32_t v) { return v == 0; }));
    EXPECT_TRUE(slots.guards_intact());
    // The output pointer is the first marker behind the four words, so writing even one word would
    // break the guard.
    pack_points(13, slots.data(), 384, words.data() + 4, 0);
    EXPECT_TRUE(words.guards_intact());
}

}  // namespace
}  // namespace kvp
