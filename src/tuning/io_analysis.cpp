/*
 * Measures a swap file's sequential and strided bandwidth, then a streaming transform's
 * computation against its disk time, and prints advice drawn from the ratios. The run first
 * settles the memory size and checks the disk space, then creates the state the measurements
 * share: status line, buffer and swap file. Sequential figures must come before the strided ones,
 * which are divided by them, and writes before reads, which fetch the same places. The swap file
 * is released before the streaming test creates far arrays of its own within the same disk
 * allowance.
 */
#include "tuning/io_analysis.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "core/console.h"
#include "core/console_printers.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "core/text_format.h"
#include "farmemory/far_memory.h"
#include "farmemory/io_benchmark.h"
#include "platform/files/disk_space.h"
#include "platform/memory/mapped_memory.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/program_memory.h"
#include "platform/system/status_nodes.h"
#include "platform/system/stopwatch.h"
#include "transforms/vst/vst_module.h"
#include "tuning/overlap_benchmark.h"

namespace kvp {

namespace {

// The least number of passes for a measurement; callers asking for fewer are raised to it.
constexpr uint64_t io_analysis_passes = 2;

// A figure of bytes per second as the printers take it: a clock that did
// not move gives an infinite one, which must not be converted as it is.
uint64_t io_analysis_figure(double bytes_per_second) {
    // Written as a negation so that NaN also yields 0; a test for <= 0 would let it through to the
    // conversion.
    if (!(bytes_per_second > 0)) return 0;
    // As a double this literal rounds to 2^64, so whatever passes the test fits in 64 bits.
    if (bytes_per_second >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<uint64_t>(bytes_per_second);
}

// The swap file and the buffer must both exist, which confines the measurements to the time
// between the file's creation and its release in run().
IoBenchmarkRun& io_analysis_state(IoBenchmark& benchmark, const char* function) {
    if (!benchmark.run_state || !benchmark.run_state->far || benchmark.run_state->buffer == nullptr)
        throw_invalid_parameters(function, "No swap file to measure.");
    return *benchmark.run_state;
}

void io_analysis_line(const char* text, char color) { Console::println_color(text, color); }

// `passes` transfers of `pass_bytes` each under the label, timed one by one
// on the monotonic clock; after each the cumulative bytes per second go to
// `print`, and the progress follows all but the last. Returns the last
// figure.
template <class Transfer, class Print>
double io_analysis_timed_passes(IoBenchmarkRun& state, const char* label, uint64_t passes, uint64_t pass_bytes,
                                Transfer transfer, Print print) {
    StatusNode& status = state.status;
    double bandwidth = 0;
    {
        // The frame's scope closes before the final line break, so the label leaves the status
        // first.
        StatusFrame frame(&status);
        frame.push_text(ColorString{'w', label});
        status.update(1);
        uint64_t moved = 0;
        int64_t total_ns = 0;
        for (uint64_t pass = 0; pass < passes; pass++) {
            const int64_t start = monotonic_now_ns();
            transfer(pass);
            total_ns += std::max<int64_t>(monotonic_now_ns() - start, 0);
            moved += pass_bytes;
            // Cumulative over the passes so far: 1 GB in 1 s and then 1 GB in 3 s print 1 GB/s and
            // 0.5 GB/s. If the clock has not moved the division gives infinity, so printers must
            // convert the value through io_analysis_figure.
            bandwidth = static_cast<double>(moved) / (static_cast<double>(total_ns) / 1e9);
            status.update(1);
            print(bandwidth);
            // With two passes only 50% is shown; the last figure stands without a percentage.
            if (pass + 1 < passes) {
                Console::print("    ", 'w');
                const double percent = static_cast<double>(pass + 1) / static_cast<double>(passes) * 100;
                Console::print(to_string_double(6, percent), 'G');
                Console::print("%", 'G');
                Console::set_color('w');
            }
        }
    }
    Console::println();
    return bandwidth;
}

}  // namespace

uint64_t io_analysis_least_memory(const IoBenchmark& benchmark) {
    // The streaming test runs in the same buffer as the transfers, so the memory has to satisfy
    // the larger of the two minimums.
    const uint64_t streaming = overlap_least_memory(vst_module, vst_module.sizing.default_rows,
                                                    benchmark.tuning.bytes_per_seek, benchmark.parallelism.tasks);
    return std::max(benchmark.least_working_memory(), streaming);
}

void fit_io_analysis_memory(IoBenchmark& benchmark) {
    // Suppose 1 GB is set and streaming needs 3 GB. If the I/O buffers need 2 GB, the memory is
    // raised to 3 GB here with a message; if they need 4 GB, the matter is left to fit_memory().
    const uint64_t least = io_analysis_least_memory(benchmark);
    // The I/O buffers' rule says so itself when it is the one that raises.
    if (benchmark.working_memory < least && least > benchmark.least_working_memory()) {
        print_memory_raised("Memory", benchmark.working_memory, least, "the least the streaming benchmark takes");
        benchmark.working_memory = least;
    }
    // Runs last so that the buffers' own rule sees the figure already raised for streaming.
    benchmark.fit_memory();
}

IoAnalysisMemory io_analysis_memory(const IoBenchmark& benchmark) {
    // Takes the larger of the set and the least memory, so the estimate already allows for the
    // raise when asked before the memory is fitted. The saturating sums keep huge settings from
    // wrapping to a small total.
    const uint64_t regions = saturating_add(std::max(benchmark.working_memory, io_analysis_least_memory(benchmark)),
                                            benchmark.far_memory.framework->io_buffer_bytes());
    IoAnalysisMemory memory;
    memory.program =
        program_memory_bytes(*benchmark.parallelism.framework, swap_side_threads(*benchmark.far_memory.framework));
    memory.total = saturating_add(regions, memory.program);
    return memory;
}

uint64_t io_analysis_total_memory(const IoBenchmark& benchmark) { return io_analysis_memory(benchmark).total; }

// The bands double from 512 MiB/s to 4 GiB/s, and a limit belongs to the band above it: exactly 1
// GiB/s is 'G'.
char bandwidth_color(uint64_t x) {
    if (x < (uint64_t(1) << 29)) return 'R';
    if (x < (uint64_t(1) << 30)) return 'Y';
    if (x < (uint64_t(1) << 31)) return 'G';
    if (x < (uint64_t(1) << 32)) return 'T';
    return 'B';
}

// The ratio is compute time over disk time, so higher means faster disks. The letter is both the
// printed color and the key for print_io_verdict. Limits belong to the band above, so 1.0 is 'G',
// and infinity falls through to 'B'.
char io_ratio_color(double q) {
    if (q < 0.5) return 'R';
    if (q < 1.0) return 'Y';
    if (q < 1.5) return 'G';
    if (q < 3.0) return 'T';
    return 'B';
}

void print_bandwidth(uint64_t x) {
    Console::print(to_string_bytes(x, 2), bandwidth_color(x));
    Console::print("/s  ", ' ');
    if (x >= (uint64_t(1) << 34)) Console::print("WTF?!?!", 'T');
    Console::set_color('w');
}

// The ratio is strided over sequential bandwidth. Both 0.25 and 0.5 themselves stay 'G'; only
// values above 0.5 take the last color.
void print_ratio_bandwidth(uint64_t bytes_per_second, double ratio) {
    char color = 'G';
    if (ratio < 0.125) {
        color = 'R';
    } else if (ratio < 0.25) {
        color = 'Y';
    } else if (ratio > 0.5) {
        color = 't';
    }
    Console::print(to_string_bytes(bytes_per_second, 2) + "/s  ", color);
    Console::set_color('w');
}

void print_disk_bandwidth_advice() {
    io_analysis_line("    The best way to improve performance is to increase your disk bandwidth.", 'w');
    io_analysis_line("    For best performance on large computations, the disk bandwidth should be", 'w');
    io_analysis_line("    at least double the compute speed. (Ratio > 2.0)", 'w');
}

// Expects a letter from io_ratio_color. 'B' returns early and so skips the advice on raising disk
// bandwidth, which 'G', 'Y' and 'R' share; a ratio from 1.5 up to 3 arrives as 'T' and prints
// nothing.
void print_io_verdict(char letter) {
    switch (letter) {
        case 'B':
            io_analysis_line("  - This machine has sufficient disk bandwidth to handle any computation", 'G');
            io_analysis_line("    without being significantly bottlenecked by disk access.", 'G');
            Console::println();
            return;
        case 'G':
            io_analysis_line("  - The overall I/O speed is barely able to keep up with the CPU(s).", 'Y');
            io_analysis_line("    For small computations, this is okay. But large computations that", 'w');
            io_analysis_line("    use a lot of disk will still be very limited by disk access.", 'w');
            break;
        case 'Y':
            io_analysis_line("  - The overall I/O speed is unable to keep up with the CPU(s).", 'Y');
            io_analysis_line("    Computations utilizing disk will be limited by disk access.", 'w');
            break;
        case 'R':
            io_analysis_line("  - The overall I/O bandwidth is very poor compared to the CPU performance.", 'R');
            io_analysis_line("    Computations utilizing disk will be severely limited by disk access.", 'w');
            break;
        default: return;
    }
    print_disk_bandwidth_advice();
    Console::println();
}

void print_io_advice(double strided_write, double strided_read, double write, double read) {
    // Exactly 0.125 or 0.25 is not below its limit; "very high" needs both
    // ratios above 0.5.
    const bool too_low = strided_write < 0.125 || strided_read < 0.125;
    // One weak direction is enough: a write ratio of 0.2 with a read ratio of 0.6 is low. The
    // three flags exclude each other, so at most one of the paragraphs below is printed.
    const bool low = !too_low && (strided_write < 0.25 || strided_read < 0.25);
    const bool high = !too_low && !low && strided_write > 0.5 && strided_read > 0.5;
    if (too_low) {
        io_analysis_line("  - The threshold non-sequential I/O bandwidth is too low.", 'R');
        io_analysis_line("    This may severely degrade performance for large computations that", 'Y');
        io_analysis_line("    require a lot of disk space.", ' ');
    } else if (low) {
        io_analysis_line("  - The threshold non-sequential I/O bandwidth is somewhat low.", 'Y');
        io_analysis_line("    This may result in sub-optimal performance for large computations that", ' ');
        io_analysis_line("    require a lot of disk space.", ' ');
    } else if (high) {
        io_analysis_line("  - Your threshold non-sequential I/O bandwidth is very high.", 'Y');
        io_analysis_line("    This may cause sub-optimal algorithm selection for large computations.", ' ');
    }
    if (too_low || low || high) {
        io_analysis_line("    The optimal ratio between sequential/non-sequential I/O is about 3 to 1.", 'w');
        // Larger blocks spread the cost of a seek over more bytes, so low ratios call for a larger
        // setting and very high ones for a smaller setting.
        io_analysis_line(high ? "    It is recommended to decrease the \"Min I/O Size\" setting and re-run"
                              : "    It is recommended to increase the \"Min I/O Size\" setting and re-run",
                         ' ');
        io_analysis_line("    this benchmark.", ' ');
        Console::println();
    }
    // Independent of the ratios above, and strict: a read figure of exactly twice the write figure
    // prints nothing.
    if (read > 2 * write) {
        io_analysis_line("  - Your write bandwidth is significantly lower than your read bandwidth.", 'Y');
        io_analysis_line("    It is recommended to examine your storage configuration if you are", 'w');
        io_analysis_line("    expecting balanced read/write speeds.", ' ');
        Console::println();
    }
}

double IoAnalysis::measure(bool write, uint64_t passes) {
    IoBenchmarkRun& state = io_analysis_state(m_benchmark, "IoBenchmark::measure()");
    const uint64_t bytes = m_benchmark.working_memory;
    // Filled before the passes start, so the time for it does not count as disk time.
    if (write) std::memset(state.buffer, 0x55, bytes);
    FarMemory& far = *state.far;
    return io_analysis_timed_passes(
        state, write ? "Sequential Write:         " : "Sequential Read:          ",
        std::max(passes, io_analysis_passes), bytes,
        [&](uint64_t pass) {
            if (write) {
                // Each pass moves the whole buffer to its own stretch of the file: with 1 GB, pass
                // 0 covers the first GB and pass 1 the second. The swap file must therefore be at
                // least passes * bytes long.
                far.store(state.buffer, pass * bytes, bytes);
            } else {
                far.load(state.buffer, pass * bytes, bytes);
            }
        },
        [](double bandwidth) { print_bandwidth(io_analysis_figure(bandwidth)); });
}

double IoAnalysis::measure_strided(bool write, uint64_t passes, double sequential) {
    IoBenchmarkRun& state = io_analysis_state(m_benchmark, "IoBenchmark::measure_strided()");
    const uint64_t memory = m_benchmark.working_memory;
    // At least 1, because the memory is divided by it below.
    const uint64_t seek = std::max<uint64_t>(m_benchmark.tuning.bytes_per_seek, 1);
    // Memory smaller than one seek becomes a single block of its full size. Otherwise the blocks
    // are whole seeks and the remainder is left out: 10 MB with 4 MB seeks gives two blocks, so a
    // pass moves 8 MB.
    const uint64_t block = memory < seek ? memory : seek;
    const uint64_t count = memory < seek ? 1 : memory / seek;
    // Seven blocks of gap follow each block. Pass p starts p blocks in, so up to eight passes
    // touch separate places; the file has to span about eight times the bytes moved in one pass.
    const uint64_t stride = 8 * block;
    if (write) std::memset(state.buffer, 0x77, memory);
    FarMemory& far = *state.far;
    double ratio = 0;
    io_analysis_timed_passes(
        state, write ? "Threshold Strided Write:  " : "Threshold Strided Read:   ",
        std::max(passes, io_analysis_passes), block * count,
        [&](uint64_t pass) {
            if (write) {
                far.scatter(state.buffer, pass * block, block, stride, count);
            } else {
                far.gather(state.buffer, pass * block, block, stride, count);
            }
        },
        [&](double bandwidth) {
            // Overwritten after each pass, so the value returned covers all passes. The sequential
            // figure must be from the same direction for the ratio to mean anything.
            ratio = bandwidth / sequential;
            print_ratio_bandwidth(io_analysis_figure(bandwidth), ratio);
        });
    return ratio;
}

char IoAnalysis::report(Parallelizer* parallelizer, FileAllocator& far) {
    // Unlike the measurements this does not ask for the swap file, which run() has already
    // released by now.
    if (!m_benchmark.run_state || m_benchmark.run_state->buffer == nullptr)
        throw_invalid_parameters("IoBenchmark::report()", "No working memory.");
    IoBenchmarkRun& state = *m_benchmark.run_state;
    char letter = 'B';
    {
        StatusFrame frame(&state.status);
        frame.push_text(ColorString{'w', "VST Streaming: "});
        state.status.update(1);

        OverlapBenchmarkResult result;
        // The transform's far arrays stay within the swap file's size, the
        // disk space the analysis was given.
        const OverlapBenchmarkSettings settings{state.buffer,
                                                m_benchmark.working_memory,
                                                m_benchmark.tuning.bytes_per_seek,
                                                m_benchmark.parallelism.tasks,
                                                parallelizer,
                                                m_benchmark.disk_size};
        // Works in the same buffer as the earlier transfers and overwrites their pattern, which
        // nothing reads any more.
        bench_overlap(vst_module, result, BenchmarkPassObjects{&far, &state.status}, settings);
        state.status.update(1);

        const double bytes = static_cast<double>(result.bytes);
        Console::print("\n    Computation:  ", ' ');
        // Both speeds divide the same byte count, so their quotient is the time ratio below. For 4
        // GB, 2 s of computation and 1 s of transfers print 2 GB/s and 4 GB/s, a ratio of 2 and
        // the letter 'T'. A time of zero gives an infinite speed, which io_analysis_figure caps.
        print_bandwidth(io_analysis_figure(bytes / result.compute_seconds));
        Console::print("\n    Disk I/O   :  ", ' ');
        print_bandwidth(io_analysis_figure(bytes / result.io_seconds));
        Console::print("\n    Ratio      :  ", ' ');
        // No disk time at all: the disks kept up, whatever the computation took.
        const double ratio = result.io_seconds > 0 ? result.compute_seconds / result.io_seconds
                                                   : std::numeric_limits<double>::infinity();
        letter = io_ratio_color(ratio);
        Console::println_color(to_string_double(6, ratio), letter);
        Console::set_color('w');
    }
    return letter;
}

void IoAnalysis::run() {
    IoBenchmark& benchmark = m_benchmark;
    // Must come first, since the memory estimate, the allocation and the transfer sizes below all
    // read the working memory it settles.
    fit_io_analysis_memory(benchmark);
    // The swap file must fit its folders before any memory is taken for it.
    check_disk_space(benchmark.far_memory.framework->disk_needs(benchmark.disk_size));
    benchmark.run_state = std::make_unique<IoBenchmarkRun>();
    IoBenchmarkRun& state = *benchmark.run_state;

    // Measured before the regions are taken: the program's heap then is its own.
    const IoAnalysisMemory memory = io_analysis_memory(benchmark);
    benchmark.allocator->usable();
    std::unique_ptr<Parallelizer> parallelizer = benchmark.parallelism.framework->make_parallelizer();
    // Holds a bare pointer to the parallelizer, which is declared before it and so outlives it.
    AllocationContext context(parallelizer.get(), benchmark.parallelism.tasks);

    state.working =
        allocate_with_report("Working Memory...  ", *benchmark.allocator, context, 12, benchmark.working_memory);
    // A borrowed pointer; state.working keeps ownership of the memory.
    state.buffer = state.working->pointer;

    Console::print("I/O Buffers...     ", ' ');
    std::unique_ptr<FileAllocator> far =
        benchmark.far_memory.framework->create_allocator(context, benchmark.disk_size, nullptr, nullptr);
    Console::println_color(to_string_bytes(benchmark.far_memory.framework->io_buffer_bytes(), 2), 'G');
    Console::print(total_memory_label, ' ');
    Console::print_segments(total_memory_report(memory.total, memory.program));
    Console::set_color('w');

    double write = 0, read = 0, strided_write = 0, strided_read = 0;
    {
        // The swap file goes before its allocator, however the measurements end.
        struct SwapFileRelease {
            // The file is held in the run state, which outlives the local allocator. Without this
            // release an exception in a measurement would destroy the allocator first and leave
            // the file behind it.
            IoBenchmarkRun& state;
            ~SwapFileRelease() { state.far.reset(); }
        } release{state};
        state.far = far->create(benchmark.disk_size);
        Console::println();
        write = measure(true, io_analysis_passes);
        read = measure(false, io_analysis_passes);
        // Each direction is compared with its own sequential figure, write with write and read
        // with read.
        strided_write = measure_strided(true, io_analysis_passes, write);
        strided_read = measure_strided(false, io_analysis_passes, read);
    }

    const char letter = report(parallelizer.get(), *far);
    Console::println_color("\nNotes:\n", ' ');
    print_io_verdict(letter);
    print_io_advice(strided_write, strided_read, write, read);
}

}  // namespace kvp
