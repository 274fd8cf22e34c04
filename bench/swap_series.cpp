// Pi (Chudnovsky), log 2 ("machin-primary") and the Euler-Mascheroni
// constant ("brent-refined") through their swap-mode algorithm objects on a
// "disk-raid0" far memory of 2 lanes in a folder of the benchmark's own
// (removed at the end), beside the in-memory algorithm objects of the same
// constants at the same size, in one run. Each far result is checked against
// the in-memory one off the clock ("ok" / "MISMATCH").
//
//   bench_swap_series [--tasks N] [--least] [digits ...]
//
// Decimal digit counts (default 10^7 and 10^8; "1e7" is 10^7); N tasks for
// both forms (default: the cores, at most 8). The objects are made as a
// session makes them: 100 guard digits; the swap object sized first for the
// least memory, then for a working-memory budget of a quarter of what the
// in-memory object needs (its result and workspace), never below that
// least; with --least, for that least itself. Each figure is one run. A size whose memory does not fit
// MemAvailable, or whose far numbers do not fit the free space of the
// folder's file system, is skipped.
//
//   series     the sections of the run whose titles are series' (summing,
//              far parts and merges included), in seconds
//   division   the sections titled "... Division..."
//   total      the whole run; far/mem = far total over in-memory total
//   GB moved   the far allocator's bytes read + written during the run
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/transform_tables.h"
#include "bench_support.h"
#include "checkpoint/checkpoint_manager.h"
#include "constants/algorithms/constant_algorithm.h"
#include "constants/descriptors/constant_descriptor.h"
#include "core/exceptions.h"
#include "core/text_format.h"
#include "farmemory/disk_raid0.h"
#include "farmemory/far_memory_records.h"
#include "numbers/compute_context.h"
#include "numbers/swap_context.h"
#include "platform/aligned_malloc.h"
#include "platform/memory/aligned_buffer.h"
#include "platform/parallel/shared_parallelizer.h"
#include "platform/system/status_nodes.h"
#include "platform/system/system_info.h"
#include "transforms/fft/fft_constants.h"
#include "raid0_lanes.h"

namespace {

using namespace kvp;
using Clock = std::chrono::steady_clock;

constexpr const char* kFolder = "bench_swap_series";
constexpr int kLanes = 2;
constexpr uint64_t kGuardDigits = 100;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

uint64_t precision_words(uint64_t digits) {
    return static_cast<uint64_t>(std::ceil(static_cast<double>(digits + kGuardDigits) * std::log2(10.0) / 64.0));
}

// The seconds of a run's sections, by kind of title.
class SectionClock final : public ConsoleStatus {
public:
    double series = 0;
    double division = 0;

