/*
 * Tests the parallel frameworks from their registry down to the tasks they run. The first groups
 * look up frameworks by name, replace them, carry their settings through configuration objects and
 * compare the printed text exactly. The next group drives the block split through a recording
 * parallelizer, so that the nested calls can be checked one by one. The last group runs the same
 * range, pair, nesting and failure tests on each entry of a table of configured frameworks, with a
 * new framework and parallelizer for each test.
 */
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/object.h"
#include "config/object_parser.h"
#include "platform/parallel/parallelism.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/range_2d.h"
#include "platform/parallel/spawn_async.h"
#include "platform/parallel/thread_priority.h"
#include "core/command_line.h"
#include "support/child_process.h"
#include "support/console_capture.h"
#include "support/worker_thread_cap.h"
#include "test_tasks.h"

namespace {

using namespace kvp;
using kvp::test::ConsoleCapture;
using kvp::test::run_in_child;

using kvp::test::make_task;

// The "Parallel Framework" object of a framework: decomposition, name and
// the framework's own keys.
std::unique_ptr<Object> config_object(const ParallelFramework& framework, int64_t tasks) {
    // The decomposition and the name sit beside the framework's own keys in one flat object, the
    // layout read_parallelism_config takes.
    auto object = Object::create();
    object->add_integer("TaskDecomposition", tasks);
    object->add_string("Framework", framework.name());
    object->merge(*framework.settings_object());
    return object;
}

// The callback fills the settings object directly and no text is parsed. Values of the wrong kind
// or range can therefore be handed to create_framework as they are.
std::unique_ptr<ParallelFramework> framework_from_text(const std::string& name,
                                                       const std::function<void(Object&)>& fill) {
    auto object = Object::create();
    fill(*object);
    return create_framework(name, *object);
}

// ---------------------------------------------------------------------------
// Registry and names

TEST(FrameworkRegistry, FiveNamesInMenuOrderWithLabels) {
    std::vector<std::string> names(framework_names().begin(), framework_names().end());
    // The order matters as well as the names: the selection menu numbers its options by it.
    EXPECT_EQ(names, (std::vector<std::string>{"none", "cppasync", "spawn", "taskqueue", "pushpool"}));
    const std::pair<const char*, const char*> labels[] = {
        {"none", "None (No Multi-threading)"},   {"cppasync", "C++ std::async()"},
        {"spawn", "Thread Spawn (1 Thread/Task)"}, {"taskqueue", "Central Dispatch Queue"},
        {"pushpool", "Push Pool"},
    };
    EXPECT_EQ(framework_registry().size(), 5u);
    for (const auto& [name, label] : labels) {
        SCOPED_TRACE(name);
        EXPECT_STREQ(find_framework_type(name).label(), label);
        auto framework = create_framework(name);
        EXPECT_STREQ(framework->name(), name);
        EXPECT_STREQ(framework->label(), label);
        // Zero stands for no limit, which the settings print as "Unlimited" and the descriptions
        // as "?".
        EXPECT_EQ(framework->WorkerThreads, 0u);
        EXPECT_NE(framework->make_parallelizer(), nullptr);
    }
}

TEST(FrameworkRegistry, UnknownOrMiscasedNameIsInvalid) {
    // Names must match exactly: another case, an empty name and a trailing blank are all refused
    // rather than corrected.
    for (const char* name : {"PushPool", "", "pushpool ", "threads"}) {
        SCOPED_TRACE(name);
        try {
            create_framework(name);
            FAIL() << "no exception";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, "");
            EXPECT_EQ(e.message, std::string("Invalid Parallel Framework: ") + name +
                                     "\nValid frameworks: none, cppasync, spawn, taskqueue, pushpool");
        }
        // The overload that reads settings must refuse the name too. The object is empty, so the
        // name has to be rejected before a missing key is noticed.
        auto object = Object::create();
        EXPECT_THROW(create_framework(name, *object), InvalidParametersException);
    }
}

TEST(FrameworkRegistry, DuplicateNameEndsTheProgram) {
    // A duplicate registration ends the process with exit code 1, so it runs in a child and the
    // test inspects what is left of it.
    auto result = run_in_child([] {
        // Without colours the message is searched for as plain text.
        Console::color_enabled = false;
        register_framework_type("spawn", spawn_framework_type());
    });
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.output.find("Duplicate Framework Type"), std::string::npos) << result.output;
}

TEST(FrameworkRegistry, ReplaceKeepsTheOldFrameworkOnFailure) {
    std::unique_ptr<ParallelFramework> held = create_framework("spawn");
    ParallelFramework* before = held.get();
    EXPECT_THROW(replace_framework(held, "PushPool"), InvalidParametersException);
    // Comparing the pointer shows that the very same object is still held, not an equal new one.
    EXPECT_EQ(held.get(), before);
    replace_framework(held, "none");
    EXPECT_STREQ(held->name(), "none");
}

