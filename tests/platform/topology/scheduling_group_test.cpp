/*
 * Checks SchedulingGroup, which keeps a set of core ids together with a bit mask in 64-bit words,
 * and the functions that turn such ids into text. Core c is bit c % 64 of word c / 64, and the
 * mask is as wide as the highest core needs, with one word as the minimum. to_core_ranges joins
 * neighbouring ids into runs, and format_core_list prints the runs in wrapped, indented lines.
 */
#include "platform/topology/scheduling_group.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <vector>

namespace kvp {
namespace {

// Copies the mask out, so the result can be compared as a whole, its width included, and does not
// depend on the group's storage.
std::vector<uint64_t> words_of(const SchedulingGroup& group) {
    const CoreSet& mask = group.mask();
    return std::vector<uint64_t>(mask.words(), mask.words() + mask.bytes() / 8);
}

TEST(SchedulingGroupTest, MaskFollowsTheCoreSet) {
    SchedulingGroup empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.mask().bytes(), 8u);
    EXPECT_EQ(words_of(empty), (std::vector<uint64_t>{0}));

    SchedulingGroup one(70);
    EXPECT_EQ(one.cores(), (std::set<uint64_t>{70}));
    EXPECT_EQ(one.mask().bytes(), 16u);
    // Core 70 is 64 + 6: bit 6 of the second word, with the first word present but zero.
    EXPECT_EQ(words_of(one), (std::vector<uint64_t>{0, uint64_t(1) << 6}));

    SchedulingGroup core63(63);
    EXPECT_EQ(core63.mask().bytes(), 8u);
    SchedulingGroup core64(64);
    EXPECT_EQ(core64.mask().bytes(), 16u);

