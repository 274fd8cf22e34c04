#include <bit>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_test_util.h"
#include "config/object.h"
#include "config/object_parser.h"
#include "platform/parallel/parallelism.h"
#include "core/exceptions.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/push_pool.h"
#include "platform/parallel/spawn_async.h"
#include "support/worker_thread_cap.h"
#include "test_tasks.h"

namespace {

using kvp::test::keys_of;
using kvp::test::through_text;

using namespace kvp;
using kvp::test::failure_of;

// A "Parallelism" object with the decomposition and name, then whatever
// the case adds.
std::unique_ptr<Object> record(int64_t tasks, const char* name, const std::function<void(Object&)>& fill = {}) {
    auto object = Object::create();
    object->add_integer("TaskDecomposition", tasks);
    object->add_string("Framework", name);
    if (fill) fill(*object);
    return object;
}

TEST(ParallelismRecord, TaskDecompositionOutOfRangeIsRejectedAndLeavesTheRecord) {
    for (int64_t tasks : {int64_t{0}, int64_t{65537}, int64_t{-1}, INT64_MIN}) {
        SCOPED_TRACE(tasks);
        ParallelConfig config;
        set_task_decomposition(config, 12);
        ParallelFramework* before = config.framework.get();
        auto failure = failure_of([&] { read_parallelism_config(config, *record(tasks, "none")); });
        EXPECT_EQ(failure.type, "InvalidParametersException");
        EXPECT_EQ(failure.function, "");
        EXPECT_EQ(failure.message, "Task decomposition must be between 1 and 65,536.");
        EXPECT_EQ(config.tasks, 12u);
        EXPECT_EQ(config.framework.get(), before);

        failure = failure_of([&] { set_task_decomposition(config, static_cast<uint64_t>(tasks)); });
        EXPECT_EQ(failure.message, "Task decomposition must be between 1 and 65,536.");
        EXPECT_EQ(config.tasks, 12u);
    }
    for (uint64_t tasks : {1u, 65536u}) {
        ParallelConfig config;
        read_parallelism_config(config, *record(static_cast<int64_t>(tasks), "none"));
        EXPECT_EQ(config.tasks, tasks);
        set_task_decomposition(config, tasks);
        EXPECT_EQ(config.tasks, tasks);
    }
}

TEST(ParallelismRecord, ReadErrors) {
    struct Case {
        const char* what;
        std::function<std::unique_ptr<ConfigNode>()> node;
        const char* type;
        const char* message;
    };
    const Case cases[] = {
        {"not an object", [] { return std::make_unique<ConfigStringNode>("pushpool"); }, "ParseException",
         "Parallel Framework: Expected Object, got String."},
        {"no decomposition",
         [] {
             auto o = Object::create();
             o->add_string("Framework", "none");
             return o;
         },
         "KeyNotFoundException", "TaskDecomposition"},
        {"decomposition as text",
         [] {
             auto o = Object::create();
             o->add_string("TaskDecomposition", "8");
             return o;
         },
         "ParseException", "Task decomposition: Expected Integer, got String."},
        {"no framework",
         [] {
             auto o = Object::create();
             o->add_integer("TaskDecomposition", 8);
             return o;
         },
         "KeyNotFoundException", "Framework"},
        {"unknown framework", [] { return record(8, "Pushpool"); }, "InvalidParametersException",
         "Invalid Parallel Framework: Pushpool\nValid frameworks: none, cppasync, spawn, taskqueue, pushpool"},
        {"framework not a string",
         [] {
             auto o = Object::create();
             o->add_integer("TaskDecomposition", 8);
             o->add_integer("Framework", 1);
             return o;
         },
         "ParseException", "Expected String, got Integer."},
        {"flag in capitals",
         [] {
             return record(8, "cppasync", [](Object& o) {
                 o.add_string("AsyncOnly", "True");
                 o.add_integer("MaxSequentialDispatch", 64);
             });
         },
         "ParseException", "Expected true or false."},
        {"flag as integer",
         [] {
             return record(8, "cppasync", [](Object& o) {
                 o.add_integer("AsyncOnly", 1);
                 o.add_integer("MaxSequentialDispatch", 64);
             });
         },
         "ParseException", "Expected String, got Integer."},
        {"cppasync without dispatch",
         [] { return record(8, "cppasync", [](Object& o) { o.add_bool("AsyncOnly", true); }); },
         "KeyNotFoundException", "MaxSequentialDispatch"},
        {"pushpool without randomization",
         [] {
             return record(8, "pushpool", [](Object& o) {
                 o.add_integer("WorkerThreads", 2);
                 o.add_integer("MaxSequentialDispatch", 64);
             });
         },
         "KeyNotFoundException", "Randomization"},
        {"taskqueue without workers", [] { return record(8, "taskqueue"); }, "KeyNotFoundException", "WorkerThreads"},
        {"spawn without dispatch", [] { return record(8, "spawn"); }, "KeyNotFoundException",
         "MaxSequentialDispatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParallelConfig config;
        set_task_decomposition(config, 3);
        ParallelFramework* before = config.framework.get();
        auto node = c.node();
        auto failure = failure_of([&] { read_parallelism_config(config, *node); });
        EXPECT_EQ(failure.type, c.type);
        EXPECT_EQ(failure.message, c.message);
        EXPECT_EQ(config.tasks, 3u);
        EXPECT_EQ(config.framework.get(), before);
    }
}

TEST(ParallelismRecord, CapsAndIgnoredKeys) {
    test::WorkerThreadCapScope cap(65536);
    struct Case {
        const char* name;
        std::function<void(Object&)> fill;
        const char* key;
        uint64_t expected;
    };
    auto dispatch = [](int64_t n) { return [n](Object& o) { o.add_integer("MaxSequentialDispatch", n); }; };
    const Case cases[] = {
        {"spawn", dispatch(4), "MaxSequentialDispatch", 4},
        {"spawn", dispatch(65536), "MaxSequentialDispatch", 65536},
        {"taskqueue", [](Object& o) { o.add_integer("WorkerThreads", 70000); }, "WorkerThreads", 65536},
        {"taskqueue", [](Object& o) { o.add_integer("WorkerThreads", 0); }, "WorkerThreads", 0},
        {"pushpool",
         [](Object& o) {
             o.add_integer("WorkerThreads", 70000);
             o.add_bool("Randomization", false);
             o.add_integer("MaxSequentialDispatch", 64);
         },
         "WorkerThreads", 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.key);
        ParallelConfig config;
        read_parallelism_config(config, *record(16, c.name, c.fill));
        EXPECT_STREQ(config.framework->name(), c.name);
        EXPECT_EQ(write_parallelism_config(config)->get_uint(c.key), c.expected);
    }

    // "none" reads nothing and ignores the keys of other kinds.
    ParallelConfig config;
    read_parallelism_config(config, *record(16, "none", [](Object& o) { o.add_integer("WorkerThreads", 9); }));
    EXPECT_STREQ(config.framework->name(), "none");
    EXPECT_EQ(keys_of(*write_parallelism_config(config)), (std::vector<std::string>{"TaskDecomposition", "Framework"}));
}

TEST(ParallelismRecord, WriteThenReadGivesTheSameRecordForEveryKind) {
    test::WorkerThreadCapScope cap(65536);
    std::vector<std::unique_ptr<ParallelFramework>> frameworks = test::first_four_framework_kinds(65536, 65536);
    auto pool = create_framework("pushpool");
    pool->WorkerThreads = 5;
    static_cast<PushPoolFrameworkBase&>(*pool).Randomization = false;
    static_cast<PushPoolFrameworkBase&>(*pool).MaxSequentialDispatch = 4;
    frameworks.push_back(std::move(pool));

    const std::vector<std::vector<std::string>> keys = {
        {"TaskDecomposition", "Framework"},
        {"TaskDecomposition", "Framework", "MaxSequentialDispatch"},
        {"TaskDecomposition", "Framework", "AsyncOnly", "MaxSequentialDispatch"},
        {"TaskDecomposition", "Framework", "WorkerThreads"},
        {"TaskDecomposition", "Framework", "WorkerThreads", "Randomization", "MaxSequentialDispatch"},
    };
    for (size_t i = 0; i < frameworks.size(); i++) {
        SCOPED_TRACE(frameworks[i]->name());
        ParallelConfig written;
        written.framework = std::move(frameworks[i]);
        set_task_decomposition(written, 65536);
        written.threads = 12345;
        auto object = write_parallelism_config(written);
        EXPECT_EQ(keys_of(*object), keys[i]);

        ParallelConfig read;
        read_parallelism_config(read, *through_text(*object));
        EXPECT_EQ(read.tasks, 65536u);
        EXPECT_EQ(read.threads, usable_processors());  // never taken from the file
        EXPECT_TRUE(write_parallelism_config(read)->equals(*object));
        EXPECT_EQ(read.framework->description(read.tasks), written.framework->description(written.tasks));
    }
}

TEST(ParallelismRecord, DefaultsFollowTheProcessorCount) {
    ParallelConfig config;
    uint64_t processors = usable_processors();
    uint64_t tasks = std::has_single_bit(processors) ? processors : processors * 2;
    if (tasks > 65536) tasks = 65536;
    EXPECT_EQ(config.threads, processors);
    EXPECT_EQ(config.tasks, tasks);
    ASSERT_NE(config.framework, nullptr);
    EXPECT_STREQ(config.framework->name(), "pushpool");
    EXPECT_TRUE(config.framework->settings_object()->equals(*create_framework("pushpool")->settings_object()));

    // set_defaults replaces whatever the record held.
    config.framework = create_framework("none");
    config.tasks = 1;
    config.set_defaults();
    EXPECT_STREQ(config.framework->name(), "pushpool");
    EXPECT_EQ(config.tasks, tasks);

    // A default record is a readable one.
    ParallelConfig read;
    read_parallelism_config(read, *through_text(*write_parallelism_config(config)));
    EXPECT_TRUE(write_parallelism_config(read)->equals(*write_parallelism_config(config)));
}

// Sized for the processors the process may run on (7 of a larger machine
// under a taskset, say), in a new record, a restored one and one read back.
TEST(ParallelismRecord, DefaultsAreSizedForTheUsableProcessors) {
    struct Case {
        uint64_t processors, tasks;
    };
    for (const Case c : {Case{7, 14}, Case{1, 1}, Case{16, 16}}) {
        SCOPED_TRACE(c.processors);
        test::UsableProcessorsScope usable(c.processors);
        // As the thread cap of such a machine: 8 per processor.
        test::WorkerThreadCapScope cap(8 * c.processors);
        ParallelConfig config;
        EXPECT_EQ(config.threads, c.processors);
        EXPECT_EQ(config.tasks, c.tasks);
        config.tasks = 3;
        config.threads = 99;
        config.set_defaults();
        EXPECT_EQ(config.threads, c.processors);
        EXPECT_EQ(config.tasks, c.tasks);
        ParallelConfig read;
        read.threads = 99;
        read_parallelism_config(read, *write_parallelism_config(config));
        EXPECT_EQ(read.threads, c.processors);
        // Two per processor, less the caller's own.
        EXPECT_EQ(PushPoolParallelizer(0, true, 64).pool().count(), 2 * c.processors - 1);
    }
}

TEST(ParallelismRecord, ReportObject) {
    ParallelConfig config;
    auto async = std::make_unique<AsyncFramework>();
    async->MaxSequentialDispatch = 1024;
    config.framework = std::move(async);
    set_task_decomposition(config, 65536);

    auto report = parallelism_report_object(config);
    EXPECT_EQ(keys_of(*report), (std::vector<std::string>{"TaskDecomposition", "Framework"}));
    const Object& tasks = report->get_object("TaskDecomposition");
    EXPECT_EQ(tasks.get_uint("Value"), 65536u);
    EXPECT_EQ(tasks.get_string("DisplayText"), "65,536");

    const Object& framework = report->get_object("Framework");
    EXPECT_EQ(keys_of(framework),
              (std::vector<std::string>{"Framework", "AsyncOnly", "MaxSequentialDispatch", "DisplayText"}));
    EXPECT_EQ(framework.get_string("Framework"), "cppasync");
    EXPECT_EQ(framework.get_string("AsyncOnly"), "true");
    EXPECT_EQ(framework.get_object("MaxSequentialDispatch").get_string("DisplayText"), "1,024");
    EXPECT_EQ(framework.get_string("DisplayText"), config.framework->description(65536));

    config.framework = create_framework("none");
    auto none = parallelism_report_object(config);
    EXPECT_EQ(keys_of(none->get_object("Framework")), (std::vector<std::string>{"Framework", "DisplayText"}));
}

}  // namespace