TEST(FrameworkOption, PFReplacesTheFrameworkOfTheRecord) {
    const char* argv[] = {"kalvenor", "-PF:cppasync", "-PF:nothing"};
    CommandLine::ArgumentList args(3, argv);
    ParallelConfig config;
    config.framework = create_framework("pushpool");
    option_parallel_framework(&config, args);
    EXPECT_STREQ(config.framework->name(), "cppasync");
    // Index 0 is the program name, so taking "-PF:cppasync" at index 1 moves the list on to 2.
    EXPECT_EQ(args.current_index(), 2u);

    ParallelFramework* before = config.framework.get();
    // The refused "-PF:nothing" is still consumed, which is why the next call finds no parameter
    // left. The framework set by the first option stays in place.
    EXPECT_THROW(option_parallel_framework(&config, args), InvalidParametersException);
    EXPECT_EQ(config.framework.get(), before);

    try {
        option_parallel_framework(&config, args);
        FAIL() << "no exception";
    } catch (const CommandLine::CommandLineException& e) {
        EXPECT_STREQ(e.what(), "Expected more parameters.");
    }
}

TEST(FrameworkOption, PFInAModeWithoutFramework) {
    const char* argv[] = {"kalvenor", "-PF:spawn"};
    CommandLine::ArgumentList args(2, argv);
    try {
        // A null record stands for a mode that has no framework. The option must then fail with
        // its own message instead of touching the record.
        option_parallel_framework(nullptr, args);
        FAIL() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "");
        EXPECT_EQ(e.message, "Option -PF is not supported for this mode.");
    }

    const char* argv2[] = {"kalvenor", "-PF:taskqueue"};
    CommandLine::ArgumentList args2(2, argv2);
    // option_replace_framework works on the owning pointer alone, for callers without a
    // ParallelConfig.
    std::unique_ptr<ParallelFramework> held = create_framework("none");
    option_replace_framework(held, args2);
    EXPECT_STREQ(held->name(), "taskqueue");
}

TEST(FrameworkMenu, SelectListsTheFrameworksAndReplaces) {
    // 9 is outside the options 0 to 4, so the menu has to ask again. The 2 that follows picks
    // "spawn".
    ConsoleCapture capture("9\n2\n", false);
    std::unique_ptr<ParallelFramework> held = create_framework("none");
    select_parallel_framework(held);
    EXPECT_STREQ(held->name(), "spawn");
    std::string output = capture.output();
    const std::string listing =
        "Select a Parallel Framework:\n\n"
        "   0    None (No Multi-threading)\n"
        "   1    C++ std::async()\n"
        "   2    Thread Spawn (1 Thread/Task)\n"
        "   3    Central Dispatch Queue\n"
        "   4    Push Pool\n"
        "option: ";
    // Only the start of the output is compared, so the text that follows the refused 9 is left
    // open.
    EXPECT_EQ(output.substr(0, listing.size()), listing);
}

// ---------------------------------------------------------------------------
// Settings, objects and descriptions

TEST(FrameworkSettings, ConfigRoundTripForEveryFramework) {
    std::vector<std::unique_ptr<ParallelFramework>> frameworks = test::first_four_framework_kinds(1000, 3);
    // The values differ from the defaults, for instance 9 instead of 64 for the dispatch, so a
    // setting lost on the way cannot go unnoticed.
    auto pool = framework_from_text("pushpool", [](Object& o) {
        o.add_integer("WorkerThreads", 5);
        o.add_bool("Randomization", false);
        o.add_integer("MaxSequentialDispatch", 9);
    });
    frameworks.push_back(std::move(pool));

    for (const auto& framework : frameworks) {
        SCOPED_TRACE(framework->name());
        // Through the text form and back, as a configuration file does.
        std::string text = config_object(*framework, 48)->to_text();
        const char* cursor = text.c_str();
        uint64_t line = 0;
        std::unique_ptr<ConfigNode> parsed = parse_config_value(cursor, line);
        // A new record for each framework, so nothing read for the previous one can satisfy the
        // checks.
        ParallelConfig config;
        read_parallelism_config(config, *parsed);
        EXPECT_EQ(config.tasks, 48u);
        // The thread count is only required to be at least 1, not to have a particular value.
        EXPECT_GE(config.threads, 1u);
        ASSERT_NE(config.framework, nullptr);
        EXPECT_STREQ(config.framework->name(), framework->name());
        // Both object forms and the description are compared, since equal settings alone would not
        // show that the report and the displayed text agree as well.
        EXPECT_TRUE(config.framework->settings_object()->equals(*framework->settings_object()));
        EXPECT_TRUE(config.framework->framework_object()->equals(*framework->framework_object()));
        EXPECT_EQ(config.framework->description(48), framework->description(48));
    }
}