    SchedulingGroup group;
    group.add(3);
    group.add(1);
    // Adding a core again changes neither the set nor the mask; bits 1 and 3 give 0b1010.
    group.add(3);
    EXPECT_EQ(group.cores(), (std::set<uint64_t>{1, 3}));
    EXPECT_EQ(words_of(group), (std::vector<uint64_t>{0b1010}));
}

TEST(SchedulingGroupTest, OneCoreGroupsAreJustWideEnough) {
    struct Case {
        uint64_t core;
        std::vector<uint64_t> words;
    };
    const Case cases[] = {{0, {1}}, {63, {uint64_t(1) << 63}}, {64, {0, 1}}, {127, {0, uint64_t(1) << 63}}};
    for (const Case& c : cases) {
        SchedulingGroup group(c.core);
        EXPECT_EQ(group.mask().bytes(), 8 * c.words.size()) << c.core;
        EXPECT_EQ(words_of(group), c.words) << c.core;
    }
    // Assignment takes the source's width, narrower or wider.
    SchedulingGroup narrow(1);
    narrow = SchedulingGroup(70);
    EXPECT_EQ(words_of(narrow), (std::vector<uint64_t>{0, uint64_t(1) << 6}));
    SchedulingGroup wide(70);
    // The mask shrinks from two words to one; a leftover second word would still name core 70.
    wide = SchedulingGroup(1);
    EXPECT_EQ(words_of(wide), (std::vector<uint64_t>{0b10}));
    EXPECT_EQ(wide.cores(), (std::set<uint64_t>{1}));
}

TEST(SchedulingGroupTest, AddingACoreBeyondTheMaskWidensIt) {
    SchedulingGroup group;
    group.add(2);
    group.add(130);
    EXPECT_EQ(group.cores(), (std::set<uint64_t>{2, 130}));
    EXPECT_EQ(group.mask().bytes(), 24u);
    // 130 is 2 * 64 + 2, so the mask grows to three words. Bit 2 of the first word has to survive
    // the widening, and the word skipped in between has to be zero.
    EXPECT_EQ(words_of(group), (std::vector<uint64_t>{0b100, 0, 0b100}));
}

TEST(SchedulingGroupTest, CopiesAreIndependent) {
    SchedulingGroup original(5);
    SchedulingGroup copy = original;
    copy.add(100);
    EXPECT_EQ(original.cores(), (std::set<uint64_t>{5}));
    EXPECT_EQ(words_of(original), (std::vector<uint64_t>{0b100000}));
    EXPECT_EQ(copy.cores(), (std::set<uint64_t>{5, 100}));
    // Separate storage is what keeps copy.add(100) from reaching the original's mask.
    EXPECT_NE(copy.mask().words(), original.mask().words());

    SchedulingGroup assigned;
    assigned = copy;
    EXPECT_EQ(words_of(assigned), words_of(copy));
}

TEST(SchedulingGroupTest, RangesAreMaximalRuns) {
    EXPECT_TRUE(to_core_ranges({}).empty());
    EXPECT_EQ(to_core_ranges({0, 1, 2, 3, 8, 10, 11, 12, 13, 14, 15}),
              (std::vector<CoreRange>{{0, 3}, {8, 8}, {10, 15}}));
    EXPECT_EQ(to_core_ranges({7}), (std::vector<CoreRange>{{7, 7}}));
}

TEST(SchedulingGroupTest, FormatsCoreLists) {
    struct Case {
        std::vector<CoreRange> ranges;
        size_t indent;
        size_t width;
        const char* expected;
    };
    // The width covers the text after the indent, with the space that follows each item: "1 3 5 "
    // is 6 characters, which fits a width of 6 and wraps at 5.
    const Case cases[] = {
        {{{0, 3}, {8, 8}, {10, 15}}, 4, 60, "    0-3 8 10-15 \n"},
        {{}, 4, 60, "    (none)\n"},
        {{}, 0, 60, "(none)\n"},
        {{{0, 127}}, 0, 60, "0-127 \n"},
        // Exactly at the limit stays on the line; one more character wraps.
        {{{1, 1}, {3, 3}, {5, 5}}, 0, 6, "1 3 5 \n"},
        {{{1, 1}, {3, 3}, {5, 5}}, 0, 5, "1 3 \n5 \n"},
        {{{10, 12}, {20, 22}}, 2, 6, "  10-12 \n  20-22 \n"},
        // An indent at or past the width gives a limit of indent + 1.
        {{{1, 1}, {3, 3}, {5, 5}}, 3, 3, "   1 3 \n   5 \n"},
        // An item longer than the limit still gets a line of its own.
        {{{1000, 2000}, {3000, 3000}}, 0, 4, "1000-2000 \n3000 \n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_core_list(c.ranges, c.indent, c.width), c.expected)
            << "indent " << c.indent << " width " << c.width;
    }
}

TEST(SchedulingGroupTest, LongListsWrapBeforeTheItemThatWouldCrossTheWidth) {
    std::vector<CoreRange> ranges;
    // Even ids have no neighbours, so this gives 100 ranges of one core, printed as plain numbers.
    for (uint64_t c = 0; c < 200; c += 2) ranges.emplace_back(c, c);
    std::string text = format_core_list(ranges, 4, 60);

    std::istringstream lines(text);
    std::string line;
    std::string joined;
    int count = 0;
    while (std::getline(lines, line)) {
        count++;
        // Has to stop the test on a mismatch, because substr(4) throws on a line shorter than the
        // indent.
        ASSERT_EQ(line.substr(0, 4), "    ");
        std::string body = line.substr(4);
        EXPECT_LE(body.size(), 60u);
        joined += body;
        // The next item would not have fitted.
        if (lines.peek() != EOF) {
            // Each item ends in one space, so the spaces counted so far are the index of the next
            // item. The first line holds 0 to 40 in 5 * 2 + 16 * 3 = 58 characters, and "42 "
            // would make it 61.
            size_t next_item = std::to_string(ranges[std::count(joined.begin(), joined.end(), ' ')].first).size() + 1;
            EXPECT_GT(body.size() + next_item, 60u);
        }
    }
    EXPECT_GT(count, 1);
    EXPECT_EQ(text.back(), '\n');
    std::string expected;
    for (const CoreRange& range : ranges) expected += std::to_string(range.first) + " ";
    // Joining the lines again shows that wrapping neither dropped, repeated nor reordered an item.
    EXPECT_EQ(joined, expected);
}

TEST(SchedulingGroupTest, EmptyGroupBindsNothing) {
    SchedulingGroup empty;
    // Cleared first because a successful call need not reset errno, and an old value would spoil
    // the check below.
    errno = 0;
    EXPECT_FALSE(empty.bind_current_thread());
    // An empty mask handed to the system would have failed with EINVAL.
    EXPECT_EQ(errno, 0);
}

}  // namespace
}  // namespace kvp
