// Integer literals of both notations beyond the signed 64-bit range are parse
// errors, never wrapped values.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "config/object.h"
#include "config/object_parser.h"
#include "config_test_util.h"

namespace kvp {
namespace {

using test::parse_json;

constexpr const char* kTooLarge = "Line 1: Integer literal is too large.";

struct Case {
    const char* literal;
    std::optional<int64_t> value;  // the first element read, or
    const char* error;             // the parse error of both notations
};

// A one-element array in either notation; "," inside the literal is the
// notation's own business (see the separator test).
void expect_literals(std::unique_ptr<ConfigNode> (*reader)(const std::string&), const Case* begin,
                     const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->literal);
        const std::string text = std::string("[") + c->literal + "]";
        if (c->value) {
            EXPECT_EQ(reader(text)->expect_array("")[0].expect_integer("").value(), *c->value);
            continue;
        }
        test::Failure failure = test::failure_of([&] { reader(text); });
        EXPECT_EQ(failure.type, "ParseException");
        EXPECT_EQ(failure.message, c->error);
    }
}

TEST(IntegerOverflow, LiteralsOfBothNotations) {
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    const Case cases[] = {
        {"18446744073709551615", std::nullopt, kTooLarge},
        {"18446744073709551616", std::nullopt, kTooLarge},
        {"99999999999999999999999999999999", std::nullopt, kTooLarge},
        {"-18446744073709551615", std::nullopt, kTooLarge},
        {"-18446744073709551616", std::nullopt, kTooLarge},
        {"-9223372036854775808", kMin, nullptr},
        {"-9223372036854775809", std::nullopt, kTooLarge},
        {"9223372036854775807", kMax, nullptr},
        {"9223372036854775808", std::nullopt, kTooLarge},
        {"-0", 0, nullptr},
    };
    expect_literals(test::parse, std::begin(cases), std::end(cases));
    expect_literals(parse_json, std::begin(cases), std::end(cases));
}

// Thousands separators are no part of a literal: the object notation refuses
// the comma, JSON reads the groups as elements of their own.
TEST(IntegerOverflow, ThousandsSeparators) {
    const Case notation[] = {
        {"18,446,744,073,709,551,616", std::nullopt, "Line 1: Don't use commas to separate elements."},
        {"9,223,372,036,854,775,808", std::nullopt, "Line 1: Don't use commas to separate elements."},
    };
    expect_literals(test::parse, std::begin(notation), std::end(notation));

    const auto groups = parse_json("[18,446,744,073,709,551,616]");
    const ConfigArrayNode& array = groups->expect_array("");
    ASSERT_EQ(array.size(), 7u);
    EXPECT_EQ(array[0].expect_integer("").value(), 18);
    EXPECT_EQ(array[3].expect_integer("").value(), 73);  // "073"
    EXPECT_EQ(array[6].expect_integer("").value(), 616);
}

}  // namespace
}  // namespace kvp
