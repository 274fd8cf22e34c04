// The shared reader of settings numbers: its one wording, its edges, the
// kind test under the key, and the requested memory of the records.
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "config/object.h"
#include "config/setting_numbers.h"
#include "config_test_util.h"
#include "core/options.h"

namespace kvp {
namespace {

using test::failure_of;

// Groups of three digits are counted from the right and the sign stands before the first group.
// The widest int64_t value checks that no digits are lost.
TEST(SettingNumbers, RangeTextHasSeparatorsAndSigns) {
    EXPECT_EQ(setting_range_text("Task decomposition", {1, 65536}), "Task decomposition must be between 1 and 65,536.");
    EXPECT_EQ(setting_range_text("Level", {-2147483648LL, 2147483647}),
              "Level must be between -2,147,483,648 and 2,147,483,647.");
    EXPECT_EQ(setting_range_text("X", {0, std::numeric_limits<int64_t>::max()}),
              "X must be between 0 and 9,223,372,036,854,775,807.");
}

TEST(SettingNumbers, EdgesAcceptedEverythingElseRefusedWithTheKey) {
    // Both bounds belong to the range: 4096 and 268435456 are read back, while 4095 and 268435457
    // are refused below.
    constexpr SettingRange range{4096, 268435456};
    auto object = Object::create();
    object->add_integer("low", 4096);
    object->add_integer("high", 268435456);
    EXPECT_EQ(read_setting(*object, "low", range), 4096);
    EXPECT_EQ(read_setting_count(*object, "high", range), 268435456u);

    // The nearest neighbours of both edges come first, then values that change under a careless
    // conversion: 2^32 has only zeros in its low 32 bits, and -1 turns into the largest value when
    // taken as unsigned.
    const int64_t refused[] = {4095, 268435457, -1, 0, int64_t{1} << 32, std::numeric_limits<int64_t>::max(),
                               std::numeric_limits<int64_t>::min()};
    for (int64_t value : refused) {
        SCOPED_TRACE(value);
        auto o = Object::create();
        o->add_integer("InterleaveWidth", value);
        test::Failure failure = failure_of([&] { read_setting(*o, "InterleaveWidth", range); });
        EXPECT_EQ(failure.type, "InvalidParametersException");
        // The exception carries no function name; the key in the message is what tells the user
        // which setting to change.
        EXPECT_EQ(failure.function, "");
        EXPECT_EQ(failure.message, "InterleaveWidth must be between 4,096 and 268,435,456.");
    }

    // A signed range takes its negative edge.
    auto signed_object = Object::create();
    signed_object->add_integer("s", -5);
    EXPECT_EQ(read_setting(*signed_object, "s", {-5, 5}), -5);
    // The same stored -5 is refused once the range starts at -4, so the lower bound is compared
    // with its sign.
    EXPECT_EQ(failure_of([&] { read_setting(*signed_object, "s", {-4, 5}); }).message, "s must be between -4 and 5.");
}

TEST(SettingNumbers, OtherKindsAndMissingKeys) {
    auto object = Object::create();
    object->add_string("text", "4096");
    object->add_array("list");
    // The kind is tested before the range: the text would also lie outside 0 to 1 as a number, yet
    // the error speaks of the type.
    test::Failure text = failure_of([&] { read_setting(*object, "text", {0, 1}); });
    EXPECT_EQ(text.type, "ParseException");
    EXPECT_EQ(text.message, "text: Expected Integer, got String.");
    EXPECT_EQ(failure_of([&] { read_setting_count(*object, "list", {0, 1}); }).message,
              "list: Expected Integer, got Array.");
    test::Failure missing = failure_of([&] { read_setting(*object, "absent", {0, 1}); });
    // A missing key raises its own exception type, with the bare key as message, so it can be told
    // apart from a value of the wrong kind.
    EXPECT_EQ(missing.type, "KeyNotFoundException");
    EXPECT_EQ(missing.message, "absent");
    // An element of an array is named by its array's key.
    EXPECT_EQ(failure_of([&] { read_setting_count(ConfigIntegerNode(-1), "Nodes", {0, 1023}); }).message,
              "Nodes must be between 0 and 1,023.");
}

TEST(SettingNumbers, RequestedMemoryFromZeroToTheSizingLimit) {
    // Settings integers are signed, so the limit is cast to build the cases. It lies below the
    // int64_t maximum, which keeps cap + 1 from overflowing.
    const auto cap = static_cast<int64_t>(MAX_REQUESTED_MEMORY);
    const std::string refusal = "Memory must be between 0 and 8,070,450,532,247,928,825.";
    struct Case {
        int64_t value;
        bool accepted;
    };
    // Zero and the limit itself are accepted, and one step beyond either is refused. The int64_t
    // extremes check that large and negative values get the same refusal instead of wrapping into
    // the range.
    const Case cases[] = {
        {0, true},  {1'000'000'000, true},  {cap, true}, {cap + 1, false}, {std::numeric_limits<int64_t>::max(), false},
        {-1, false}, {std::numeric_limits<int64_t>::min(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        auto object = Object::create();
        object->add_integer("Memory", c.value);
        if (c.accepted) {
            EXPECT_EQ(read_requested_memory(*object, "Memory"), static_cast<uint64_t>(c.value));
        } else {
            EXPECT_EQ(failure_of([&] { read_requested_memory(*object, "Memory"); }).message, refusal);
        }
    }
    auto text = Object::create();
    text->add_string("Memory", "16G");
    test::Failure failure = failure_of([&] { read_requested_memory(*text, "Memory"); });
    EXPECT_EQ(failure.type, "ParseException");
    // A value of the wrong kind is reported under RequestedMemory, although the key read is
    // Memory; the range refusal above says Memory. Text is refused by its kind, so a size suffix
    // such as 16G is not converted.
    EXPECT_EQ(failure.message, "RequestedMemory: Expected Integer, got String.");
}

}  // namespace
}  // namespace kvp
