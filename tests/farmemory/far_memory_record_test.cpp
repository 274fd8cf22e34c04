/*
 * Checks the settings records of far memory (tuning figures, disk-raid0 and the legacy R03)
 * through their whole cycle: config text is parsed, read into a record, clamped or refused,
 * written back and read again. Most tests are tables whose rows run through one loop, with
 * SCOPED_TRACE naming the row that failed. Refusals go through failure_of, which turns a thrown
 * exception into type, function and message, so the exact wording of errors is part of what is
 * tested. The later tests derive buffer sizes and default tuning from the records, then check the
 * console view and the restoring of saved counters.
 */
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_test_util.h"
#include "config/object.h"
#include "config/object_parser.h"
#include "farmemory/far_memory_records.h"
#include "core/exceptions.h"
#include "farmemory/far_memory_allocators.h"
#include "farmemory/raid0_fixture.h"
#include "platform/memory/memory_allocator.h"
#include "platform/topology/core_topology.h"
#include "support/console_capture.h"

namespace {

using kvp::test::keys_of;
using kvp::test::parse;
using kvp::test::through_text;

using namespace kvp;
using kvp::test::failure_of;

// Held as unsigned so that it compares directly with the uint64_t fields; it is the largest count
// a signed 64-bit config integer can carry.
constexpr uint64_t int64_max = std::numeric_limits<int64_t>::max();
// The value that byte totals saturate at when the true sum would pass 64 bits.
constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();

// The byte count goes in without quotes, so it is parsed as an integer and may be negative or out
// of range; the mode is quoted and may be any word.
std::string tuning_text(const std::string& bytes, const std::string& mode) {
    return "{ BytesPerSeek : " + bytes + " ParallelAccess : \"" + mode + "\" }";
}

// A disk-raid0 object with one lane in the working folder.
std::string raid0_text(const std::string& width, const std::string& buffer, const std::string& lanes = "") {
    // An empty lanes argument selects the default lane, so this helper can't produce an empty lane
    // list; tests that need one write out the whole text.
    std::string lane_list = lanes.empty() ? R"({ Path : "" BufferAllocator : { Allocator : "malloc" }
                                               WorkerThreadCores : [] WorkerThreadPriority : 2 })"
                                          : lanes;
    // Width, buffer and lanes are pasted in as raw text, which lets callers pass negative numbers
    // or something that is no lane at all, such as 7.
    return "{ InterleaveWidth : " + width + " BufferPerLane : " + buffer +
           " Checksums : \"true\" RawIO : \"false\" Lanes : [ " + lane_list + " ] }";
}

// Names the paths p0, p1 and so on; a count of 0 gives an empty Paths list, which is still
// well-formed text.
std::string legacy_lane(const std::string& type, int paths) {
    std::string text = "{ Type : \"" + type + "\" Paths : [";
    for (int i = 0; i < paths; i++) text += " \"p" + std::to_string(i) + "\"";
    return text + " ] }";
}

// The buffer is fixed at 1 MiB, inside the accepted range, so a failure with this text comes from
// the lanes under test.
std::string legacy_text(const std::string& lanes) {
    return R"({ BufferPerFile : 1048576 Allocator : { Allocator : "malloc" } RawIO : "true" Lanes : [ )" + lanes +
           " ] }";
}

// Each copy is followed by a space, and a count of 0 gives an empty string.
std::string repeat(const std::string& item, int count) {
    std::string text;
    for (int i = 0; i < count; i++) text += item + " ";
    return text;
}

TEST(FarMemoryRecordTuning, ReadsBytesPerSeekWithinItsRange) {
    // Both ends of the accepted range are included, 4096 and 2^63 - 1, with a plain value between
    // them.
    for (uint64_t bytes : {uint64_t{4096}, uint64_t{1048576}, int64_max}) {
        SCOPED_TRACE(bytes);
        FarMemoryTuningParameters tuning(*parse(tuning_text(std::to_string(bytes), "none")));
        EXPECT_EQ(tuning.bytes_per_seek, bytes);
        EXPECT_EQ(tuning.parallel_access, ParallelAccessMode::none);
        // Figures read from config are not marked as set by the user; that flag belongs to the
        // running program and has no key in the text.
        EXPECT_FALSE(tuning.user_set);
    }
    // A negative count is no huge one, and a small one is no 4096.
    for (const char* bytes : {"0", "4095", "-1", "-9223372036854775807"}) {
        // Read as unsigned, -1 would become 2^64 - 1 and pass a check for the minimum alone, so
        // the sign has to be looked at before any conversion.
        SCOPED_TRACE(bytes);
        auto failure = failure_of([&] { FarMemoryTuningParameters(*parse(tuning_text(bytes, "none"))); });
        EXPECT_EQ(failure.type, "InvalidParametersException");
        EXPECT_EQ(failure.message, "BytesPerSeek must be between 4,096 and 9,223,372,036,854,775,807.");
    }
}

