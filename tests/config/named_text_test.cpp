// A document read under its file's name: each failure keeps its own first
// line and type and adds where it is, the file, the line and the object.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "config/object.h"
#include "config/object_parser.h"
#include "config/setting_numbers.h"
#include "config_test_util.h"

namespace kvp {
namespace {

using test::failure_of;

// Provokes failures while documents are parsed and while settings are read from them, and compares
// the type and whole message of what comes out. The file name passed beside the text is what lets
// a failure say where it happened. failure_of turns an exception into plain strings and gives back
// an empty type if nothing was thrown, so a read that wrongly succeeds fails the comparison. Later
// tests share settings_text, whose line numbers stand in their expected messages. The last test
// also calls place_failure directly, which adds a place to a failure that has none.
TEST(NamedText, TheEndOfTheTextNamesWhatItLeavesOpen) {
    const struct {
        std::string text;
        const char* note;
    } cases[] = {
        {"{\n  a : {\n    b : 1\n  }\n", "ends at line 4 inside the object that begins at line 1: its closing '}' is missing."},
        {"{\n  a : {\n    b : 1\n", "ends at line 3 inside the object that begins at line 2: its closing '}' is missing."},
        {"{\n  a : [1 2\n\n", "ends at line 3 inside the array that begins at line 2: its closing ']' is missing."},
        // No line end after the last line: that line is still the last.
        {"{\n  a : \"text\n  b : 1 }", "ends at line 3 inside the string that begins at line 2: its closing '\"' is missing."},
        {"{ a : \"x\\", "ends at line 1 inside the string that begins at line 1: its closing '\"' is missing."},
        {"{\n  a : 1\n  Name", "ends at line 3 inside the object that begins at line 1: its closing '}' is missing."},
        {"", "ends at line 1 before its value is complete."},
        {"// only a comment\n\n", "ends at line 2 before its value is complete."},
        {"42", "ends at line 1 before its value is complete."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto failure = failure_of([&] { parse_config_document(c.text, "f.cfg"); });
        EXPECT_EQ(failure.type, "EndOfStreamException");
        EXPECT_EQ(failure.message, std::string("Unexpected end of stream.\n\"f.cfg\" ") + c.note);
    }
    EXPECT_EQ(failure_of([] { parse_json_document("{\n\"a\" : [1,\n", "f.json"); }).message,
              "Unexpected end of stream.\n\"f.json\" ends at line 2 inside the array that begins at line 2: its "
              "closing ']' is missing.");
}

// A string whose closing quote is missing runs on to the next quote; the
// error the reader meets later names the line where it failed, and the
// string's own lines are added. A string that keeps to one line, or is not
// the last one read, adds nothing.
TEST(NamedText, AStringThatRunsOverLinesIsNamedAtItsLines) {
    const struct {
        const char* label;
        std::string text;
        std::string message;
    } cases[] = {
        {"quote missing",
         "{\n  Mode : \"ram\n  Parallelism : {\n    Tasks : 30\n    Framework : \"pushpool\"\n  }\n}\n",
         "Line 5: Expected colon after identifier.\nIn the file \"f.cfg\".\nThe string that begins at line 2 goes "
         "on to line 5: its closing '\"' may be missing."},
        {"failing inside it", "{\n  Path : \"C:/x\n  D:\\y\"\n}",
         "Line 3: Invalid escape character: y\nIn the file \"f.cfg\".\nThe string that begins at line 2 goes on to "
         "line 3: its closing '\"' may be missing."},
        {"a later string keeps to its line", "{\n  a : \"two\nlines\"\n  b : \"one\"\n  c : x\n}",
         "Line 5: Invalid integer literal.\nIn the file \"f.cfg\"."},
        {"one line", "{\n  a : \"one\" b : x\n}", "Line 2: Invalid integer literal.\nIn the file \"f.cfg\"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto failure = failure_of([&] { parse_config_document(c.text, "f.cfg"); });
        EXPECT_EQ(failure.type, "ParseException");
        EXPECT_EQ(failure.message, c.message);
    }
    // At the end of the text: a string left open is named by the end alone;
    // one closed over several lines adds its lines.
    EXPECT_EQ(failure_of([] { parse_config_document("{\n  a : \"x\n  b : 1\n", "f.cfg"); }).message,
              "Unexpected end of stream.\n\"f.cfg\" ends at line 3 inside the string that begins at line 2: its "
              "closing '\"' is missing.");
    EXPECT_EQ(failure_of([] { parse_config_document("{\n  a : \"x\n  b : \"\n", "f.cfg"); }).message,
              "Unexpected end of stream.\n\"f.cfg\" ends at line 3 inside the object that begins at line 1: its "
              "closing '}' is missing.\nThe string that begins at line 2 goes on to line 3: its closing '\"' may be "
              "missing.");
    // Without a name the reader's own text stays bare.
    EXPECT_EQ(failure_of([] { parse_config_document("{\n  a : \"x\n  b : \"y\"\n}"); }).message,
              "Line 3: Expected colon after identifier.");
}

TEST(NamedText, ItsSyntaxErrorsNameTheFile) {
    using namespace std::string_literals;
    for (const auto& [text, first] : {std::pair{"{\n  a : x\n}"s, "Line 2: Invalid integer literal."},
                                      std::pair{"{}\n}"s, "Line 2: Unexpected text after the root value."},
                                      std::pair{"{\n\0}"s, "Line 2: Unexpected NUL byte."}}) {
        SCOPED_TRACE(first);
        const auto failure = failure_of([&] { parse_config_document(text, "dir/f.cfg"); });
        EXPECT_EQ(failure.type, "ParseException");
        EXPECT_EQ(failure.message, std::string(first) + "\nIn the file \"dir/f.cfg\".");
    }
}

const char* const settings_text =
    "// settings\n"
    "{\n"
    "    Action : \"CustomCompute\"\n"
    "    CustomCompute : {\n"
    "        Constant : {\n"
    "            Name : \"pi\"\n"
    "        }\n"
    "        Flag : \"yes\"\n"
    "        Lanes : [\n"
    "            { Type : 3 }\n"
    "            { Type : \"raid0\" }\n"
    "        ]\n"
    "    }\n"
    "}\n";

// Two kinds of line are reported. A missing key has none of its own, so the message gives that of
// the object searched: DecimalDigits gives 5, where Constant begins. A key that is there but holds
// the wrong thing gives its own line, as Flag gives 8. What it holds is shown by value for strings
// and numbers, and by kind for objects and arrays.
TEST(NamedText, AGetterNamesTheKeyItsObjectAndTheFile) {
    const std::unique_ptr<ConfigNode> root = parse_config_document(settings_text, "s.cfg");
    const Object& top = root->expect_object("");
    const Object& compute = top.get_object("CustomCompute");
    const Object& constant = compute.get_object("Constant");
    // Index 1 here is element 2 in the messages, which count from 1.
    const Object& second_lane = compute.get_array("Lanes")[1].expect_object("");
    const Object& first_lane = compute.get_array("Lanes")[0].expect_object("");
    const struct {
        const char* label;
        std::function<void()> read;
        const char* type;
        std::string message;
    } cases[] = {
        {"root", [&] { top.get("Mode"); }, "KeyNotFoundException",
         "Mode\nThe key \"Mode\" is missing from the outer object (line 2 of \"s.cfg\")."},
        {"nested", [&] { constant.get_uint("DecimalDigits"); }, "KeyNotFoundException",
         "DecimalDigits\nThe key \"DecimalDigits\" is missing from the object \"CustomCompute\" > \"Constant\" "
         "(line 5 of \"s.cfg\")."},
        {"element", [&] { second_lane.get_array("Paths"); }, "KeyNotFoundException",
         "Paths\nThe key \"Paths\" is missing from the object \"CustomCompute\" > \"Lanes\" > element 2 "
         "(line 11 of \"s.cfg\")."},
        {"flag", [&] { compute.get_bool("Flag"); }, "ParseException",
         "Expected true or false.\nThe key \"Flag\" of the object \"CustomCompute\" holds \"yes\" (line 8 of "
         "\"s.cfg\")."},
        {"flag kind", [&] { first_lane.get_bool("Type"); }, "ParseException",
         "Expected String, got Integer.\nThe key \"Type\" of the object \"CustomCompute\" > \"Lanes\" > element 1 "
         "holds 3 (line 10 of \"s.cfg\")."},
        {"number", [&] { top.get_uint("Action"); }, "ParseException",
         "Expected Integer, got String.\nThe key \"Action\" of the outer object holds \"CustomCompute\" (line 3 of "
         "\"s.cfg\")."},
        {"object", [&] { compute.get_object("Lanes"); }, "ParseException",
         "Expected Object, got Array.\nThe key \"Lanes\" of the object \"CustomCompute\" holds an Array (line 9 of "
         "\"s.cfg\")."},
        {"array", [&] { compute.get_array("Constant"); }, "ParseException",
         "Expected Array, got Object.\nThe key \"Constant\" of the object \"CustomCompute\" holds an Object (line 5 "
         "of \"s.cfg\")."},
        {"string or", [&] { first_lane.get_string_or("Type", "x"); }, "ParseException",
         "Expected String, got Integer.\nThe key \"Type\" of the object \"CustomCompute\" > \"Lanes\" > element 1 "
         "holds 3 (line 10 of \"s.cfg\")."},
        // A settings number out of its range, under its key or its name in words.
        {"range", [&] { read_setting(first_lane, "Type", count_range(4, 8)); }, "InvalidParametersException",
         "Type must be between 4 and 8.\nThe key \"Type\" of the object \"CustomCompute\" > \"Lanes\" > element 1 "
         "holds 3 (line 10 of \"s.cfg\")."},
        {"range named", [&] { read_setting_count(first_lane, "Type", "Lane type", count_range(4, 8)); },
         "InvalidParametersException",
         "Lane type must be between 4 and 8.\nThe key \"Type\" of the object \"CustomCompute\" > \"Lanes\" > "
         "element 1 holds 3 (line 10 of \"s.cfg\")."},
        {"range kind", [&] { read_setting(second_lane, "Type", count_range(4, 8)); }, "ParseException",
         "Type: Expected Integer, got String.\nThe key \"Type\" of the object \"CustomCompute\" > \"Lanes\" > "
         "element 2 holds \"raid0\" (line 11 of \"s.cfg\")."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto failure = failure_of(c.read);
        EXPECT_EQ(failure.type, c.type);
        EXPECT_EQ(failure.function, "");
        EXPECT_EQ(failure.message, c.message);
    }
    // What reads well still reads.
    EXPECT_EQ(constant.get_string("Name"), "pi");
    // The default x is not used, since the key is there. For the first lane, whose Type is the
    // number 3, the same getter raises a failure in the table above rather than falling back to x.
    EXPECT_EQ(second_lane.get_string_or("Type", "x"), "raid0");
}

// Records keep what they read in clones and moves: the place goes with the
// object. A text without a name, and an object built in code, have none:
// their failures keep the bare texts.
TEST(NamedText, APlaceGoesWithItsObjectAndOnlyANamedTextGivesOne) {
    const std::unique_ptr<ConfigNode> root = parse_config_document(settings_text, "s.cfg");
    Object& compute = root->expect_object("").get_object("CustomCompute");
    const std::string place = "the object \"CustomCompute\" (line 4 of \"s.cfg\")";
    EXPECT_EQ(compute.place(), place);
    EXPECT_EQ(compute.clone()->expect_object("").place(), place);
    // From here on the test reads the moved node and leaves compute alone.
    const std::unique_ptr<ConfigNode> moved = compute.move_clone();
    EXPECT_EQ(moved->expect_object("").place(), place);
    EXPECT_EQ(moved->expect_object("").get_object("Constant").place(),
              "the object \"CustomCompute\" > \"Constant\" (line 5 of \"s.cfg\")");

    // The key's line goes with it too, through clones, moves and merges.
    const std::string flag = "Expected true or false.\nThe key \"Flag\" of the object \"CustomCompute\" holds "
                             "\"yes\" (line 8 of \"s.cfg\").";
    EXPECT_EQ(failure_of([&] { moved->expect_object("").get_bool("Flag"); }).message, flag);
    const std::unique_ptr<ConfigNode> copy = moved->clone();
    EXPECT_EQ(failure_of([&] { copy->expect_object("").get_bool("Flag"); }).message, flag);
    // An object built in code has no place, so its path and origin are set by hand to match
    // CustomCompute. The origin's line is 4, yet the failure must say 8: that number has to come
    // with the entry merged in.
    Object merged;
    merged.set_path("the object \"CustomCompute\"");
    merged.set_origin(std::make_shared<const std::string>("s.cfg"), 4);
    merged.merge(copy->move_clone());
    EXPECT_EQ(failure_of([&] { merged.get_bool("Flag"); }).message, flag);

    // Parsed without a name, the same text gives its objects no place, and the getters raise just
    // the first line of the messages tested above.
    const std::unique_ptr<ConfigNode> unnamed = parse_config_document(settings_text);
    const Object& bare = unnamed->expect_object("").get_object("CustomCompute");
    EXPECT_EQ(bare.place(), "");
    EXPECT_EQ(failure_of([&] { bare.get("Missing"); }).message, "Missing");
    EXPECT_EQ(failure_of([&] { bare.get_bool("Flag"); }).message, "Expected true or false.");
    EXPECT_EQ(failure_of([] { parse_config_document("{\n"); }).message, "Unexpected end of stream.");
    EXPECT_EQ(failure_of([] { parse_config_document("{\n  a : x\n}"); }).message, "Line 2: Invalid integer literal.");
    const std::unique_ptr<Object> built = Object::create();
    EXPECT_EQ(failure_of([&] { built->get("Missing"); }).message, "Missing");
}

// Every value read from a named text knows its line and the text, and
// keeps them in clones; a failure met in one is placed once, at the
// innermost value that places it, and never where a getter named the file.
TEST(NamedText, EveryValueKnowsItsLineAndAFailureIsPlacedOnce) {
    const std::unique_ptr<ConfigNode> root = parse_config_document(settings_text, "s.cfg");
    const Object& compute = root->expect_object("").get_object("CustomCompute");
    const ConfigArrayNode& lanes = compute.get_array("Lanes");
    EXPECT_EQ(root->line(), 2u);
    EXPECT_EQ(compute.line(), 4u);
    EXPECT_EQ(compute.get("Flag").line(), 8u);
    EXPECT_EQ(lanes.line(), 9u);
    EXPECT_EQ(lanes[1].line(), 11u);
    EXPECT_EQ(lanes[1].expect_object("").get("Type").line(), 11u);
    EXPECT_EQ(compute.key_line("Lanes"), 9u);
    // Lines count from 1, so 0 is free to mean that there is no such key. Below, 0 also marks a
    // value from an unnamed text.
    EXPECT_EQ(compute.key_line("Missing"), 0u);
    EXPECT_EQ(lanes.clone()->line(), 9u);
    EXPECT_EQ(compute.get("Flag").clone()->source(), "s.cfg");
    EXPECT_EQ(parse_config_document(settings_text)->line(), 0u);

    StringException inner("", "Unknown function: X");
    place_failure(inner, lanes[1], 11, "\"Type\"");
    EXPECT_EQ(inner.message, "Unknown function: X\nIn the file \"s.cfg\", in \"Type\" at line 11.");
    place_failure(inner, lanes, 9);
    EXPECT_EQ(inner.message, "Unknown function: X\nIn the file \"s.cfg\", in \"Type\" at line 11.");
    StringException plain("", "Variable \"a\" is not defined in this scope.");
    // Without the fourth argument the place is just the file and the line.
    place_failure(plain, compute.get("Flag"), 8);
    EXPECT_EQ(plain.message, "Variable \"a\" is not defined in this scope.\nIn the file \"s.cfg\", at line 8.");
    StringException named("", failure_of([&] { compute.get_bool("Flag"); }).message);
    const std::string before = named.message;
    place_failure(named, compute, 4);
    EXPECT_EQ(named.message, before);
    StringException bare("", "Unknown function: X");
    place_failure(bare, *Object::create(), 3);
    EXPECT_EQ(bare.message, "Unknown function: X");
}

}  // namespace
}  // namespace kvp
