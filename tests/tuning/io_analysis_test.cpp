// The I/O performance analysis: the colour thresholds of its figures, its
// verdict and advice, the transfers of its measurements over a swap file
// that notes them under a fixed clock, and a whole run over in-memory far
// memory, also one whose swap file fails.
#include "tuning/io_analysis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/clock_fixture.h"
#include "config/object.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "core/text_format.h"
#include "farmemory/far_memory.h"
#include "farmemory/in_memory_far.h"
#include "farmemory/io_benchmark.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/parallelism.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

using test::ConsoleCapture;
using test::FakeClocks;

// Blanks 79 columns between two carriage returns, leaving the cursor at the start of the line. The
// measurements print it before each redraw of their figure, so the expected outputs below contain
// it literally.
const std::string io_erase = "\r" + std::string(79, ' ') + "\r";

std::string seq(char color) { return std::string(Console::color_sequence(color)); }

// How often `part` occurs in `text`.
size_t occurrences(const std::string& text, const std::string& part) {
    // The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
    // twice in "aaa".
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// ---- thresholds ----

TEST(IoAnalysisPrint, BandwidthColoursAndTheMark) {
    // The limits sit at 1/2, 1, 2 and 4 GiB/s, and the mark starts at 16 GiB/s. Each limit belongs
    // to the range above it, which is why the cases come in pairs of one byte below and exactly on
    // it.
    struct Case {
        uint64_t x;
        char color;
        bool mark;
    };
    const uint64_t g = uint64_t(1) << 30;
    const Case cases[] = {
        {(g >> 1) - 1, 'R', false}, {g >> 1, 'Y', false}, {g - 1, 'Y', false},  {g, 'G', false},
        {2 * g - 1, 'G', false},    {2 * g, 'T', false},  {4 * g - 1, 'T', false}, {4 * g, 'B', false},
        {16 * g - 1, 'B', false},   {16 * g, 'B', true},  {UINT64_MAX, 'B', true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        // With true as its second argument the capture keeps the colour sequences in the text; the
        // tests that pass false compare plain text.
        ConsoleCapture capture("", true);
        print_bandwidth(c.x);
        // The mark brings its own colour sequence, and a single return to 'w' closes the line
        // whether or not the mark is there.
        const std::string mark = c.mark ? seq('T') + "WTF?!?!" : "";
        EXPECT_EQ(capture.output(), seq(c.color) + to_string_bytes(c.x, 2) + "/s  " + mark + seq('w'));
        EXPECT_EQ(bandwidth_color(c.x), c.color);
    }
}

// The ranges begin at 0.5, 1, 1.5 and 3, with the limit itself in the upper range: 1.4999 is still
// 'G', 1.5 is 'T'.
TEST(IoAnalysisPrint, RatioColours) {
    struct Case {
        double q;
        char color;
    };
    const Case cases[] = {
        {0.0, 'R'},  {0.4999, 'R'}, {0.5, 'Y'},  {0.9999, 'Y'}, {1.0, 'G'},
        {1.4999, 'G'}, {1.5, 'T'},  {2.9999, 'T'}, {3.0, 'B'},  {1e300, 'B'},
    };
    for (const Case& c : cases) EXPECT_EQ(io_ratio_color(c.q), c.color) << c.q;
}

// Here the top limit works the other way round from the lower two: 0.125 and 0.25 already belong
// to the better colour, but exactly 0.5 is still 'G' and 't' needs more than that.
TEST(IoAnalysisPrint, StridedFigureColoursByItsRatio) {
    struct Case {
        double ratio;
        char color;
    };
    const Case cases[] = {
        {0.1249, 'R'}, {0.125, 'Y'}, {0.2499, 'Y'}, {0.25, 'G'}, {0.5, 'G'}, {0.5001, 't'}, {3.0, 't'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        ConsoleCapture capture("", true);
        // The bandwidth stays at 1 MiB/s while the ratio changes, which shows that the colour
        // follows the ratio argument and not the figure printed.
        print_ratio_bandwidth(1 << 20, c.ratio);
        EXPECT_EQ(capture.output(), seq(c.color) + "1.00 MiB/s  " + seq('w'));
    }
}

const char* const verdict_fast = "  - This machine has sufficient disk bandwidth to handle any computation\n";
const char* const verdict_barely = "  - The overall I/O speed is barely able to keep up with the CPU(s).\n";
const char* const verdict_unable = "  - The overall I/O speed is unable to keep up with the CPU(s).\n";
const char* const verdict_poor = "  - The overall I/O bandwidth is very poor compared to the CPU performance.\n";
const char* const advice_disk = "    The best way to improve performance is to increase your disk bandwidth.\n";

// Besides its first line, a verdict is checked for whether the disk advice follows it. 'T' and 'x'
// have no verdict and must print nothing.
TEST(IoAnalysisPrint, VerdictByLetter) {
    struct Case {
        char letter;
        const char* first;
        bool advice;
    };
    const Case cases[] = {
        {'B', verdict_fast, false}, {'G', verdict_barely, true}, {'Y', verdict_unable, true},
        {'R', verdict_poor, true},  {'T', nullptr, false},       {'x', nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        ConsoleCapture capture("", false);
        print_io_verdict(c.letter);
        const std::string out = capture.output();
        if (c.first == nullptr) {
            EXPECT_EQ(out, "");
            // Leaving here also protects the substr below: on an empty text, out.size() - 2 would
            // wrap to a huge position and substr would throw.
            continue;
        }
        EXPECT_EQ(out.find(c.first), 0u) << out;
        EXPECT_EQ(occurrences(out, advice_disk), c.advice ? 1u : 0u) << out;
        EXPECT_EQ(out.substr(out.size() - 2), "\n\n") << out;  // an empty line ends it
    }
    // The advice itself: three lines.
    ConsoleCapture capture("", false);
    // Printed by itself, the advice has no empty line at its end; that line belongs to the verdict
    // around it.
    print_disk_bandwidth_advice();
    EXPECT_EQ(capture.output(),
              std::string(advice_disk) +
                  "    For best performance on large computations, the disk bandwidth should be\n"
                  "    at least double the compute speed. (Ratio > 2.0)\n");
}

const char* const strided_too_low = "  - The threshold non-sequential I/O bandwidth is too low.\n";
const char* const strided_low = "  - The threshold non-sequential I/O bandwidth is somewhat low.\n";
const char* const strided_high = "  - Your threshold non-sequential I/O bandwidth is very high.\n";
const char* const write_low = "  - Your write bandwidth is significantly lower than your read bandwidth.\n";

TEST(IoAnalysisPrint, AdviceBlocksByTheirLimits) {
    struct Case {
        // tw and tr are the strided ratios of writing and reading, sw and sr the sequential
        // bandwidths. The strided block depends on the first two and the write block on the last
        // two, so both can appear together, as in the last case.
        double tw, tr, sw, sr;
        const char* strided;  // the strided block, or null
        bool write;
    };
    // One low ratio is enough for a "low" block, whichever direction it comes from, while "very
    // high" requires both: 0.5001 with 0.9 prints it, 0.5 with 0.9 does not.
    const Case cases[] = {
        {0.1249, 0.9, 1, 1, strided_too_low, false},
        {0.9, 0.1249, 1, 1, strided_too_low, false},
        {0.125, 0.125, 1, 1, strided_low, false},  // exactly 0.125 is not below it
        {0.2499, 0.9, 1, 1, strided_low, false},
        {0.25, 0.25, 1, 1, nullptr, false},  // nor is 0.25
        {0.5, 0.9, 1, 1, nullptr, false},    // very high needs both above 0.5
        {0.9, 0.5, 1, 1, nullptr, false},
        {0.5001, 0.9, 1, 1, strided_high, false},
        {0.4, 0.4, 100, 200, nullptr, false},  // read exactly twice the write
        {0.4, 0.4, 100, 200.001, nullptr, true},
        {0.1, 0.1, 100, 300, strided_too_low, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tw << " " << c.tr << " " << c.sw << " " << c.sr);
        ConsoleCapture capture("", false);
        print_io_advice(c.tw, c.tr, c.sw, c.sr);
        const std::string out = capture.output();
        for (const char* block : {strided_too_low, strided_low, strided_high}) {
            // This compares pointers, not text. It works because the cases and this list take
            // their values from the same constants; a copy of the string would not match.
            EXPECT_EQ(occurrences(out, block), block == c.strided ? 1u : 0u) << out;
        }
        EXPECT_EQ(occurrences(out, write_low), c.write ? 1u : 0u) << out;
        if (c.strided != nullptr) {
            // The two low blocks recommend a larger setting and the high one a smaller setting, in
            // otherwise identical words.
            const bool increase = c.strided != strided_high;
            EXPECT_EQ(occurrences(out, std::string("    It is recommended to ") + (increase ? "increase" : "decrease") +
                                           " the \"Min I/O Size\" setting and re-run\n    this benchmark.\n\n"),
                      1u)
                << out;
        }
        if (c.write) {
            EXPECT_NE(out.find("    expecting balanced read/write speeds.\n\n"), std::string::npos) << out;
        }
        if (c.strided == nullptr && !c.write) {
            EXPECT_EQ(out, "");
        }
    }
}

// ---- measurements ----

// A swap file that moves no bytes: it notes each transfer and moves the fixed
// monotonic clock on by a set time per transfer, so every figure is exact.
class NotedSwapFile final : public PersistentMemory {
public:
    // One noted transfer. A contiguous load or store is noted as a single block whose stride
    // equals its length, so all four kinds share the same fields.
    struct Call {
        char kind;  // 'l'oad, 's'tore, 'g'ather, 's'catter as 'S'
        const void* buffer;
        uint64_t offset, bytes, stride, count;
        bool filled;  // a write's source held only the fill byte over what it moves
    };
    std::vector<Call> calls;
    // The time is charged per transfer, whatever its size. It is public so that a test can change
    // the speed between two measurements.
    int64_t ns_per_transfer;

    NotedSwapFile(uint64_t size, int64_t ns) : PersistentMemory(size, std::nullopt), ns_per_transfer(ns) {}

    void load(void* destination, uint64_t offset, uint64_t bytes) override {
        check_range("load", offset, bytes);
        // Reads leave the destination untouched and have no source to examine, so their filled
        // flag is simply true.
        note('l', destination, offset, bytes, bytes, 1, true);
    }
    void store(const void* source, uint64_t offset, uint64_t bytes) override {
        check_range("store", offset, bytes);
        // Sequential writes are expected to send a buffer filled with 0x55, strided ones with
        // 0x77. The different bytes show that each measurement fills the buffer itself rather than
        // using what an earlier one left.
        note('s', source, offset, bytes, bytes, 1, all_of(source, bytes, 0x55));
    }
    void gather(void* destination, uint64_t offset, uint64_t bytes, uint64_t stride, uint64_t count) override {
        check_blocks("gather", offset, bytes, stride, count);
        note('g', destination, offset, bytes, stride, count, true);
    }
    void scatter(const void* source, uint64_t offset, uint64_t bytes, uint64_t stride, uint64_t count) override {
        check_blocks("scatter", offset, bytes, stride, count);
        // The source blocks lie packed one after another, with the stride applying to the file
        // alone, so the bytes to examine are bytes * count.
        note('S', source, offset, bytes, stride, count, all_of(source, bytes * count, 0x77));
    }
    void rename(std::string, bool) override { throw std::logic_error("not renamed"); }

private:
    static bool all_of(const void* p, uint64_t n, unsigned char byte) {
        const auto* bytes = static_cast<const unsigned char*>(p);
        for (uint64_t i = 0; i < n; i++) {
            if (bytes[i] != byte) return false;
        }
        return true;
    }
    void note(char kind, const void* buffer, uint64_t offset, uint64_t bytes, uint64_t stride, uint64_t count,
              bool filled) {
        calls.push_back({kind, buffer, offset, bytes, stride, count, filled});
        // The clock moves nowhere else in these measurements, so the elapsed time is exactly the
        // number of transfers times ns_per_transfer.
        FakeClocks::monotonic_ns += ns_per_transfer;
    }
};

class IoMeasure : public test::ClockTest {
protected:
    IoBenchmark benchmark;
    std::vector<unsigned char> buffer;
    // Borrowed from the run state, which owns the file; it is valid until prepare puts a new run
    // state in place.
    NotedSwapFile* file = nullptr;

    // A run state over a noted swap file of 8 x `memory` bytes.
    void prepare(uint64_t memory, uint64_t seek, int64_t ns_per_transfer) {
        benchmark.working_memory = memory;
        benchmark.tuning.bytes_per_seek = seek;
        // The zeros matter: they match neither fill byte, so a measurement that forgot to fill the
        // buffer would be noticed. The buffer must also have its final size before its address
        // goes into the run state below.
        buffer.assign(memory, 0);
        benchmark.run_state = std::make_unique<IoBenchmarkRun>();
        benchmark.run_state->buffer = buffer.data();
        auto noted = std::make_unique<NotedSwapFile>(8 * memory, ns_per_transfer);
        // The raw pointer has to be taken before the move, which leaves noted empty.
        file = noted.get();
        benchmark.run_state->far = std::move(noted);
    }
};

// 2 MiB per 1/512 second: exactly 1 GiB/s.
constexpr uint64_t gib_memory = uint64_t(1) << 21;
// 10^9 / 512 is a whole number of nanoseconds, so the time of a pass carries no rounding.
constexpr int64_t gib_ns = 1953125;

TEST_F(IoMeasure, SequentialPassesAreCumulativeAndShowProgressAfterTheFirstOnly) {
    prepare(gib_memory, 1 << 20, gib_ns);
    ConsoleCapture capture("", false);
    const double write = IoAnalysis(benchmark).measure(true, 2);
    EXPECT_DOUBLE_EQ(write, double(uint64_t(1) << 30));
    const std::string label = "Sequential Write:         ";
    const std::string figure = to_string_bytes(uint64_t(1) << 30, 2) + "/s  ";
    // The expected text is three redraws: the bare label, the figure after pass one with 50%, and
    // the final figure with a line end and no percentage. Both figures are equal because the
    // average over all passes so far does not change at a constant speed.
    EXPECT_EQ(capture.take(),
              io_erase + label + io_erase + label + figure + "    50%" + io_erase + label + figure + "\n");
    ASSERT_EQ(file->calls.size(), 2u);
    for (uint64_t pass = 0; pass < 2; pass++) {
        const NotedSwapFile::Call& call = file->calls[pass];
        EXPECT_EQ(call.kind, 's');
        EXPECT_EQ(call.buffer, buffer.data());
        // Passes go on through the file instead of rewriting its start: the second one begins at 2
        // MiB.
        EXPECT_EQ(call.offset, pass * gib_memory);
        EXPECT_EQ(call.bytes, gib_memory);
        EXPECT_TRUE(call.filled);
    }

    // Fewer than two passes are two; three show two steps of progress.
    // Reads take twice as long: half the figure.
    file->calls.clear();
    file->ns_per_transfer = 2 * gib_ns;
    // The file is slowed to two units of time per pass, so 2 MiB per 1/256 second gives 2^29 bytes
    // per second.
    EXPECT_DOUBLE_EQ(IoAnalysis(benchmark).measure(false, 0), double(uint64_t(1) << 29));
    EXPECT_EQ(file->calls.size(), 2u);
    EXPECT_EQ(occurrences(capture.take(), "%"), 1u);
    // The notes are cleared so that the indices below count from this measurement's own first
    // pass.
    file->calls.clear();
    IoAnalysis(benchmark).measure(false, 3);
    const std::string out = capture.take();
    EXPECT_EQ(occurrences(out, "    33.3333%"), 1u) << out;
    EXPECT_EQ(occurrences(out, "    66.6667%"), 1u) << out;
    EXPECT_EQ(occurrences(out, "%"), 2u) << out;
    ASSERT_EQ(file->calls.size(), 3u);
    EXPECT_EQ(file->calls[2].kind, 'l');
    // The third pass starts after two whole buffers, at 4 MiB.
    EXPECT_EQ(file->calls[2].offset, 2 * gib_memory);
}

TEST_F(IoMeasure, StridedGeometry) {
    // The block is the smaller of seek and memory, and the count is how many whole blocks fit into
    // the memory.
    struct Case {
        uint64_t memory, seek;
        uint64_t block, count;
    };
    const Case cases[] = {
        {16384, 4096, 4096, 4},
        {10000, 4096, 4096, 2},  // the remainder of 1808 bytes is neither moved nor counted
        {3000, 4096, 3000, 1},   // below BytesPerSeek: one block of the whole memory
        {4096, 4096, 4096, 1},
    };
    for (const Case& c : cases) {
        for (bool write : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.memory << " " << c.seek << (write ? " write" : " read"));
            // One million nanoseconds makes each pass last one millisecond. The call also replaces
            // the file and zeroes the buffer for every case and direction.
            prepare(c.memory, c.seek, 1000000);
            ConsoleCapture capture("", false);
            // Moved bytes per millisecond over a sequential figure of 1000
            // bytes per millisecond.
            const double ratio = IoAnalysis(benchmark).measure_strided(write, 2, 1e6);
            // For 16384 bytes this is 16384 per ms over 1000 per ms, or 16.384. For 10000 bytes it
            // is 8.192 and not 10, since just the two whole blocks count.
            EXPECT_NEAR(ratio, double(c.block * c.count) / 1000, 1e-9);
            ASSERT_EQ(file->calls.size(), 2u);
            for (uint64_t pass = 0; pass < 2; pass++) {
                const NotedSwapFile::Call& call = file->calls[pass];
                EXPECT_EQ(call.kind, write ? 'S' : 'g');
                EXPECT_EQ(call.buffer, buffer.data());
                // The second pass is shifted by one block, so it lands in the gaps the first one
                // left.
                EXPECT_EQ(call.offset, pass * c.block);
                EXPECT_EQ(call.bytes, c.block);
                // With blocks of 4096 the first pass touches offsets 0, 32768, 65536 and 98304.
                // The second ends at 4096 + 3 * 32768 + 4096 = 106496, inside the file of 131072
                // bytes.
                EXPECT_EQ(call.stride, 8 * c.block);
                EXPECT_EQ(call.count, c.count);
                EXPECT_TRUE(call.filled);
                // Within the swap file of 8 x memory.
                EXPECT_LE(call.offset + (call.count - 1) * call.stride + call.bytes, 8 * c.memory);
            }
            const std::string label = write ? "Threshold Strided Write:  " : "Threshold Strided Read:   ";
            EXPECT_EQ(capture.output().find(io_erase + label), 0u);
            EXPECT_EQ(occurrences(capture.output(), "    50%"), 1u);
        }
    }
}

TEST_F(IoMeasure, NoSwapFileIsRefused) {
    ConsoleCapture capture("", false);
    // Two states are refused: the benchmark as it was constructed, before prepare gave it a file,
    // and then a new run state that was never given one.
    EXPECT_THROW(IoAnalysis(benchmark).measure(true, 2), InvalidParametersException);
    benchmark.run_state = std::make_unique<IoBenchmarkRun>();
    EXPECT_THROW(IoAnalysis(benchmark).measure_strided(false, 2, 1.0), InvalidParametersException);
}

// ---- a whole run over in-memory far memory ----

struct SwapFileLog {
    uint64_t swap_size = 0;     // the swap file is the one array of this size
    // While this is set, every read of the swap file throws; the hook does not clear it, so a test
    // must do so before a run that should succeed.
    bool fail_first_read = false;
    // The start value cannot be mistaken for a result: a later 0 proves both that the allocator
    // was destroyed and that nothing was left in it.
    uint64_t in_use_at_end = UINT64_MAX;  // bytes the allocator still held when it went
    int allocators = 0;
};

// Swap-file transfers move the fixed clock on: writes 3 ns per byte, reads
// 1 ns, so reads come out three times faster.
class LoggedFarAllocator final : public test::InMemoryFarAllocator {
public:
    explicit LoggedFarAllocator(SwapFileLog& log) : log_(log) {
        log_.allocators++;
        set_failure_hook([this](const test::InMemoryFarArray& array, bool store, uint64_t, uint64_t bytes) {
            // Arrays of another size pass without moving the clock, so just the swap file's own
            // transfers cost time.
            if (array.size() != log_.swap_size) return;
            if (!store && log_.fail_first_read) throw FileIO::FileException(5, "read", array.name(), "Failed.");
            // One GiB written takes about 3.2 seconds on the fixed clock, and the same amount read
            // about 1.1.
            FakeClocks::monotonic_ns += static_cast<int64_t>(bytes) * (store ? 3 : 1);
        });
    }
    // This body runs before the base class is torn down, so the byte count can still be asked for
    // here.
    ~LoggedFarAllocator() override { log_.in_use_at_end = bytes_in_use(); }

private:
    SwapFileLog& log_;
};

class InMemoryFramework final : public FarMemoryFramework {
public:
    explicit InMemoryFramework(SwapFileLog& log) : log_(log) {}
    const char* name() const override { return "in-memory"; }
    const char* label() const override { return "In Memory"; }
    FarMemoryTuningParameters default_tuning() const override { return FarMemoryTuningParameters(1 << 20); }
    bool is_valid() const override { return true; }
    // This value returns in the whole run's expectations, as the "4.00 MiB" line and as the 4 in
    // the sum of the total.
    uint64_t io_buffer_bytes() const override { return uint64_t(4) << 20; }
    void print_summary() const override { Console::println_color("In Memory", 'g'); }
    void clean_swap_folders() const override {}
    std::unique_ptr<FileAllocator> create_allocator(AllocationContext&, uint64_t limit, PlacementReport*,
                                                    const ConfigNode*, uint64_t) const override {
        // The limit must be noted before the allocator is used, because its hook recognises the
        // swap file by this size.
        log_.swap_size = limit;
        return std::make_unique<LoggedFarAllocator>(log_);
    }
    std::unique_ptr<Object> to_config() const override { return Object::create(); }
    std::unique_ptr<Object> to_display_config() const override { return Object::create(); }

private:
    SwapFileLog& log_;
};

class IoRun : public test::ClockTest {
protected:
    // Declared before the benchmark and therefore destroyed after it. The framework and its
    // allocators hold references to the log, and the allocator's destructor writes to it.
    SwapFileLog log;
    IoBenchmark benchmark;

    void SetUp() override {
        // The base set-up comes first, as it prepares the clocks that the swap file's transfers
        // move on.
        test::ClockTest::SetUp();
        benchmark.far_memory.replace(std::make_unique<InMemoryFramework>(log));
        benchmark.allocator.reset(create_allocator("malloc"));
        set_task_decomposition(benchmark.parallelism, 2);
        // Raised to what the streaming benchmark takes with its tables,
        // more than twice the I/O buffers.
        benchmark.working_memory = 0;
        benchmark.tuning = FarMemoryTuningParameters(1 << 20);
    }
};

TEST_F(IoRun, PrintsItsBlocksInOrderAndReleasesTheFarMemory) {
    // Asked for before the run, while the working memory is still 0; the run is then expected to
    // raise it to exactly this value.
    const uint64_t least = io_analysis_least_memory(benchmark);
    ASSERT_GT(least, uint64_t(8) << 20);
    ConsoleCapture capture("", false);
    IoAnalysis(benchmark).run();
    const std::string out = capture.output();

    EXPECT_EQ(benchmark.working_memory, least);
    EXPECT_EQ(benchmark.disk_size, 8 * least);
    EXPECT_EQ(log.swap_size, benchmark.disk_size);
    EXPECT_EQ(log.allocators, 1);
    EXPECT_EQ(log.in_use_at_end, 0u);
    ASSERT_TRUE(benchmark.run_state);
    // The far memory is gone after the run, but the working memory stays in the run state and
    // buffer still points into it.
    EXPECT_FALSE(benchmark.run_state->far);
    ASSERT_TRUE(benchmark.run_state->working);
    EXPECT_EQ(benchmark.run_state->buffer, benchmark.run_state->working->pointer);

    // Writes of 3 ns a byte, reads of 1: 1/3 and 1 GB/s; strided ratios 1.
    const std::string write = to_string_bytes(333333333, 2) + "/s  \n";
    const std::string read = to_string_bytes(1000000000, 2) + "/s  \n";
    std::string least_text = to_string_bytes(least, 2);
    // The byte figure may be padded on the left for columns; the message has it inside a sentence,
    // so the blanks are removed.
    least_text.erase(0, least_text.find_first_not_of(' '));
    // The notes at the end follow from the speeds: an infinite ratio gives the best verdict,
    // strided ratios of 1 are above 0.5, and reading at three times the write speed is over the
    // limit of two.
    const std::vector<std::string> in_order = {
        "Memory raised from 0 bytes to " + least_text + ": the least the streaming benchmark takes.\n",
        "Working Memory...  ",
        "I/O Buffers...     4.00 MiB\n",
        "Total Memory:      ",
        "  (the program and its threads: ",
        ")\n\n",
        "Sequential Write:         " + write,
        "Sequential Read:          " + read,
        "Threshold Strided Write:  " + write,
        "Threshold Strided Read:   " + read,
        "VST Streaming: ",
        "\n    Computation:  ",
        "\n    Disk I/O   :  ",
        // The clock stands still in the overlap benchmark: no disk time.
        "\n    Ratio      :  inf\n",
        "\nNotes:\n\n",
        verdict_fast,
        strided_high,
        write_low,
    };
    size_t at = 0;
    for (const std::string& part : in_order) {
        // Each search starts where the previous match ended, so a block that is present but out of
        // order counts as missing.
        const size_t found = out.find(part, at);
        ASSERT_NE(found, std::string::npos) << "missing after " << at << ": " << part << "\n" << out;
        at = found + part.size();
    }
    // All it holds: the regions above and the program beside them, each
    // figure within the rounding of its three digits.
    const auto mib_after = [&out](const std::string& label) {
        // strtod skips the padding and stops at the unit, which it does not check, so this suits
        // figures printed in MiB.
        return std::strtod(out.c_str() + out.find(label) + label.size(), nullptr);
    };
    const double parts = static_cast<double>(least) / 1048576 + 4 + mib_after("(the program and its threads: ");
    EXPECT_NEAR(mib_after("\nTotal Memory:      "), parts, 0.2) << out;
    EXPECT_EQ(occurrences(out, advice_disk), 0u);
}

TEST_F(IoRun, AFailedTransferLeavesTheRunWithTheFarMemoryReleasedFirst) {
    log.fail_first_read = true;
    ConsoleCapture capture("", false);
    // The sequential writes have passed by then; the first read fails and its exception leaves run
    // unchanged in type.
    EXPECT_THROW(IoAnalysis(benchmark).run(), FileIO::FileException);
    EXPECT_EQ(log.in_use_at_end, 0u);  // the swap file went before its allocator
    ASSERT_TRUE(benchmark.run_state);
    EXPECT_FALSE(benchmark.run_state->far);
    EXPECT_TRUE(benchmark.run_state->working);
    EXPECT_EQ(capture.output().find("VST Streaming: "), std::string::npos);

    // The next run replaces the run state and goes through.
    log.fail_first_read = false;
    // Kept for comparison alone: the second run replaces this state, so the pointer must not be
    // followed afterwards.
    IoBenchmarkRun* first = benchmark.run_state.get();
    IoAnalysis(benchmark).run();
    EXPECT_NE(benchmark.run_state.get(), first);
    // The log outlives both runs, so the count adds up to one allocator for the failed run and one
    // for the successful run.
    EXPECT_EQ(log.allocators, 2);
    EXPECT_NE(capture.output().find("\nNotes:\n"), std::string::npos);
}

}  // namespace
}  // namespace kvp
