// Every numeric key of every settings record, read from text as a file
// carries it: the edges of its range are taken as they stand; below, above,
// -1, 2^32, the signed extremes and 2^63 are refused naming the key and the
// range (or, for 2^63, as no 64-bit integer at all); a string is refused by
// the kind test under the key. Worker counts above the cap are lowered to it.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_test_util.h"
#include "config/object.h"
#include "core/text_format.h"
#include "digits/digit_output.h"
#include "farmemory/benchio_record.h"
#include "farmemory/far_memory_allocators.h"
#include "farmemory/far_memory_records.h"
#include "farmemory/io_benchmark.h"
#include "platform/memory/allocator_records.h"
#include "platform/memory/interleave_allocator.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/parallelism.h"
#include "platform/parallel/spawn_async.h"
#include "platform/topology/core_topology.h"
#include "session/computation_records.h"
#include "session/normal_float_session.h"
#include "stress/stress_records.h"
#include "support/console_capture.h"
#include "support/worker_thread_cap.h"

namespace kvp {
namespace {

using test::failure_of;

// Checks numeric settings from a table in which each row holds a record's text with a placeholder,
// a function that reads one number back out of the parsed record, and the inclusive range with its
// expected messages. The helpers assemble record texts so that one value varies while its
// neighbours stay acceptable. The test then puts edge values, oversized literals and a string in
// the placeholder and expects one outcome for each: taken, lowered to the cap, or refused with an
// exact message. Rows that depend on processor cores take their limits from the machine running
// the test.
constexpr int64_t kRangeMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kRangeMax = std::numeric_limits<int64_t>::max();
// This limit and the next lie below the largest int64_t, so for rows that use them the test can
// also try the value one above the range.
constexpr int64_t kRangeMemory = 8070450532247928825;
constexpr int64_t kRangeDigits = 1000000000000050;

// make_range_row fills the fields up to kind, and the rest keep the defaults given here. A row
// that sets absent must set above too, because the test calls above() for an absent value without
// checking that it is there.
struct RangeRow {
    const char* key;
    std::string text;  // the record, "@" standing for the value
    // Returns the setting as the record's reader stored it, and lets the reader's exception pass
    // through, since that exception is what the test inspects.
    std::function<int64_t(const ConfigNode&)> read;
    int64_t min;
    int64_t max;
    std::string refusal;  // for a number outside [min, max]
    std::string kind;     // for a string
    // Above the range: lowered to the cap, or refused with a message of its
    // own (a core the machine lacks), instead of the range refusal.
    bool capped_above = false;
    // Used only for values over max, or for absent ones. A value below min gets the range refusal
    // even when this is set.
    std::function<std::string(int64_t)> above = {};
    bool exact = true;  // the field read equals the value
    // A value in the range refused with above()'s message all the same: a
    // core this process may not run on (core 0 under a taskset, say).
    std::function<bool(int64_t)> absent = {};
};

// Replaces only the first placeholder, in a copy, so the row's text can be reused for the next
// value. A text without a placeholder makes replace throw std::out_of_range instead of testing the
// wrong thing. The value goes in as written, so a string has to bring its own quotes.
std::string with_range_value(const std::string& text, const std::string& value) {
    std::string out = text;
    out.replace(out.find('@'), 1, value);
    return out;
}

// The test compares whole messages, so the wording, the number format and the final period all
// count.
std::string range_message(const char* name, int64_t min, int64_t max) {
    return std::string(name) + " must be between " + to_string_int(min, 1) + " and " + to_string_int(max, 1) + ".";
}

// Both expected messages are derived from the key. Rows whose reader uses another name in its
// messages overwrite refusal or kind afterwards. The key is kept as a bare pointer, so it must be
// a literal or otherwise outlive the row.
RangeRow make_range_row(const char* key, std::string text, std::function<int64_t(const ConfigNode&)> read, int64_t min,
              int64_t max) {
    return {key, std::move(text), std::move(read), min, max, range_message(key, min, max),
            std::string(key) + ": Expected Integer, got String."};
}

// The lane used when some other key is being tested: no worker cores listed, and a priority inside
// its range of 0 to 3, so that it causes no refusal of its own.
const char* const kRangeLane =
    R"({ Path : "" BufferAllocator : { Allocator : "malloc" } WorkerThreadCores : [] WorkerThreadPriority : 2 })";

// The numbers are passed as text so that a caller can put the placeholder in any one position. The
// result must begin with the opening brace as its first character, because the BenchIO row cuts
// off exactly one character to join this text to a record of its own.
std::string range_raid0(const std::string& width, const std::string& buffer, const std::string& lane = kRangeLane) {
    return "{ InterleaveWidth : " + width + " BufferPerLane : " + buffer +
           R"( Checksums : "false" RawIO : "false" Lanes : [ )" + lane + " ] }";
}

// Each caller passes the placeholder for one argument and acceptable values for the others, so a
// refusal can only come from the key under test.
std::string range_stress(const std::string& memory, const std::string& per_test, const std::string& total,
                   const std::string& cores) {
    return R"({ AllocateLocally : "true" TotalMemory : )" + memory + " SecondsPerTest : " + per_test +
           " SecondsTotal : " + total + R"( StopOnError : "true" LogicalCores : [ )" + cores + " ] Tests : [] }";
}

// Lets the session write its own record and then swaps a recognisable memory value for the
// placeholder, so the text follows the writer when other keys change. It relies on the writer
// printing the key, a spaced colon and the number exactly like this; otherwise nothing is replaced
// and with_range_value throws. The word boundary keeps a longer key that ends in the same word
// from matching.
std::string range_swap_session_text() {
    NormalFloatSessionS session(7, SessionSlots::create());
    session.requested_memory = 123456789;
    const std::string text = session.to_config()->to_text();
    return std::regex_replace(text, std::regex("\\bMemory : 123456789"), "Memory : @");
}

// The parameters are held in a static so that the returned reference outlives the call. The next
// call overwrites them, so a caller must take its number out at once, as both callers do. at(0)
// throws if the record has no lane.
const DiskRaid0::LaneConfig& range_first_lane(const ConfigNode& node) {
    static DiskRaid0::Parameters held;
    held = DiskRaid0::Parameters::from_config(node, 0);
    return held.lanes.at(0);
}

std::vector<RangeRow> range_rows() {
    // The last entry of the ordered topology, used as the upper edge in both core rows. Numbers
    // below it may still be absent, which is why those rows also set absent.
    const int64_t highest_core = static_cast<int64_t>(*get_core_topology().rbegin());
    const int64_t buffer_max = static_cast<int64_t>(max_io_buffer_bytes);
    std::vector<RangeRow> rows;

    RangeRow tasks = make_range_row("TaskDecomposition", R"({ TaskDecomposition : @ Framework : "none" })",
                          [](const ConfigNode& n) {
                              ParallelConfig config;
                              read_parallelism_config(config, n);
                              return static_cast<int64_t>(config.tasks);
                          },
                          1, 65536);
    // This reader's messages say "Task decomposition" and not the key, so both derived messages
    // are replaced.
    tasks.refusal = "Task decomposition must be between 1 and 65,536.";
    tasks.kind = "Task decomposition: Expected Integer, got String.";
    rows.push_back(tasks);

    // Builds the same row for two frameworks, with extra holding the further keys of the one that
    // needs them. It calls read_worker_threads directly, so a count of 65,536 is checked without
    // building a framework from it. Values above the range are expected to be lowered, not
    // refused.
    auto workers = [](const char* framework, const char* extra) {
        RangeRow row = make_range_row(
            "WorkerThreads",
            std::string(R"({ TaskDecomposition : 4 Framework : ")") + framework + R"(" WorkerThreads : @ )" + extra +
                " }",
            [](const ConfigNode& n) { return static_cast<int64_t>(read_worker_threads(n)); }, 0, 65536);
        row.capped_above = true;
        return row;
    };
    rows.push_back(workers("pushpool", R"(Randomization : "true" MaxSequentialDispatch : 64)"));
    rows.push_back(workers("taskqueue", ""));
    // The key is tested under two frameworks, because the value ends up in a different class for
    // each. The cast is to a reference, so a framework of the wrong type throws std::bad_cast
    // rather than giving a null pointer.
    rows.push_back(make_range_row("MaxSequentialDispatch",
                             R"({ TaskDecomposition : 4 Framework : "spawn" MaxSequentialDispatch : @ })",
                             [](const ConfigNode& n) {
                                 ParallelConfig config;
                                 read_parallelism_config(config, n);
                                 return static_cast<int64_t>(
                                     dynamic_cast<SpawnFramework&>(*config.framework).MaxSequentialDispatch);
                             },
                             4, 65536));
    rows.push_back(make_range_row(
        "MaxSequentialDispatch",
        R"({ TaskDecomposition : 4 Framework : "pushpool" WorkerThreads : 0 Randomization : "true" MaxSequentialDispatch : @ })",
        [](const ConfigNode& n) {
            ParallelConfig config;
            read_parallelism_config(config, n);
            return static_cast<int64_t>(dynamic_cast<PushPoolFrameworkBase&>(*config.framework).MaxSequentialDispatch);
        },
        4, 65536));

    // The value is the second element, and at(1) reads it back. For the lower edge the list
    // becomes 0, 0, so the row also needs the reader to keep duplicates and their order.
    rows.push_back(make_range_row("Nodes",
                             R"({ Allocator : "interleave" Hashed : "true" mbind : "false" LockedPages : "disabled"
                                  Nodes : [ 0 @ ] })",
                             [](const ConfigNode& n) {
                                 AllocatorHolder holder;
                                 load_memory_allocator(holder, n);
                                 return static_cast<int64_t>(dynamic_cast<InterleaveAllocator&>(*holder).Nodes.at(1));
                             },
                             0, 1023));