TEST(FarMemoryRecordTuning, EveryModeWritesTextItsReaderAccepts) {
    struct Case {
        ParallelAccessMode mode;
        const char* text;
        // The mode expected after writing and reading again; it differs from mode only where the
        // value has no word of its own.
        ParallelAccessMode read_back;
    };
    const Case cases[] = {
        {ParallelAccessMode::none, "none", ParallelAccessMode::none},
        {ParallelAccessMode::readwrite, "readwrite", ParallelAccessMode::readwrite},
        {ParallelAccessMode::all, "all", ParallelAccessMode::all},
        // Outside the vocabulary: written as the mode the program runs with.
        {static_cast<ParallelAccessMode>(7), "none", ParallelAccessMode::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FarMemoryTuningParameters tuning(65536, c.mode);
        // Set on purpose before writing: the key list below proves that the flag is not written,
        // and the record read back has it false again.
        tuning.user_set = true;
        auto written = tuning.settings_object();
        EXPECT_EQ(keys_of(*written), (std::vector<std::string>{"BytesPerSeek", "ParallelAccess"}));
        EXPECT_EQ(written->get_string("ParallelAccess"), c.text);
        FarMemoryTuningParameters read(*through_text(*written));
        EXPECT_EQ(read.bytes_per_seek, 65536u);
        EXPECT_EQ(read.parallel_access, c.read_back);
        EXPECT_FALSE(read.user_set);
        // Writing the record that was read gives an equal object, so repeated saving and loading
        // does not drift, even for the mode that was replaced by none.
        EXPECT_TRUE(read.settings_object()->equals(*written));
    }
}

TEST(FarMemoryRecordTuning, HeldFiguresAboveTheLimitReadBackClamped) {
    // 2^63 is written as -9223372036854775808.
    for (uint64_t held : {uint64_t{1} << 63, ~uint64_t{0}}) {
        // The field is assigned directly because the reading constructor would refuse such a
        // figure.
        FarMemoryTuningParameters tuning;
        tuning.bytes_per_seek = held;
        auto read_back = through_text(*tuning.settings_object());
        // The reader refuses negative counts, and all 64 bits set would turn into -1 as a signed
        // number, so that figure has to be limited before it is written. Both held figures come
        // back as 2^63 - 1.
        EXPECT_EQ(FarMemoryTuningParameters(*read_back).bytes_per_seek, int64_max);
    }
}

TEST(FarMemoryRecordTuning, ReadErrors) {
    struct Case {
        std::string text;
        std::string type;
        std::string function;
        std::string message;
    };
    // Mode words are case-sensitive, so readWrite is refused although readwrite is accepted. Both
    // keys are required and no default stands in for a missing one. A quoted number is a string
    // and is not converted.
    const Case cases[] = {
        {tuning_text("4096", "readWrite"), "InvalidParametersException", "FarMemoryTuningParameters()",
         "Invalid ParallelAccess mode: readWrite"},
        {tuning_text("4096", ""), "InvalidParametersException", "FarMemoryTuningParameters()",
         "Invalid ParallelAccess mode: "},
        {"{ ParallelAccess : \"none\" }", "KeyNotFoundException", "", "BytesPerSeek"},
        {"{ BytesPerSeek : 4096 }", "KeyNotFoundException", "", "ParallelAccess"},
        {"{ BytesPerSeek : \"4096\" ParallelAccess : \"none\" }", "ParseException", "",
         "BytesPerSeek: Expected Integer, got String."},
        {"[ 4096 ]", "ParseException", "", "Expected Object, got Array."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Parsed outside the lambda, so that a mistake in the test's own text can't pass for the
        // expected failure of the constructor.
        auto node = parse(c.text);
        auto failure = failure_of([&] { FarMemoryTuningParameters tuning(*node); });
        EXPECT_EQ(failure.type, c.type);
        EXPECT_EQ(failure.function, c.function);
        EXPECT_EQ(failure.message, c.message);
    }
}

TEST(FarMemoryRecordTuning, ReportForm) {
    FarMemoryTuningParameters tuning(1048576, ParallelAccessMode::readwrite);
    // The report has the same keys as the settings text, but each entry is an object with the raw
    // Value and a DisplayText for people: 1048576 is shown as 1.00 MiB.
    auto report = tuning.report_object();
    EXPECT_EQ(keys_of(*report), (std::vector<std::string>{"BytesPerSeek", "ParallelAccess"}));
    EXPECT_EQ(report->get_object("BytesPerSeek").get_uint("Value"), 1048576u);
    EXPECT_EQ(report->get_object("BytesPerSeek").get_string("DisplayText"), "1.00 MiB");
    EXPECT_EQ(report->get_object("ParallelAccess").get_string("Value"), "readwrite");
    EXPECT_EQ(report->get_object("ParallelAccess").get_string("DisplayText"),
              "Read/Write - Ok to parallelize reads with writes.");

    tuning.parallel_access = static_cast<ParallelAccessMode>(3);
    // An unknown mode keeps its key in the report with an empty object under it, unlike the
    // settings text, which falls back to none.
    EXPECT_TRUE(tuning.report_object()->get_object("ParallelAccess").empty());
}

TEST(FarMemoryRecordDiskRaid0, RoundsWidthsAndBuffers) {
    struct Case {
        const char* width;
        const char* buffer;
        // The width is kept as a power of two: 100000 is rounded up to 131072, which is 2^17, so
        // the exponent is 17.
        uint32_t exponent;
        uint64_t buffer_per_lane;
        uint64_t written_width;
    };
    // Widths round up and buffers round down. With width 65536, a buffer of 1000000 holds 15 whole
    // widths, so 983040 bytes remain. In the last row, one byte below 2^46 loses a whole 4096-byte
    // block, not just a byte.
    const Case cases[] = {
        {"100000", "1048576", 17, 1048576, 131072},  // 8 widths of the rounded width
        {"65536", "1000000", 16, 983040, 65536},     // rounded down to whole widths
        {"65537", "67108864", 17, 67108864, 131072},
        {"4096", "32768", 12, 32768, 4096},
        {"4097", "67108864", 13, 67108864, 8192},
        {"268435456", "2147483648", 28, 2147483648, 268435456},
        {"262144", "2097152", 18, 2097152, 262144},    // 8 blocks of the width
        {"262144", "67108865", 18, 67108864, 262144},  // whole widths, rounded down
        {"262144", "4294967296", 18, 4294967296, 262144},
        {"262144", "70368744177664", 18, uint64_t{1} << 46, 262144},
        {"4096", "70368744177663", 12, (uint64_t{1} << 46) - 4096, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.width) + " " + c.buffer);
        auto p = DiskRaid0::Parameters::from_config(*parse(raid0_text(c.width, c.buffer)), 77);
        EXPECT_EQ(p.interleave_log2, c.exponent);
        EXPECT_EQ(p.buffer_per_lane, c.buffer_per_lane);
        EXPECT_EQ(p.blocks_per_lane, c.buffer_per_lane >> c.exponent);
        // The seed is the caller's second argument and not a config value, which is why the second
        // read below can pass 0.
        EXPECT_EQ(p.seed, 77u);
        auto written = p.to_object();
        EXPECT_EQ(written->get_uint("InterleaveWidth"), c.written_width);
        EXPECT_EQ(written->get_uint("BufferPerLane"), c.buffer_per_lane);
        // Reading the written values again must change nothing: a width that is already a power of
        // two and a buffer of whole widths are left as they are by the rounding.
        auto again = DiskRaid0::Parameters::from_config(*through_text(*written), 0);
        EXPECT_EQ(again.buffer_per_lane, c.buffer_per_lane);
        EXPECT_EQ(again.interleave_log2, c.exponent);
    }

    // The same rule after a change in place, as the menus make it; a buffer
    // too large for whole blocks stops at the largest, never wraps.
    DiskRaid0::Parameters p;
    p.interleave_log2 = 40;
    p.buffer_per_lane = 3;
    // Fields changed by hand leave blocks_per_lane out of date until this call, which brings all
    // three back into agreement. Exponent 40 drops to 28, and a buffer of 3 bytes rises to the
    // minimum of 8 blocks, 8 x 2^28 = 2^31 bytes.
    p.clamp_raid_buffer();
    EXPECT_EQ(p.interleave_log2, 28u);
    EXPECT_EQ(p.blocks_per_lane, 8u);
    EXPECT_EQ(p.buffer_per_lane, uint64_t{8} << 28);
    p.interleave_log2 = 18;
    p.buffer_per_lane = kMaxU64;
    p.clamp_raid_buffer();
    EXPECT_EQ(p.buffer_per_lane, max_io_buffer_bytes);
    // The largest buffer is itself a whole number of 2^18-byte blocks here, so the block count is
    // a plain shift.
    EXPECT_EQ(p.blocks_per_lane, max_io_buffer_bytes >> 18);
}

// Widths and buffers outside what a lane can run are refused, naming the key
// and its range, before any lane is read: negative ones are no huge ones.
TEST(FarMemoryRecordDiskRaid0, WidthsAndBuffersOutsideTheirRangesAreRefused) {
    const std::string width = "InterleaveWidth must be between 4,096 and 268,435,456.";
    struct Case {
        const char* width;
        const char* buffer;
        std::string message;
    };
    // The width is checked as given, before rounding: 4095 is refused although it would round up
    // to 4096. 4294967296 would become 0 if cut to 32 bits. In the last row, 8 x 100000 would
    // allow a buffer of 1000000, but 8 x 131072 = 1048576 does not.
    const Case cases[] = {
        {"0", "67108864", width},
        {"1", "67108864", width},
        {"4095", "67108864", width},
        {"268435457", "67108864", width},
        {"1073741824", "67108864", width},
        {"4294967296", "67108864", width},
        {"-1", "67108864", width},
        {"-262144", "67108864", width},
        {"9223372036854775807", "67108864", width},
        {"262144", "2097151", "BufferPerLane must be between 2,097,152 and 70,368,744,177,664."},
        {"262144", "1", "BufferPerLane must be between 2,097,152 and 70,368,744,177,664."},
        {"262144", "-1", "BufferPerLane must be between 2,097,152 and 70,368,744,177,664."},
        {"262144", "-9223372036854775808", "BufferPerLane must be between 2,097,152 and 70,368,744,177,664."},
        {"262144", "70368744177665", "BufferPerLane must be between 2,097,152 and 70,368,744,177,664."},
        // The smallest buffer is 8 of the widths the value is rounded up to.
        {"100000", "1000000", "BufferPerLane must be between 1,048,576 and 70,368,744,177,664."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.width) + " " + c.buffer);
        // The lane list holds the number 7, which is an error of its own; getting the range
        // message instead shows that the ranges are checked first.
        auto node = parse(raid0_text(c.width, c.buffer, "7"));
        auto failure = failure_of([&] { DiskRaid0::Parameters::from_config(*node, 0); });
        EXPECT_EQ(failure.type, "InvalidParametersException");
        EXPECT_EQ(failure.function, "");
        EXPECT_EQ(failure.message, c.message);
    }
}