TEST(FrameworkSettings, ObjectKeysInOrder) {
    // Collects the keys in the order of the entries, so the comparisons below also fail when keys
    // are merely rearranged.
    auto keys = [](const Object& object) {
        std::vector<std::string> out;
        for (const ObjectEntry* entry : object.entries()) out.push_back(entry->key);
        return out;
    };
    using Keys = std::vector<std::string>;
    // settings is what a configuration stores under the framework, and report is the same list
    // with "Framework" in front. For "none" the settings are empty and the report holds the name
    // alone.
    struct Case {
        const char* name;
        Keys settings;
        Keys report;
    };
    const Case cases[] = {
        {"none", {}, {"Framework"}},
        {"spawn", {"MaxSequentialDispatch"}, {"Framework", "MaxSequentialDispatch"}},
        {"cppasync", {"AsyncOnly", "MaxSequentialDispatch"}, {"Framework", "AsyncOnly", "MaxSequentialDispatch"}},
        {"taskqueue", {"WorkerThreads"}, {"Framework", "WorkerThreads"}},
        {"pushpool",
         {"WorkerThreads", "Randomization", "MaxSequentialDispatch"},
         {"Framework", "WorkerThreads", "Randomization", "MaxSequentialDispatch"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto framework = create_framework(c.name);
        EXPECT_EQ(keys(*framework->settings_object()), c.settings);
        auto report = framework->framework_object();
        EXPECT_EQ(keys(*report), c.report);
        EXPECT_EQ(report->get_string("Framework"), c.name);
    }

    auto pool = framework_from_text("pushpool", [](Object& o) {
        o.add_integer("WorkerThreads", 8);
        o.add_bool("Randomization", true);
        o.add_integer("MaxSequentialDispatch", 1024);
    });
    auto settings = pool->settings_object();
    // The settings form keeps the dispatch as a plain number that can be read back. The report
    // form turns it into an object with the value 1024 and the display text "1,024".
    EXPECT_EQ(settings->get_uint("MaxSequentialDispatch"), 1024u);
    EXPECT_EQ(settings->get_string("Randomization"), "true");
    auto report = pool->framework_object();
    EXPECT_EQ(report->get_uint("WorkerThreads"), 8u);
    const Object& count = report->get_object("MaxSequentialDispatch");
    EXPECT_EQ(count.get_uint("Value"), 1024u);
    EXPECT_EQ(count.get_string("DisplayText"), "1,024");
}

TEST(FrameworkSettings, ReadCapsThreadsAndRefusesDispatchOutsideItsRange) {
    // Sets the cap the expected numbers rest on: 100000 and 65537 threads both come out as 65536.
    test::WorkerThreadCapScope cap(65536);
    auto pool = framework_from_text("pushpool", [](Object& o) {
        o.add_integer("WorkerThreads", 100000);
        o.add_bool("Randomization", false);
        o.add_integer("MaxSequentialDispatch", 4);
    });
    // Too many threads are reduced to the cap without an error, unlike a dispatch outside its
    // range, which is refused below.
    EXPECT_EQ(pool->WorkerThreads, 65536u);
    auto settings = pool->settings_object();
    EXPECT_EQ(settings->get_uint("MaxSequentialDispatch"), 4u);
    EXPECT_EQ(settings->get_string("Randomization"), "false");

    auto queue = framework_from_text("taskqueue", [](Object& o) { o.add_integer("WorkerThreads", 65537); });
    EXPECT_EQ(queue->WorkerThreads, 65536u);
    auto spawn = framework_from_text("spawn", [](Object& o) { o.add_integer("MaxSequentialDispatch", 65536); });
    EXPECT_EQ(spawn->settings_object()->get_uint("MaxSequentialDispatch"), 65536u);
    // 3 and 65537 lie just outside the limits, while 4 and 65536 were accepted above, so both ends
    // of the range are inclusive.
    for (int64_t dispatch : {int64_t{3}, int64_t{0}, int64_t{65537}, int64_t{-1}}) {
        SCOPED_TRACE(dispatch);
        try {
            framework_from_text("spawn", [&](Object& o) { o.add_integer("MaxSequentialDispatch", dispatch); });
            ADD_FAILURE() << "dispatch accepted";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.message, "MaxSequentialDispatch must be between 4 and 65,536.");
        }
    }

    // Missing keys and wrong kinds fail with the configuration tree's errors.
    EXPECT_THROW(framework_from_text("pushpool",
                                     [](Object& o) {
                                         // Randomization is left out on purpose: a missing key is
                                         // an error and does not fall back to the default.
                                         o.add_integer("WorkerThreads", 1);
                                         o.add_integer("MaxSequentialDispatch", 64);
                                     }),
                 KeyNotFoundException);
    EXPECT_THROW(framework_from_text("cppasync",
                                     [](Object& o) {
                                         // The key exists but holds a string where a boolean is
                                         // expected, so the failure is a ParseException and not a
                                         // missing key.
                                         o.add_string("AsyncOnly", "yes");
                                         o.add_integer("MaxSequentialDispatch", 64);
                                     }),
                 ParseException);
    // The string "4" is not converted to a number.
    EXPECT_THROW(framework_from_text("taskqueue", [](Object& o) { o.add_string("WorkerThreads", "4"); }),
                 ParseException);
    // A negative thread count is refused, not read as the largest and clamped.
    try {
        framework_from_text("pushpool", [](Object& o) {
            o.add_integer("WorkerThreads", -1);
            o.add_bool("Randomization", false);
            o.add_integer("MaxSequentialDispatch", 64);
        });
        ADD_FAILURE() << "a negative thread count was read";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.message, "WorkerThreads must be between 0 and 65,536.");
    }
    // A node that is not an object. "spawn" needs keys and fails on it, while "none" has no
    // settings to read.
    ConfigStringNode text("pushpool");
    EXPECT_THROW(create_framework("spawn", text), ParseException);
    // "none" ignores whatever it is given.
    EXPECT_STREQ(create_framework("none", text)->name(), "none");
}