    // The upper edge is the largest int64_t, so no larger number can be tried as a value. The
    // oversized literals in the test cover what lies beyond.
    rows.push_back(make_range_row("BytesPerSeek", R"({ BytesPerSeek : @ ParallelAccess : "none" })",
                             [](const ConfigNode& n) {
                                 return static_cast<int64_t>(FarMemoryTuningParameters(n).bytes_per_seek);
                             },
                             4096, kRangeMax));
    // The fixed buffer of 2,147,483,648 is eight times the largest width, 268,435,456, so the
    // upper edge of the width is not refused because of its buffer.
    rows.push_back(make_range_row("InterleaveWidth", range_raid0("@", "2147483648"),
                             [](const ConfigNode& n) {
                                 return static_cast<int64_t>(DiskRaid0::Parameters::from_config(n, 0).interleave_width());
                             },
                             4096, 268435456));
    // The lower edge goes with the width chosen here: 8 x 262,144 = 2,097,152. It is not the same
    // for all widths, as the BenchIO row uses a buffer of 32,768 with a width of 4,096, again
    // eight times. Changing the width means changing this minimum.
    rows.push_back(make_range_row("BufferPerLane", range_raid0("262144", "@"),
                             [](const ConfigNode& n) {
                                 return static_cast<int64_t>(DiskRaid0::Parameters::from_config(n, 0).buffer_per_lane);
                             },
                             2097152, buffer_max));
    rows.push_back(make_range_row(
        "WorkerThreadPriority",
        range_raid0("262144", "2097152",
              R"({ Path : "" BufferAllocator : { Allocator : "malloc" } WorkerThreadCores : [] WorkerThreadPriority : @ })"),
        [](const ConfigNode& n) { return static_cast<int64_t>(range_first_lane(n).worker_priority); }, 0, 3));
    RangeRow lane_cores = make_range_row(
        "WorkerThreadCores",
        range_raid0("262144", "2097152",
              R"({ Path : "" BufferAllocator : { Allocator : "malloc" } WorkerThreadCores : [ @ ] WorkerThreadPriority : 2 })"),
        [](const ConfigNode& n) { return static_cast<int64_t>(*range_first_lane(n).worker_cores.cores().begin()); }, 0,
        highest_core);
    // The test calls this only for values above the highest core or for absent ones inside the
    // range, so the number is not negative and the cast to unsigned keeps it.
    lane_cores.above = [](int64_t core) {
        return "Core " + to_string_commas(static_cast<uint64_t>(core)) + " doesn't exist.";
    };
    // If the process may run only on cores 2 and 3, the range is 0 to 3, yet 0 is expected to be
    // refused with above()'s message while 3 is taken.
    lane_cores.absent = [](int64_t core) { return !core_exists(static_cast<uint64_t>(core)); };
    rows.push_back(lane_cores);
    rows.push_back(make_range_row("BufferPerFile",
                             R"({ BufferPerFile : @ Allocator : { Allocator : "malloc" } RawIO : "true" Lanes : [] })",
                             [](const ConfigNode& n) { return static_cast<int64_t>(R03::Parameters(n).buffer_per_file); },
                             1048576, buffer_max));