TEST(FarMemoryRecordDiskRaid0, DefaultsAndLanes) {
    DiskRaid0::Parameters defaults;
    EXPECT_EQ(defaults.interleave_log2, 18u);
    EXPECT_EQ(defaults.buffer_per_lane, 67108864u);
    // 67108864 bytes in blocks of 2^18 make 256 blocks, so the defaults already agree with each
    // other without a clamp.
    EXPECT_EQ(defaults.blocks_per_lane, 256u);
    EXPECT_TRUE(defaults.checksums);
    EXPECT_TRUE(defaults.raw_io);
    ASSERT_EQ(defaults.lanes.size(), 1u);
    EXPECT_EQ(defaults.lanes[0].path, "");
    EXPECT_TRUE(defaults.lanes[0].worker_cores.empty());
    EXPECT_EQ(defaults.lanes[0].worker_priority, 2);
    ASSERT_TRUE(defaults.lanes[0].buffer_allocator);

    // The first core this process may run on, twice.
    const uint64_t core = *get_core_topology().begin();
    std::string lanes = R"({ Path : "" BufferAllocator : { Allocator : "malloc" } WorkerThreadCores : [ )" +
                        std::to_string(core) + " " + std::to_string(core) + R"( ]
                             WorkerThreadPriority : 3 }
                           { Path : "." BufferAllocator : { Allocator : "mmap" LargePages : "forced"
                             LockedPages : "disabled" } WorkerThreadCores : [] WorkerThreadPriority : 0 })";
    auto p = DiskRaid0::Parameters::from_config(*parse(raid0_text("262144", "67108864", lanes)), 0);
    ASSERT_EQ(p.lanes.size(), 2u);
    // The doubled core collapses into one, since the cores form a set; the written array further
    // down has one entry for the same reason.
    EXPECT_EQ(p.lanes[0].worker_cores.cores(), (std::set<uint64_t>{core}));
    EXPECT_EQ(p.lanes[0].worker_priority, 3);
    EXPECT_STREQ(p.lanes[0].buffer_allocator->name(), "malloc");
    EXPECT_EQ(p.lanes[1].path, ".");
    EXPECT_STREQ(p.lanes[1].buffer_allocator->name(), "mmap");
    EXPECT_TRUE(p.checksums);
    EXPECT_FALSE(p.raw_io);

    auto written = p.to_object();
    EXPECT_EQ(keys_of(*written),
              (std::vector<std::string>{"InterleaveWidth", "BufferPerLane", "Checksums", "RawIO", "Lanes"}));
    const ConfigArrayNode& array = written->get_array("Lanes");
    ASSERT_EQ(array.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        const Object& lane = array[i].expect_object("");
        // The lane number appears only as a comment on the written object; the position in the
        // array is what identifies a lane.
        EXPECT_EQ(lane.comment(), "Lane " + std::to_string(i));
        EXPECT_EQ(keys_of(lane), (std::vector<std::string>{"Path", "BufferAllocator", "WorkerThreadCores",
                                                           "WorkerThreadPriority"}));
    }
    EXPECT_EQ(array[0].expect_object("").get_array("WorkerThreadCores").size(), 1u);
    // The allocator's own options must survive reading and writing, not just its name.
    EXPECT_EQ(array[1].expect_object("").get_object("BufferAllocator").get_string("LargePages"), "forced");
}

