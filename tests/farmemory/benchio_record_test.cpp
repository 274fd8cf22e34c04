/*
 * Checks that settings text turns into an IoBenchmark and back through read_benchio_config and
 * write_benchio_config. Text fragments are joined into one settings object, parsed and read into a
 * benchmark, whose fields, printed notice or exception are then compared. Reading also sizes the
 * benchmark: working memory is raised to at least twice the far memory's I/O buffers, and the disk
 * size is eight times the working memory, capped at the largest 64-bit value. A ConsoleCapture has
 * to be in place before a read whose notice is compared.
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
#include "platform/memory/allocator_records.h"
#include "farmemory/benchio_record.h"
#include "farmemory/far_memory_records.h"
#include "platform/parallel/parallelism.h"
#include "core/exceptions.h"
#include "farmemory/io_benchmark.h"
#include "platform/parallel/parallel_framework.h"
#include "support/console_capture.h"

namespace {

using kvp::test::keys_of;
using kvp::test::parse;
using kvp::test::through_text;

using namespace kvp;
using kvp::test::failure_of;

constexpr uint64_t uint64_max = std::numeric_limits<uint64_t>::max();

// Each of these entries is a complete key with its value, so benchio can join them with plain
// spaces.
const char* const parallelism = R"(Parallelism : { TaskDecomposition : 4 Framework : "none" })";
const char* const allocator = R"(Allocator : { Allocator : "malloc" })";
const char* const tuning = R"(FarMemoryTuning : { BytesPerSeek : 65536 ParallelAccess : "none" })";

// One disk-raid0 lane of 64 MiB in the working folder, without checksums:
// a buffer memory of exactly 67108864 bytes.
std::string raid0(const std::string& extra = "") {
    // Extra entries go in ahead of Lanes, inside the FarMemory object, so a test can add keys
    // without repeating the rest. With checksums on, the buffer figure would grow and the expected
    // sizes below would no longer hold.
    return R"(FarMemory : { Framework : "disk-raid0" InterleaveWidth : 262144 BufferPerLane : 67108864
              Checksums : "false" RawIO : "true" )" +
           extra + R"( Lanes : [ { Path : "" BufferAllocator : { Allocator : "malloc" }
              WorkerThreadCores : [] WorkerThreadPriority : 2 } ] })";
}

// Memory arrives as text and goes in unquoted, which lets a test pass -1, a figure over the limit
// or a quoted string. An empty tuning_entry leaves FarMemoryTuning out altogether.
std::string benchio(const std::string& memory, const std::string& far_memory, const char* tuning_entry = tuning) {
    return "{ Memory : " + memory + " " + parallelism + " " + allocator + " " + far_memory + " " + tuning_entry +
           " }";
}

TEST(BenchIoRecord, WorkingMemoryAndDiskSize) {
    struct Case {
        const char* memory;
        uint64_t working;
        uint64_t disk;
    };
    // With 64 MiB of buffers the floor is 2 * 67108864 = 134217728, and the disk size is 8 times
    // the result. The last two rows sit on either side of the 64-bit edge: (2^61 - 1) * 8 = 2^64 -
    // 8 still fits, while 2^61 * 8 = 2^64 does not and becomes uint64_max.
    const Case cases[] = {
        {"1000", 134217728, 1073741824},  // raised to twice the buffer memory
        {"134217728", 134217728, 1073741824},
        {"1073741824", 1073741824, 8589934592},
        // The largest requests: the disk size saturates instead of wrapping.
        {"8070450532247928825", 8070450532247928825u, uint64_max},
        {"2305843009213693951", 2305843009213693951u, 18446744073709551608u},
        {"2305843009213693952", 2305843009213693952u, uint64_max},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.memory);
        IoBenchmark benchmark;
        test::ConsoleCapture console("", false);
        read_benchio_config(benchmark, *parse(benchio(c.memory, raid0())));
        EXPECT_EQ(benchmark.working_memory, c.working);
        EXPECT_EQ(benchmark.disk_size, c.disk);
        // Only a raise is told, with the figure it reached.
        const bool raised = std::string(c.memory) == "1000";
        EXPECT_EQ(console.take(),
                  raised ? "\nMemory raised from 0.98 KiB to 128 MiB: twice the far memory's I/O buffers.\n" : "");
    }
    // Beyond the sizing limit, or negative, is no request at all.
    for (const char* memory : {"8070450532247928826", "9223372036854775807", "-1"}) {
        // The first figure is one above the largest accepted request, and -1 must not be turned
        // into a huge unsigned value.
        SCOPED_TRACE(memory);
        IoBenchmark benchmark;
        auto failure = failure_of([&] { read_benchio_config(benchmark, *parse(benchio(memory, raid0()))); });
        EXPECT_EQ(failure.type, "InvalidParametersException");
        EXPECT_EQ(failure.message, "Memory must be between 0 and 8,070,450,532,247,928,825.");
    }
}

TEST(BenchIoRecord, ReadsEveryField) {
    test::ConsoleCapture quiet("", false);
    IoBenchmark benchmark;
    // Set beforehand so that the check below shows the read clearing it, rather than finding it
    // false already.
    benchmark.tuning.user_set = true;
    // Left-over keys of the legacy framework are ignored.
    read_benchio_config(benchmark, *parse(benchio("1073741824", raid0(R"(BufferPerFile : 5 Allocator : 7)"))));
    EXPECT_EQ(benchmark.parallelism.tasks, 4u);
    EXPECT_STREQ(benchmark.parallelism.framework->name(), "none");
    EXPECT_STREQ(benchmark.allocator->name(), "malloc");
    EXPECT_EQ(benchmark.far_memory.seed, 0u);
    ASSERT_TRUE(benchmark.far_memory.framework);
    EXPECT_STREQ(benchmark.far_memory.framework->name(), "disk-raid0");
    EXPECT_EQ(benchmark.far_memory.framework->io_buffer_bytes(), 67108864u);
    EXPECT_EQ(benchmark.tuning.bytes_per_seek, 65536u);
    EXPECT_FALSE(benchmark.tuning.user_set);
    EXPECT_FALSE(benchmark.run_state);

    std::string legacy = R"(FarMemory : { Framework : "legacy-r03" BufferPerFile : 1048576
        Allocator : { Allocator : "malloc" } RawIO : "true" Lanes : [ { Type : "raid0" Paths : [ "a" "b" ] } ] })";
    // Reads into the benchmark already filled above, so the second framework has to replace the
    // first. Two paths of 1048576 bytes make 2097152, plus 2097152 / 4096 * 4 = 2048 of checksums;
    // doubled, that is 4198400, far above the 1000 asked for.
    read_benchio_config(benchmark, *parse(benchio("1000", legacy)));
    EXPECT_STREQ(benchmark.far_memory.framework->name(), "legacy-r03");
    // Twice the two path buffers with their checksums, 4 bytes a 4096.
    EXPECT_EQ(benchmark.working_memory, 2 * (2097152u + 2048));
}

TEST(BenchIoRecord, ReadErrorsLeaveTheBenchmarkAsItWas) {
    struct Case {
        std::string text;
        std::string type;
        std::string message;
    };
    // The rows cover missing keys, wrong value types and values that are not accepted. Framework
    // names are case-sensitive. The last row is valid up to its final value, so anything read
    // before that must not have reached the benchmark.
    const Case cases[] = {
        {benchio("1000", raid0(), ""), "KeyNotFoundException", "FarMemoryTuning"},
        {"{ " + std::string(parallelism) + " }", "KeyNotFoundException", "Memory"},
        {benchio("\"1000\"", raid0()), "ParseException", "RequestedMemory: Expected Integer, got String."},
        {benchio("1000", "FarMemory : \"disk-raid0\""), "ParseException", "FarMemory: Expected Object, got String."},
        {benchio("1000", "FarMemory : { Framework : 1 }"), "ParseException", "Expected String, got Integer."},
        {benchio("1000", "FarMemory : { }"), "KeyNotFoundException", "Framework"},
        {benchio("1000", R"(FarMemory : { Framework : "Disk-RAID0" })"), "InvalidParametersException",
         "Invalid FarMemory Framework: Disk-RAID0"},
        {benchio("1000", raid0(), R"(FarMemoryTuning : { BytesPerSeek : 4096 ParallelAccess : "any" })"),
         "InvalidParametersException", "Invalid ParallelAccess mode: any"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        IoBenchmark benchmark;
        auto before = write_benchio_config(benchmark);
        // Compared on its own because the written object has no entry for it.
        uint64_t disk_size = benchmark.disk_size;
        // Parsed outside the lambda, so the failure caught can only come from the read itself.
        auto node = parse(c.text);
        auto failure = failure_of([&] { read_benchio_config(benchmark, *node); });
        EXPECT_EQ(failure.type, c.type);
        EXPECT_EQ(failure.message, c.message);
        EXPECT_TRUE(write_benchio_config(benchmark)->equals(*before));
        EXPECT_EQ(benchmark.disk_size, disk_size);
    }
}

TEST(BenchIoRecord, FarMemoryHolder) {
    FarMemoryFrameworkHolder holder(42);
    EXPECT_EQ(holder.seed, 42u);
    ASSERT_TRUE(holder.framework);
    // The cast is unchecked and relies on disk-raid0 being the holder's default framework.
    EXPECT_EQ(static_cast<DiskRaid0Settings&>(*holder.framework).parameters.seed, 42u);

    auto written = write_far_memory_config(holder);
    EXPECT_EQ(keys_of(*written), (std::vector<std::string>{"Framework", "InterleaveWidth", "BufferPerLane",
                                                          "Checksums", "RawIO", "Lanes"}));
    EXPECT_EQ(written->get_string("Framework"), "disk-raid0");

    FarMemoryFrameworkHolder read;
    // The seed is not among the written keys, so the caller passes it again, and it has to reach
    // both the holder and the settings inside it. The objects compare equal although the seeds are
    // 42 and 9.
    read_far_memory_config(read, *through_text(*written), 9);
    EXPECT_EQ(read.seed, 9u);
    EXPECT_EQ(static_cast<DiskRaid0Settings&>(*read.framework).parameters.seed, 9u);
    EXPECT_TRUE(write_far_memory_config(read)->equals(*written));

    holder.framework = std::make_unique<LegacyR03Settings>();
    auto legacy = write_far_memory_config(holder);
    EXPECT_EQ(keys_of(*legacy), (std::vector<std::string>{"Framework", "BufferPerFile", "Allocator", "RawIO",
                                                         "Lanes"}));
    EXPECT_EQ(legacy->comment(), "");
    auto framework = create_far_memory_framework("legacy-r03", *legacy, 0);
    EXPECT_STREQ(framework->label(), "Legacy Disk RAID 0/3");
}

TEST(BenchIoRecord, WriteReadWriteGivesTheSameObject) {
    IoBenchmark benchmark;
    benchmark.tuning = FarMemoryTuningParameters(1 << 20, ParallelAccessMode::all);
    // The flag is not part of the written tuning: true here, it must come back false below.
    benchmark.tuning.user_set = true;
    auto first = write_benchio_config(benchmark);
    EXPECT_EQ(keys_of(*first),
              (std::vector<std::string>{"Memory", "Parallelism", "Allocator", "FarMemory", "FarMemoryTuning"}));
    EXPECT_EQ(first->get_uint("Memory"), benchmark.working_memory);

    IoBenchmark read;
    read_benchio_config(read, *through_text(*first));
    EXPECT_EQ(read.working_memory, benchmark.working_memory);
    EXPECT_EQ(read.disk_size, benchmark.disk_size);
    EXPECT_EQ(read.tuning.parallel_access, ParallelAccessMode::all);
    EXPECT_FALSE(read.tuning.user_set);
    auto second = write_benchio_config(read);
    EXPECT_TRUE(second->equals(*first)) << first->to_text() << second->to_text();
}

TEST(BenchIoRecord, DefaultsAndHugeBuffers) {
    IoBenchmark benchmark;
    EXPECT_GE(benchmark.working_memory, 2 * benchmark.far_memory.framework->io_buffer_bytes());
    EXPECT_EQ(benchmark.disk_size, benchmark.working_memory * 8);
    EXPECT_STREQ(benchmark.far_memory.framework->name(), "disk-raid0");
    EXPECT_EQ(benchmark.tuning.bytes_per_seek, 1048576u);
    EXPECT_TRUE(benchmark.allocator);
    EXPECT_TRUE(benchmark.parallelism.framework);

    // Buffers whose doubled figure passes 64 bits: saturated, never wrapped.
    auto legacy = std::make_unique<LegacyR03Settings>();
    // Three paths of 2^62 bytes make 3 * 2^62, which still fits in 64 bits even with checksums;
    // only doubling it, to 1.5 * 2^64, goes past the end. The parameters are filled in before the
    // move, as legacy is null afterwards.
    legacy->parameters.buffer_per_file = uint64_t{1} << 62;
    legacy->parameters.lanes[0].paths.resize(3);
    benchmark.far_memory.framework = std::move(legacy);
    benchmark.working_memory = 0;
    test::ConsoleCapture console("", false);
    // Assigning the fields does not resize anything, so the sizing step is called by hand. The
    // saturated figure, one byte short of 2^64, is shown rounded as 16.0 EiB.
    benchmark.fit_memory();
    EXPECT_EQ(console.take(), "\nMemory raised from 0 bytes to 16.0 EiB: twice the far memory's I/O buffers.\n");
    EXPECT_EQ(benchmark.working_memory, uint64_max);
    EXPECT_EQ(benchmark.disk_size, uint64_max);
    // Such figures are no settings a file can carry: read back they are
    // refused, never taken as other figures.
    auto written = write_benchio_config(benchmark);
    IoBenchmark read;
    auto before = write_benchio_config(read);
    auto failure = failure_of([&] { read_benchio_config(read, *through_text(*written)); });
    EXPECT_EQ(failure.type, "InvalidParametersException");
    EXPECT_EQ(failure.message, "Memory must be between 0 and 8,070,450,532,247,928,825.");
    EXPECT_TRUE(write_benchio_config(read)->equals(*before));
}

}  // namespace
