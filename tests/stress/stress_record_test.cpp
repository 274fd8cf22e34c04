/*
 * Runs stress settings through their forms: text read by StressTest::configure, the object written
 * by settings_object and the rows shown by report_object. The reading tests start from StressText,
 * a complete valid object, and change a few of its values, so a failure points at those values.
 * The writing and reporting tests set fields on a StressSettings directly, which also lets them
 * hold figures the reader would refuse. The C17 kernel table and the page figures source are
 * shared beyond one test, so the tests that replace them put them back at the end.
 */
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_test_util.h"
#include "config/object.h"
#include "config/object_parser.h"
#include "stress/stress_records.h"
#include "core/exceptions.h"
#include "core/text_format.h"
#include "platform/system/system_info.h"
#include "platform/topology/core_topology.h"
#include "transforms/c17/kernels/c17_program_kernels.h"
#include "transforms/c17/c17_module.h"
#include "transforms/c17/tables/c17_kernel.h"

namespace {

using kvp::test::keys_of;
using kvp::test::parse;
using kvp::test::through_text;

using namespace kvp;
using kvp::StressSettings;
using kvp::test::failure_of;
namespace StressTest = kvp::StressTest;

// Keeps the order of the array, so comparing with a list also checks the order in which tags or
// messages were written. An element that is not a string fails the read instead of being skipped.
std::vector<std::string> strings_of(const ConfigArrayNode& array) {
    std::vector<std::string> texts;
    for (const auto& element : array.elements()) texts.push_back(element->expect_string("").value());
    return texts;
}

// A core this process may run on: the first of the core table (core 0 unless
// a taskset or a cpuset left it out).
uint64_t usable_core() { return *get_core_topology().begin(); }
std::string usable_core_text() { return std::to_string(usable_core()); }

// A "StressTest" object; each argument is the value text of its key, empty
// to leave the key out.
struct StressText {
    // The inner quotes are part of the configuration text: flags are strings there and figures are
    // bare integers. A test can therefore give a value the wrong kind just by adding or dropping
    // quotes, as "\"1G\"" does for the memory.
    std::string allocate_locally = "\"true\"";
    std::string total_memory = "1073741824";
    std::string seconds_per_test = "120";
    std::string seconds_total = "0";
    std::string stop_on_error = "\"true\"";
    // Taken from the core table each time an object is made, because configure refuses a core that
    // is not in the table.
    std::string logical_cores = "[ " + usable_core_text() + " ]";
    std::string tests = "[ \"BKT\" \"VST\" ]";