TEST(FarMemoryRecordDiskRaid0, ReadErrors) {
    // The cores argument is the raw value, brackets included, so a row can put a plain number
    // where an array belongs.
    auto lane_with = [](const std::string& path, const std::string& cores) {
        return "{ Path : \"" + path + "\" BufferAllocator : { Allocator : \"malloc\" } WorkerThreadCores : " +
               cores + " WorkerThreadPriority : 2 }";
    };
    struct Case {
        std::string text;
        std::string type;
        std::string function;
        std::string message;
    };
    // Some rows hold two errors, which fixes the order of the checks: a missing InterleaveWidth
    // and a bad Checksums word are both reported ahead of the empty lane list. An empty path is
    // accepted, but a folder that can't be written to is refused while reading, before any far
    // memory is built.
    const Case cases[] = {
        {"{ InterleaveWidth : 4096 BufferPerLane : 32768 Checksums : \"true\" RawIO : \"true\" Lanes : [] }",
         "ParseException", "", "Paths cannot be empty."},
        {raid0_text("4096", "32768", lane_with("no-such-folder/below", "[]")), "ParseException", "",
         "Unable to write to: no-such-folder/below"},
        {raid0_text("4096", "32768", "7"), "ParseException", "", "Lanes: Expected Object, got Integer."},
        {raid0_text("4096", "32768", lane_with("", "[ 1000000 ]")), "InvalidParametersException",
         "SchedulingGroup::operator|=()", "Core 1,000,000 doesn't exist."},
        {raid0_text("4096", "32768", lane_with("", "[ \"0\" ]")), "ParseException", "",
         "WorkerThreadCores: Expected Integer, got String."},
        {raid0_text("4096", "32768", lane_with("", "0")), "ParseException", "", "Expected Array, got Integer."},
        {"{ InterleaveWidth : 4096 BufferPerLane : 32768 Checksums : \"yes\" RawIO : \"true\" Lanes : [] }",
         "ParseException", "", "Expected true or false."},
        {"{ BufferPerLane : 32768 Checksums : \"true\" RawIO : \"true\" Lanes : [] }", "KeyNotFoundException", "",
         "InterleaveWidth"},
        {"{ InterleaveWidth : 4096 BufferPerLane : 32768 Checksums : \"true\" RawIO : \"true\" }",
         "KeyNotFoundException", "", "Lanes"},
        {"\"disk\"", "ParseException", "", "FarMemory: Expected Object, got String."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto node = parse(c.text);
        auto failure = failure_of([&] { DiskRaid0::Parameters::from_config(*node, 0); });
        EXPECT_EQ(failure.type, c.type);
        EXPECT_EQ(failure.function, c.function);
        EXPECT_EQ(failure.message, c.message);
    }
}

// A worker priority is a level from 0 (left alone) to 3: a negative level
// would put the worker into real-time scheduling, and one outside 32 bits
// would be narrowed into another level (4294967295 to -1).
TEST(FarMemoryRecordDiskRaid0, WorkerPriorityOutsideItsLevelsIsRefused) {
    auto lane = [](const std::string& priority) {
        return "{ Path : \"\" BufferAllocator : { Allocator : \"malloc\" } WorkerThreadCores : [] "
               "WorkerThreadPriority : " + priority + " }";
    };
    for (const char* accepted : {"0", "1", "2", "3"}) {
        // Width 4096 with a buffer of 32768 is the smallest pair allowed, exactly 8 blocks, so
        // only the priority can decide the outcome.
        auto p = DiskRaid0::Parameters::from_config(*parse(raid0_text("4096", "32768", lane(accepted))), 0);
        EXPECT_EQ(p.lanes[0].worker_priority, std::stoll(accepted)) << accepted;
    }
    // The values around the 32-bit limits catch a check made after narrowing: 4294967296 would
    // turn into 0, an accepted level, and -2147483649 into 2147483647.
    for (const char* refused : {"-1", "4", "-2147483648", "2147483647", "2147483648", "4294967295", "4294967296",
                                "-2147483649", "9223372036854775807"}) {
        SCOPED_TRACE(refused);
        auto node = parse(raid0_text("4096", "32768", lane(refused)));
        auto failure = failure_of([&] { DiskRaid0::Parameters::from_config(*node, 0); });
        EXPECT_EQ(failure.type, "InvalidParametersException");
        EXPECT_EQ(failure.message, "WorkerThreadPriority must be between 0 and 3.");
    }
}

TEST(FarMemoryRecordLegacy, LaneAndPathLimits) {
    struct Case {
        std::string lanes;
        std::string type;  // empty: accepted
        std::string function;
        std::string message;
    };
    // Exactly 64 lanes and exactly 8 paths pass, one more of either fails. Unlike disk-raid0, the
    // legacy record accepts an empty lane list and a lane without paths.
    const Case cases[] = {
        {"", "", "", ""},
        {repeat(legacy_lane("raid0", 1), 64), "", "", ""},
        {legacy_lane("raid3", 8), "", "", ""},
        {legacy_lane("raid0", 0), "", "", ""},
        {repeat(legacy_lane("raid0", 1), 65), "InvalidParametersException", "R03::Parameters()",
         "Cannot have more than 64 lanes."},
        {legacy_lane("raid0", 9), "InvalidParametersException", "R03::Parameters()",
         "Cannot have more than 8 paths per lane."},
        {legacy_lane("raid5", 1), "InvalidParametersException", "", "Invalid Raid Type: raid5"},
        {legacy_lane("RAID0", 1), "InvalidParametersException", "", "Invalid Raid Type: RAID0"},
        {"{ Type : \"raid0\" Paths : [ 3 ] }", "ParseException", "", "Expected String, got Integer."},
        {"{ Type : \"raid0\" }", "KeyNotFoundException", "", "Paths"},
        {"\"lane\"", "ParseException", "", "Expected Object, got String."},
    };
    for (const Case& c : cases) {
        // Cut to 60 characters because the text of 65 lanes would flood the failure output.
        SCOPED_TRACE(c.lanes.substr(0, 60));
        auto node = parse(legacy_text(c.lanes));
        // When nothing is thrown, failure_of gives back empty strings, so accepted rows run
        // through the same three comparisons as refused ones.
        auto failure = failure_of([&] { R03::Parameters parameters(*node); });
        EXPECT_EQ(failure.type, c.type);
        EXPECT_EQ(failure.function, c.function);
        EXPECT_EQ(failure.message, c.message);
    }

    // If the whole value is no object, the message starts with the record's title, the same words
    // that are written as the object's comment.
    auto failure = failure_of([] { R03::Parameters parameters(*parse("[]")); });
    EXPECT_EQ(failure.message, "Raid-File 0/3: Expected Object, got Array.");
}

TEST(FarMemoryRecordLegacy, ReadsWritesAndReports) {
    R03::Parameters defaults;
    ASSERT_EQ(defaults.lanes.size(), 1u);
    EXPECT_EQ(defaults.lanes[0].type, R03::RaidType::raid0);
    // The default lane has one path, the empty string, and not an empty path list.
    EXPECT_EQ(defaults.lanes[0].paths, (std::vector<std::string>{""}));
    EXPECT_EQ(defaults.buffer_per_file, 67108864u);
    EXPECT_TRUE(defaults.raw_io);
    EXPECT_TRUE(defaults.buffer_allocator);

    R03::Parameters p(*parse(legacy_text(legacy_lane("raid0", 2) + legacy_lane("raid3", 3))));
    ASSERT_EQ(p.lanes.size(), 2u);
    EXPECT_EQ(p.lanes[1].type, R03::RaidType::raid3);
    EXPECT_EQ(p.lanes[1].paths, (std::vector<std::string>{"p0", "p1", "p2"}));
    EXPECT_STREQ(p.buffer_allocator->name(), "malloc");

    // Written out before the parameters are moved into the settings object below; p must not be
    // read after that move.
    auto written = p.to_object();
    EXPECT_EQ(written->comment(), "Raid-File 0/3");
    EXPECT_EQ(keys_of(*written), (std::vector<std::string>{"BufferPerFile", "Allocator", "RawIO", "Lanes"}));
    const Object& lane = written->get_array("Lanes")[1].expect_object("");
    EXPECT_EQ(lane.comment(), "Lane 1");
    EXPECT_EQ(keys_of(lane), (std::vector<std::string>{"Type", "Paths"}));
    EXPECT_EQ(lane.get_string("Type"), "raid3");

    LegacyR03Settings settings(std::move(p));
    auto report = settings.to_display_config();
    // The report leaves out Allocator and RawIO; only the settings text holds the full record.
    EXPECT_EQ(keys_of(*report), (std::vector<std::string>{"BufferPerFile", "Lanes"}));
    EXPECT_EQ(report->get_object("BufferPerFile").get_string("DisplayText"), "1.00 MiB");
    const Object& first = report->get_array("Lanes")[0].expect_object("");
    EXPECT_EQ(first.get_object("Type").get_string("Value"), "raid0");
    EXPECT_EQ(first.get_object("Type").get_string("DisplayText"), "RAID 0 - No Redundancy");
    const Object& second = report->get_array("Lanes")[1].expect_object("");
    EXPECT_EQ(second.get_object("Type").get_string("DisplayText"), "RAID 3 - Parity");
    EXPECT_EQ(second.get_array("Paths").size(), 3u);

    // Disk-raid0 adds nothing to the report, which callers must be ready for: they get an empty
    // object, not a null one.
    EXPECT_TRUE(DiskRaid0Settings().to_display_config()->empty());
}

TEST(FarMemoryRecordLegacy, BufferPerFileWithinItsRange) {
    auto text = [](const std::string& buffer) {
        return R"({ BufferPerFile : )" + buffer + R"( Allocator : { Allocator : "malloc" } RawIO : "true" Lanes : [] })";
    };
    // Both limits are accepted and must also survive being written and read again; unlike the
    // disk-raid0 buffer, the value is kept as given without rounding.
    for (uint64_t buffer : {uint64_t{1048576}, uint64_t{67108864}, max_io_buffer_bytes}) {
        SCOPED_TRACE(buffer);
        R03::Parameters p(*parse(text(std::to_string(buffer))));
        EXPECT_EQ(p.buffer_per_file, buffer);
        EXPECT_EQ(R03::Parameters(*through_text(*p.to_object())).buffer_per_file, buffer);
    }
    for (const char* buffer : {"0", "1048575", "-1", "-9223372036854775808", "70368744177665", "9223372036854775807"}) {
        SCOPED_TRACE(buffer);
        auto failure = failure_of([&] { R03::Parameters(*parse(text(buffer))); });
        EXPECT_EQ(failure.type, "InvalidParametersException");
        EXPECT_EQ(failure.message, "BufferPerFile must be between 1,048,576 and 70,368,744,177,664.");
    }
}

TEST(FarMemoryRecordFigures, BufferMemoryAndDefaultTuning) {
    DiskRaid0Settings disk;
    // Two lanes of 256 blocks are the 512 blocks in the sum below, each with a 4-byte checksum.
    disk.parameters.lanes.resize(2);
    EXPECT_EQ(disk.io_buffer_bytes(), 134219776u);  // 134217728 + 4 x 512 blocks
    EXPECT_EQ(disk.default_tuning().bytes_per_seek, 2097152u);
    EXPECT_EQ(disk.default_tuning().parallel_access, ParallelAccessMode::none);
    EXPECT_FALSE(disk.default_tuning().user_set);
    disk.parameters.checksums = false;
    EXPECT_EQ(disk.io_buffer_bytes(), 134217728u);

    // Figures that would pass 64 bits saturate instead of wrapping.
    disk.parameters.buffer_per_lane = uint64_t{1} << 62;
    disk.parameters.lanes.resize(3);
    EXPECT_EQ(disk.io_buffer_bytes(), 3 * (uint64_t{1} << 62));
    disk.parameters.checksums = true;
    EXPECT_EQ(disk.io_buffer_bytes(), 3 * (uint64_t{1} << 62) + 3 * (uint64_t{1} << 46));
    disk.parameters.lanes.resize(5);
    // Five lanes of 2^62 bytes pass 2^64 even before checksums are added, so the total stops at
    // the maximum.
    EXPECT_EQ(disk.io_buffer_bytes(), kMaxU64);
    disk.parameters.lanes.clear();
    EXPECT_EQ(disk.io_buffer_bytes(), 0u);
    // With no lanes the seek figure doesn't fall to 0 but to 4096, the least that the tuning
    // reader accepts.
    EXPECT_EQ(disk.default_tuning().bytes_per_seek, 4096u);

    // The paths are empty strings, since only their number enters the figures.
    auto lane = [](R03::RaidType type, size_t paths) { return R03::LaneConfig{type, std::vector<std::string>(paths)}; };
    LegacyR03Settings legacy;
    legacy.parameters.buffer_per_file = 1048576;
    legacy.parameters.lanes = {lane(R03::RaidType::raid0, 2), lane(R03::RaidType::raid0, 3),
                               lane(R03::RaidType::raid0, 1)};
    // Blocks of 384, 256 and 768 KiB (the same row for each group): 2, 4 and
    // 1 of them in a path's buffer, and 4 bytes per 4096 of them for the
    // checksums.
    const uint64_t rows = 2u * 2 * 393216 + 3 * 4 * 262144 + 786432;
    // Four bytes for every 4096 is one part in 1024, hence the division.
    EXPECT_EQ(legacy.io_buffer_bytes(), rows + rows / 1024);
    legacy.parameters.checksums = false;
    EXPECT_EQ(legacy.io_buffer_bytes(), rows);
    legacy.parameters.checksums = true;
    // The number of groups times the data paths of the widest group, at 1 MiB each: 3 x 3 MiB.
    EXPECT_EQ(legacy.default_tuning().bytes_per_seek, 3u * 3 * 1048576);
    legacy.parameters.lanes = {lane(R03::RaidType::raid3, 3), lane(R03::RaidType::raid0, 1)};
    EXPECT_EQ(legacy.default_tuning().bytes_per_seek, 2u * 2 * 1048576);  // raid3: one path less
    legacy.parameters.lanes = {lane(R03::RaidType::raid3, 1)};
    EXPECT_EQ(legacy.default_tuning().bytes_per_seek, 1048576u);  // the factor is at least 1
    // A group without a data path gets no buffer.
    legacy.parameters.buffer_per_file = uint64_t{1} << 63;
    EXPECT_EQ(legacy.io_buffer_bytes(), 0u);
    // The largest request is 2^63 - 1 a path, whole rows of 256 KiB.
    legacy.parameters.lanes = {lane(R03::RaidType::raid0, 2)};
    EXPECT_EQ(legacy.io_buffer_bytes(), kMaxU64);  // with the checksums
    legacy.parameters.checksums = false;
    // Each path holds 2^63 - 2^18 bytes, so two of them make 2^64 - 2^19 and just fit; the
    // checksums, about 2^54 bytes more, are what pushed the previous figure over the limit.
    EXPECT_EQ(legacy.io_buffer_bytes(), 2 * ((uint64_t{1} << 63) - (uint64_t{1} << 18)));
    legacy.parameters.lanes = {lane(R03::RaidType::raid0, 3)};
    EXPECT_EQ(legacy.io_buffer_bytes(), kMaxU64);
}

// A lane's buffer for a far memory of a given size: its share in whole
// widths and two more, at least 8 widths, at most the configured buffer; no
// size (0) is the configured buffer. The legacy far memory keeps its own.
TEST(FarMemoryRecordFigures, BuffersForAFarMemoryHoldNoMoreThanItsTransfers) {
    DiskRaid0Settings disk;
    disk.parameters.lanes.resize(2);  // 256 KiB widths, 256 of them a lane
    const uint64_t width = 262144;
    struct Case {
        uint64_t far_bytes;
        uint64_t blocks;  // a lane's
    };
    // With two lanes, 12 widths give 6 + 2 = 8 blocks, 14 give 7 + 2 = 9 and 508 give 254 + 2 =
    // 256, where the configured buffer takes over. One byte past 40 widths still gives 20 + 2 =
    // 22, as the share is rounded down. A single byte gets the minimum of 8.
    const Case cases[] = {
        {0, 256}, {1, 8}, {12 * width, 8}, {14 * width, 9}, {40 * width + 1, 22}, {508 * width, 256},
        {uint64_t(1) << 40, 256}, {~uint64_t(0), 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.far_bytes);
        EXPECT_EQ(disk.parameters.blocks_for(c.far_bytes), c.blocks);
        // Two lanes, each block with its 4 checksum bytes; the memory figure must follow the same
        // block count that blocks_for gives.
        EXPECT_EQ(disk.io_buffer_bytes_for(c.far_bytes), 2 * c.blocks * (width + 4));
    }
    disk.parameters.checksums = false;
    EXPECT_EQ(disk.io_buffer_bytes_for(40 * width), 2 * 22 * width);
    EXPECT_EQ(disk.io_buffer_bytes_for(0), disk.io_buffer_bytes());
    LegacyR03Settings legacy;
    // Even for a far memory of one byte the legacy figure stays at the full configured size.
    EXPECT_EQ(legacy.io_buffer_bytes_for(1), legacy.io_buffer_bytes());
}

TEST(FarMemoryRecordFigures, WriteReadWriteGivesTheSameObject) {
    DiskRaid0Settings disk;
    disk.parameters.lanes.resize(2);
    // An existing folder is needed here, because reading the text back refuses a path that can't
    // be written to.
    disk.parameters.lanes[1].path = ".";
    disk.parameters.lanes[1].worker_cores.add(*get_core_topology().begin());
    disk.parameters.lanes[1].worker_priority = 1;
    disk.parameters.buffer_per_lane = uint64_t{1} << 63;
    // 2^63 is far above what from_config accepts; the clamp brings the buffer down to the largest
    // allowed before the record is written.
    disk.parameters.clamp_raid_buffer();
    auto first = disk.to_config();
    // Goes through real text and not just the object in memory, so quoting and number formatting
    // are tested too.
    auto second = DiskRaid0Settings(DiskRaid0::Parameters::from_config(*through_text(*first), 0)).to_config();
    EXPECT_TRUE(second->equals(*first)) << first->to_text() << second->to_text();

    LegacyR03Settings legacy;
    legacy.parameters.lanes.push_back(R03::LaneConfig{R03::RaidType::raid3, {"a", "b", "c"}});
    legacy.parameters.raw_io = false;
    auto legacy_first = legacy.to_config();
    auto legacy_second = LegacyR03Settings(R03::Parameters(*through_text(*legacy_first))).to_config();
    EXPECT_TRUE(legacy_second->equals(*legacy_first)) << legacy_first->to_text() << legacy_second->to_text();
}

TEST(FarMemoryRecordScreen, ShowsTheLaneCountAndConfiguration) {
    DiskRaid0Settings disk;
    // Must be in place before view_config prints, as it collects the console output that the
    // checks below read.
    test::ConsoleCapture capture("", false);
    disk.view_config();
    std::string out = capture.output();
    std::string head = "\n\n" + std::string(60, '=') + "\n\nLanes:  1\n\nConfiguration:\n\n";
    EXPECT_EQ(out.substr(0, head.size()), head);
    // Only the presence of the configuration text is checked, not its exact position, while the
    // heading above must match character for character from the start.
    EXPECT_NE(out.find(disk.to_config()->to_text(0)), std::string::npos);
}

TEST(FarMemoryRecordStats, CountersRestoreAndWrite) {
    auto saved = far_memory_stats_object(1000, 2000, 3000);
    EXPECT_EQ(keys_of(*saved), (std::vector<std::string>{"bytes_peak", "bytes_read", "bytes_written"}));
    // The saved counters are handed to the constructor as a raw pointer; saved keeps ownership and
    // stays alive to the end of the test.
    test::Raid0 disk(test::Raid0Shape{}, 0, nullptr, saved.get());
    EXPECT_EQ(disk->bytes_peak(), 1000u);
    EXPECT_EQ(disk->bytes_written(), 3000u);
    // The comparison of the whole object also covers bytes_read, which has no check of its own
    // above.
    EXPECT_TRUE(disk->statistics()->equals(*saved));

    auto partial = Object::create();
    partial->add_integer("bytes_peak", 1);
    partial->add_integer("bytes_read", 2);
    // Counters are restored all or nothing: with bytes_written absent the constructor throws, and
    // the missing one is not taken as 0.
    auto failure = failure_of([&] { test::Raid0 allocator(test::Raid0Shape{}, 0, nullptr, partial.get()); });
    EXPECT_EQ(failure.type, "KeyNotFoundException");
    EXPECT_EQ(failure.message, "bytes_written");
}

}  // namespace
