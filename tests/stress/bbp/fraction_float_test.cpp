// The fixed-point fraction: carries, borrows and shifts modulo 1, the four
// lane sums it takes in, and its comparisons.
#include "stress/bbp/fraction_float.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/exceptions.h"

namespace kvp {
namespace {

// Each test builds fractions from literal words through fraction_of, applies an operator, a shift
// or add_lanes to them, and compares the resulting words exactly. Word 0 holds the top 32 bits, so
// {0x40000000, 0} reads as 0.25. fraction_of sizes the object from the vector before replacing its
// words, so the length given to the constructor matches the words stored, and a list of fewer than
// two words throws. The later tests cover refused lengths, operands of different lengths, and the
// tolerant and exact comparisons.
FractionFloat fraction_of(std::vector<uint32_t> words) {
    FractionFloat f(words.size());
    f.words() = std::move(words);
    return f;
}

// One row of the table: op changes a fraction holding start in place, and expected must have as
// many words as start, since the length is compared too.
struct FractionCase {
    const char* name;
    std::vector<uint32_t> start;
    std::function<void(FractionFloat&)> op;
    std::vector<uint32_t> expected;
};

// Two lanes' limbs of n vectors, lane 0 given, the other lanes zero.
std::vector<Limb48Vector> lane0_limbs(std::vector<int64_t> limbs) {
    std::vector<Limb48Vector> out(limbs.size());
    // The cast keeps the two's complement bits, so -1 is stored as 64 ones; the negative limb case
    // relies on add_lanes reading that as a signed value.
    for (size_t i = 0; i < limbs.size(); i++) out[i].lane[0] = uint64_t(limbs[i]);
    return out;
}

TEST(FractionFloatOps, EdgeCases) {
    const std::vector<FractionCase> cases = {
        {"carry out of word 0 dropped",
         {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
         [](FractionFloat& f) {
             f += fraction_of({0, 0, 1});
         },
         {0, 0, 0}},
        {"carry across words",
         {0, 0xFFFFFFFF},
         [](FractionFloat& f) {
             f += fraction_of({0, 1});
         },
         {1, 0}},
        {"0.25 - 0.75 = 0.5",
         {0x40000000, 0},
         [](FractionFloat& f) {
             // The true difference is -0.5, which wraps to 1 - 0.5 = 0.5, or 0x80000000 in word 0.
             f -= fraction_of({0xC0000000, 0});
         },
         {0x80000000, 0}},
        {"borrow across words",
         {1, 0},
         [](FractionFloat& f) {
             f -= fraction_of({0, 1});
         },
         {0, 0xFFFFFFFF}},
        {"shift 1 halves and drops the last bit",
         {0x80000001, 0x00000003},
         [](FractionFloat& f) { f.shift_right(1); },
         {0x40000000, 0x80000001}},
        {"shift 32 moves every word down", {1, 2, 3}, [](FractionFloat& f) { f.shift_right(32); }, {0, 1, 2}},
        {"shift 36 moves words and bits", {0x10, 0x20, 0x30}, [](FractionFloat& f) { f.shift_right(36); }, {0, 1, 2}},
        {"shift 32L clears", {1, 2, 3}, [](FractionFloat& f) { f.shift_right(96); }, {0, 0, 0}},
        {"shift past 32L clears", {1, 2, 3}, [](FractionFloat& f) { f.shift_right(1000); }, {0, 0, 0}},
        {"shift 0 keeps", {7, 8}, [](FractionFloat& f) { f.shift_right(0); }, {7, 8}},
        {"negative limb borrows from the limb above",
         {0, 0, 0},
         [](FractionFloat& f) {
             // Limbs weigh 2^-48 and 2^-96 here, so the sum is 2^-48 - 2^-96: 48 zero bits, then
             // 48 ones, which three words split as 0, 0x0000FFFF and 0xFFFFFFFF.
             auto lanes = lane0_limbs({1, -1});
             f.add_lanes(lanes.data(), lanes.size(), 0, 0);
         },
         {0, 0x0000FFFF, 0xFFFFFFFF}},
        {"limbs past the last word are dropped, not rounded",
         {0, 0},
         [](FractionFloat& f) {
             // Limb 1 covers bits 48 to 95 but two words end at bit 63, so just its top 16 bits
             // land. Rounding the rest up would give 0x10000 instead of 0xFFFF.
             auto lanes = lane0_limbs({0, 0xFFFFFFFFFFFF});
             f.add_lanes(lanes.data(), lanes.size(), 0, 0);
         },
         {0, 0xFFFF}},
        {"four lanes unshifted",
         {0, 0},
         [](FractionFloat& f) {
             std::vector<Limb48Vector> lanes(2);
             for (int j = 0; j < 4; j++) lanes[0].lane[j] = uint64_t(1) << 44;  // 1/16 each
             f.add_lanes(lanes.data(), lanes.size(), 0, 0);
         },
         {0x40000000, 0}},
        {"lane j shifted by shift + j step",
         {0, 0},
         [](FractionFloat& f) {
             std::vector<Limb48Vector> lanes(2);
             for (int j = 0; j < 4; j++) lanes[0].lane[j] = uint64_t(1) << 47;  // 1/2 each
             // The lanes move right by 1, 2, 3 and 4 bits: 1/4 + 1/8 + 1/16 + 1/32 = 15/32, which
             // is 0x78000000.
             f.add_lanes(lanes.data(), lanes.size(), 1, 1);
         },
         {0x78000000, 0}},
        {"carry out of a lane's limb 0 dropped",
         {0x80000000, 0},
         [](FractionFloat& f) {
             // Limb 1 holds 2^48, one more than 48 bits can, so it carries 1 into limb 0. With the
             // starting 1/2 the total is 1 + 2^-48; the whole 1 vanishes and 2^-48 is bit 16 of
             // word 1.
             auto lanes = lane0_limbs({int64_t(1) << 47, int64_t(1) << 48});
             f.add_lanes(lanes.data(), lanes.size(), 0, 0);
         },
         {0, 0x00010000}},
    };
    for (const FractionCase& c : cases) {
        FractionFloat f = fraction_of(c.start);
        c.op(f);
        EXPECT_EQ(f.words(), c.expected) << c.name;
        EXPECT_EQ(f.length(), c.expected.size()) << c.name;
    }
}

TEST(FractionFloatOps, LengthsBelowTwoAreRefused) {
    for (uint64_t length : {0u, 1u}) {
        try {
            FractionFloat f(length);
            // Reached only when the constructor did not throw; without it a missing exception
            // would pass unnoticed.
            ADD_FAILURE() << length;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Length must be at least 2.");
        }
    }
    EXPECT_EQ(FractionFloat(2).length(), 2u);
}

TEST(FractionFloatOps, DifferentLengthsAreRefusedAndChangeNothing) {
    FractionFloat six = fraction_of({1, 2, 3, 4, 5, 6});
    const FractionFloat seven = fraction_of({1, 1, 1, 1, 1, 1, 1});
    // All three operations act on the same six, with no reset between them, so a partial update by
    // one would also show in the checks after the next.
    const std::vector<std::function<void()>> ops = {[&] { six += seven; }, [&] { six -= seven; },
                                                    [&] { (void)six.almost_equal(seven); }};
    for (const auto& op : ops) {
        try {
            op();
            ADD_FAILURE() << "no exception";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, "FractionFloat");
            EXPECT_EQ(e.message, "Lengths do not match.");
        }
        // Checked after the catch, so a length test made only after some words were already
        // changed would fail here.
        EXPECT_EQ(six.words(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    }
    try {
        (void)(six == seven);
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Lengths do not match.");
    }
}

// The cases fit a rule on a - b modulo 1: the words above the last must be all zeros or all ones.
// {5, 6, 7} - {5, 6, 9} leaves ones above and passes, while {5, 6, 7} - {5, 5, 7} leaves a 1 in
// word 1 and fails.
TEST(FractionFloatOps, AlmostEqualLooksAboveTheLastWord) {
    struct Case {
        std::vector<uint32_t> a, b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {{5, 6, 7}, {5, 6, 7}, true},
        {{5, 6, 7}, {5, 6, 9}, true},           // a - b just below 0: all ones above
        {{5, 7, 0}, {5, 6, 0xFFFFFFFF}, true},  // across a word, positive
        {{5, 6, 0xFFFFFFFF}, {5, 7, 0}, true},  // across a word, negative
        {{5, 6, 7}, {5, 5, 7}, false},          // word L - 2 differs
        {{0, 0, 0}, {0x80000000, 0, 0}, false},
        {{1, 0xFFFFFFFF}, {2, 0}, true},  // L = 2: only word 0 decides
        {{1, 0}, {3, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fraction_of(c.a).almost_equal(fraction_of(c.b)), c.equal) << c.a[1] << " " << c.b[1];
    }
    EXPECT_TRUE(fraction_of({1, 2}) == fraction_of({1, 2}));
    // Exact equality counts the last word as well; almost_equal would accept this pair, whose
    // difference is all ones.
    EXPECT_FALSE(fraction_of({1, 2}) == fraction_of({1, 3}));
}

}  // namespace
}  // namespace kvp
