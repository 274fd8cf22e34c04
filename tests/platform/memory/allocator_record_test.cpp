#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_test_util.h"
#include "config/object.h"
#include "config/object_parser.h"
#include "platform/memory/allocator_records.h"
#include "core/exceptions.h"
#include "platform/memory/interleave_allocator.h"
#include "platform/memory/mapped_memory.h"
#include "platform/memory/memory_allocator.h"

namespace {

using kvp::test::keys_of;
using kvp::test::through_text;

using namespace kvp;
using kvp::test::failure_of;

std::unique_ptr<Object> record(const char* name, const std::function<void(Object&)>& fill = {}) {
    auto object = Object::create();
    object->add_string("Allocator", name);
    if (fill) fill(*object);
    return object;
}

std::function<void(Object&)> interleave_keys(const char* hashed, const char* mbind, const char* locked,
                                             std::vector<int64_t> nodes) {
    return [=](Object& o) {
        if (hashed) o.add_string("Hashed", hashed);
        if (mbind) o.add_string("mbind", mbind);
        if (locked) o.add_string("LockedPages", locked);
        ConfigArrayNode& array = o.add_array("Nodes");
        for (int64_t node : nodes) array.append(std::make_unique<ConfigIntegerNode>(node));
    };
}

std::function<void(Object&)> mmap_keys(const char* large, const char* locked) {
    return [=](Object& o) {
        o.add_string("LargePages", large);
        o.add_string("LockedPages", locked);
    };
}

TEST(AllocatorRecord, ReadErrorsLeaveTheSlotAsItWas) {
    struct Case {
        const char* what;
        std::function<std::unique_ptr<ConfigNode>()> node;
        const char* type;
        const char* function;
        const char* message;
    };
    const Case cases[] = {
        {"not an object", [] { return std::make_unique<ConfigArrayNode>(); }, "ParseException", "",
         "Memory Allocator: Expected Object, got Array."},
        {"no name", [] { return Object::create(); }, "KeyNotFoundException", "", "Allocator"},
        {"unknown name", [] { return record("MMAP"); }, "InvalidParametersException", "",
         "Invalid Memory Allocator: MMAP\nValid allocators: malloc, mmap, interleave"},
        {"mode in capitals", [] { return record("mmap", mmap_keys("Attempt", "attempt")); },
         "InvalidParametersException", "LargePages", "Invalid Mode: Attempt"},
        {"unknown locked mode", [] { return record("mmap", mmap_keys("forced", "always")); },
         "InvalidParametersException", "LockedPages", "Invalid Mode: always"},
        {"mode as integer",
         [] {
             return record("mmap", [](Object& o) {
                 o.add_integer("LargePages", 1);
                 o.add_string("LockedPages", "attempt");
             });
         },
         "ParseException", "", "Mode: Expected String, got Integer."},
        {"mmap without locked pages",
         [] { return record("mmap", [](Object& o) { o.add_string("LargePages", "forced"); }); },
         "KeyNotFoundException", "", "LockedPages"},
        {"empty node list", [] { return record("interleave", interleave_keys("true", "false", "attempt", {})); },
         "InvalidParametersException", "", "Node list cannot be empty."},
        {"no mbind", [] { return record("interleave", interleave_keys("true", nullptr, "attempt", {0})); },
         "KeyNotFoundException", "", "mbind"},
        {"hashed not a flag", [] { return record("interleave", interleave_keys("yes", "false", "attempt", {0})); },
         "ParseException", "", "Expected true or false."},
        {"interleave mode", [] { return record("interleave", interleave_keys("true", "false", "Forced", {0})); },
         "InvalidParametersException", "LockedPages", "Invalid Mode: Forced"},
        {"nodes not an array",
         [] {
             return record("interleave", [](Object& o) {
                 o.add_string("Hashed", "true");
                 o.add_string("mbind", "false");
                 o.add_string("LockedPages", "attempt");
                 o.add_string("Nodes", "0,1");
             });
         },
         "ParseException", "", "Expected Array, got String."},
        // A negative node is no huge one; beyond what Linux can number, no node.
        {"negative node", [] { return record("interleave", interleave_keys("true", "false", "attempt", {0, -1})); },
         "InvalidParametersException", "", "Nodes must be between 0 and 1,023."},
        {"node past the numbering",
         [] { return record("interleave", interleave_keys("true", "false", "attempt", {1024})); },
         "InvalidParametersException", "", "Nodes must be between 0 and 1,023."},
        {"node as text",
         [] {
             return record("interleave", [](Object& o) {
                 o.add_string("Hashed", "true");
                 o.add_string("mbind", "false");
                 o.add_string("LockedPages", "attempt");
                 o.add_array("Nodes").append(std::make_unique<ConfigStringNode>("0"));
             });
         },
         "ParseException", "", "Nodes: Expected Integer, got String."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto node = c.node();
        AllocatorHolder holder(std::make_unique<MallocAllocator>());
        MemoryAllocator* before = holder.get();
        auto failure = failure_of([&] { load_memory_allocator(holder, *node); });
        EXPECT_EQ(failure.type, c.type);
        EXPECT_EQ(failure.function, c.function);
        EXPECT_EQ(failure.message, c.message);
        EXPECT_EQ(holder.get(), before);

        std::unique_ptr<MemoryAllocator> slot = std::make_unique<MallocAllocator>();
        before = slot.get();
        EXPECT_EQ(failure_of([&] { load_memory_allocator(slot, *node); }).message, c.message);
        EXPECT_EQ(slot.get(), before);
    }
}

TEST(AllocatorRecord, KindsReadTheirSettings) {
    AllocatorHolder holder;
    load_memory_allocator(holder, *record("mmap", mmap_keys("forced", "disabled")));
    auto& mmap = dynamic_cast<MmapAllocator&>(*holder);
    EXPECT_EQ(mmap.LargePages.mode, static_cast<int32_t>(PageMode::forced));
    EXPECT_EQ(mmap.LockedPages.mode, static_cast<int32_t>(PageMode::disabled));
    EXPECT_STREQ(mmap.LargePages.name, "LargePages");
    auto written = write_allocator_config(mmap);
    EXPECT_EQ(keys_of(*written), (std::vector<std::string>{"Allocator", "LargePages", "LockedPages"}));
    EXPECT_EQ(written->get_string("LargePages"), "forced");
    EXPECT_EQ(written->get_string("LockedPages"), "disabled");

    // Node numbers are kept as they stand, repeats included.
    load_memory_allocator(holder, *record("interleave", interleave_keys("false", "true", "forced", {3, 1, 3})));
    auto& interleave = dynamic_cast<InterleaveAllocator&>(*holder);
    EXPECT_EQ(interleave.Nodes, (std::vector<uint64_t>{3, 1, 3}));
    EXPECT_FALSE(interleave.Hashed);
    EXPECT_TRUE(interleave.mbind);
    EXPECT_EQ(interleave.LockedPages.mode, static_cast<int32_t>(PageMode::forced));

    // "malloc" reads nothing and ignores left-over keys.
    load_memory_allocator(holder, *record("malloc", mmap_keys("bad", "worse")));
    EXPECT_STREQ(holder->name(), "malloc");
    EXPECT_EQ(keys_of(*write_allocator_config(*holder)), (std::vector<std::string>{"Allocator"}));

    auto node = make_string_node("attempt");
    EXPECT_EQ(node->value(), "attempt");
}

TEST(AllocatorRecord, WriteThenReadGivesTheSameAllocatorForEveryKind) {
    std::vector<std::unique_ptr<MemoryAllocator>> allocators;
    allocators.push_back(std::make_unique<MallocAllocator>());
    auto mmap = std::make_unique<MmapAllocator>();
    mmap->LargePages.mode = static_cast<int32_t>(PageMode::disabled);
    mmap->LockedPages.mode = static_cast<int32_t>(PageMode::forced);
    allocators.push_back(std::move(mmap));
    // Repeated and unknown nodes stay as they are, up to the last number.
    std::vector<uint64_t> nodes = {2, 0, 2, max_numa_node};
    allocators.push_back(std::make_unique<InterleaveAllocator>(false, true, 0, nodes));

    const std::vector<std::vector<std::string>> keys = {
        {"Allocator"},
        {"Allocator", "LargePages", "LockedPages"},
        {"Allocator", "Hashed", "mbind", "LockedPages", "Nodes"},
    };
    for (size_t i = 0; i < allocators.size(); i++) {
        SCOPED_TRACE(allocators[i]->name());
        auto object = write_allocator_config(*allocators[i]);
        EXPECT_EQ(keys_of(*object), keys[i]);
        AllocatorHolder holder;
        load_memory_allocator(holder, *through_text(*object));
        EXPECT_STREQ(holder->name(), allocators[i]->name());
        EXPECT_TRUE(write_allocator_config(*holder)->equals(*object));
        EXPECT_TRUE(allocator_report_object(*holder)->equals(*allocator_report_object(*allocators[i])));
    }
}

TEST(AllocatorRecord, ReportObjects) {
    auto malloc_report = allocator_report_object(MallocAllocator());
    EXPECT_EQ(keys_of(*malloc_report), (std::vector<std::string>{"Allocator"}));
    EXPECT_EQ(malloc_report->get_object("Allocator").get_string("Value"), "malloc");
    EXPECT_EQ(malloc_report->get_object("Allocator").get_string("DisplayText"), "C malloc()");

    MmapAllocator mmap;
    mmap.LockedPages.mode = static_cast<int32_t>(PageMode::disabled);
    auto report = allocator_report_object(mmap);
    EXPECT_EQ(keys_of(*report), (std::vector<std::string>{"Allocator", "LargePages", "LockedPages"}));
    EXPECT_EQ(report->get_object("Allocator").get_string("DisplayText"), "POSIX mmap()");
    const Object& large = report->get_object("LargePages");
    EXPECT_EQ(keys_of(large), (std::vector<std::string>{"Value", "DisplayText"}));
    EXPECT_EQ(large.get_string("Value"), "attempt");
    EXPECT_EQ(large.get_string("DisplayText"), "Attempt");
    EXPECT_EQ(report->get_object("LockedPages").get_string("DisplayText"), "Disabled");

    // A mode outside the three is an internal inconsistency.
    mmap.LargePages.mode = 3;
    auto failure = failure_of([&] { write_allocator_config(mmap); });
    EXPECT_EQ(failure.function, "LargePages");
    EXPECT_EQ(failure.message, "Invalid Mode");
    failure = failure_of([&] { allocator_report_object(mmap); });
    EXPECT_EQ(failure.function, "OptionalFlagSelector");
    EXPECT_EQ(failure.message, "Invalid Mode");

    // Interleave: values with display texts, and no "mbind".
    InterleaveAllocator interleave(false, true, 1, {0, 1});
    auto shown = allocator_report_object(interleave);
    EXPECT_EQ(keys_of(*shown), (std::vector<std::string>{"Allocator", "Hashed", "LockedPages", "Nodes"}));
    EXPECT_EQ(shown->get_object("Allocator").get_string("DisplayText"), "Node Interleaving");
    EXPECT_EQ(shown->get_object("Hashed").get_string("Value"), "false");
    EXPECT_EQ(shown->get_object("Hashed").get_string("DisplayText"), "Round-Robin");
    EXPECT_EQ(shown->get_object("LockedPages").get_string("DisplayText"), "Attempt");
    EXPECT_EQ(shown->get_object("Nodes").get_array("Value").size(), 2u);
    EXPECT_EQ(shown->get_object("Nodes").get_string("DisplayText"), "0, 1");
    interleave.Hashed = true;
    EXPECT_EQ(allocator_report_object(interleave)->get_object("Hashed").get_string("DisplayText"), "Hashed");
}

}  // namespace