TEST(FrameworkSettings, ParallelismRecordErrors) {
    ConfigStringNode text("x");
    ParallelConfig config;
    try {
        read_parallelism_config(config, text);
        FAIL() << "no exception";
    } catch (const ParseException& e) {
        EXPECT_EQ(e.message, "Parallel Framework: Expected Object, got String.");
    }
    // 0 and 65537 are the nearest values outside the allowed 1 to 65,536, and the loop further
    // down accepts both ends.
    for (int64_t tasks : {0, 65537, -1}) {
        SCOPED_TRACE(tasks);
        auto object = config_object(NoneFramework(), tasks);
        try {
            read_parallelism_config(config, *object);
            FAIL() << "no exception";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, "");
            EXPECT_EQ(e.message, "Task decomposition must be between 1 and 65,536.");
        }
    }
    for (int64_t tasks : {1, 65536}) {
        auto object = config_object(NoneFramework(), tasks);
        read_parallelism_config(config, *object);
        EXPECT_EQ(config.tasks, static_cast<uint64_t>(tasks));
    }
    auto object = Object::create();
    object->add_integer("TaskDecomposition", 8);
    // The miscased name fails the lookup, and the record must keep its earlier framework. A new
    // one may therefore be stored only once it has been created.
    object->add_string("Framework", "PushPool");
    config.framework = create_framework("spawn");
    EXPECT_THROW(read_parallelism_config(config, *object), InvalidParametersException);
    EXPECT_STREQ(config.framework->name(), "spawn");
}

TEST(FrameworkSettings, Descriptions) {
    auto none = create_framework("none", *Object::create());
    // The form is label, tasks, then worker threads, with "?" for a worker count of 0. Frameworks
    // with a mode of their own add it in brackets.
    EXPECT_EQ(none->description(8), "None (No Multi-threading)  ->  8 / ?");
    EXPECT_EQ(create_framework("pushpool")->description(64), "Push Pool  ->  64 / ?  (randomization on)");
    // With a fixed worker count the "?" gives way to the number: 16 tasks on 12 workers read "16 /
    // 12".
    auto pool_off = framework_from_text("pushpool", [](Object& o) {
        o.add_integer("WorkerThreads", 12);
        o.add_bool("Randomization", false);
        o.add_integer("MaxSequentialDispatch", 64);
    });
    EXPECT_EQ(pool_off->description(16), "Push Pool  ->  16 / 12  (randomization off)");
    EXPECT_EQ(create_framework("cppasync")->description(4), "C++ std::async()  ->  4 / ?  (async only)");
    AsyncFramework deferred;
    deferred.AsyncOnly = false;
    EXPECT_EQ(deferred.description(4), "C++ std::async()  ->  4 / ?  (async | deferred)");
    EXPECT_EQ(create_framework("spawn")->description(2), "Thread Spawn (1 Thread/Task)  ->  2 / ?");
    auto queue = create_framework("taskqueue");
    queue->WorkerThreads = 4;
    EXPECT_EQ(queue->description(16), "Central Dispatch Queue  ->  16 / 4");
}

TEST(FrameworkSettings, LabelLineInColours) {
    // Takes the escape sequences from Console, so the expected text follows its colour table
    // instead of repeating the codes.
    auto seq = [](char c) { return std::string(Console::color_sequence(c)); };
    {
        ConsoleCapture capture("", true);
        create_framework("pushpool")->print_label_line(64);
        // The label, the counts and the bracketed mode each have their own colour, and the line
        // ends by going back to 'w'. The "spawn" case below has no mode, so its line stops after
        // the counts.
        EXPECT_EQ(capture.output(), seq('T') + "Push Pool  ->  " + seq('Y') + "64 / ?" + seq('w') + seq('G') +
                                        "  (randomization on)" + seq('w'));
    }
    {
        ConsoleCapture capture("", true);
        create_framework("spawn")->print_label_line(3);
        EXPECT_EQ(capture.output(),
                  seq('T') + "Thread Spawn (1 Thread/Task)  ->  " + seq('Y') + "3 / ?" + seq('w'));
    }
    {
        ConsoleCapture capture("", false);
        create_framework("cppasync")->print_label_line(8);
        // With colours off the line is the same text as description(8), without sequences in
        // between.
        EXPECT_EQ(capture.output(), "C++ std::async()  ->  8 / ?  (async only)");
    }
}