    std::string text() const {
        std::string out = "{";
        // An empty value drops the key together with its colon, which is how ReadErrors gets a
        // missing key. An empty list must be given as "[]" instead. Entries are separated by
        // spaces alone, so the defaults start as { AllocateLocally : "true" TotalMemory :
        // 1073741824.
        auto add = [&](const char* key, const std::string& value) {
            if (!value.empty()) out += std::string(" ") + key + " : " + value;
        };
        add("AllocateLocally", allocate_locally);
        add("TotalMemory", total_memory);
        add("SecondsPerTest", seconds_per_test);
        add("SecondsTotal", seconds_total);
        add("StopOnError", stop_on_error);
        add("LogicalCores", logical_cores);
        add("Tests", tests);
        return out + " }";
    }
};

// Goes by the order of the component list, not the order in which the tests were named: "VST"
// "BBP" comes back as BBP, VST.
std::vector<std::string> enabled_tags(const StressSettings& settings) {
    std::vector<std::string> tags;
    for (const auto& component : settings.components) {
        if (component->enabled) tags.push_back(component->tag);
    }
    return tags;
}

TEST(StressRecord, ReadsItsFiguresAtTheirEdges) {
    struct Case {
        const char* name;
        StressText text;
        uint64_t total_memory;
        uint64_t seconds_per_test;
        uint64_t seconds_total;
    };
    // No test enabled: nothing spreads the budget, so the figure read shows.
    StressText edge;
    edge.total_memory = "8070450532247928825";
    // Both times sit exactly on their upper bound; ReadErrors shows that 1000001 is refused.
    edge.seconds_per_test = "1000000";
    edge.seconds_total = "1000000";
    edge.tests = "[]";
    StressText zero;
    // The lower bounds differ: memory and total time may be 0, but the time per test starts at 1.
    zero.total_memory = "0";
    zero.seconds_per_test = "1";
    zero.seconds_total = "0";
    zero.tests = "[]";
    // The plain case does enable tests, BKT and VST. Its 2^30 bytes still come back unchanged,
    // since the budget goes to a single core.
    const Case cases[] = {
        {"plain", StressText(), 1073741824, 120, 0},
        {"edge", edge, 8070450532247928825u, 1000000, 1000000},
        {"zero", zero, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StressSettings settings = StressTest::configure(*parse(c.text.text()));
        EXPECT_EQ(settings.total_memory, c.total_memory);
        EXPECT_EQ(settings.seconds_per_test, c.seconds_per_test);
        EXPECT_EQ(settings.seconds_total, c.seconds_total);
    }
}

TEST(StressRecord, ReadsCoresFlagsAndTests) {
    StressText text;
    text.allocate_locally = "\"false\"";
    text.stop_on_error = "\"false\"";
    // Naming a core twice is no error: the cores are held in a set, so the two entries leave one.
    text.logical_cores = "[ " + usable_core_text() + " " + usable_core_text() + " ]";
    // The tags are out of list order and BBP is given twice. The result must still name each test
    // once, in list order.
    text.tests = "[ \"VST\" \"BBP\" \"BBP\" ]";
    StressSettings settings = StressTest::configure(*parse(text.text()));
    EXPECT_FALSE(settings.allocate_locally);
    EXPECT_FALSE(settings.stop_on_error);
    EXPECT_EQ(settings.logical_cores, (std::set<uint64_t>{usable_core()}));
    EXPECT_EQ(enabled_tags(settings), (std::vector<std::string>{"BBP", "VST"}));

    // An empty list is accepted on reading. That no test is selected is reported later, as an
    // error in report_object.
    text.tests = "[]";
    EXPECT_TRUE(enabled_tags(StressTest::configure(*parse(text.text()))).empty());
}

TEST(StressRecord, ReadErrors) {
    struct Case {
        const char* name;
        StressText text;
        std::string type;
        // Compared like the type and the message, so an empty text here demands a failure without
        // a function name.
        std::string function;
        std::string message;
        // C17 pending: its kernel table back on the length-only objects.
        bool c17_length_only = false;
    };
    std::vector<Case> cases;
    // Each case starts from a fresh valid StressText, so the change passed in is the only thing
    // wrong with it. The flag c17_length_only is not filled here and stays false unless set
    // afterwards.
    auto with = [&](const char* name, auto change, std::string type, std::string function, std::string message) {
        StressText text;
        change(text);
        cases.push_back({name, text, std::move(type), std::move(function), std::move(message)});
    };
    with("no cores", [](StressText& t) { t.logical_cores = "[]"; }, "InvalidParametersException", "LogicalCores",
         "Must have at least one core!");
    // The first core is valid, so the error must come from the second entry and name that number.
    // It is printed without thousands separators, unlike the bounds in the range messages.
    with("unknown core", [](StressText& t) { t.logical_cores = "[ " + usable_core_text() + " 4000000 ]"; }, "InvalidParametersException",
         "LogicalCores", "Invalid core #: 4000000");
    with("core text", [](StressText& t) { t.logical_cores = "[ \"0\" ]"; }, "ParseException", "",
         "LogicalCores: Expected Integer, got String.");
    // The bound is the highest core number in the table, so the text depends on the machine: with
    // cores 0 to 15 it ends in "0 and 15.". Only the negative number is expected to give this
    // message; 4000000 lies above the bound and is answered with "Invalid core #".
    const std::string cores_range = "LogicalCores must be between 0 and " +
                                    to_string_commas(*get_core_topology().rbegin()) + ".";
    with("negative core", [](StressText& t) { t.logical_cores = "[ " + usable_core_text() + " -1 ]"; }, "InvalidParametersException", "",
         cores_range);
    // Tags are matched with their case: "VST" passes and "vst" is unknown.
    with("unknown test", [](StressText& t) { t.tests = "[ \"VST\" \"vst\" ]"; }, "InvalidParametersException", "",
         "Unknown Test: vst");
    with("pending test", [](StressText& t) { t.tests = "[ \"BKT\" \"C17\" ]"; }, "InvalidParametersException", "",
         "Code 17 Experiment is not available yet.");
    // Applies to the case added last, so this line must directly follow the "pending test" case.
    cases.back().c17_length_only = true;
    // A test of no time would run nothing and report success.
    with("no time per test", [](StressText& t) { t.seconds_per_test = "0"; }, "InvalidParametersException", "",
         "SecondsPerTest must be between 1 and 1,000,000.");
    with("time per test past the cap", [](StressText& t) { t.seconds_per_test = "1000001"; },
         "InvalidParametersException", "", "SecondsPerTest must be between 1 and 1,000,000.");
    // Zero is allowed for the total, unlike the time per test, and is also the default, so the
    // range begins at 0 here.
    with("negative total", [](StressText& t) { t.seconds_total = "-1"; }, "InvalidParametersException", "",
         "SecondsTotal must be between 0 and 1,000,000.");
    with("negative memory", [](StressText& t) { t.total_memory = "-1"; }, "InvalidParametersException", "",
         "TotalMemory must be between 0 and 8,070,450,532,247,928,825.");
    with("test integer", [](StressText& t) { t.tests = "[ 1 ]"; }, "ParseException", "",
         "Expected String, got Integer.");
    // The flag words are matched exactly, so a capital letter is enough to be refused.
    with("flag", [](StressText& t) { t.allocate_locally = "\"True\""; }, "ParseException", "",
         "Expected true or false.");
    with("memory text", [](StressText& t) { t.total_memory = "\"1G\""; }, "ParseException", "",
         "RequestedMemory: Expected Integer, got String.");
    // Two things are wrong at once, an empty core list and no Tests key. The expected error is the
    // one about cores, which fixes the order: the cores are checked before Tests is looked up.
    with("cores before tests", [](StressText& t) {
        t.logical_cores = "[]";
        t.tests = "";
    }, "InvalidParametersException", "LogicalCores", "Must have at least one core!");
    const char* keys[] = {"AllocateLocally", "TotalMemory", "SecondsPerTest", "SecondsTotal", "StopOnError",
                          "LogicalCores", "Tests"};
    // keys and fields are paired by position, so a new key must be added to both lists at the same
    // place and the 7 raised with them. The pointers refer to this turn's text and are used before
    // it is copied into the case. The expected message is just the name of the missing key.
    for (int i = 0; i < 7; i++) {
        StressText text;
        std::string* fields[] = {&text.allocate_locally, &text.total_memory, &text.seconds_per_test,
                                 &text.seconds_total, &text.stop_on_error, &text.logical_cores, &text.tests};
        fields[i]->clear();
        cases.push_back({keys[i], text, "KeyNotFoundException", "", keys[i]});
    }
    // C17 stands for a pending test: over its length-only kernel table its
    // component is not available, whatever classes the program has.
    struct LengthOnlyC17Table {
        // As an object with a destructor, this brings the program's table back however the test
        // ends, even when an exception leaves it early.
        LengthOnlyC17Table() { c17_build_kernel_table(); }
        ~LengthOnlyC17Table() { c17_build_program_kernel_table(); }
    } const length_only;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Parsed outside failure_of, so a slip in the text itself cannot pass for the expected
        // failure of configure.
        auto node = parse(c.text.text());
        if (c.c17_length_only) c17_build_kernel_table();
        auto failure = failure_of([&] { StressTest::configure(*node); });
        // The check after the loop relies on this call too. length_only is still alive there, so
        // without a rebuild the table would remain length-only and the list with "C17" would be
        // refused.
        if (c.c17_length_only) c17_module.build_kernel_table();
        EXPECT_EQ(failure.type, c.type);
        EXPECT_EQ(failure.function, c.function);
        EXPECT_EQ(failure.message, c.message);
    }
    // With the program's kernel classes the same list reads.
    StressText with_c17;
    with_c17.tests = "[ \"BKT\" \"C17\" ]";
    EXPECT_EQ(enabled_tags(StressTest::configure(*parse(with_c17.text()))),
              (std::vector<std::string>{"BKT", "C17"}));
    // The kind of the root is checked as well, and the message then names the record instead of a
    // key.
    auto failure = failure_of([] { StressTest::configure(*parse("[]")); });
    EXPECT_EQ(failure.message, "StressTest: Expected Object, got Array.");
}

TEST(StressRecord, DefaultsAndConfigurationForm) {
    StressSettings settings;
    EXPECT_TRUE(settings.allocate_locally);
    // By default the test runs on the whole core table, not on one core as in StressText.
    EXPECT_EQ(settings.logical_cores, get_core_topology());
    EXPECT_EQ(settings.seconds_per_test, 120u);
    EXPECT_EQ(settings.seconds_total, 0u);
    EXPECT_TRUE(settings.stop_on_error);
    ASSERT_EQ(settings.components.size(), 9u);
    EXPECT_EQ(enabled_tags(settings), (std::vector<std::string>{"BKT", "BBP", "SFT", "HNT"}));

    auto written = settings.settings_object();
    // The order of keys is checked too. LogicalCores is written second here while StressText puts
    // it sixth, and the reader takes both orders.
    EXPECT_EQ(keys_of(*written), (std::vector<std::string>{"AllocateLocally", "LogicalCores", "TotalMemory",
                                                          "SecondsPerTest", "SecondsTotal", "StopOnError",
                                                          "Tests"}));
    EXPECT_EQ(strings_of(written->get_array("Tests")), (std::vector<std::string>{"BKT", "BBP", "SFT", "HNT"}));

    settings.disable_all();
    EXPECT_TRUE(settings.settings_object()->get_array("Tests").empty());
    // An unknown tag is reported by the return value, not by an exception, and enables nothing:
    // the count below is 1 after VST alone.
    EXPECT_FALSE(settings.enable_component("bkt"));
    EXPECT_TRUE(settings.enable_component("VST"));
    EXPECT_EQ(settings.count_enabled(), 1u);
}

TEST(StressRecord, WriteReadWriteGivesTheSameObject) {
    StressSettings settings;
    // One core keeps the budget whole when it is read back. The equality below needs that, as
    // reading spreads the memory over the cores.
    settings.logical_cores = {usable_core()};
    settings.total_memory = 123456789;
    settings.seconds_per_test = 45;
    settings.seconds_total = 900;
    settings.stop_on_error = false;
    settings.allocate_locally = false;
    settings.disable_all();
    settings.enable_component("VST");
    settings.enable_component("FFT");
    auto first = settings.settings_object();
    // Goes through real text, so the writer, the parser and the reader must all agree. Comparing
    // the written objects covers every key of the configuration form at once.
    auto second = StressTest::configure(*through_text(*first)).settings_object();
    EXPECT_TRUE(second->equals(*first)) << first->to_text() << second->to_text();

    // Held figures of 2^63 and more are written at the reader's bounds, so
    // that they read back.
    settings.total_memory = uint64_t{1} << 63;
    // 2^63 is one more than a signed 64-bit integer can hold, and all ones would be -1 in that
    // form. Written as they stand, neither figure would be within the range the reader accepts.
    settings.seconds_per_test = uint64_t{1} << 63;
    settings.seconds_total = ~uint64_t{0};
    auto held = settings.settings_object();
    EXPECT_EQ(held->get_uint("TotalMemory"), 8070450532247928825u);
    StressSettings read = StressTest::configure(*through_text(*held));
    // Read up to the cap, then spread over the one core: 2^47 at most.
    EXPECT_EQ(read.total_memory, uint64_t{1} << 47);
    EXPECT_EQ(read.seconds_per_test, 1000000u);
    EXPECT_EQ(read.seconds_total, 1000000u);
}

// Fixed figures make the memory warning independent of the machine running the test. 1000 pages of
// 4096 bytes are 4,096,000 bytes: the 1,048,576 used first fit, 2^63 does not.
PageFigures small_machine() { return PageFigures{1000, 1000, 4096}; }

TEST(StressRecord, ReportForm) {
    // The former source is kept so that it can be set again at the end; otherwise later tests
    // would go on seeing the small machine.
    PageFiguresSource previous = set_page_figures_source(&small_machine);
    StressSettings settings;
    // Set on the field directly, not through configure, so these cores need not exist on the
    // machine. The gap before 8 shows how runs are shortened: 0, 1, 2, 3 becomes "0-3" and 8
    // stands alone.
    settings.logical_cores = {0, 1, 2, 3, 8};
    settings.total_memory = 1048576;
    settings.seconds_per_test = 1234;
    settings.stop_on_error = false;
    settings.components[0]->memory_per_thread = 1048576;  // BKT, enabled
    auto report = settings.report_object();
    // The report has one "Seconds" entry where the configuration has two times. With the total
    // left at 0 it shows the time per test, 1234.
    EXPECT_EQ(keys_of(*report), (std::vector<std::string>{"AllocateLocally", "LogicalCores", "TotalMemory",
                                                         "Seconds", "StopOnError", "Tests", "Warnings",
                                                         "Errors"}));
    EXPECT_EQ(report->get_object("AllocateLocally").get_string("Value"), "true");
    EXPECT_EQ(report->get_object("AllocateLocally").get_string("DisplayText"),
              "Local - Memory allocated from local thread.");
    EXPECT_EQ(report->get_object("LogicalCores").get_array("Value").size(), 5u);
    EXPECT_EQ(report->get_object("LogicalCores").get_string("DisplayText"), "0-3, 8");
    EXPECT_EQ(report->get_object("TotalMemory").get_uint("Value"), 1048576u);
    EXPECT_EQ(report->get_object("Seconds").get_uint("Value"), 1234u);
    EXPECT_EQ(report->get_object("Seconds").get_string("DisplayText"), "1,234 seconds");
    // Value keeps the word used in the configuration, while DisplayText holds the wording for the
    // user.
    EXPECT_EQ(report->get_object("StopOnError").get_string("Value"), "false");
    EXPECT_EQ(report->get_object("StopOnError").get_string("DisplayText"), "Disabled");
    EXPECT_TRUE(report->get_array("Warnings").empty());
    EXPECT_TRUE(report->get_array("Errors").empty());

    const ConfigArrayNode& tests = report->get_array("Tests");
    ASSERT_EQ(tests.size(), 9u);
    // The rows follow the component list with disabled tests included, so 0 is BKT, 1 is BBP and 3
    // is FFT.
    const Object& bkt = tests[0].expect_object("");
    EXPECT_EQ(keys_of(bkt), (std::vector<std::string>{"Value", "DisplayTag", "DisplayName", "Enabled",
                                                     "MemoryPerThread", "DisplayComponent", "Scale"}));
    EXPECT_EQ(bkt.get_string("DisplayName"), "Basecase + Karatsuba");
    EXPECT_EQ(bkt.get_object("MemoryPerThread").get_string("DisplayText"), "1.00 MiB");
    EXPECT_EQ(bkt.get_string("DisplayComponent"), "Scalar Integer");
    // BBP needs no block of its own, and its 0 bytes are shown as "small" instead of a size.
    EXPECT_EQ(tests[1].expect_object("").get_object("MemoryPerThread").get_string("DisplayText"), "small");
    const Object& fft = tests[3].expect_object("");
    EXPECT_EQ(fft.get_string("Enabled"), "false");
    // A disabled test has no MemoryPerThread key at all, so code that reads a row must look at
    // Enabled before asking for it.
    EXPECT_EQ(keys_of(fft), (std::vector<std::string>{"Value", "DisplayTag", "DisplayName", "Enabled",
                                                     "DisplayComponent", "Scale"}));
    EXPECT_EQ(fft.get_object("Scale").get_uint("Value"), 10u);

    // Sets up two errors together, no test and a budget of 2^63. The report has to list both, in
    // this order, and not stop at the first. Lack of physical memory is only a warning.
    settings.disable_all();
    settings.total_memory = uint64_t{1} << 63;
    auto failing = settings.report_object();
    EXPECT_EQ(strings_of(failing->get_array("Warnings")),
              (std::vector<std::string>{"There is insufficient physical memory."}));
    EXPECT_EQ(strings_of(failing->get_array("Errors")),
              (std::vector<std::string>{"Please select at least one test.", "Insufficient Address Space"}));
    set_page_figures_source(previous);
}

// The gauge is ten characters wide with the bar at the place of the scale: 3 gives two dashes, the
// bar and seven dashes. Values outside 1 to 10 are drawn at the nearer end, so 0 looks like 1 and
// 11 like 10.
TEST(StressRecord, ScaleGauge) {
    struct Case {
        int32_t scale;
        const char* gauge;
    };
    const Case cases[] = {
        {1, "|---------"}, {3, "--|-------"}, {10, "---------|"}, {0, "|---------"}, {11, "---------|"},
    };
    for (const Case& c : cases) EXPECT_EQ(StressTest::scale_gauge(c.scale), c.gauge) << c.scale;
}

// No errors means no exception. One error takes the singular, and the largest 64-bit count must be
// printed unsigned, as it would read -1 if taken as signed.
TEST(StressRecord, FailureException) {
    EXPECT_NO_THROW(StressTest::check_errors(0));
    struct Case {
        uint64_t count;
        const char* message;
    };
    const Case cases[] = {
        {1, "Stress test failed with 1 error."},
        {2, "Stress test failed with 2 errors."},
        {1234, "Stress test failed with 1,234 errors."},
        {18446744073709551615u, "Stress test failed with 18,446,744,073,709,551,615 errors."},
    };
    for (const Case& c : cases) {
        auto failure = failure_of([&] { StressTest::check_errors(c.count); });
        EXPECT_EQ(failure.type, "StressTestFailedException");
        EXPECT_EQ(failure.function, "");
        EXPECT_EQ(failure.message, c.message);
    }
}

}  // namespace