    // substr(1) drops the opening brace of the raid text, so its keys continue the FarMemory
    // object already opened with its Framework key, and its closing brace ends that object.
    RangeRow benchio = make_range_row(
        "Memory",
        std::string(R"({ Memory : @ Parallelism : { TaskDecomposition : 4 Framework : "none" }
                         Allocator : { Allocator : "malloc" } FarMemory : { Framework : "disk-raid0" )") +
            range_raid0("4096", "32768").substr(1) +
            R"( FarMemoryTuning : { BytesPerSeek : 65536 ParallelAccess : "none" } })",
        [](const ConfigNode& n) {
            IoBenchmark benchmark;
            read_benchio_config(benchmark, n);
            return static_cast<int64_t>(benchmark.working_memory);
        },
        0, kRangeMemory);
    benchio.kind = "RequestedMemory: Expected Integer, got String.";
    // For this row the test checks only that a value in the range is read without an exception,
    // and does not compare the number that comes back.
    benchio.exact = false;  // raised to twice the lane buffers
    rows.push_back(benchio);
    RangeRow session = make_range_row("Memory", range_swap_session_text(),
                            [](const ConfigNode& n) {
                                NormalFloatSessionS read(n, 7, SessionSlots::create());
                                return static_cast<int64_t>(read.requested_memory);
                            },
                            0, kRangeMemory);
    session.kind = "RequestedMemory: Expected Integer, got String.";
    rows.push_back(session);

    // Turns a pointer to a StressSettings member into a reader, so three rows share one body. The
    // settings are a temporary and the number is copied out before they go.
    auto configure = [](auto field) {
        return [field](const ConfigNode& n) { return static_cast<int64_t>(StressTest::configure(n).*field); };
    };
    // On the first core this process may run on.
    const std::string core = std::to_string(*get_core_topology().begin());
    RangeRow total = make_range_row("TotalMemory", range_stress("@", "120", "0", core), configure(&StressSettings::total_memory), 0,
                          kRangeMemory);
    total.kind = "RequestedMemory: Expected Integer, got String.";
    rows.push_back(total);
    // The two time keys differ at the bottom: 0 is refused here, where the range starts at 1, but
    // is the accepted lower edge of SecondsTotal.
    rows.push_back(make_range_row("SecondsPerTest", range_stress("1073741824", "@", "0", core),
                             configure(&StressSettings::seconds_per_test), 1, 1000000));
    rows.push_back(make_range_row("SecondsTotal", range_stress("1073741824", "120", "@", core),
                             configure(&StressSettings::seconds_total), 0, 1000000));
    RangeRow cores = make_range_row("LogicalCores", range_stress("1073741824", "120", "0", "@"),
                          [](const ConfigNode& n) {
                              return static_cast<int64_t>(*StressTest::configure(n).logical_cores.begin());
                          },
                          0, highest_core);
    // The stress reader words its refusal differently from the lane reader and prints the core
    // without digit grouping, so the two core rows can't share one message.
    cores.above = [](int64_t core) { return "Invalid core #: " + std::to_string(core); };
    cores.absent = [](int64_t core) { return !core_exists(static_cast<uint64_t>(core)); };
    rows.push_back(cores);

    rows.push_back(make_range_row("DecimalDigits", R"({ DecimalDigits : @ EnableHexDigits : "false" })",
                             [](const ConfigNode& n) {
                                 ComputeSize size;
                                 read_compute_size_config(size, n);
                                 return static_cast<int64_t>(size.decimal_digits);
                             },
                             0, kRangeDigits));
    // min and max describe one unbroken interval and can't express the gap. None of the values the
    // test tries for this row falls into 1 to 999,999; one added there would be expected to pass.
    RangeRow per_file = make_range_row("DigitsPerFile",
                                       R"({ Framework : "kqd" Path : "" DigitsPerFile : @ RawIO : "true" })",
                             [](const ConfigNode& n) {
                                 std::unique_ptr<DigitOutput> output;
                                 read_digit_output_config(output, n);
                                 return static_cast<int64_t>(dynamic_cast<KqdDigitOutput&>(*output).digits_per_file);
                             },
                             0, kRangeDigits);
    // 1 to 999,999 between its two parts have a refusal of their own.
    per_file.refusal = "DigitsPerFile must be 0 (one file) or 1,000,000 to 1,000,000,000,000,050.";
    rows.push_back(per_file);

    for (const char* key : {"bytes_peak", "bytes_read", "bytes_written"}) {
        std::string text = "{ bytes_peak : 1 bytes_read : 2 bytes_written : 3 }";
        // Finds the key, steps over it and the three characters of the spaced colon, and replaces
        // one character. For bytes_read the key starts at index 17, so 17 + 10 + 3 = 30 is the
        // position of the 2. The sample values must stay single digits for this to work.
        text.replace(text.find(std::string(key) + " : ") + std::string(key).size() + 3, 1, "@");
        // Copied into a std::string so that the comparisons in the closure compare characters.
        // With the bare pointer they would compare addresses.
        const std::string name = key;
        rows.push_back(make_range_row(key, text,
                                 [name](const ConfigNode& n) {
                                     uint64_t peak = 0, read = 0, written = 0;
                                     read_far_memory_stats(&n.expect_object(""), peak, read, written);
                                     if (name == "bytes_peak") return static_cast<int64_t>(peak);
                                     return static_cast<int64_t>(name == "bytes_read" ? read : written);
                                 },
                                 0, kRangeMax));
    }
    return rows;
}

TEST(SettingRanges, EveryNumericKeyTakesItsEdgesAndRefusesTheRest) {
    // Sets the cap to the maximum of the WorkerThreads rows, so their upper edge is taken
    // unchanged and the expected result doesn't depend on the machine. It must be in place before
    // a row is read.
    test::WorkerThreadCapScope cap(65536);
    test::ConsoleCapture console("", false);
    for (const RangeRow& row : range_rows()) {
        SCOPED_TRACE(row.key + (" in " + row.text));
        // Some values repeat, such as 0 for a range starting at 0, which only tests them twice.
        // 2^32 is not always a refusal: it lies inside the memory and digit ranges, where it shows
        // that the value isn't cut to 32 bits.
        std::vector<int64_t> values = {row.min, row.max, -1, 0, int64_t{1} << 32, kRangeMax, kRangeMin};
        // The two guards keep min - 1 and max + 1 from overflowing a signed integer, which would
        // be undefined behaviour.
        if (row.min > kRangeMin) values.push_back(row.min - 1);
        if (row.max < kRangeMax) values.push_back(row.max + 1);
        for (int64_t value : values) {
            SCOPED_TRACE(value);
            // All these values fit in 64 bits, so parsing has to succeed. It stays outside
            // failure_of so that a parse error can't be taken for the reader's refusal.
            const auto node = test::parse(with_range_value(row.text, std::to_string(value)));
            const bool in_range = value >= row.min && value <= row.max;
            // Has to come before the general case for values in the range, which would expect an
            // absent core to be read successfully.
            if (in_range && row.absent && row.absent(value)) {
                const test::Failure failure = failure_of([&] { row.read(*node); });
                EXPECT_EQ(failure.type, "InvalidParametersException");
                EXPECT_EQ(failure.message, row.above(value));
                continue;
            }
            if (in_range) {
                // Not wrapped in failure_of: an exception here ends the whole test, not just this
                // value.
                const int64_t read = row.read(*node);
                if (row.exact) {
                    EXPECT_EQ(read, value);
                }
                continue;
            }
            if (value > row.max && row.capped_above) {
                // The output is compared as a whole, so anything printed for earlier values has to
                // be cleared first. For 65,537 the reader must return 65,536 and print one line
                // naming both numbers.
                console.clear();
                EXPECT_EQ(row.read(*node), row.max);
                EXPECT_EQ(console.output(), std::string(row.key) + ": " + to_string_commas(value) +
                                                " asked, capped at 65,536 (the test's cap).\n");
                continue;
            }
            const test::Failure failure = failure_of([&] { row.read(*node); });
            EXPECT_EQ(failure.type, "InvalidParametersException");
            // above() applies only over the maximum. For a core row, -1 therefore still expects
            // the range message.
            EXPECT_EQ(failure.message, value > row.max && row.above ? row.above(value) : row.refusal);
        }
        // Beyond 64 bits the text is no integer: refused where it stands.
        for (const char* literal : {"9223372036854775808", "-9223372036854775809"}) {
            // Here the parse itself is inside failure_of, because the literals lie one past each
            // end of the 64-bit range and must fail before a record reader is called. The message
            // is searched rather than compared whole, so it may contain more than this sentence.
            const test::Failure failure = failure_of([&] { test::parse(with_range_value(row.text, literal)); });
            EXPECT_EQ(failure.type, "ParseException");
            EXPECT_NE(failure.message.find("Integer literal is too large."), std::string::npos) << failure.message;
        }
        // The text inside the quotes is a number, and for several rows one outside the range.
        // Expecting the kind message in all rows means the type must be checked before the range,
        // and that a quoted number is not converted.
        const auto text = test::parse(with_range_value(row.text, "\"4096\""));
        const test::Failure failure = failure_of([&] { row.read(*text); });
        EXPECT_EQ(failure.type, "ParseException");
        EXPECT_EQ(failure.message, row.kind);
    }
}

}  // namespace
}  // namespace kvp