TEST(FrameworkSettings, PrintSettingsNumbersOneLinePerSetting) {
    // next is the number print_settings returns, the first one free for the caller's own options.
    // Starting at 5, the three lines of "pushpool" take 5, 6 and 7 and leave 8, while "none"
    // prints nothing and gives 5 back.
    struct Case {
        const char* name;
        uint64_t next;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"none", 5, {}},
        {"spawn", 6, {"   5    Max Sequential Dispatch:    64"}},
        {"cppasync", 7, {"   5    Async Only:             true", "   6    Max Sequential Dispatch:64"}},
        {"taskqueue", 6, {"   5    Worker Threads:         Unlimited"}},
        {"pushpool",
         8,
         {"   5    Worker Threads:         Unlimited", "   6    Randomization:          true",
          "   7    Max Sequential Dispatch:64"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleCapture capture("", false);
        EXPECT_EQ(create_framework(c.name)->print_settings(5), c.next);
        std::string expected;
        for (const auto& line : c.lines) expected += line + "\n";
        EXPECT_EQ(capture.output(), expected);
    }
}

TEST(FrameworkSettings, DispatchAndAffinityRows) {
    auto seq = [](char c) { return std::string(Console::color_sequence(c)); };
    {
        ConsoleCapture capture("", true);
        // The option number is right-aligned in four places, "  12", and the return value is the
        // next number, 13.
        EXPECT_EQ(print_max_dispatch_option(1234567, 12), 13u);
        EXPECT_EQ(capture.output(), seq('w') + "  12" + seq('w') + "    Max Sequential Dispatch:    " + seq('T') +
                                        "1,234,567\n");
    }
    CoreSet none(130);
    CoreSet some(130);
    // 0 and 129 are the lowest and highest cores of a set of 130, and 63 and 64 lie on either side
    // of a multiple of 64. All four must be counted.
    for (uint64_t core : {0, 63, 64, 129}) some.toggle(core);
    // 1500 cores make the count long enough to need its thousands separator.
    CoreSet thousands(2048);
    for (uint64_t core = 0; core < 1500; core++) thousands.toggle(core);
    struct Case {
        const CoreSet* cores;
        std::string value;
    };
    const Case cases[] = {
        {&none, seq('R') + "Don't set affinities.\n"},
        {&some, seq('G') + "4" + seq('w') + " logical cores\n"},
        {&thousands, seq('G') + "1,500" + seq('w') + " logical cores\n"},
    };
    for (const Case& c : cases) {
        ConsoleCapture capture("", true);
        // An empty set still takes its option number.
        EXPECT_EQ(print_worker_affinity_option(*c.cores, 3), 4u);
        EXPECT_EQ(capture.output(), seq('w') + "   3" + seq('w') + "    Worker Thread Affinity:  " + c.value);
    }
}

TEST(FrameworkSettings, SettingsMenus) {
    struct Case {
        const char* input;
        uint64_t workers;
    };
    {
        test::WorkerThreadCapScope cap(65536);
        // Covers a value above the cap, zero for unlimited, the cap itself, which must pass
        // without the notice, and an ordinary count.
        for (const Case& c : {Case{"100000\n", 65536}, Case{"0\n", 0}, Case{"65536\n", 65536}, Case{"7\n", 7}}) {
            SCOPED_TRACE(c.input);
            ConsoleCapture capture(c.input, false);
            auto queue = create_framework("taskqueue");
            // 99 matches none of the expected results, so even the answer 0 must come from the
            // input and not from the default.
            queue->WorkerThreads = 99;
            queue->settings_menu(false);
            EXPECT_EQ(queue->WorkerThreads, c.workers);
            // "100000" is the only input that starts with '1', so the first character picks out
            // the case that prints the notice.
            const bool capped = c.input[0] == '1';
            EXPECT_EQ(capture.output(),
                      "\nThreads (0 for unlimited threads): " +
                          std::string(capped ? "WorkerThreads: 100,000 asked, capped at 65,536 (the test's cap).\n"
                                             : ""));
        }
    }
    {
        // The set flag leaves everything alone and reads nothing.
        ConsoleCapture capture("5\n", false);
        // One capture serves all the frameworks: the input line is there to be read, and the
        // output must still be empty after the last of them.
        for (const char* name : framework_names()) {
            auto framework = create_framework(name);
            auto before = framework->settings_object();
            framework->settings_menu(true);
            EXPECT_TRUE(framework->settings_object()->equals(*before)) << name;
        }
        EXPECT_EQ(capture.output(), "");
    }
    {
        // The answers are taken in the order of the settings: 3 workers, 0 for no randomization,
        // then a dispatch of 2. The menu raises that 2 to the minimum of 4, where reading it from
        // a configuration would be refused.
        ConsoleCapture capture("3\n0\n2\n", false);
        auto pool = create_framework("pushpool");
        pool->settings_menu(false);
        auto settings = pool->settings_object();
        EXPECT_EQ(settings->get_uint("WorkerThreads"), 3u);
        EXPECT_EQ(settings->get_string("Randomization"), "false");
        EXPECT_EQ(settings->get_uint("MaxSequentialDispatch"), 4u);
    }
    {
        // 0 switches AsyncOnly off, and 100 lies inside the dispatch range and is kept as typed.
        ConsoleCapture capture("0\n100\n", false);
        AsyncFramework async;
        async.settings_menu(false);
        EXPECT_FALSE(async.AsyncOnly);
        EXPECT_EQ(async.MaxSequentialDispatch, 100u);
        SpawnFramework spawn;
        // The first two lines were used up by the async menu, so the spawn menu gets new input.
        // Its 1 is raised to 4 as well.
        capture.set_input("1\n");
        spawn.settings_menu(false);
        EXPECT_EQ(spawn.MaxSequentialDispatch, 4u);
    }
}

// ---------------------------------------------------------------------------
// Splitting long ranges

// Records every run_range call and runs the range in order; longer ranges
// than its limit go through the block split.
class RecordingParallelizer final : public Parallelizer {
public:
    explicit RecordingParallelizer(uint64_t limit) : limit_(limit) {}
    // Runs the first task and then the second, both with index 0, and leaves no entry in calls.
    void run_pair(ParallelTask& a, ParallelTask& b) override {
        a.run(0);
        b.run(0);
    }
    void run_range(ParallelTask& task, uint64_t start, uint64_t end) override {
        // Recorded before any split, so a range appears in calls ahead of the smaller ranges made
        // from it.
        calls.emplace_back(start, end);
        // A limit below 4 counts as 4. start < end has to be tested first, since for a reversed
        // range the unsigned difference would wrap to a huge length and be split.
        if (start < end && end - start > std::max<uint64_t>(limit_, 4)) {
            // The split calls back into run_range, first over block numbers and then over the
            // indices of a block, and a block that is still too long is split again.
            run_range_in_blocks(*this, limit_, task, start, end);
            return;
        }
        for (uint64_t i = start; i < end; i++) task.run(i);
    }
    std::vector<std::pair<uint64_t, uint64_t>> calls;

private:
    uint64_t limit_;
};

TEST(FrameworkBlocks, BlockCountsAndSizes) {
    struct Case {
        uint64_t n, m, count, size;
    };
    // The size is n divided by the count, rounded up: 100 over 16 blocks is 6.25 and gives 7.
    // Rounding up means the blocks can reach past the end, here to 112, so the last ones may be
    // short or empty. {5, 2} gives the same as {5, 4}, because a limit below 4 counts as 4.
    const Case cases[] = {
        {100, 64, 16, 7}, {65, 64, 16, 5}, {20, 4, 4, 5}, {5, 4, 4, 2}, {5, 2, 4, 2},
        {1000000, 64, 64, 15625}, {4097, 64, 64, 65}, {17, 4, 4, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " / " << c.m);
        RangeBlocks blocks = split_range_blocks(c.n, c.m);
        EXPECT_EQ(blocks.count, c.count);
        EXPECT_EQ(blocks.size, c.size);
    }
}

TEST(FrameworkBlocks, SplitRunsEveryIndexOnceThroughNestedRanges) {
    {
        // m = 64 over 65 indices: 16 blocks of 5, the last three empty.
        RecordingParallelizer p(64);
        // Five more entries than the range has: indices 0, 1 and 67 to 69 lie outside it and must
        // stay at zero.
        std::vector<int> hits(70);
        auto task = make_task([&](uint64_t i) { hits[i]++; });
        run_range_in_blocks(p, 64, task, 2, 67);
        ASSERT_GE(p.calls.size(), 2u);
        // The first call covers the block numbers 0 to 15, not indices of the task.
        EXPECT_EQ(p.calls[0], std::make_pair(uint64_t(0), uint64_t(16)));
        std::vector<std::pair<uint64_t, uint64_t>> blocks(p.calls.begin() + 1, p.calls.end());
        // Block 13 starts exactly at the end and makes no call; 14 and 15
        // start beyond it and make calls that run nothing.
        ASSERT_EQ(blocks.size(), 15u);
        // Block b covers 2 + 5b up to 7 + 5b. The last full one, b = 12, is [62, 67) and ends
        // exactly at the end of the range.
        for (uint64_t b = 0; b < 13; b++) EXPECT_EQ(blocks[b], std::make_pair(2 + 5 * b, 7 + 5 * b));
        for (uint64_t b = 13; b < 15; b++) EXPECT_GT(blocks[b].first, blocks[b].second);
        for (uint64_t i = 0; i < hits.size(); i++) EXPECT_EQ(hits[i], (i >= 2 && i < 67) ? 1 : 0) << i;
    }
    {
        // m = 4 over 20: 4 blocks of 5, each split again into 2, 2, 1 and 0.
        RecordingParallelizer p(4);
        std::vector<int> hits(20);
        auto task = make_task([&](uint64_t i) { hits[i]++; });
        run_range_in_blocks(p, 4, task, 0, 20);
        // {0, 4} are the outer block numbers and {0, 5} is the first block. Its five indices
        // exceed the limit of 4, so a second {0, 4} numbers its inner blocks of two: {0, 2}, {2,
        // 4} and {4, 5}.
        std::vector<std::pair<uint64_t, uint64_t>> expected = {{0, 4}, {0, 5}, {0, 4}, {0, 2}, {2, 4}, {4, 5}};
        ASSERT_GE(p.calls.size(), expected.size());
        for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(p.calls[i], expected[i]) << i;
        // The fourth inner block would start at 6, beyond the end at 5, so its call runs nothing.
        EXPECT_GE(p.calls[6].first, p.calls[6].second);
        for (int h : hits) EXPECT_EQ(h, 1);
    }
    {
        // A limit below 4 counts as 4: four indices run directly.
        RecordingParallelizer p(2);
        std::vector<int> hits(4);
        auto task = make_task([&](uint64_t i) { hits[i]++; });
        run_range_in_blocks(p, 2, task, 0, 4);
        EXPECT_EQ(p.calls, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 4}}));
        for (int h : hits) EXPECT_EQ(h, 1);
    }
}

