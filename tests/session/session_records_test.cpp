#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/config_test_util.h"
#include "config/object.h"
#include "config/object_parser.h"
#include "platform/memory/allocator_records.h"
#include "farmemory/benchio_record.h"
#include "session/computation_records.h"
#include "farmemory/far_memory_records.h"
#include "platform/parallel/parallelism.h"
#include "session/session_records.h"
#include "core/exceptions.h"
#include "platform/memory/memory_allocator.h"
#include "session/normal_float_session.h"

namespace kvp {
namespace {

using kvp::test::keys_of;
using kvp::test::through_text;

using test::Failure;
using test::failure_of;

constexpr uint64_t kSeed = 0x1234;

const std::vector<std::string> kRamKeys = {"Constant", "ComputeSize", "Output", "OutputVerify",
                                           "Mode",     "Parallelism", "Allocator"};
const std::vector<std::string> kSwapKeys = {
    "Constant",  "ComputeSize", "Output",        "OutputVerify",    "Mode",           "Parallelism",
    "Allocator", "Memory",      "Checkpointing", "FarMemoryTuning", "FarMemoryConfig"};

// The text form and back, as a configuration file or a checkpoint keeps it.
std::unique_ptr<Object> swap_object(SessionSlots slots = SessionSlots::create()) {
    NormalFloatSessionS session(kSeed, slots);
    session.requested_memory = 123456789;
    return session.to_config();
}

// A copy of `object` with `key` replaced by `node` (removed when null).
std::unique_ptr<Object> with_entry(const Object& object, const std::string& key, std::unique_ptr<ConfigNode> node) {
    auto result = Object::create();
    bool found = false;
    for (const ObjectEntry* entry : object.entries()) {
        if (entry->key == key) {
            found = true;
            if (node) result->add_node(key, std::move(node));
        } else {
            result->add_node(entry->key, entry->node->clone());
        }
    }
    if (!found && node) result->add_node(key, std::move(node));
    return result;
}

TEST(SessionRecordWrite, InMemorySessionObject) {
    SessionSlots slots = SessionSlots::create();
    NormalFloatSessionB session(kSeed, slots.parallelism, slots.allocator);
    auto object = session.to_config();
    EXPECT_EQ(keys_of(*object), kRamKeys);
    EXPECT_EQ(object->get_string("Mode"), "ram");
    EXPECT_TRUE(object->get("Parallelism").equals(*write_parallelism_config(**slots.parallelism)));
    EXPECT_TRUE(object->get("Allocator").equals(*write_allocator_config(**slots.allocator)));

    // The first four entries are the computation settings object.
    auto settings = session.settings().to_config();
    for (const ObjectEntry* entry : settings->entries()) {
        EXPECT_TRUE(object->get(entry->key).equals(*entry->node)) << entry->key;
    }
}

TEST(SessionRecordWrite, SwapSessionObject) {
    SessionSlots slots = SessionSlots::create();
    NormalFloatSessionS session(kSeed, slots);
    session.requested_memory = 8000000000;
    session.checkpointing = {false, "notify.sh done"};
    auto object = session.to_config();
    EXPECT_EQ(keys_of(*object), kSwapKeys);
    EXPECT_EQ(object->get_string("Mode"), "swap");
    EXPECT_EQ(object->get("Memory").expect_integer("").value(), 8000000000);

    const Object& checkpointing = object->get_object("Checkpointing");
    EXPECT_EQ(keys_of(checkpointing), (std::vector<std::string>{"Enabled", "PostCheckpointCommand"}));
    EXPECT_EQ(checkpointing.get_string("Enabled"), "false");
    EXPECT_EQ(checkpointing.get_string("PostCheckpointCommand"), "notify.sh done");

    EXPECT_TRUE(object->get("FarMemoryTuning").equals(*(*slots.tuning)->settings_object()));
    const Object& far_memory = object->get_object("FarMemoryConfig");
    EXPECT_EQ(far_memory.entries().front()->key, "Framework");
    EXPECT_EQ(far_memory.get_string("Framework"), "disk-raid0");
    EXPECT_TRUE(far_memory.equals(*write_far_memory_config(**slots.far_memory)));
}

TEST(SessionRecordWrite, BaseSessionWritesTheComputationSettingsOnly) {
    NormalFloatSession session(kSeed);
    auto object = session.to_config();
    EXPECT_EQ(keys_of(*object), (std::vector<std::string>{"Constant", "ComputeSize", "Output", "OutputVerify"}));
    EXPECT_TRUE(object->equals(*session.settings().to_config()));
}

TEST(SessionRecordRead, ModeSelectsTheSession) {
    auto swap = swap_object();
    struct Case {
        const char* mode;
        const char* kind;  // "ram", "swap" or null for an error
    };
    const Case cases[] = {
        {"ram", "ram"}, {"swap", "swap"}, {"RAM", nullptr}, {"Ram", nullptr},
        {"SWAP", nullptr}, {"", nullptr}, {"ram ", nullptr}, {"memory", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        auto object = with_entry(*swap, "Mode", std::make_unique<ConfigStringNode>(c.mode));
        if (c.kind == nullptr) {
            Failure failure = failure_of([&] { create_session_from_config(*object, kSeed, SessionSlots::create()); });
            EXPECT_EQ(failure.type, "InvalidParametersException");
            EXPECT_EQ(failure.function, "");
            EXPECT_EQ(failure.message, std::string("Invalid Mode: ") + c.mode);
            continue;
        }
        auto session = create_session_from_config(*object, kSeed, SessionSlots::create());
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->seed(), kSeed);
        auto written = session->to_config();
        EXPECT_EQ(written->get_string("Mode"), c.kind);
        if (std::string(c.kind) == "ram") {
            // The swap-only keys were ignored.
            EXPECT_NE(dynamic_cast<NormalFloatSessionB*>(session.get()), nullptr);
            EXPECT_EQ(keys_of(*written), kRamKeys);
        } else {
            EXPECT_NE(dynamic_cast<NormalFloatSessionS*>(session.get()), nullptr);
            EXPECT_TRUE(written->equals(*swap));
        }
    }
}

TEST(SessionRecordRead, KindAndKeyErrors) {
    auto swap = swap_object();
    struct Case {
        const char* name;
        std::unique_ptr<ConfigNode> node;
        const char* type;
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({"not an object", std::make_unique<ConfigStringNode>("ram"), "ParseException",
                     "Custom Compute: Expected Object, got String."});
    cases.push_back({"no mode", with_entry(*swap, "Mode", nullptr), "KeyNotFoundException", "Mode"});
    cases.push_back({"mode not a string", with_entry(*swap, "Mode", std::make_unique<ConfigIntegerNode>(1)),
                     "ParseException", "Expected String, got Integer."});
    cases.push_back({"memory not an integer",
                     with_entry(*swap, "Memory", std::make_unique<ConfigStringNode>("8G")), "ParseException",
                     "RequestedMemory: Expected Integer, got String."});
    cases.push_back({"checkpointing not an object",
                     with_entry(*swap, "Checkpointing", std::make_unique<ConfigStringNode>("on")),
                     "ParseException", "Checkpointing Settings: Expected Object, got String."});
    cases.push_back({"no checkpointing", with_entry(*swap, "Checkpointing", nullptr), "KeyNotFoundException",
                     "Checkpointing"});
    cases.push_back({"no memory", with_entry(*swap, "Memory", nullptr), "KeyNotFoundException", "Memory"});
    cases.push_back({"no far memory", with_entry(*swap, "FarMemoryConfig", nullptr), "KeyNotFoundException",
                     "FarMemoryConfig"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Failure failure = failure_of([&] { create_session_from_config(*c.node, kSeed, SessionSlots::create()); });
        EXPECT_EQ(failure.type, c.type);
        EXPECT_EQ(failure.message, c.message);
    }
}

TEST(SessionRecordRead, SwapKeysAreReadInOrder) {
    auto swap = swap_object();
    // Without "Checkpointing" every other key is read first, so the shared
    // slots already hold what the object says when the read fails.
    SessionSlots slots = SessionSlots::create();
    auto parallel = with_entry(swap->get_object("Parallelism"), "TaskDecomposition",
                               std::make_unique<ConfigIntegerNode>(7));
    auto object = with_entry(*with_entry(*swap, "Parallelism", std::move(parallel)), "Checkpointing", nullptr);
    Failure failure = failure_of([&] { NormalFloatSessionS session(*object, kSeed, slots); });
    EXPECT_EQ(failure.type, "KeyNotFoundException");
    EXPECT_EQ(failure.message, "Checkpointing");
    ASSERT_TRUE(*slots.parallelism);
    EXPECT_EQ((*slots.parallelism)->tasks, 7u);
    EXPECT_TRUE(*slots.allocator);
    EXPECT_TRUE(*slots.tuning);
    EXPECT_TRUE(*slots.far_memory);

    // With "Parallelism" and "Memory" both missing, a session read from the
    // object names "Parallelism" and one resumed from a checkpoint "Memory".
    auto both = with_entry(*with_entry(*swap, "Parallelism", nullptr), "Memory", nullptr);
    failure = failure_of([&] { NormalFloatSessionS session(*both, kSeed, SessionSlots::create()); });
    EXPECT_EQ(failure.message, "Parallelism");
    failure = failure_of([&] {
        NormalFloatSessionS session(NormalFloatSessionS::FromCheckpoint{}, *both, kSeed, SessionSlots::create());
    });
    EXPECT_EQ(failure.message, "Memory");

    // "Memory" and "Checkpointing" come before everything else there.
    auto no_tuning = with_entry(*swap, "FarMemoryTuning", nullptr);
    auto bad_checkpoint = with_entry(*no_tuning, "Checkpointing", std::make_unique<ConfigIntegerNode>(0));
    failure = failure_of([&] {
        NormalFloatSessionS session(NormalFloatSessionS::FromCheckpoint{}, *bad_checkpoint, kSeed,
                                    SessionSlots::create());
    });
    EXPECT_EQ(failure.message, "Checkpointing Settings: Expected Object, got Integer.");
}

TEST(SessionRecordRead, RequestedMemoryOutsideItsRangeIsRefused) {
    auto swap = swap_object();
    for (int64_t written : {int64_t{0}, int64_t{1}, int64_t{8070450532247928825}}) {
        SCOPED_TRACE(written);
        auto object = with_entry(*swap, "Memory", std::make_unique<ConfigIntegerNode>(written));
        NormalFloatSessionS session(*object, kSeed, SessionSlots::create());
        EXPECT_EQ(session.requested_memory, static_cast<uint64_t>(written));
    }
    // Negative is no request for the most; beyond the sizing limit no request.
    for (int64_t written : {int64_t{-1}, int64_t{8070450532247928826}}) {
        SCOPED_TRACE(written);
        auto object = with_entry(*swap, "Memory", std::make_unique<ConfigIntegerNode>(written));
        auto failure = failure_of([&] { NormalFloatSessionS session(*object, kSeed, SessionSlots::create()); });
        EXPECT_EQ(failure.type, "InvalidParametersException");
        EXPECT_EQ(failure.message, "Memory must be between 0 and 8,070,450,532,247,928,825.");
    }
}

TEST(SessionRecordRead, InMemoryReadReplacesTheSharedRecords) {
    // Both sessions of one computation see the same parallelism and
    // allocator; reading a session object replaces them for both.
    SessionSlots slots = SessionSlots::create();
    NormalFloatSessionS swap(kSeed, slots);
    ParallelConfig* before = slots.parallelism->get();

    SessionSlots other = SessionSlots::create();
    NormalFloatSessionB source(kSeed, other.parallelism, other.allocator);
    (*other.parallelism)->tasks = 3;
    *other.allocator = create_allocator("malloc");
    auto object = source.to_config();

    NormalFloatSessionB ram(*object, kSeed, slots.parallelism, slots.allocator);
    EXPECT_NE(slots.parallelism->get(), before);
    EXPECT_EQ(swap.parallelism().tasks, 3u);
    EXPECT_EQ(&swap.parallelism(), &ram.parallelism());
    EXPECT_STREQ(swap.allocator().name(), "malloc");
    EXPECT_TRUE(ram.to_config()->equals(*object));
}

TEST(SessionRecordCheckpointing, ReadAndWriteBack) {
    struct Case {
        const char* name;
        std::unique_ptr<Object> node;
        const char* type;  // null: read succeeds
        const char* message;
        bool enabled;
        const char* command;
    };
    auto make = [](std::unique_ptr<ConfigNode> enabled, std::unique_ptr<ConfigNode> command) {
        auto object = Object::create();
        if (enabled) object->add_node("Enabled", std::move(enabled));
        if (command) object->add_node("PostCheckpointCommand", std::move(command));
        return object;
    };
    auto text = [](const char* s) { return std::make_unique<ConfigStringNode>(s); };
    std::vector<Case> cases;
    cases.push_back({"off, no command", make(text("false"), text("")), nullptr, "", false, ""});
    cases.push_back({"on, command", make(text("true"), text("backup.sh /data")), nullptr, "", true,
                     "backup.sh /data"});
    cases.push_back({"capital True", make(text("True"), text("")), "ParseException", "Expected true or false.",
                     false, ""});
    cases.push_back({"flag as integer", make(std::make_unique<ConfigIntegerNode>(1), text("")), "ParseException",
                     "Expected String, got Integer.", false, ""});
    cases.push_back({"command as integer", make(text("true"), std::make_unique<ConfigIntegerNode>(5)),
                     "ParseException", "Expected String, got Integer.", false, ""});
    cases.push_back({"no command", make(text("true"), nullptr), "KeyNotFoundException", "PostCheckpointCommand",
                     false, ""});
    cases.push_back({"no flag", make(nullptr, text("x")), "KeyNotFoundException", "Enabled", false, ""});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckpointSettings settings{true, "left over"};
        Failure failure = failure_of([&] { read_checkpointing_config(settings, *c.node); });
        if (c.type != nullptr) {
            EXPECT_EQ(failure.type, c.type);
            EXPECT_EQ(failure.message, c.message);
            // A failed read never keeps an earlier command.
            EXPECT_EQ(settings.post_checkpoint_command, "");
            continue;
        }
        EXPECT_EQ(failure.type, "");
        EXPECT_EQ(settings.enabled, c.enabled);
        EXPECT_EQ(settings.post_checkpoint_command, c.command);
        EXPECT_TRUE(write_checkpointing_config(settings)->equals(*c.node));
    }
}

TEST(SessionRecordCheckpointing, PostCheckpointCommandSurvivesACheckpointIntact) {
    // Whatever the user typed comes back byte for byte, so that the resume
    // prompt can show exactly what would run.
    const std::string commands[] = {
        "",
        "notify-send \"checkpoint done\"",
        "cp -r C:\\data\\ /mnt/backup/ && echo 'ok' # not a comment",
        "first line\nsecond line\r\nthird\tline",
        "rsync * /backup // not a comment {\"a\": 1}",
        "echo \xce\xa0 \xe2\x82\xac",
    };
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        SessionSlots slots = SessionSlots::create();
        NormalFloatSessionS session(kSeed, slots);
        session.checkpointing = {true, command};
        auto stored = through_text(*session.to_config());
        EXPECT_EQ(stored->expect_object("").get_object("Checkpointing").get_string("PostCheckpointCommand"),
                  command);

        NormalFloatSessionS resumed(NormalFloatSessionS::FromCheckpoint{}, *stored, kSeed, SessionSlots::create());
        EXPECT_TRUE(resumed.checkpointing.enabled);
        EXPECT_EQ(resumed.post_checkpoint_command(), command);
        EXPECT_TRUE(resumed.to_config()->equals(*stored));
    }
}

TEST(SessionRecordRoundTrip, SavedSettingsLoadBackEntryForEntry) {
    SessionSlots slots = SessionSlots::create();
    NormalFloatSessionB ram(kSeed, slots.parallelism, slots.allocator);
    NormalFloatSessionS swap(kSeed, slots);
    swap.requested_memory = 1ull << 34;
    swap.checkpointing = {false, ""};
    for (const NormalFloatSession* session : {static_cast<const NormalFloatSession*>(&ram),
                                              static_cast<const NormalFloatSession*>(&swap)}) {
        auto saved = session->to_config();
        auto loaded = through_text(*saved);
        auto rebuilt = create_session_from_config(*loaded, kSeed, SessionSlots::create());
        EXPECT_TRUE(rebuilt->to_config()->equals(*saved)) << saved->to_text(0) << rebuilt->to_config()->to_text(0);
    }
}

}  // namespace
}  // namespace kvp