    // The sections are timed, not shown; their nodes stay null.
    void println(const std::string&) override {}
    size_t print_segments(const std::vector<ColorString>&) override { return 0; }
    void print_labeled(size_t, const std::string&, const ColorString&) override {}
    void print_label_duration(const std::string&, double) override {}
    void print(const std::string&) override {}
    void print_colored(const ColorString&) override {}
    void println_white() override {}
    void update(int) override {}
    void begin_section(const std::string& title) override {
        title_ = title;
        start_ = Clock::now();
    }
    void end_section(double) override {
        const double s = since(start_);
        if (title_.rfind("Series", 0) == 0 || title_.find("Sum") != std::string::npos) {
            series += s;
        } else if (title_.find("Division") != std::string::npos) {
            division += s;
        }
    }

private:
    std::string title_;
    Clock::time_point start_;
};

// A number held in memory for the check: words * 2^(64 exp).
struct Value {
    std::vector<uint64_t> words;
    int64_t exp = 0;
    uint8_t sign = 1;
};

// Whether a and b agree to all but the last of p words: the top p words of
// both, aligned on their top word, differ by at most one unit of the lowest.
bool agree(const Value& a, const Value& b, uint64_t p) {
    if (a.sign != b.sign || a.words.empty() || b.words.empty()) return false;
    const int64_t top_a = a.exp + int64_t(a.words.size()) - 1, top_b = b.exp + int64_t(b.words.size()) - 1;
    // A carry into a new top word moves one top by one.
    const int64_t top = std::max(top_a, top_b);
    if (top - std::min(top_a, top_b) > 1) return false;
    const auto word = [&](const Value& v, int64_t position) -> uint64_t {
        const int64_t i = position - v.exp;
        return (i < 0 || i >= int64_t(v.words.size())) ? 0 : v.words[size_t(i)];
    };
    // d = a - b over positions [top - p + 1, top], least first.
    std::vector<uint64_t> d(p + 1);
    unsigned char borrow = 0;
    for (uint64_t k = 0; k <= p; k++) {
        const int64_t position = top - int64_t(p) + int64_t(k);
        const uint64_t x = word(a, position), y = word(b, position);
        const uint64_t r = x - y - borrow;
        borrow = (x < y || (x == y && borrow)) ? 1 : 0;
        d[k] = r;
    }
    if (borrow) {
        unsigned char carry = 1;
        for (uint64_t& w : d) {
            w = ~w + carry;
            carry = (carry && w == 0) ? 1 : 0;
        }
    }
    for (uint64_t k = 2; k <= p; k++)
        if (d[k] != 0) return false;
    return true;
}

struct Constant {
    const char* label;
    const char* key;
    const char* algorithm;
    const char* parameter;
};
const Constant kConstants[] = {
    {"Pi (chudnovsky)", "pi", "chudnovsky", ""},
    {"log 2 (machin-primary)", "log", "machin-primary", "2"},
    {"gamma (brent-refined)", "gamma", "brent-refined", ""},
};

std::unique_ptr<ConstantDescriptor> descriptor(const Constant& c, uint64_t p) {
    auto d = make_default_constant(constant_id_from_key(c.key));
    d->set_algorithm(c.algorithm);
    if (c.parameter[0] != 0) d->parse_parameter(c.parameter);
    d->set_precision(p);
    return d;
}

struct Freer {
    void operator()(void* b) const { aligned_free(b); }
};
using Block = std::unique_ptr<void, Freer>;

Block touched_block(uint64_t bytes) {
    Block b(aligned_malloc(std::max<uint64_t>(bytes, 64), 4096));
    std::memset(b.get(), 0, std::max<uint64_t>(bytes, 64));  // so that no timed run pays for the first touch
    return b;
}

struct RunFigures {
    double series = 0, division = 0, total = 0;
    uint64_t moved = 0;
    Value result;
};

RunFigures run_in_memory(const ConstantAlgorithmB& object, const ComputeContext& base) {
    const uint64_t result_bytes = 8 * (object.result_length() + 8);
    Block result_block = touched_block(result_bytes), workspace = touched_block(object.scratch_bytes());
    BigFloat<uint64_t> T{};
    T.words = T.buffer = static_cast<uint64_t*>(result_block.get());
    T.capacity = object.result_length();
    T.sign = 1;
    SectionClock sections;
    bool fresh = true;
    const auto start = Clock::now();
    object.run(fresh, base, &sections, T, AlignedBufferC{workspace.get(), object.scratch_bytes()});
    RunFigures r;
    r.total = since(start);
    r.series = sections.series;
    r.division = sections.division;
    r.result = Value{std::vector<uint64_t>(T.words, T.words + T.length), T.exponent, T.sign};
    return r;
}

RunFigures run_far(const ConstantAlgorithmS& object, SwapContext context, DiskRaid0::Allocator& disk,
                   uint64_t buffer_bytes) {
    Block buffer = touched_block(buffer_bytes);
    context.buffer = buffer.get();
    context.memory_bytes = buffer_bytes;
    NullManager checkpoints;
    SectionClock sections;
    bool fresh = true;
    const uint64_t moved_before = disk.bytes_read() + disk.bytes_written();
    const auto start = Clock::now();
    SwapFloat64O out = object.run(fresh, context, checkpoints, &sections);
    RunFigures r;
    r.total = since(start);
    r.series = sections.series;
    r.division = sections.division;
    r.moved = disk.bytes_read() + disk.bytes_written() - moved_before;
    r.result.words.resize(out.L);
    if (out.L != 0) out.data->load(r.result.words.data(), out.T, out.L * sizeof(uint64_t));
    r.result.exp = out.exp;
    r.result.sign = out.sign;
    return r;
}

uint64_t parse_count(const char* text) { return static_cast<uint64_t>(std::strtod(text, nullptr)); }

int run_bench(int argc, char** argv) {
    uint64_t tasks = std::min<uint64_t>(8, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<uint64_t> sizes;
    bool at_least = false;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--tasks") == 0 && i + 1 < argc) {
            tasks = std::max<uint64_t>(1, parse_count(argv[++i]));
            continue;
        }
        if (std::strcmp(argv[i], "--least") == 0) {
            at_least = true;
            continue;
        }
        const uint64_t digits = parse_count(argv[i]);
        if (digits < 1000) {
            std::printf("usage: bench_swap_series [--tasks N] [--least] [digits ...], digits at least 1000\n");
            return 2;
        }
        sizes.push_back(digits);
    }
    if (sizes.empty()) sizes = {10000000, 100000000};

    build_fft_constants();
    register_multiplication_algorithms();
    const uint64_t largest = precision_words(*std::max_element(sizes.begin(), sizes.end()));
    TransformTableSet& tables = acquire_shared_mul_tables(64 * (2 * largest + 200));
    Parallelizer* parallelizer = &shared_parallelizer();