TEST(FrameworkSequential, RunsInOrderAndStopsAtTheFirstFailure) {
    SequentialParallelizer p;
    std::vector<uint64_t> order;
    auto task = make_task([&](uint64_t i) {
        // Recorded before the throw, so the failing index 5 appears in order while 6 to 8 must
        // not.
        order.push_back(i);
        if (i == 5) throw BufferTooSmallException("seq", 1, 2);
    });
    EXPECT_THROW(p.run_range(task, 3, 9), BufferTooSmallException);
    EXPECT_EQ(order, (std::vector<uint64_t>{3, 4, 5}));
    order.clear();
    p.run_range(task, 6, 6);
    // A reversed range runs nothing, just like the empty one before it.
    p.run_range(task, 8, 6);
    EXPECT_TRUE(order.empty());
    std::vector<char> pair;
    auto a = make_task([&](uint64_t i) {
        pair.push_back('a');
        throw StringException("a");
    });
    auto b = make_task([&](uint64_t) { pair.push_back('b'); });
    EXPECT_THROW(p.run_pair(a, b), StringException);
    // The failure of the first task keeps the second from running. That holds for the sequential
    // parallelizer, and the shared tests below do not ask it of the others.
    EXPECT_EQ(pair, std::vector<char>{'a'});
}

