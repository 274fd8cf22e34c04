/*
 * Tests the reader of the configuration text form, the reader of its JSON form, and
 * NodeStreamReader, which cuts a byte stream into length-prefixed frames and queues one parsed
 * node per frame. A test hands over a text and walks the resulting tree with the expect and get
 * calls, or catches the exception with failure_of and compares its parts. The calls that read a
 * single value share a cursor and a zero-based line counter, both advanced by the call, while
 * messages count lines from 1. round_trip_tree feeds the round trips of both forms, and frame
 * builds the input of the stream tests.
 */
#include "config/object_parser.h"

#include <gtest/gtest.h>

#include "config/config_test_util.h"

#include <cstdint>
#include <memory>
#include <string>

#include "config/object.h"
#include "config_test_util.h"

namespace kvp {
namespace {

using kvp::test::parse;

using test::failure_of;

using test::parse_json;

// One bad text and the full message it must give. The text becomes a std::string from a C string,
// so it would end at its first NUL; inputs with a NUL inside need a table of std::string, as in
// ADocumentIsOneValueToTheEnd.
struct BadInput {
    const char* text;
    const char* message;
};

// Walks the half-open range from begin to end and passes each text to reader. That is a plain
// function pointer, so one loop serves parse and parse_json. A text that merely stops too early
// does not belong in these tables, because it raises EndOfStreamException instead.
void expect_failures(const BadInput* begin, const BadInput* end,
                     std::unique_ptr<ConfigNode> (*reader)(const std::string&)) {
    for (const BadInput* c = begin; c != end; ++c) {
        // Adds the input to the output of a failed check, since the source position alone is the
        // same for the whole table.
        SCOPED_TRACE(c->text);
        auto failure = failure_of([&] { reader(c->text); });
        EXPECT_EQ(failure.type, "ParseException");
        EXPECT_EQ(failure.function, "");
        EXPECT_EQ(failure.message, c->message);
    }
}

TEST(ConfigParser, BadInputsNameTheirLine) {
    static const BadInput cases[] = {
        {"{ a : 1, b : 2 }", "Line 1: Don't use commas to separate elements."},
        {"[1, 2]", "Line 1: Don't use commas to separate elements."},
        {"{ a : \"x\", b : 2 }", "Line 1: Invalid character in identifier."},
        {",", "Line 1: Don't use commas to separate elements."},
        {"\n\n]", "Line 3: Unexpected ']'."},
        {"}", "Line 1: Unexpected '}'."},
        {"{a : }", "Line 1: Unexpected '}'."},
        {"{a : ]}", "Line 1: Unexpected ']'."},
        {"{a : abc}", "Line 1: Invalid integer literal."},
        {"{a : 12abc}", "Line 1: Invalid integer literal."},
        {"{a : - }", "Line 1: Invalid integer literal."},
        {"{a : -}", "Line 1: Invalid integer literal."},
        {"{a : 9223372036854775808}", "Line 1: Integer literal is too large."},
        {"{a : -9223372036854775809}", "Line 1: Integer literal is too large."},
        {"{a : 99999999999999999999999}", "Line 1: Integer literal is too large."},
        {"{a : \"x\\n\"}", "Line 1: Invalid escape character: n"},
        {"{ke\\y : 1}", "Line 1: Invalid escape character: y"},
        {"{\"a\" : 1}", "Line 1: Expected identifier."},
        {"{ : 1}", "Line 1: Expected identifier."},
        {"{a,b : 1}", "Line 1: Invalid character in identifier."},
        {"{a\xC3\xA9 : 1}", "Line 1: Invalid character in identifier."},
        {"{a;b : 1}", "Line 1: Invalid character in identifier."},
        {"{a 1}", "Line 1: Expected colon after identifier."},
        {"{\r\n  a : 1\r\n  b;c : 2\r\n}", "Line 3: Invalid character in identifier."},
        {"{\n\n\n\n\n\n\n\n\n\n\nkey 5\n}", "Line 12: Expected colon after identifier."},
        {"{a : \"one\ntwo\" b : 1 b : 2 }", "Line 2: Duplicate key in object."},
        {"{a : 1\nb : {}\na : \"x\"\n}", "Line 3: Duplicate key in object."},
        {"// comment\n{a : 1 // trailing\n b : x}", "Line 3: Invalid integer literal."},
    };
    expect_failures(std::begin(cases), std::end(cases), parse);
}

TEST(ConfigParser, EndOfTextIsEndOfStream) {
    // Input that stops too early has its own exception type, apart from input that is wrong. "42"
    // and "-" belong here because more digits could follow, so an integer is complete only once
    // another character ends it. In "{a : -}" the brace does follow, and the same minus sign is an
    // invalid literal.
    const char* cases[] = {
        "",
        "   \r\n\t",
        "// only a comment",
        "// comment\n// another\n",
        "{",
        "{ a",
        "{ a :",
        "{ a : 1",
        "{ a : \"open",
        "{ a : \"x\\",
        "{ a\\",
        "[1 2",
        "[\"a\"",
        "42",
        "-",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        auto failure = failure_of([&] { parse(text); });
        EXPECT_EQ(failure.type, "EndOfStreamException");
        EXPECT_EQ(failure.function, "");
        EXPECT_EQ(failure.message, "Unexpected end of stream.");
    }
}

TEST(ConfigParser, ReadsTheBasicShapes) {
    EXPECT_TRUE(parse("{}")->expect_object("").empty());
    EXPECT_TRUE(parse("[]")->expect_array("").empty());
    EXPECT_TRUE(parse("[ ]")->expect_array("").empty());

    auto compact = parse("{a:1}");
    EXPECT_EQ(compact->expect_object("").get_uint("a"), 1u);

    // get_uint returns the 64 bits unchanged, so -3 arrives as 2^64 - 3 and the cast turns it back
    // into -3.
    EXPECT_EQ(static_cast<int64_t>(parse("{a : -3}")->expect_object("").get_uint("a")), -3);
    // Leading zeros are accepted and do not change the value.
    EXPECT_EQ(parse("{a : 0007}")->expect_object("").get_uint("a"), 7u);
    EXPECT_EQ(parse("[9223372036854775807]")->expect_array("")[0].expect_integer("").value(), INT64_MAX);
    EXPECT_EQ(parse("[-9223372036854775807]")->expect_array("")[0].expect_integer("").value(), -INT64_MAX);
    // What the writer makes of INT64_MIN reads back.
    EXPECT_EQ(parse("[-9223372036854775808]")->expect_array("")[0].expect_integer("").value(), INT64_MIN);
    // The bits of -2^63 read as unsigned are 2^63, hence the single bit at position 63. The digits
    // 9223372036854775808 are accepted only behind a minus sign; without it they are one above
    // INT64_MAX and too large.
    EXPECT_EQ(parse("{a : -9223372036854775808}")->expect_object("").get_uint("a"), uint64_t{1} << 63);

    auto mixed = parse("[1 \"two\" [3] {four : 4}]");
    const ConfigArrayNode& array = mixed->expect_array("");
    // Must be an ASSERT, because the indexes below would run past the end of a shorter array.
    ASSERT_EQ(array.size(), 4u);
    EXPECT_EQ(array[1].expect_string("").value(), "two");
    EXPECT_EQ(array[2].expect_array("").size(), 1u);
    EXPECT_EQ(array[3].expect_object("").get_uint("four"), 4u);

    // Keys keep every identifier character, escapes included.
    auto keys = parse("{!#$%&'()*+-./=?@^_|~Az09 : 1 a\\\"b\\\\c : 2}");
    const Object& object = keys->expect_object("");
    EXPECT_EQ(object.entries()[0]->key, "!#$%&'()*+-./=?@^_|~Az09");
    // Without the C++ escaping, the key stands in the text as a\"b\\c, and each backslash pair
    // yields one character of the stored key.
    EXPECT_EQ(object.entries()[1]->key, "a\"b\\c");
}

// A root integer has no closing bracket behind it, so another character must mark its end. A blank
// does, and so does the start of a comment; the bare "42" in EndOfTextIsEndOfStream is the failing
// counterpart.
TEST(ConfigParser, AnIntegerDocumentNeedsABlankAfterIt) {
    EXPECT_EQ(parse("5 ")->expect_integer("").value(), 5);
    EXPECT_EQ(parse("-12\r\n")->expect_integer("").value(), -12);
    EXPECT_EQ(parse("8// note")->expect_integer("").value(), 8);
}

TEST(ConfigParser, StringsKeepTheirBytesAndCountLines) {
    // Strings may span lines, and CRLF stays CRLF instead of being reduced to a line feed. The
    // bytes C3 A9 are also kept here, although the same two bytes are refused in a key.
    auto node = parse("{a : \"x\r\ny \\\"q\\\" \\\\ \xC3\xA9\" }");
    EXPECT_EQ(node->expect_object("").get_string("a"), "x\r\ny \"q\" \\ \xC3\xA9");

    // An error after a multi-line string names the following line.
    auto failure = failure_of([] { parse("{a : \"1\n2\n3\" b 1}"); });
    EXPECT_EQ(failure.message, "Line 3: Expected colon after identifier.");
}

TEST(ConfigParser, CommentsStandWhereBlanksMay) {
    // The text holds ten line feeds, one after each row but the last, so the zero-based counter
    // must end at 10. The slashes directly after the 1 end the integer without a blank between
    // them.
    const std::string text =
        "// header\r\n"
        "{ // after brace\r\n"
        "    // before key\r\n"
        "    a // between key and colon\r\n"
        "    : // before value\r\n"
        "    1// ends the integer\r\n"
        "    list : [1 // inside\r\n"
        "        2 // before bracket\r\n"
        "    ]\r\n"
        "    // before brace\r\n"
        "}";
    // The cursor carries no length, so the text has to end in a NUL, which c_str() supplies. It
    // points into text, which therefore must stay alive and unchanged while the cursor is used.
    const char* cursor = text.c_str();
    uint64_t line = 0;
    auto node = parse_config_value(cursor, line);
    const Object& object = node->expect_object("");
    EXPECT_EQ(object.get_uint("a"), 1u);
    EXPECT_EQ(object.get_array("list").size(), 2u);
    EXPECT_EQ(*cursor, '\0');
    EXPECT_EQ(line, 10u);
}

TEST(ConfigParser, StopsRightAfterTheValue) {
    const std::string text = "  {a : 1}\ngarbage, ]]";
    const char* cursor = text.c_str();
    uint64_t line = 0;
    auto node = parse_config_value(cursor, line);
    EXPECT_EQ(node->expect_object("").get_uint("a"), 1u);
    // Two blanks and the seven characters of {a : 1} make 9. The line feed behind the brace is not
    // consumed, so line stays 0 and the garbage after it raises no error.
    EXPECT_EQ(cursor, text.c_str() + 9);
    EXPECT_EQ(line, 0u);

    // A second value is read by a second call, with the same line counter.
    const std::string two = "{}\n\n[1]";
    cursor = two.c_str();
    line = 0;
    parse_config_value(cursor, line);
    // This call first skips the two line feeds left in front of the bracket and adds them to line.
    // With a fresh counter, the lines of a later value would be counted from its own start.
    EXPECT_EQ(parse_config_value(cursor, line)->expect_array("").size(), 1u);
    EXPECT_EQ(line, 2u);
}

// A file of a million keys (some 17 MB) reads in time linear in its size.
TEST(ConfigParser, AMillionKeysAreRead) {
    // No time is measured here. A reader that walked all earlier keys for each new one would need
    // about 5 * 10^11 steps, which shows up as a test that hardly ends.
    constexpr int keys = 1000000;
    std::string text = "{\r\n";
    for (int i = 0; i < keys; i++) {
        text += "    Key";
        text += std::to_string(i);
        text += " : ";
        text += std::to_string(i);
        text += "\r\n";
    }
    text += "}\r\n";
    auto node = parse(text);
    const Object& object = node->expect_object("");
    // Has to stop the test on failure, since front() and back() are undefined for an empty list.
    ASSERT_EQ(object.size(), size_t(keys));
    EXPECT_EQ(object.entries().front()->key, "Key0");
    EXPECT_EQ(object.entries().back()->key, "Key999999");
    EXPECT_EQ(object.get_uint("Key765432"), 765432u);
}

// A whole text holds one value; the reader of one value stops after it, the
// reader of a document also reads to the end.
TEST(ConfigParser, ADocumentIsOneValueToTheEnd) {
    using namespace std::string_literals;
    EXPECT_EQ(parse_config_document("{a : 1}\n// done\n")->expect_object("").get_uint("a"), 1u);
    EXPECT_EQ(parse_json_document("[1, 2] ")->expect_array("").size(), 2u);
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"{a : 1}\n\n}", "Line 3: Unexpected text after the root value."},
        {"{}{}", "Line 1: Unexpected text after the root value."},
        {"7 8 ", "Line 1: Unexpected text after the root value."},
        {"{a : 1}\n\0"s, "Line 2: Unexpected NUL byte."},
        {"\n\n{a : \"\0\"}"s, "Line 3: Unexpected NUL byte."},
        // Named before any other fault of the text.
        {"{a : 1,\n\0"s, "Line 2: Unexpected NUL byte."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto failure = failure_of([&] { parse_config_document(c.text); });
        EXPECT_EQ(failure.type, "ParseException");
        EXPECT_EQ(failure.function, "");
        EXPECT_EQ(failure.message, c.message);
    }
    EXPECT_EQ(failure_of([] { parse_json_document("{\"a\" : 1}\n{}"); }).message,
              "Line 2: Unexpected text after the root value.");
    // A document cut short still raises EndOfStreamException, so a caller can tell missing input
    // from text that is wrong.
    auto end = failure_of([] { parse_config_document("{a : 1\n"); });
    EXPECT_EQ(end.type, "EndOfStreamException");
    EXPECT_EQ(end.message, "Unexpected end of stream.");
}

TEST(ConfigParser, SkipBlanks) {
    // The result tells whether anything was skipped: true for the run of blanks with the comment,
    // which holds two line feeds, then false at the slash. Running into the end of the text is an
    // exception and not a false.
    const std::string text = " \t\r\n// c\n/x";
    const char* cursor = text.c_str();
    uint64_t line = 0;
    EXPECT_TRUE(skip_blanks(cursor, line));
    EXPECT_EQ(*cursor, '/');  // a lone slash is not a blank
    EXPECT_EQ(line, 2u);
    EXPECT_FALSE(skip_blanks(cursor, line));

    const char* empty = "";
    EXPECT_THROW(skip_blanks(empty, line), EndOfStreamException);
}

TEST(ConfigParser, IdentifierCharacters) {
    const std::string symbols = "!#$%&'()*+-./=?@^_|~";
    // Covers the whole byte range. Values from 128 up become negative where char is signed and
    // must be refused all the same, as must the quote, backslash, comma, colon, semicolon and
    // brackets that symbols leaves out.
    for (int i = 0; i < 256; i++) {
        char c = static_cast<char>(i);
        bool expected = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        (c != '\0' && symbols.find(c) != std::string::npos);
        EXPECT_EQ(is_identifier_char(c), expected) << i;
    }
}

// Builds a tree with every kind of node and the extreme integers.
std::unique_ptr<Object> round_trip_tree() {
    // The add calls for arrays and objects return a reference to the node stored in the tree, so
    // children are filled after they have been attached. The array inner goes the other way: it is
    // filled first and then moved in, because append takes ownership of it.
    auto root = Object::create();
    root->add_string("Action", "CustomCompute");
    // Quote and backslash need escaping by the writer, while CR, LF, tab and the three-byte UTF-8
    // character must come back as they are.
    root->add_string("Odd", "quote\" backslash\\ CRLF\r\n tab\t \xE2\x82\xAC");
    root->add_string("Empty", "");
    root->add_integer("Max", INT64_MAX);
    root->add_integer("Min", -INT64_MAX);
    root->add_integer("Lowest", INT64_MIN);
    root->add_integer("Zero", 0);
    // A bool is stored as a string, so the parser gives back a string node and the trees still
    // compare equal.
    root->add_bool("Flag", true);
    ConfigArrayNode& ints = root->add_array("Ints");
    for (int64_t v : {-1, 0, 1, 65536}) {
        ints.append(std::make_unique<ConfigIntegerNode>(v));
    }
    root->add_array("None");
    root->add_array("One").append(std::make_unique<ConfigStringNode>("forced"));
    ConfigArrayNode& mixed = root->add_array("Mixed");
    mixed.append(std::make_unique<ConfigIntegerNode>(1));
    mixed.append(std::make_unique<ConfigStringNode>("s"));
    mixed.append(std::make_unique<Object>());
    auto inner = std::make_unique<ConfigArrayNode>();
    inner->append(std::make_unique<ConfigStringNode>("a"));
    inner->append(std::make_unique<ConfigStringNode>("b"));
    mixed.append(std::move(inner));
    Object& session = root->add_object("Session");
    session.add_object("Parallelism").add_string("Framework", "pushpool");
    session.add_object("Nothing");
    session.add_integer("Memory", 8070450532247928825);
    return root;
}

TEST(ConfigParser, WriteParseWriteGivesTheSameBytes) {
    auto tree = round_trip_tree();
    const std::string first = tree->to_text(0);
    auto read = parse(first);
    // Both checks are needed. Comparing only the two texts would miss an entry that the writer
    // drops, since it would be absent from both; comparing only the trees would miss a change in
    // layout.
    EXPECT_TRUE(read->equals(*tree));
    EXPECT_EQ(read->to_text(0), first);
}

TEST(ConfigParser, CommentsAreDroppedOnRead) {
    Object tree("object comment");
    // The comment with two lines is the hard case: if its second line were written without a
    // comment mark, the reader would meet "second line" as a key.
    tree.add_integer("a", 1, "about a\r\nsecond line");
    tree.add_object("b", "child comment").add_string("c", "d", "about c");
    auto read = parse(tree.to_text(0));
    // Holds although one tree has comments and the other has none, because equals ignores them.
    // The checks that follow are the ones that show they were dropped.
    EXPECT_TRUE(read->equals(tree));
    const Object& object = read->expect_object("");
    EXPECT_EQ(object.comment(), "");
    EXPECT_EQ(object.entries()[0]->comment, "");
    EXPECT_EQ(object.get_object("b").comment(), "");
}

TEST(ConfigParser, DeepNestingIsRejected) {
    const std::string brackets(100000, '[');
    std::string objects;
    for (int i = 0; i < 100000; i++) {
        objects += "{a:";
    }
    std::string mixed;
    for (int i = 0; i < 50000; i++) {
        mixed += i % 2 ? "[\n" : "{k\n:";
    }
    struct Case {
        const std::string* text;
        const char* message;
    };
    const Case cases[] = {
        {&brackets, "Line 1: Nesting is too deep."},
        {&objects, "Line 1: Nesting is too deep."},
        {&mixed, "Line 257: Nesting is too deep."},
    };
    for (const Case& c : cases) {
        auto failure = failure_of([&] { parse(*c.text); });
        EXPECT_EQ(failure.type, "ParseException");
        EXPECT_EQ(failure.message, c.message);
        // Keys without quotes are themselves an error in JSON, so two of these texts can fail
        // before their depth matters. That is why only the type is compared here.
        auto json = failure_of([&] { parse_json(*c.text); });
        EXPECT_EQ(json.type, "ParseException");
    }
}

TEST(ConfigParser, NestingUpToTheLimitIsRead) {
    const std::string deepest = std::string(max_config_nesting, '[') + std::string(max_config_nesting, ']');
    auto node = parse(deepest);
    const ConfigNode* level = node.get();
    // Counting starts at 1 for the outermost array, and the innermost one is empty, which ends the
    // loop. The text [[[]]] would give 3.
    uint64_t depth = 1;
    while (!level->expect_array("").empty()) {
        level = &level->expect_array("")[0];
        depth++;
    }
    EXPECT_EQ(depth, max_config_nesting);
    // Whatever is accepted at the limit must also survive being written and read again.
    EXPECT_EQ(parse(node->to_text(0))->to_text(0), node->to_text(0));

    const std::string too_deep = "[" + deepest + "]";
    EXPECT_EQ(failure_of([&] { parse(too_deep); }).message, "Line 1: Nesting is too deep.");
}

// ---------------------------------------------------------------- JSON form

TEST(ConfigJsonParser, ReadsWhatTheJsonWriterWrites) {
    // The rules are reversed against the other form: keys need quotes and elements need commas,
    // and ConfigParser refuses both.
    auto node = parse_json("{\"a\": 1, \"b\": [1, 2]}");
    const Object& object = node->expect_object("");
    EXPECT_EQ(object.get_uint("a"), 1u);
    EXPECT_EQ(object.get_array("b").size(), 2u);

    EXPECT_TRUE(parse_json("{}")->expect_object("").empty());
    EXPECT_TRUE(parse_json("[ ]")->expect_array("").empty());
    EXPECT_EQ(parse_json("[1,2 ,3]")->expect_array("").size(), 3u);
    EXPECT_EQ(parse_json("{\"k\\\"ey\" : \"v\"}")->expect_object("").get_string("k\"ey"), "v");

    // Uses the same tree as the ConfigParser round trip, so a kind of node added there is tested
    // in both forms.
    auto tree = round_trip_tree();
    auto read = parse_json(tree->to_json(false, 0));
    EXPECT_TRUE(read->equals(*tree));
    EXPECT_EQ(read->to_json(false, 0), tree->to_json(false, 0));
}

TEST(ConfigJsonParser, BadInputs) {
    // A comma must stand between two elements, so a leading, doubled or trailing one fails. A
    // doubled comma is reported as the comma itself, a trailing one as the closing bracket that
    // follows it.
    static const BadInput cases[] = {
        {"{\"a\": 1,}", "Line 1: Unexpected '}'."},
        {"[1,,2]", "Line 1: Unexpected ','."},
        {"[,1]", "Line 1: Unexpected ','."},
        {"[1,]", "Line 1: Unexpected ']'."},
        {"[1 2]", "Line 1: Expected ',' before identifier."},
        {",", "Line 1: Unexpected ','."},
        {"{,}", "Line 1: Unexpected ','."},
        {"{\"a\": 1,,}", "Line 1: Unexpected ','."},
        {"{a: 1}", "Line 1: Expected object key string."},
        {"{\"a\": 1 \"b\": 2}", "Line 1: Expected ',' before object key string."},
        {"{\"a\" 1}", "Line 1: Expected colon after object key string."},
        {"{\"a\": 1,\n\"a\": 2}", "Line 2: Duplicate key in object."},
        {"[12x]", "Line 1: Invalid integer literal."},
        {"[9223372036854775808]", "Line 1: Integer literal is too large."},
        {"[\"\\t\"]", "Line 1: Invalid escape character: t"},
        {"\n]", "Line 2: Unexpected ']'."},
    };
    expect_failures(std::begin(cases), std::end(cases), parse_json);
    EXPECT_THROW(parse_json("[1, 2"), EndOfStreamException);
}

// ---------------------------------------------------------- NodeStreamReader

std::string frame(const std::string& text) {
    // The length includes its own four bytes and is written low byte first. The seven characters
    // of {a : 1} give 11, sent as 0B 00 00 00, and no end mark follows the text.
    uint32_t length = static_cast<uint32_t>(text.size() + 4);
    std::string out;
    for (int i = 0; i < 4; i++) {
        out += static_cast<char>((length >> (8 * i)) & 0xFF);
    }
    return out + text;
}

TEST(NodeStreamReader, ParsesCompleteFramesOnly) {
    NodeStreamReader reader(false);
    const std::string bytes = frame("{a : 1}") + frame("[1 2]") + frame("\"s\"");
    // Byte by byte: no frame is parsed before all of it has arrived.
    for (size_t i = 0; i < bytes.size(); i++) {
        reader.feed(bytes.data() + i, 1);
    }
    ASSERT_EQ(reader.queued(), 3u);
    EXPECT_EQ(reader.pop()->expect_object("").get_uint("a"), 1u);
    EXPECT_EQ(reader.pop()->expect_array("").size(), 2u);
    EXPECT_EQ(reader.pop()->expect_string("").value(), "s");
    // An empty queue yields a null pointer and not an exception, so a caller can pop until it gets
    // null.
    EXPECT_TRUE(reader.pop() == nullptr);
    EXPECT_EQ(reader.buffered_bytes(), 0u);

    const std::string partial = frame("{b : 2}");
    // Holds back the last byte of 11. The 10 buffered bytes include the length prefix, and no node
    // appears until the last one arrives.
    reader.feed(partial.data(), partial.size() - 1);
    EXPECT_FALSE(reader.has_node());
    EXPECT_EQ(reader.buffered_bytes(), partial.size() - 1);
    reader.feed(partial.data() + partial.size() - 1, 1);
    EXPECT_EQ(reader.pop()->expect_object("").get_uint("b"), 2u);
}

TEST(NodeStreamReader, JsonFrames) {
    // The constructor flag selects the JSON form for the frames of this reader. A single feed may
    // carry several frames, which are queued in order of arrival.
    NodeStreamReader reader(true);
    const std::string bytes = frame("{\"a\": [1, 2]}") + frame("[]");
    reader.feed(bytes.data(), bytes.size());
    ASSERT_EQ(reader.queued(), 2u);
    EXPECT_EQ(reader.pop()->expect_object("").get_array("a").size(), 2u);
    EXPECT_TRUE(reader.pop()->expect_array("").empty());
}

TEST(NodeStreamReader, BadFrames) {
    NodeStreamReader reader(false);
    // A value cut short by its frame ends the stream there instead of reading
    // on into the next frame.
    const std::string cut = frame("{a : ") + frame("1}");
    EXPECT_THROW(reader.feed(cut.data(), cut.size()), EndOfStreamException);

    NodeStreamReader errors(false);
    const std::string bad_then_good = frame("{a , b}") + frame("{c : 3}");
    // The exception leaves feed before the second frame is parsed, although both came in the same
    // call. A caller that catches it has to call feed again, even with no new bytes, to get the
    // frames still buffered.
    auto failure = failure_of([&] { errors.feed(bad_then_good.data(), bad_then_good.size()); });
    EXPECT_EQ(failure.message, "Line 1: Expected colon after identifier.");
    errors.feed("", 0);  // the bad frame was dropped; the next one reads
    EXPECT_EQ(errors.pop()->expect_object("").get_uint("c"), 3u);

    // A length below 4 does not even cover its own prefix, so the start of the next frame cannot
    // be known. Unlike a frame with bad text, these bytes are not dropped: they stay buffered and
    // the second feed fails as well.
    for (uint32_t length : {0u, 1u, 3u}) {
        NodeStreamReader broken(false);
        const char bytes[4] = {static_cast<char>(length), 0, 0, 0};
        EXPECT_THROW(broken.feed(bytes, 4), ParseException) << length;
        EXPECT_THROW(broken.feed("", 0), ParseException) << length;
        EXPECT_EQ(broken.buffered_bytes(), 4u);
    }
}

}  // namespace
}  // namespace kvp