    const DiskRaid0::Parameters lanes = bench::raid0_lanes(kFolder, kLanes, true);
    const uint64_t lane_buffers = kLanes * lanes.buffer_per_lane;
    AllocationContext allocation;
    DiskRaid0::Allocator disk(lanes, allocation, 0, nullptr, nullptr);
    // The framework's default tuning, as a session without settings of its own takes it.
    const uint64_t seek_bytes = DiskRaid0Settings(lanes).default_tuning().bytes_per_seek;

    ComputeContext base;
    base.tasks = tasks;
    base.parallelizer = parallelizer;
    base.tables = &tables;

    std::printf("Swap-mode series constants beside the in-memory algorithms, one run per figure\n");
    std::printf("far memory: \"disk-raid0\", %d lanes in ./%s (checksums, raw I/O, %.0f MiB lane buffers); "
                "%llu tasks; %s per seek\n",
                kLanes, kFolder, double(lanes.buffer_per_lane) / 1048576.0, static_cast<unsigned long long>(tasks),
                to_string_bytes(seek_bytes, 2).c_str());
    std::printf("working memory of the swap run: %s\n\n",
                at_least ? "the swap form's least" : "a quarter of the in-memory need, or the swap form's least");
    std::printf("  %-22s %13s | %9s %9s %9s | %9s %9s %9s | %8s %9s %9s | %s\n", "constant", "digits", "mem need",
                "budget", "least", "series s", "div s", "total s", "GB moved", "mem s", "far/mem", "check");

    bool all_ok = true;
    for (const uint64_t digits : sizes) {
        const uint64_t p = precision_words(digits);
        for (const Constant& c : kConstants) {
            const std::unique_ptr<ConstantDescriptor> d = descriptor(c, p);
            const std::unique_ptr<ConstantAlgorithmB> ram = d->make_ram_algorithm(tasks, 0);
            const uint64_t need = 8 * (ram->result_length() + 8) + ram->scratch_bytes();
            const std::unique_ptr<ConstantAlgorithmS> least =
                d->make_swap_algorithm(SwapSizingContext{&disk, 0, tasks}, 0);
            const uint64_t least_bytes = least->items[0].memory_bytes;
            const uint64_t budget = (std::max(at_least ? 0 : need / 4, least_bytes) + 4095) / 4096 * 4096;
            const std::unique_ptr<ConstantAlgorithmS> swap =
                d->make_swap_algorithm(SwapSizingContext{&disk, budget, tasks}, 0);
            const uint64_t disk_need = swap->items[0].disk_bytes + 8 * swap->result_words;

            const std::string name = to_string_commas(digits);
            const uint64_t memory_available = read_meminfo();
            std::error_code space_error;
            const uint64_t disk_free = std::filesystem::space(kFolder, space_error).available;
            if (double(std::max(need, budget + lane_buffers) + 8 * 2 * p) > 0.9 * double(memory_available)) {
                std::printf("  %-22s %13s | skipped: needs about %.2f GB of memory, %.2f GB available\n", c.label,
                            name.c_str(), double(need) / 1e9, double(memory_available) / 1e9);
                continue;
            }
            if (space_error || double(disk_need) > 0.95 * double(disk_free)) {
                std::printf("  %-22s %13s | skipped: needs about %.2f GB in ./%s, %.2f GB free\n", c.label,
                            name.c_str(), double(disk_need) / 1e9, kFolder,
                            space_error ? 0.0 : double(disk_free) / 1e9);
                continue;
            }

            SwapContext context;
            context.far = &disk;
            context.tasks = tasks;
            context.parallelizer = parallelizer;
            context.tables = &tables;
            context.far_allocator = &disk;
            context.seek_bytes = seek_bytes;
            const RunFigures far = run_far(*swap, context, disk, budget);
            const RunFigures memory = run_in_memory(*ram, base);
            const bool ok = agree(far.result, memory.result, p);
            all_ok = all_ok && ok;
            std::printf("  %-22s %13s | %9s %9s %9s | %9.3f %9.3f %9.3f | %8.3f %9.3f %9.3f | %s\n", c.label,
                        name.c_str(), to_string_bytes(need, 2).c_str(), to_string_bytes(budget, 2).c_str(),
                        to_string_bytes(least_bytes, 2).c_str(), far.series, far.division, far.total,
                        double(far.moved) / 1e9, memory.total, far.total / memory.total, ok ? "ok" : "MISMATCH");
            std::printf("  %-22s %13s | %31s | %9.3f %9.3f %9.3f |   (in memory)\n", "", "", "", memory.series,
                        memory.division, memory.total);
            std::fflush(stdout);
        }
    }
    return all_ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_in_own_folder(argc, argv, kFolder, run_bench); }