// ---------------------------------------------------------------------------
// Every framework gives the same results

struct FrameworkCase {
    // Also becomes the suffix of the test name, so it must be unique in the table and consist of
    // letters, digits and underscores.
    const char* label;
    // A factory and not a finished framework, so the tests do not share one and nothing is created
    // until a test is set up.
    std::function<std::unique_ptr<ParallelFramework>()> make;
};

// Lets googletest print the label of a failing case instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const FrameworkCase& c) { return out << c.label; }

std::unique_ptr<ParallelFramework> pool_with(uint64_t workers, bool randomization) {
    return framework_from_text("pushpool", [=](Object& o) {
        o.add_integer("WorkerThreads", static_cast<int64_t>(workers));
        o.add_bool("Randomization", randomization);
        o.add_integer("MaxSequentialDispatch", 64);
    });
}

// Besides the defaults the table holds the settings that change the control flow: deferred async
// jobs, the smallest dispatch of 4, which splits even short ranges, and pools or queues with only
// one or two workers, where tasks must share threads.
const FrameworkCase framework_cases[] = {
    {"none", [] { return create_framework("none"); }},
    {"cppasync", [] { return create_framework("cppasync"); }},
    {"cppasync_deferred",
     [] {
         return framework_from_text("cppasync", [](Object& o) {
             o.add_bool("AsyncOnly", false);
             o.add_integer("MaxSequentialDispatch", 8);
         });
     }},
    {"spawn", [] { return create_framework("spawn"); }},
    {"spawn_dispatch4",
     [] { return framework_from_text("spawn", [](Object& o) { o.add_integer("MaxSequentialDispatch", 4); }); }},
    {"taskqueue", [] { return create_framework("taskqueue"); }},
    {"taskqueue_2workers",
     [] { return framework_from_text("taskqueue", [](Object& o) { o.add_integer("WorkerThreads", 2); }); }},
    {"pushpool", [] { return create_framework("pushpool"); }},
    {"pushpool_2workers", [] { return pool_with(2, true); }},
    {"pushpool_1worker", [] { return pool_with(1, false); }},
};

class FrameworkTable : public testing::TestWithParam<FrameworkCase> {
protected:
    void SetUp() override {
        framework_ = GetParam().make();
        parallelizer_ = framework_->make_parallelizer();
    }
    Parallelizer& p() { return *parallelizer_; }

    // Members are destroyed in reverse order, so the parallelizer goes before the framework that
    // made it.
    std::unique_ptr<ParallelFramework> framework_;
    std::unique_ptr<Parallelizer> parallelizer_;
};

TEST_P(FrameworkTable, RangesRunEveryIndexExactlyOnce) {
    // Includes an empty, a reversed and a single-index range. {0, 16} and {0, 17} lie on either
    // side of 4 * 4 for a dispatch of 4, and {10, 75} has 65 indices, one more than a dispatch of
    // 64.
    const std::pair<uint64_t, uint64_t> ranges[] = {{0, 0},   {5, 3},  {7, 8},   {0, 2},   {3, 19},
                                                    {0, 16},  {0, 17}, {10, 75}, {1, 300}, {0, 1000}};
    for (const auto& [start, end] : ranges) {
        SCOPED_TRACE(testing::Message() << start << ".." << end);
        std::vector<std::atomic<int>> hits(1000);
        // at() turns an index beyond the 1000 entries into an exception instead of a stray write.
        auto task = make_task([&](uint64_t i) { hits.at(i).fetch_add(1); });
        p().run_range(task, start, end);
        // Checks all 1000 entries and not just the range, so indices run outside it are found too.
        for (uint64_t i = 0; i < hits.size(); i++) {
            ASSERT_EQ(hits[i].load(), (i >= start && i < end) ? 1 : 0) << i;
        }
    }
}

TEST_P(FrameworkTable, PairRunsBothWithIndexZero) {
    for (int round = 0; round < 20; round++) {
        std::atomic<int> a_runs{0}, b_runs{0};
        std::atomic<uint64_t> indices{0};
        auto a = make_task([&](uint64_t i) {
            // The indices are only summed up: as they are unsigned and there is one run of each
            // task, a total of 0 means that both got index 0.
            indices += i;
            a_runs++;
        });
        auto b = make_task([&](uint64_t i) {
            indices += i;
            b_runs++;
        });
        p().run_pair(a, b);
        ASSERT_EQ(a_runs.load(), 1);
        ASSERT_EQ(b_runs.load(), 1);
        ASSERT_EQ(indices.load(), 0u);
    }
}

TEST_P(FrameworkTable, RangeOfOneRunsOnTheCallingThread) {
    std::thread::id seen;
    auto task = make_task([&](uint64_t i) {
        EXPECT_EQ(i, 41u);
        // Written without synchronisation, which holds because a range of one index must run on
        // the calling thread itself.
        seen = std::this_thread::get_id();
    });
    p().run_range(task, 41, 42);
    EXPECT_EQ(seen, std::this_thread::get_id());
}

