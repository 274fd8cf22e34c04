/*
 * Tests the tree that holds a configuration, in which an Object keeps its entries in insertion
 * order and also finds them by key. A tree is built with the add calls, then read through typed
 * getters, compared, cloned or merged. Nodes come in by unique_ptr or by reference; in the second
 * case the content is taken over and a container passed that way is left empty. Failures are
 * caught with failure_of, and the exception type, function name and message are part of the
 * expected behaviour.
 */
#include "config/object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config_test_util.h"

namespace kvp {
namespace {

using test::failure_of;

// Copies the keys in the order of entries(), so the result does not depend on the object
// afterwards and a failed comparison can print both lists.
std::vector<std::string> keys_of(const Object& object) {
    std::vector<std::string> keys;
    for (const ObjectEntry* entry : object.entries()) {
        keys.push_back(entry->key);
    }
    return keys;
}

TEST(ConfigObject, AddsKeepInsertionOrderAndReturnTheNewNode) {
    auto object = Object::create();
    EXPECT_TRUE(object->empty());
    object->add_string("zeta", "z");
    object->add_integer("alpha", -4);
    object->add_bool("mid", false);
    // The reference leads to the node inside object and not to a copy, so what is appended here is
    // seen by get_array below.
    ConfigArrayNode& list = object->add_array("list");
    list.append(std::make_unique<ConfigIntegerNode>(1));
    // The second argument is the comment of the child itself, the third that of its entry in the
    // parent. They are stored apart and checked separately below.
    Object& child = object->add_object("child", "note", "entry comment");
    child.add_integer("x", 9);
    object->add_node("node", std::make_unique<ConfigStringNode>("n"));

    EXPECT_EQ(keys_of(*object), (std::vector<std::string>{"zeta", "alpha", "mid", "list", "child", "node"}));
    EXPECT_EQ(object->get_string("zeta"), "z");
    EXPECT_EQ(object->get("alpha").expect_integer("").value(), -4);
    EXPECT_EQ(object->get_string("mid"), "false");
    EXPECT_EQ(object->get_array("list").size(), 1u);
    EXPECT_EQ(object->get_object("child").comment(), "note");
    EXPECT_EQ(object->entries()[4]->comment, "entry comment");
    EXPECT_EQ(object->get_object("child").get_uint("x"), 9u);
    EXPECT_EQ(object->get_string("node"), "n");
}

// Each add may move the order list; moving it on every add makes a file of
// many keys take time quadratic in their number.
TEST(ConfigObject, TheOrderListGrowsByDoubling) {
    auto object = Object::create();
    // Starts as null, so the first add already counts as a move.
    const ObjectEntry* const* listed = nullptr;
    int moves = 0;
    for (int i = 0; i < 100000; i++) {
        object->add_integer("k" + std::to_string(i), i);
        if (object->entries().data() != listed) {
            listed = object->entries().data();
            moves++;
        }
    }
    // Doubling from one slot passes through 18 sizes, from 1 to 131072, before 100000 entries fit,
    // so 20 leaves little slack. Growing by a fixed step, or reserving one more slot on each add,
    // would go far beyond it.
    EXPECT_LE(moves, 20);
    EXPECT_EQ(object->size(), 100000u);
    EXPECT_EQ(object->entries()[99999]->key, "k99999");
    EXPECT_EQ(object->get_uint("k54321"), 54321u);
}

TEST(ConfigObject, BooleansAreTheStringsTrueAndFalse) {
    auto object = Object::create();
    object->add_bool("yes", true);
    object->add_bool("no", false);
    object->add_string("capital", "True");
    object->add_integer("number", 1);
    EXPECT_EQ(object->get_string("yes"), "true");
    EXPECT_TRUE(object->get_bool("yes"));
    EXPECT_FALSE(object->get_bool("no"));

    // The match is exact, so "True" is refused. The integer 1 fails earlier, at the test of its
    // kind, and therefore with a different message.
    auto bad = failure_of([&] { object->get_bool("capital"); });
    EXPECT_EQ(bad.type, "ParseException");
    EXPECT_EQ(bad.function, "");
    EXPECT_EQ(bad.message, "Expected true or false.");
    EXPECT_EQ(failure_of([&] { object->get_bool("number"); }).message, "Expected String, got Integer.");
}

TEST(ConfigObject, GetUintTakesTheBitsWithoutRangeTest) {
    auto object = Object::create();
    // All 64 bits of -1 are set, which reads as 2^64 - 1. A caller that needs a non-negative
    // number has to test the range itself.
    object->add_integer("minus", -1);
    object->add_integer("big", 9223372036854775807);
    EXPECT_EQ(object->get_uint("minus"), 18446744073709551615ull);
    EXPECT_EQ(object->get_uint("big"), 9223372036854775807ull);
}

TEST(ConfigObject, TypedGettersReportMissingKeysAndWrongKinds) {
    auto object = Object::create();
    object->add_string("text", "abc");
    object->add_integer("number", 5);
    object->add_array("list");
    object->add_object("child");

    struct Case {
        const char* name;
        std::function<void()> action;
        const char* type;
        const char* message;
    };
    // The calls go through a const reference, so the test compiles only while these getters are
    // const.
    const Object& o = *object;
    // A missing key and a wrong kind are told apart by the exception type, and for a missing key
    // the message is the bare key. get_string_or uses its default for a missing key only; an
    // integer under that key still throws.
    const Case cases[] = {
        {"get missing", [&] { o.get("absent"); }, "KeyNotFoundException", "absent"},
        {"get_string missing", [&] { o.get_string("Key With Spaces"); }, "KeyNotFoundException", "Key With Spaces"},
        {"get_uint missing", [&] { o.get_uint("n"); }, "KeyNotFoundException", "n"},
        {"get_string on integer", [&] { o.get_string("number"); }, "ParseException", "Expected String, got Integer."},
        {"get_uint on string", [&] { o.get_uint("text"); }, "ParseException", "Expected Integer, got String."},
        {"get_array on object", [&] { o.get_array("child"); }, "ParseException", "Expected Array, got Object."},
        {"get_object on string", [&] { o.get_object("text"); }, "ParseException", "Expected Object, got String."},
        {"get_object on array", [&] { o.get_object("list"); }, "ParseException", "Expected Object, got Array."},
        {"get_string_or on integer", [&] { o.get_string_or("number", "d"); }, "ParseException",
         "Expected String, got Integer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto failure = failure_of(c.action);
        EXPECT_EQ(failure.type, c.type);
        EXPECT_EQ(failure.function, "");
        EXPECT_EQ(failure.message, c.message);
    }
}

TEST(ConfigObject, GetStringOrReturnsTheCallersDefault) {
    auto object = Object::create();
    object->add_string("text", "abc");
    const std::string fallback = "fallback";
    // Returns a reference to the caller's own string, as the comparison of addresses shows. The
    // default must therefore outlive the use of the result; a string literal would create a
    // temporary that is gone after the statement.
    const std::string& missing = object->get_string_or("absent", fallback);
    EXPECT_EQ(&missing, &fallback);
    EXPECT_EQ(object->get_string_or("text", fallback), "abc");
}

TEST(ConfigObject, KindTestsPrefixTheContext) {
    ConfigStringNode text("x");
    ConfigIntegerNode number(3);
    // A passed test returns the node itself, so the call can be chained, as in
    // expect_integer("ctx").value().
    EXPECT_EQ(&text.expect_string(""), &text);
    EXPECT_EQ(number.expect_integer("ctx").value(), 3);
    EXPECT_EQ(failure_of([&] { text.expect_object(""); }).message, "Expected Object, got String.");
    EXPECT_EQ(failure_of([&] { text.expect_integer("RequestedMemory"); }).message,
              "RequestedMemory: Expected Integer, got String.");
    EXPECT_EQ(failure_of([&] { number.expect_array("Nodes"); }).message, "Nodes: Expected Array, got Integer.");
}

TEST(ConfigObject, TypeNames) {
    EXPECT_STREQ(ConfigNode::type_name(ConfigNodeType::Integer), "Integer");
    EXPECT_STREQ(ConfigNode::type_name(ConfigNodeType::String), "String");
    EXPECT_STREQ(ConfigNode::type_name(ConfigNodeType::Array), "Array");
    EXPECT_STREQ(ConfigNode::type_name(ConfigNodeType::Object), "Object");
    // Tries both sides of the range: a table lookup guarded only against large values would index
    // with -1.
    EXPECT_STREQ(ConfigNode::type_name(static_cast<ConfigNodeType>(7)), "invalid type");
    EXPECT_STREQ(ConfigNode::type_name(static_cast<ConfigNodeType>(-1)), "invalid type");
}

TEST(ConfigObject, DuplicateKeysFailAndKeepTheFirstValue) {
    struct Case {
        const char* function;
        std::function<void(Object&)> add;
    };
    ConfigIntegerNode by_reference(8);
    // The function column holds the name the exception must carry. add_bool fails under the name
    // of add_string, which fits a bool being stored as a string.
    const Case cases[] = {
        {"Object::add_node()", [](Object& o) { o.add_node("k", std::make_unique<ConfigIntegerNode>(2)); }},
        {"Object::add_node()", [&](Object& o) { o.add_node("k", by_reference); }},
        {"Object::add_object()", [](Object& o) { o.add_object("k"); }},
        {"Object::add_array()", [](Object& o) { o.add_array("k"); }},
        {"Object::add_string()", [](Object& o) { o.add_string("k", "second"); }},
        {"Object::add_integer()", [](Object& o) { o.add_integer("k", 2); }},
        {"Object::add_string()", [](Object& o) { o.add_bool("k", true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        // Each case gets its own object, so the outcome of one add cannot affect the next.
        Object object;
        object.add_string("k", "first");
        auto failure = failure_of([&] { c.add(object); });
        EXPECT_EQ(failure.type, "InvalidParametersException");
        EXPECT_EQ(failure.function, c.function);
        EXPECT_EQ(failure.message, "Attempted to add an existing key.");
        // A failed add must leave no trace: a key listed twice would show in the size, an
        // overwritten value in get_string.
        ASSERT_EQ(object.size(), 1u);
        EXPECT_EQ(object.get_string("k"), "first");
    }
}

TEST(ConfigObject, CheckKeys) {
    auto object = Object::create();
    EXPECT_NO_THROW(object->check_keys("SeriesETaylor", {}));
    object->add_integer("a", 1);
    object->add_integer("b", 2);
    object->add_integer("c", 3);
    // The list names the keys that are allowed, not required, so d may be absent. With only a
    // allowed, both b and c are unknown and the first of them is reported, under the function name
    // passed in.
    EXPECT_NO_THROW(object->check_keys("SeriesETaylor", {"a", "b", "c", "d"}));
    auto failure = failure_of([&] { object->check_keys("SeriesETaylor", {"a"}); });
    EXPECT_EQ(failure.type, "InvalidParametersException");
    EXPECT_EQ(failure.function, "SeriesETaylor");
    EXPECT_EQ(failure.message, "Invalid Key: b");  // the first in insertion order
}

TEST(ConfigObject, EqualityIsStructuralAndIgnoresComments) {
    auto ab = Object::create();
    ab->add_integer("a", 1);
    ab->add_integer("b", 2);
    auto ba = Object::create();
    ba->add_integer("b", 2);
    ba->add_integer("a", 1);
    // The two objects hold the same pairs, yet a, b and b, a are different because the order of
    // entries counts.
    EXPECT_TRUE(ab->differs(*ba));

    Object commented("object comment");
    commented.add_integer("a", 1, "entry comment");
    commented.add_integer("b", 2);
    EXPECT_TRUE(ab->equals(commented));

    EXPECT_FALSE(ConfigIntegerNode(1).equals(ConfigStringNode("1")));
    // The explicit length 3 keeps the NUL in the string. A comparison that stopped at the NUL
    // would find x\0y equal to x\0z and to x, which the next two lines rule out.
    EXPECT_TRUE(ConfigStringNode(std::string("x\0y", 3)).equals(ConfigStringNode(std::string("x\0y", 3))));
    EXPECT_FALSE(ConfigStringNode(std::string("x\0y", 3)).equals(ConfigStringNode(std::string("x\0z", 3))));
    EXPECT_FALSE(ConfigStringNode(std::string("x\0y", 3)).equals(ConfigStringNode("x")));

    ConfigArrayNode one, two;
    one.append(std::make_unique<ConfigIntegerNode>(1));
    two.append(std::make_unique<ConfigIntegerNode>(1));
    EXPECT_TRUE(one.equals(two));
    two.append(std::make_unique<ConfigIntegerNode>(2));
    EXPECT_FALSE(one.equals(two));
    EXPECT_TRUE(Object().equals(Object("c")));
    // Both nodes are empty, so only their kind tells them apart.
    EXPECT_FALSE(Object().equals(ConfigArrayNode()));
}

TEST(ConfigObject, CloneIsDeepAndKeepsComments) {
    Object source("top");
    source.add_integer("n", 1, "line one\r\nline two");
    Object& child = source.add_object("child", "inner");
    child.add_string("s", "v");
    source.add_array("list").append(std::make_unique<ConfigStringNode>("e"));

    std::unique_ptr<ConfigNode> copy = source.clone();
    // The text contains the comments, which equals ignores, so this check is the one that proves
    // they were copied.
    EXPECT_EQ(copy->to_text(0), source.to_text(0));
    EXPECT_TRUE(copy->equals(source));

    // child still refers to the node in source. Adding to it must not reach the copy, whose child
    // keeps its single entry; a shared child would show two.
    child.add_integer("later", 2);
    EXPECT_FALSE(copy->equals(source));
    EXPECT_EQ(copy->expect_object("").get_object("child").size(), 1u);
}

TEST(ConfigObject, MoveCloneEmptiesTheSource) {
    Object source("comment");
    source.add_integer("a", 1);
    source.add_string("b", "x");
    // Has to be taken before the move, because source holds nothing to compare with afterwards.
    std::string before = source.to_text(0);
    std::unique_ptr<ConfigNode> moved = source.move_clone();
    EXPECT_EQ(moved->to_text(0), before);
    EXPECT_TRUE(source.empty());
    EXPECT_EQ(source.comment(), "");
    EXPECT_THROW(source.get("a"), KeyNotFoundException);
    source.add_integer("a", 5);  // still usable
    EXPECT_EQ(source.get_uint("a"), 5u);

    ConfigStringNode text("abc");
    auto moved_text = text.move_clone();
    EXPECT_EQ(text.value(), "");
    EXPECT_EQ(moved_text->expect_string("").value(), "abc");

    ConfigIntegerNode number(42);
    // An integer has no content to hand over, so it keeps its value, in contrast to the string
    // above, which ends up empty.
    number.move_clone();
    EXPECT_EQ(number.value(), 42);

    ConfigArrayNode list;
    list.append(std::make_unique<ConfigIntegerNode>(1));
    ConfigArrayNode target;
    target.append(list);  // by reference: takes the content
    EXPECT_TRUE(list.empty());
    // The appended array becomes one nested element of target; its elements are not joined to
    // those of target.
    EXPECT_EQ(target[0].expect_array("").size(), 1u);
}

TEST(ConfigObject, AddNodeByReferenceTakesTheContent) {
    Object child;
    child.add_integer("x", 1);
    Object parent;
    // The node stored in parent is not the caller's child object, so later changes have to go
    // through the returned reference.
    Object& added = parent.add_node("child", child).expect_object("");
    EXPECT_TRUE(child.empty());
    EXPECT_EQ(added.get_uint("x"), 1u);
}

TEST(ConfigObject, MergeMovesEntriesInOrder) {
    Object target;
    target.add_integer("a", 1);
    Object other;
    other.add_integer("c", 3, "about c");
    other.add_integer("b", 2);
    // The entries of other are placed behind those of target in their own order, c before b, and
    // keep their entry comments.
    target.merge(other);
    EXPECT_EQ(keys_of(target), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(target.entries()[1]->comment, "about c");
    EXPECT_TRUE(other.empty());

    auto owned = std::make_unique<Object>();
    owned->add_string("d", "x");
    target.merge(std::move(owned));
    EXPECT_EQ(target.get_string("d"), "x");

    // The pointer may hold a node of another kind, so the kind is tested at run time and fails
    // like any other expect_object.
    auto not_object = failure_of([&] { target.merge(std::make_unique<ConfigArrayNode>()); });
    EXPECT_EQ(not_object.type, "ParseException");
    EXPECT_EQ(not_object.message, "Expected Object, got Array.");
}

TEST(ConfigObject, MergeStopsAtASharedKeyKeepingWhatWasMerged) {
    Object target;
    target.add_integer("shared", 1);
    Object other;
    other.add_integer("first", 10);
    other.add_integer("shared", 20);
    other.add_integer("last", 30);
    auto failure = failure_of([&] { target.merge(other); });
    EXPECT_EQ(failure.type, "InvalidParametersException");
    // The name is that of add_node, since merging adds entry by entry. The entry first has already
    // moved when shared collides, and last is not reached. Nothing is rolled back, so a caller
    // that needs all or nothing has to look for common keys beforehand.
    EXPECT_EQ(failure.function, "Object::add_node()");
    EXPECT_EQ(failure.message, "Attempted to add an existing key.");
    EXPECT_EQ(keys_of(target), (std::vector<std::string>{"shared", "first"}));
    EXPECT_EQ(target.get_uint("shared"), 1u);
}

}  // namespace
}  // namespace kvp
