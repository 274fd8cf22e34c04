/*
 * Pins the exact text that configuration nodes produce, byte for byte, in two forms: the settings
 * notation from to_text and JSON from to_json. One shared tree goes through both writers, so the
 * two expected strings can be read side by side; the later tests build small nodes for single
 * rules. The numeric argument is the nesting level, four spaces each, and the JSON flag asks for a
 * trailing comma. Lines end in CR LF, and a good part of the cases settle which node ends its own
 * line and which leaves that to its caller.
 */
#include "config/object_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "config/object.h"

namespace kvp {
namespace {

// The reference tree of the notation: every layout rule appears once.
std::unique_ptr<Object> sample_tree() {
    auto root = Object::create();
    root->add_string("Name", "pushpool");
    // The line break inside this comment splits it into two comment lines above the entry, after a
    // blank line. The comment on Child below stays on the line of its opening brace instead. JSON
    // drops both.
    root->add_integer("Count", -5, "First line\r\nSecond line");
    ConfigArrayNode& list = root->add_array("List");
    for (int64_t i = 1; i <= 3; i++) {
        list.append(std::make_unique<ConfigIntegerNode>(i));
    }
    ConfigArrayNode& modes = root->add_array("Modes");
    modes.append(std::make_unique<ConfigStringNode>("attempt"));
    modes.append(std::make_unique<ConfigStringNode>("forced"));
    // add_object returns the new child, so Flag lands inside Child and not in the root.
    root->add_object("Child", "note").add_string("Flag", "true");
    root->add_object("Empty");
    return root;
}

TEST(ConfigWriter, WritesTheReferenceLayout) {
    const std::string expected =
        "{\r\n"
        "    Name : \"pushpool\"\r\n"
        "\r\n"
        "    //  First line\r\n"
        "    //  Second line\r\n"
        "    Count : -5\r\n"
        "    List : [1 2 3]\r\n"
        "    Modes : [\r\n"
        "        \"attempt\"\r\n"
        "        \"forced\"\r\n"
        "    ]\r\n"
        "    Child : {   //  note\r\n"
        "        Flag : \"true\"\r\n"
        "    }\r\n"
        "    Empty : {}\r\n"
        "}\r\n";
    EXPECT_EQ(sample_tree()->to_text(0), expected);
}

TEST(ConfigWriter, WritesTheJsonForm) {
    const std::string expected =
        "{\r\n"
        "    \"Name\": \"pushpool\",\r\n"
        "    \"Count\": -5,\r\n"
        "    \"List\": [1, 2, 3],\r\n"
        "    \"Modes\": [\r\n"
        "        \"attempt\",\r\n"
        "        \"forced\"\r\n"
        "    ],\r\n"
        "    \"Child\": {\r\n"
        "        \"Flag\": \"true\"\r\n"
        "    },\r\n"
        "    \"Empty\": {}\r\n"
        "}\r\n";
    EXPECT_EQ(sample_tree()->to_json(false, 0), expected);
    // The comma belongs between the closing brace and its line end, so the final CR LF is cut off
    // and put back after it: "}\r\n" becomes "},\r\n".
    EXPECT_EQ(sample_tree()->to_json(true, 0), expected.substr(0, expected.size() - 2) + ",\r\n");
}

// Values that fit on one line carry no line end in JSON, so here the comma is the last character,
// unlike the filled object above.
TEST(ConfigWriter, JsonCommaFlagOnEveryKind) {
    ConfigArrayNode empty_array;
    ConfigArrayNode inline_array;
    inline_array.append(std::make_unique<ConfigIntegerNode>(7));
    EXPECT_EQ(ConfigIntegerNode(-3).to_json(true, 0), "-3,");
    EXPECT_EQ(ConfigStringNode("a\"b").to_json(true, 0), "\"a\\\"b\",");
    EXPECT_EQ(empty_array.to_json(true, 0), "[],");
    EXPECT_EQ(empty_array.to_json(false, 0), "[]");
    EXPECT_EQ(inline_array.to_json(true, 0), "[7],");
    EXPECT_EQ(Object().to_json(true, 0), "{},");
    EXPECT_EQ(Object().to_json(false, 0), "{}");
}

TEST(ConfigWriter, EmptyRootIsBracesWithoutLineEnd) {
    // The root's own comment leaves no trace in the text. Level 3 on the next line adds no spaces
    // either: a node does not indent its own opening bracket, which normally follows a key.
    EXPECT_EQ(Object("ignored comment").to_text(0), "{}");
    EXPECT_EQ(ConfigArrayNode().to_text(3), "[]");
}

// Integers alone, or a single string, stay on one line; two strings, mixed kinds, or an object
// among the elements give each element a line. At level 1 the elements stand at 8 spaces and the
// closing bracket at 4. The broken form ends with CR LF while the inline form does not.
TEST(ConfigWriter, ArrayLayouts) {
    struct Case {
        const char* name;
        std::function<void(ConfigArrayNode&)> fill;
        const char* text;  // at level 1
    };
    const Case cases[] = {
        {"one integer", [](ConfigArrayNode& a) { a.append(std::make_unique<ConfigIntegerNode>(7)); }, "[7]"},
        {"one string", [](ConfigArrayNode& a) { a.append(std::make_unique<ConfigStringNode>("forced")); },
         "[\"forced\"]"},
        {"two strings",
         [](ConfigArrayNode& a) {
             a.append(std::make_unique<ConfigStringNode>("x"));
             a.append(std::make_unique<ConfigStringNode>("y"));
         },
         "[\r\n        \"x\"\r\n        \"y\"\r\n    ]\r\n"},
        {"integer and string",
         [](ConfigArrayNode& a) {
             a.append(std::make_unique<ConfigIntegerNode>(1));
             a.append(std::make_unique<ConfigStringNode>("y"));
         },
         "[\r\n        1\r\n        \"y\"\r\n    ]\r\n"},
        {"one empty object", [](ConfigArrayNode& a) { a.append(std::make_unique<Object>()); },
         "[\r\n        {}\r\n    ]\r\n"},
        {"object and nested array",
         [](ConfigArrayNode& a) {
             // Levels add up through the nesting: the array is at level 1, this object at 2 with 8
             // spaces, its member k at 3 with 12. The inner integer array still stays inline as [2
             // 3].
             auto object = std::make_unique<Object>();
             object->add_integer("k", 1);
             a.append(std::move(object));
             auto inner = std::make_unique<ConfigArrayNode>();
             inner->append(std::make_unique<ConfigIntegerNode>(2));
             inner->append(std::make_unique<ConfigIntegerNode>(3));
             a.append(std::move(inner));
         },
         "[\r\n        {\r\n            k : 1\r\n        }\r\n        [2 3]\r\n    ]\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigArrayNode array;
        c.fill(array);
        EXPECT_EQ(array.to_text(1), c.text);
    }
}

TEST(ConfigWriter, StringsEscapeOnlyQuoteAndBackslash) {
    // The length counts bytes and must match the literal: 13, with the last two forming one UTF-8
    // character. Two added backslashes and the enclosing quotes make 17 in the output; the line
    // break, tab and control byte pass through unchanged.
    const std::string raw = std::string("a\"b\\c\r\nd\te\x01\xC3\xA9", 13);
    EXPECT_EQ(ConfigStringNode(raw).to_text(0), "\"a\\\"b\\\\c\r\nd\te\x01\xC3\xA9\"");
    EXPECT_EQ(ConfigStringNode("").to_text(5), "\"\"");
}

TEST(ConfigWriter, Integers) {
    EXPECT_EQ(ConfigIntegerNode(0).to_text(0), "0");
    EXPECT_EQ(ConfigIntegerNode(42).to_text(4), "42");
    // The magnitude of this value does not fit in int64_t, so a writer that negated it before
    // printing digits would overflow.
    EXPECT_EQ(ConfigIntegerNode(INT64_MIN).to_text(0), "-9223372036854775808");
    EXPECT_EQ(ConfigIntegerNode(INT64_MAX).to_text(0), "9223372036854775807");
}

// A comment gives the same text with or without its own final line end; a trailing CR LF must not
// produce an empty comment line.
TEST(ConfigWriter, CommentLineEnds) {
    Object with_end;
    with_end.add_integer("a", 1, "ends\r\n");
    EXPECT_EQ(with_end.to_text(0), "{\r\n\r\n    //  ends\r\n    a : 1\r\n}\r\n");

    Object without_end;
    without_end.add_integer("a", 1, "open");
    EXPECT_EQ(without_end.to_text(0), "{\r\n\r\n    //  open\r\n    a : 1\r\n}\r\n");

    // Nested entries indent their comment lines with the entry.
    Object outer;
    outer.add_object("in").add_integer("b", 2, "x\r\ny");
    EXPECT_EQ(outer.to_text(0),
              "{\r\n    in : {\r\n\r\n        //  x\r\n        //  y\r\n        b : 2\r\n    }\r\n}\r\n");
}

TEST(ConfigWriter, HelpersBehaveAsTheWriterNeeds) {
    std::string text = "x\n";
    // A bare LF already counts as a line end, so nothing is added. This is what keeps a broken
    // array, which ends its own line, from being followed by a blank one.
    end_config_line(text);
    EXPECT_EQ(text, "x\n");
    end_config_line(text += "y");
    EXPECT_EQ(text, "x\ny\r\n");
    std::string pad;
    // The count is in levels, not spaces: 3 levels give 12 spaces.
    append_config_pad(pad, 3);
    EXPECT_EQ(pad, std::string(12, ' '));
}

}  // namespace
}  // namespace kvp