TEST_P(FrameworkTable, NestedCallsFinish) {
    // Ranges inside ranges inside pairs, deeper than any fixed worker count.
    std::atomic<uint64_t> sum{0};
    // One run of the leaf range adds 1 + 2 + ... + 10 = 55.
    auto leaf = make_task([&](uint64_t i) { sum += i + 1; });
    // These tasks call the same parallelizer they run on. With a single worker, a nested call that
    // only waited for a free thread would never return, so this test hangs if waiting callers do
    // not help to get the work done.
    auto inner = make_task([&](uint64_t) { p().run_range(leaf, 0, 10); });
    auto middle = make_task([&](uint64_t) { p().run_range(inner, 0, 6); });
    auto left = make_task([&](uint64_t) { p().run_range(middle, 0, 5); });
    auto right = make_task([&](uint64_t) { p().run_pair(middle, inner); });
    for (int round = 0; round < 3; round++) {
        sum = 0;
        p().run_pair(left, right);
        // left: 5 * 6 * 55, right: 6 * 55 + 55
        ASSERT_EQ(sum.load(), 5u * 6 * 55 + 6 * 55 + 55);
    }
}

TEST_P(FrameworkTable, TwoDimensionalSplitCoversEveryRowAndColumnOnce) {
    class Marks final : public ParallelTask2D {
    public:
        Marks(uint64_t rows, uint64_t columns) : row_hits(rows), column_hits(columns) {}
        // A leaf pairs several rows with one column, or in run_row one row with several columns.
        // Whichever form the split chooses, a row and a column may each be counted only once.
        void run_rows(uint64_t r0, uint64_t r1, uint64_t c) override {
            for (uint64_t r = r0; r < r1; r++) row_hits[r]++;
            column_hits[c]++;
        }
        void run_row(uint64_t r, uint64_t c0, uint64_t c1) override {
            row_hits[r]++;
            for (uint64_t c = c0; c < c1; c++) column_hits[c]++;
        }
        std::vector<std::atomic<int>> row_hits, column_hits;
    };
    // Covers wide, tall and square shapes, and 300 x 7 as a strongly uneven one.
    for (auto [rows, columns] : {std::pair<uint64_t, uint64_t>{20, 100}, {100, 20}, {37, 37}, {300, 7}}) {
        Marks marks(rows, columns);
        parallel_for_2d(p(), marks, 0, rows, 0, columns);
        for (auto& h : marks.row_hits) ASSERT_EQ(h.load(), 1);
        for (auto& h : marks.column_hits) ASSERT_EQ(h.load(), 1);
    }
}

// A failing task in any position reaches the caller with its class, after
// every started task has finished.
TEST_P(FrameworkTable, FailureReachesTheCallerAfterTheJoin) {
    std::atomic<int> running{0};
    for (uint64_t failing : {0, 4, 9, 150}) {
        SCOPED_TRACE(failing);
        // Failures at 0, 4 and 9 are the first, a middle and the last index of a range of 10. 150
        // uses a range of 200, longer than a dispatch of 64, so that the failure has to come up
        // through the block split.
        uint64_t end = failing < 10 ? 10 : 200;
        auto task = make_task([&](uint64_t i) {
            running++;
            if (i == failing) {
                // The counter is lowered before the throw, so a failed task does not look like one
                // that is still running.
                running--;
                // The size carries the index, so the caller can tell which task failed: index 150
                // gives 170.
                throw BufferTooSmallException("deep task", 10, 20 + i);
            }
            std::this_thread::yield();
            running--;
        });
        try {
            p().run_range(task, 0, end);
            FAIL() << "no exception";
        } catch (const BufferTooSmallException& e) {
            EXPECT_EQ(e.function, "deep task");
            EXPECT_EQ(e.buffer_size, 10u);
            EXPECT_EQ(e.required_size, 20 + failing);
        }
        // Nonzero here would mean that run_range returned while a task was still using running,
        // which is a local of this test.
        EXPECT_EQ(running.load(), 0);
    }

    // Standard classes keep theirs too, through nested calls.
    auto inner = make_task([](uint64_t i) {
        if (i == 3) throw std::out_of_range("inner index");
    });
    // All four outer tasks fail on their own inner range, yet the caller receives a single
    // exception of the original class.
    auto outer = make_task([&](uint64_t) { p().run_range(inner, 0, 5); });
    try {
        p().run_range(outer, 0, 4);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "inner index");
    }

    // Side 0 fails in the first task of the pair and side 1 in the second. The two can run on
    // different threads, so both ways back to the caller are tried.
    for (int failing_side = 0; failing_side < 2; failing_side++) {
        auto ok = make_task([&](uint64_t) { running++, running--; });
        auto bad = make_task([](uint64_t) { throw ExponentOverflowException("pair", 70, 64); });
        try {
            if (failing_side == 0) p().run_pair(bad, ok);
            else p().run_pair(ok, bad);
            FAIL() << "no exception";
        } catch (const ExponentOverflowException& e) {
            EXPECT_EQ(e.value, 70);
            EXPECT_EQ(e.limit, 64);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllFrameworks, FrameworkTable, testing::ValuesIn(framework_cases),
                         [](const testing::TestParamInfo<FrameworkCase>& info) { return info.param.label; });

}  // namespace
