// Far squares and products of n 64-bit words through the far transforms of
// the four families that have one (the Vector Transform "VST", the 64-bit
// NTT "N64", Code 17 "C17" and the Hybrid NTT "HNT"), on a "disk-raid0" far
// memory of 2 lanes in a folder of the benchmark's own (removed at the end),
// each beside the same product over far arrays in memory, the family's
// in-memory product and GMP's mpn_sqr / mpn_mul, in one run; then the I/O
// analysis's overlap benchmark of each module (VST, N64, C17) on the same far
// memory. Every result is compared with GMP's word for word outside the
// timed regions ("ok" / "MISMATCH"); after a mismatch the run goes on and the
// program exits with 1.
//
//   bench_far_product_vs_gmp [max_words] [family ...] [--phases]
//
// n from 2^20 words, doubling, up to max_words (default 2^24; at most 2^26);
// the families by tag, default all four. At each n every family gets one
// memory budget: the workspace of the VST far transform for 2n words, built
// with no memory limit and then with one level less in memory at a time
// until it makes 2 or more out-of-core passes. Every family's far transform
// is the one its far algorithm builds with no memory limit, lowered the same
// way until its workspace fits the budget and it makes 2 or more passes; its
// line says when it had to go below the most levels that fit the budget, and
// when even its fewest do not fit (it then gets the workspace it needs). All
// run on the same tasks, and every workspace is the budget (or that need).
// The far products run the forward, pointwise and inverse passes the far
// algorithms run once their in-memory paths decline. Each figure is one run;
// "far/VST" is a family's disk wall time over the VST's of the same
// operation and n. A size whose memory does not fit MemAvailable, or whose
// far arrays do not fit the free space of the folder's file system, is
// skipped. With --phases each product's phases (the far products' labels:
// forward, pointwise, inverse) get a line each of the same figures.
//
// I/O time is measured by a wrapper around every far array of the disk run:
// the time spent inside its transfer calls, summed over the calling thread
// and the background jobs. The wrapper runs a background transfer as a
// launcher job around the synchronous transfer, which the lane workers then
// serve as they serve any other. The disk run's workspace has a launcher
// that times the calling thread's waits for its jobs ("wait"); its own
// transfers are "sync", and the rest of its wall time it computed.
//
// The overlap benchmark (tuning/overlap_benchmark.h) is the I/O analysis's
// computation figure, which the analysis takes of the VST alone: the longest
// default row of the module whose far transform fits the working memory and
// whose pass fits 8 times as much far memory (the analysis's swap file is 8
// times its working memory), one square on the far memory, its rates and
// ratio as the analysis prints them. Here the working memory is 1 GiB.
#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "algorithms/module_tables.h"
#include "bench_support.h"
#include "core/exceptions.h"
#include "core/text_format.h"
#include "farmemory/disk_raid0.h"
#include "farmemory/far_memory.h"
#include "farmemory/far_memory_records.h"
#include "multiply/far_transform_product.h"
#include "multiply/mul_algorithm.h"
#include "multiply/param_record.h"
#include "numbers/compute_context.h"
#include "numbers/swap_context.h"
#include "platform/aligned_malloc.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/shared_parallelizer.h"
#include "platform/system/status_nodes.h"
#include "platform/system/system_info.h"
#include "transforms/c17/c17_module.h"
#include "transforms/fft/hybrid_ntt_algorithm.h"
#include "transforms/fft/hybrid_ntt_swap.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/ntt/ntt_swap_transform.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/vst/vst_module.h"
#include "tuning/benchmark_pass.h"
#include "tuning/overlap_benchmark.h"
#include "tuning/timed_far_memory.h"
#include "direct_io_peer.h"
#include "raid0_lanes.h"
#include "timed_allocator.h"
#include "transform_products.h"

#include "farmemory/in_memory_far.h"

namespace {

using namespace kvp;
using Clock = std::chrono::steady_clock;

constexpr const char* kFolder = "bench_far_product";
constexpr uint64_t kTasks = 2;
constexpr int kLanes = 2;
constexpr uint64_t kMinWords = uint64_t(1) << 20;
constexpr uint64_t kMaxWords = uint64_t(1) << 26;
constexpr uint64_t kGmpMaxWords = uint64_t(1) << 24;
// GMP's temporary room for an n-word product, per word (freed on return).
constexpr uint64_t kGmpBytesPerWord = 58;
constexpr uint64_t kOverlapMemory = uint64_t(1) << 30;
constexpr uint64_t kOverlapFarBytes = 8 * kOverlapMemory;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A far transform of either class the families build.
using FarTransform = std::variant<NttSwapTransform, HybridNttSwapTransform>;

const SwapTransform& swap_transform(const FarTransform& t) {
    return std::visit([](const auto& x) -> const SwapTransform& { return x; }, t);
}

// What differs between the classes: the levels of the whole transform, and
// one level less in memory (false at the class's floor).
uint32_t all_levels(const NttSwapTransform& t) { return t.levels; }
uint32_t all_levels(const HybridNttSwapTransform& t) { return t.params.levels; }
bool lower_memory(NttSwapTransform& t) {
    if (t.memory_levels <= 2) return false;
    t.configure(t.memory_levels - 1);
    return true;
}
bool lower_memory(HybridNttSwapTransform& t) {
    if (t.memory_levels <= 4) return false;
    t.configure(t.memory_levels - 1, kTasks);
    t.update_sizes();
    return true;
}

// A family with a far transform: its far and in-memory algorithm objects,
// and its module for the overlap benchmark (null: it has none).
struct Family {
    const char* tag;
    const SwapAlgorithm<uint64_t>* far;
    const MulAlgorithm<uint64_t>* in_memory;
    const ModuleDescriptor* module;
};

std::vector<Family> all_families() {
    std::vector<Family> out;
    for (const ModuleDescriptor* m : {&vst_module, &ntt64_module, &c17_module})
        out.push_back({m->tag, module_algorithm_slots(*m).swap64, &module_algorithm<uint64_t>(*m), m});
    out.push_back({"HNT", &hybrid_ntt_swap_algorithm<uint64_t>(), &hybrid_ntt_algorithm<uint64_t>(), nullptr});
    return out;
}

// A family's far transform for products of `length` words at `budget`
// bytes: the one its far algorithm builds with no memory limit, then with one
// level less in memory at a time until its workspace fits the budget and it
// makes 2 or more passes. The NTT families' own fit at a budget stops at
// their plan's outer levels and halves the tasks instead, so a budget below
// those would not leave every family the same tasks.
struct FarPlan {
    FarTransform transform;
    uint32_t fitted_memory_levels = 0;  // the most levels in memory whose workspace fits
};

FarPlan far_plan(const Family& family, uint64_t length, uint64_t budget, uint64_t seek_bytes) {
    FarProductContext request;
    request.memory_bytes = ~uint64_t(0);
    request.tasks = kTasks;
    request.seek_bytes = seek_bytes;
    MultiplierBuffer buffer;
    SwapTransformGuard built(family.far->build(&buffer, request, length));
    FarPlan plan{[&]() -> FarTransform {
        if (const auto* t = dynamic_cast<const NttSwapTransform*>(built.get())) return *t;
        return dynamic_cast<const HybridNttSwapTransform&>(*built);
    }()};
    std::visit(
        [&](auto& t) {
            while (t.scratch_bytes > budget && lower_memory(t)) {
            }
            plan.fitted_memory_levels = t.memory_levels;
            while (t.passes < 2 && lower_memory(t)) {
            }
        },
        plan.transform);
    return plan;
}

// The clocks of the disk run: the transfers of its far arrays (the calling
// thread's own among them), and the calling thread's waits for the
// background jobs, which the launcher of its workspace times.
struct RunClocks {
    TransferClock transfers;
    TransferClock waits;
    TimedLauncher launcher{waits};
};

// Seconds of a run or a phase: wall, inside transfers (every thread), in the
// calling thread's own transfers ("sync") and in its waits for the jobs.
struct Figures {
    double wall = 0, io = 0, sync = 0, wait = 0;
    Figures operator-(const Figures& o) const { return {wall - o.wall, io - o.io, sync - o.sync, wait - o.wait}; }
};

Figures read_clocks(const RunClocks* clocks, Clock::time_point origin) {
    Figures f;
    f.wall = since(origin);
    if (clocks != nullptr) {
        f.io = clocks->transfers.io_seconds();
        f.sync = 1e-9 * double(clocks->transfers.blocked_ns.load());
        f.wait = 1e-9 * double(clocks->waits.blocked_ns.load());
    }
    return f;
}

// A status node that times the far products' phases (the texts they push in
// colour 'T') from push to pop.
class PhaseTimes final : public StatusNode {
public:
    struct Phase {
        std::string label;
        Figures figures;
        uint64_t moved = 0;  // the allocator's bytes read + written in the phase
    };

    PhaseTimes(const RunClocks* clocks, Clock::time_point origin, const FileAllocator& counted)
        : clocks_(clocks), origin_(origin), counted_(counted) {}
    std::vector<Phase> phases;

    StatusTree get_tree() override { return {}; }
    std::unique_ptr<StatusNode> make_node() override { return nullptr; }
    std::unique_ptr<StatusNode> make_node(ColorString) override { return nullptr; }
    std::unique_ptr<StatusIteration> make_iteration(ColorString, uint64_t, int, char) override { return nullptr; }
    void update(int) override {}
    void push_text(ColorString text) override {
        open_.push_back({text.color == 'T', text.text, read_clocks(clocks_, origin_), moved()});
    }
    void push_text(std::vector<ColorString> texts) override {
        for (ColorString& t : texts) push_text(t);
    }
    void pop_frame(StatusFrame& frame) override {
        for (uint64_t i = 0; i < frame.pieces() && !open_.empty(); i++) {
            const Open o = open_.back();
            open_.pop_back();
            if (o.phase) phases.push_back({o.label, read_clocks(clocks_, origin_) - o.start, moved() - o.moved});
        }
    }
    StatusNode* push_node(std::unique_ptr<StatusNode>&&) override { return nullptr; }
    StatusIteration* push_node(std::unique_ptr<StatusIteration>&&) override { return nullptr; }

private:
    struct Open {
        bool phase;
        std::string label;
        Figures start;
        uint64_t moved;
    };

    uint64_t moved() const { return counted_.bytes_read() + counted_.bytes_written(); }

    const RunClocks* clocks_;
    Clock::time_point origin_;
    const FileAllocator& counted_;
    std::vector<Open> open_;
};

struct FarRun {
    Figures figures;     // transfers and waits: the disk run only
    uint64_t moved = 0;  // the allocator's bytes read + written (disk run only)
    bool same = false;
    std::vector<PhaseTimes::Phase> phases;
};

// a * b (a squared when b is null) of n words each through t, the operands
// in far arrays from `arrays`; `counted` is the allocator whose traffic is
// the run's, `clocks` (null: none) time its transfers and waits. The result
// is read back and compared with `want` off the clock, through `got`.
FarRun far_product(const SwapTransform& t, SwapScanContext scan, FileAllocator& arrays, const FileAllocator& counted,
                   RunClocks* clocks, const uint64_t* a, const uint64_t* b, uint64_t n, uint64_t* got,
                   const uint64_t* want) {
    const uint64_t bytes = 8 * n;
    std::unique_ptr<PersistentMemory> fa = arrays.create(bytes);
    fa->store(a, 0, bytes);
    std::unique_ptr<PersistentMemory> fb;
    if (b != nullptr) {
        fb = arrays.create(bytes);
        fb->store(b, 0, bytes);
    }
    if (clocks != nullptr) scan.launcher = &clocks->launcher;
    std::unique_ptr<PersistentMemory> result;
    FarRun run;
    const uint64_t moved_before = counted.bytes_read() + counted.bytes_written();
    const auto start = Clock::now();
    PhaseTimes node(clocks, start, counted);
    const Figures before = read_clocks(clocks, start);
    if (b == nullptr) {
        far_sqr_passes<uint64_t>(result, t, &node, scan, arrays, 2 * n, 0, 2 * n, *fa, 0, n);
    } else {
        far_mul_passes<uint64_t>(result, t, &node, scan, arrays, 2 * n, 0, 2 * n, *fa, 0, n, *fb, 0, n);
    }
    run.figures = read_clocks(clocks, start) - before;
    run.moved = counted.bytes_read() + counted.bytes_written() - moved_before;
    run.phases = std::move(node.phases);
    std::memset(got, 0xA5, 2 * bytes);
    result->load(got, 0, 2 * bytes);
    run.same = std::memcmp(got, want, 2 * bytes) == 0;
    return run;
}

// (compute + I/O - wall) / min(compute, I/O); 0 without either.
double overlap_of(double wall, double compute, double io) {
    const double hidden = std::min(compute, io);
    return hidden > 0 ? (compute + io - wall) / hidden : 0;
}

// The disk run's figures beside the compute run's wall: wall, compute,
// I/O, sync, wait, GB moved (none below 0) and overlap.
std::string disk_figures(const Figures& disk, double compute, double moved) {
    char text[128];
    char gb[16] = "";
    if (moved >= 0) std::snprintf(gb, sizeof gb, "%.3f", moved / 1e9);
    std::snprintf(text, sizeof text, "%9.3f %9.3f %9.3f %8.3f %8.3f %9s %7.2f", disk.wall, compute, disk.io, disk.sync,
                  disk.wait, gb, overlap_of(disk.wall, compute, disk.io));
    return text;
}

void print_header(const std::vector<Family>& families, uint64_t seek_bytes, double io_buffer_mib) {
    std::string tags;
    for (const Family& f : families) tags += std::string(tags.empty() ? "" : ", ") + "\"" + f.tag + "\"";
    std::printf("Far squares and products of n 64-bit words through the far transforms of %s beside GMP %s\n",
                tags.c_str(), gmp_version);
    std::printf("far memory: \"disk-raid0\", %d lanes in ./%s (checksums, raw I/O, %.0f MiB lane buffers), "
                "seek size %s; %llu tasks; one run per figure\n",
                kLanes, kFolder, io_buffer_mib, to_string_bytes(seek_bytes, 2).c_str(),
                static_cast<unsigned long long>(kTasks));
    std::printf("budget: at each n the workspace of the VST far transform lowered to 2 passes, the same for every "
                "family\n\n");
    std::printf("  wall       the far product on disk, operands already in far memory, in seconds\n");
    std::printf("  compute    the same product through the same transform over far arrays in memory\n");
    std::printf("  I/O        time inside the disk run's far-memory transfer calls, summed over the calling\n");
    std::printf("             thread and the background jobs\n");
    std::printf("  sync       the disk run's calling thread inside transfers of its own (each pass's first read\n");
    std::printf("             and last write)\n");
    std::printf("  wait       the disk run's calling thread waiting for the background transfers; wall - sync - wait\n");
    std::printf("             is the time it computed\n");
    std::printf("  GB moved   the far allocator's bytes read + written during the disk run\n");
    std::printf("  overlap    (compute + I/O - wall) / min(compute, I/O): the share of the smaller one hidden\n");
    std::printf("             behind the other (1 = fully hidden, 0 = none, below 0: the run lost time besides)\n");
    std::printf("  in-memory  the family's in-memory product of the same length; far/mem = wall over it\n");
    std::printf("  GMP        mpn_sqr / mpn_mul on one thread (up to 2^24 words); far/GMP = wall over it\n");
    std::printf("  far/VST    wall over the VST's wall of the same operation, length and budget\n");
    std::printf("  check      the disk, in-memory-array and in-memory results against GMP's, word for word\n");
    std::printf("  --phases   under each product, its phases' lines (SF- SP- SI- / MA- MB- MP- MI-: forward,\n");
    std::printf("             pointwise, inverse), the same figures\n\n");
}

void print_columns() {
    std::printf("  %-3s %-3s | %9s %9s %9s %8s %8s %9s %7s | %9s %7s | %9s %7s | %7s | %s\n", "fam", "op",
                "wall s", "compute s", "I/O s", "sync s", "wait s", "GB moved", "overlap", "in-mem s", "far/mem",
                "GMP s", "far/GMP", "far/VST", "check");
}

// The family's transform: its shape, workspace and spectrum, and how it was
// fitted to the budget.
void print_transform(const char* tag, const FarPlan& plan, uint64_t budget) {
    std::visit(
        [&](const auto& t) {
            std::printf("  %s: 2^%u points, 2^%u in memory, top pass %u levels, %u passes, %llu tasks; workspace %s, "
                        "spectrum %s",
                        tag, all_levels(t), t.memory_levels, t.pass_levels, t.passes,
                        static_cast<unsigned long long>(t.tasks), to_string_bytes(t.scratch_bytes, 2).c_str(),
                        to_string_bytes(t.spectrum_bytes, 2).c_str());
            if (t.memory_levels != plan.fitted_memory_levels)
                std::printf("; lowered from 2^%u in memory, the most that fit the budget, to make 2 passes",
                            plan.fitted_memory_levels);
            if (t.scratch_bytes > budget) std::printf("; over the budget at its fewest levels in memory");
            std::printf("\n");
        },
        plan.transform);
}

// The overlap benchmark of each family with a module, on `far`; nothing
// without one.
void run_overlap_benchmarks(const std::vector<Family>& families, FileAllocator& far, uint64_t seek_bytes,
                            Parallelizer* parallelizer) {
    if (std::none_of(families.begin(), families.end(), [](const Family& f) { return f.module != nullptr; })) return;
    std::printf("The I/O analysis's overlap benchmark per module: the longest default row whose far transform fits "
                "%s of working memory and whose square fits %s of far memory, one square, %llu tasks\n",
                to_string_bytes(kOverlapMemory, 2).c_str(), to_string_bytes(kOverlapFarBytes, 2).c_str(),
                static_cast<unsigned long long>(kTasks));
    std::printf("  computation  bytes moved over the compute time (the run's wall less the calling thread's own "
                "transfers and waits)\n");
    std::printf("  disk I/O     bytes moved over the time inside transfers, every thread\n");
    std::printf("  ratio        compute time over I/O time (the analysis's \"Ratio\"; below 1 the disk is the "
                "slower)\n\n");
    const double memory_available = double(read_meminfo());
    std::error_code space_error;
    const double disk_free = double(std::filesystem::space(kFolder, space_error).available);
    if (double(kOverlapMemory) * 2 > 0.9 * memory_available || space_error ||
        double(kOverlapFarBytes) > 0.95 * disk_free) {
        std::printf("  skipped: needs %s of memory and %s of disk\n\n", to_string_bytes(2 * kOverlapMemory, 2).c_str(),
                    to_string_bytes(kOverlapFarBytes, 2).c_str());
        return;
    }
    std::printf("  %-3s | %-58s | %9s %9s %9s | %12s %12s %8s\n", "mod", "row's far transform", "GB moved",
                "compute s", "I/O s", "computation", "disk I/O", "ratio");
    const bench::AlignedBytes memory(kOverlapMemory);
    std::memset(memory.data, 0, kOverlapMemory);
    const OverlapBenchmarkSettings settings{memory.data, kOverlapMemory, seek_bytes, kTasks, parallelizer,
                                            kOverlapFarBytes};
    for (const Family& family : families) {
        if (family.module == nullptr) {
            std::printf("  %-3s | no module: the analysis's pass runs the modules' rows\n", family.tag);
            continue;
        }
        const ModuleDescriptor& module = *family.module;
        try {
            const std::vector<ParamRow>& rows = module.sizing.default_rows;
            const int64_t row =
                overlap_fitting_row(module, rows, kOverlapMemory, seek_bytes, kTasks, kOverlapFarBytes);
            char shape[128] = "-";
            if (row >= 0) {
                ParamRecord params;
                load_param_row(params, rows[size_t(row)], module.sizing.unit_bits);
                const NttSwapTransform t(module, params, kOverlapMemory, seek_bytes, kTasks);
                std::snprintf(shape, sizeof shape, "%s bits, 2^%u points, 2^%u in memory, %u passes",
                              to_string_commas(t.bits).c_str(), t.levels, t.memory_levels, t.passes);
            }
            OverlapBenchmarkResult result;
            bench_overlap(module, result, BenchmarkPassObjects{&far, nullptr}, settings);
            const double bytes = double(result.bytes);
            const double ratio = result.io_seconds > 0 ? result.compute_seconds / result.io_seconds : 0;
            std::printf("  %-3s | %-58s | %9.3f %9.3f %9.3f | %7.3f GB/s %7.3f GB/s %8.3f\n", family.tag, shape,
                        bytes / 1e9, result.compute_seconds, result.io_seconds, bytes / result.compute_seconds / 1e9,
                        bytes / result.io_seconds / 1e9, ratio);
        } catch (const Exception& e) {
            std::printf("  %-3s | %s\n", family.tag, bench::failure_text(e).c_str());
        }
        std::fflush(stdout);
    }
    std::printf("\n");
}

int usage() {
    std::printf("usage: bench_far_product_vs_gmp [max_words, 2^20 to 2^26] [VST|N64|C17|HNT ...] [--phases]\n");
    return 2;
}

int run_bench(int argc, char** argv) {
    uint64_t max_words = kGmpMaxWords;
    bool phases = false;
    const std::vector<Family> known = all_families();
    std::vector<bool> chosen(known.size(), false);
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--phases") {
            phases = true;
            continue;
        }
        if (i == 1 && !arg.empty() && arg[0] >= '0' && arg[0] <= '9') {
            max_words = uint64_t(std::strtod(argv[1], nullptr));
            continue;
        }
        const auto f = std::find_if(known.begin(), known.end(), [&](const Family& x) { return arg == x.tag; });
        if (f == known.end()) return usage();
        chosen[size_t(f - known.begin())] = true;
    }
    if (max_words < kMinWords || max_words > kMaxWords) return usage();
    // In the table's order, the VST first.
    std::vector<Family> families;
    for (size_t i = 0; i < known.size(); i++)
        if (chosen[i] || std::none_of(chosen.begin(), chosen.end(), [](bool c) { return c; }))
            families.push_back(known[i]);

    build_multiplication_module_tables();
    const Family& vst = known.front();
    Parallelizer* parallelizer = &shared_parallelizer();

    const DiskRaid0::Parameters lanes = bench::raid0_lanes(kFolder, kLanes, true);
    const uint64_t seek_bytes = DiskRaid0Settings(lanes).default_tuning().bytes_per_seek;
    const uint64_t lane_buffers = kLanes * lanes.buffer_per_lane;
    AllocationContext allocation;
    DiskRaid0::Allocator disk(lanes, allocation, 0, nullptr, nullptr);
    RunClocks clocks;
    bench::TimedAllocator timed_disk(disk, clocks.transfers);

    print_header(families, seek_bytes, double(lanes.buffer_per_lane) / 1048576.0);
    std::mt19937_64 rng(20261231);
    bool mismatch = false;

    for (uint64_t n = kMinWords; n <= max_words; n *= 2) {
        const std::string words = to_string_commas(n);
        std::vector<const MulAlgorithm<uint64_t>*> tabled;
        for (const Family& f : families) tabled.push_back(f.in_memory);
        std::unique_ptr<bench::AlgorithmTableBlock> tables;
        uint64_t budget = 0;
        try {
            tables = std::make_unique<bench::AlgorithmTableBlock>(
                128 * n, std::span<const MulAlgorithm<uint64_t>* const>(tabled));
            budget = swap_transform(far_plan(vst, 2 * n, ~uint64_t(0), seek_bytes).transform).scratch_bytes;
        } catch (const Exception& e) {
            std::printf("n = %s words: %s\n", words.c_str(), bench::failure_text(e).c_str());
            break;
        }

        // Each family's transform at the budget and in-memory scratch; a
        // family that builds none says why and sits this size out.
        struct Entry {
            const Family* family;
            std::optional<FarPlan> plan;
            uint64_t scratch = 0;  // in memory
            std::string failure;
        };
        std::vector<Entry> entries;
        uint64_t workspace_bytes = budget, phase_need = kGmpBytesPerWord * n, disk_need = 0;
        for (const Family& f : families) {
            Entry e{&f, std::nullopt, 0, ""};
            try {
                e.plan.emplace(far_plan(f, 2 * n, budget, seek_bytes));
                e.scratch = f.in_memory->scratch_bytes(2 * n, kTasks);
                const SwapTransform& t = swap_transform(e.plan->transform);
                workspace_bytes = std::max(workspace_bytes, t.scratch_bytes);
                // The far run over arrays in memory: operands, result, two
                // spectra, the workspace.
                phase_need = std::max({phase_need, e.scratch, 8 * 4 * n + 2 * t.spectrum_bytes + t.scratch_bytes});
                // Two operands, two spectra and the result, and a stripe per
                // array for the lane files' rounding.
                disk_need = std::max(disk_need, 8 * 4 * n + 2 * t.spectrum_bytes +
                                                    5 * (uint64_t(kLanes) << lanes.interleave_log2));
            } catch (const Exception& x) {
                e.plan.reset();
                e.failure = bench::failure_text(x);
            }
            entries.push_back(std::move(e));
        }

        // Operands, GMP's result and ours kept throughout, with the tables
        // and the workspace; then the largest of GMP's room, an in-memory
        // scratch and a far run over arrays in memory.
        const uint64_t memory_need = tables->bytes + lane_buffers + 8 * 6 * n + workspace_bytes + phase_need;
        const uint64_t memory_available = read_meminfo();
        std::error_code space_error;
        const uint64_t disk_free = std::filesystem::space(kFolder, space_error).available;
        if (double(memory_need) > 0.9 * double(memory_available)) {
            std::printf("n = %s words: skipped, needs about %.2f GB of memory, %.2f GB available\n\n", words.c_str(),
                        double(memory_need) / 1e9, double(memory_available) / 1e9);
            continue;
        }
        if (space_error || double(disk_need) > 0.95 * double(disk_free)) {
            std::printf("n = %s words: skipped, needs about %.2f GB in ./%s, %.2f GB free\n\n", words.c_str(),
                        double(disk_need) / 1e9, kFolder, space_error ? 0.0 : double(disk_free) / 1e9);
            continue;
        }

        std::printf("n = %s words: budget %s; far transforms\n", words.c_str(), to_string_bytes(budget, 2).c_str());
        for (const Entry& e : entries) {
            if (e.plan) {
                print_transform(e.family->tag, *e.plan, budget);
            } else {
                std::printf("  %s: %s\n", e.family->tag, e.failure.c_str());
            }
        }
        print_columns();

        bench::AlignedWords a(n), b(n), want(2 * n), got(2 * n);
        for (uint64_t i = 0; i < n; i++) {
            a.data()[i] = rng();
            b.data()[i] = rng();
        }
        const auto* mp_a = reinterpret_cast<const mp_limb_t*>(a.data());
        const auto* mp_b = reinterpret_cast<const mp_limb_t*>(b.data());
        auto* mp_want = reinterpret_cast<mp_limb_t*>(want.data());

        // Touched once here, so that no timed run pays for the first touch.
        struct Buffer {
            explicit Buffer(uint64_t bytes) : data(aligned_malloc(std::max<uint64_t>(bytes, 64), 4096)) {
                std::memset(data, 0, std::max<uint64_t>(bytes, 64));
            }
            ~Buffer() { aligned_free(data); }
            void* data;
        };
        const Buffer workspace(workspace_bytes);

        for (const bool square : {true, false}) {
            const char* op = square ? "sqr" : "mul";
            double gmp = 0;
            const auto gmp_start = Clock::now();
            if (square) {
                mpn_sqr(mp_want, mp_a, mp_size_t(n));
            } else {
                mpn_mul(mp_want, mp_a, mp_size_t(n), mp_b, mp_size_t(n));
            }
            if (n <= kGmpMaxWords) gmp = since(gmp_start);

            double vst_wall = 0;
            for (const Entry& e : entries) {
                if (!e.plan) continue;
                const Family& family = *e.family;
                const SwapTransform& t = swap_transform(e.plan->transform);
                // Every family works in the budget, or in what it needs
                // beyond it.
                const SwapScanContext scan{nullptr,      std::max(budget, t.scratch_bytes), kTasks,
                                           workspace.data, parallelizer, &default_async_launcher(),
                                           &tables->set};

                double in_memory = 0;
                bool in_memory_same = false;
                std::string in_memory_failure;
                {
                    const Buffer scratch(e.scratch);
                    const ComputeContext ctx{kTasks, parallelizer, nullptr, &tables->set, scratch.data, e.scratch,
                                             nullptr};
                    std::memset(got.data(), 0xA5, 16 * n);
                    try {
                        const auto start = Clock::now();
                        if (square) {
                            family.in_memory->sqr(ctx, got.data(), a.data(), n);
                        } else {
                            family.in_memory->mul(ctx, got.data(), a.data(), n, b.data(), n);
                        }
                        in_memory = since(start);
                        in_memory_same = std::memcmp(got.data(), want.data(), 16 * n) == 0;
                    } catch (const Exception& x) {
                        in_memory_failure = bench::failure_text(x);
                    }
                }

                FarRun compute, on_disk;
                try {
                    {
                        test::InMemoryFarAllocator arrays;
                        compute = far_product(t, scan, arrays, arrays, nullptr, a.data(),
                                              square ? nullptr : b.data(), n, got.data(), want.data());
                    }
                    on_disk = far_product(t, scan, timed_disk, disk, &clocks, a.data(),
                                          square ? nullptr : b.data(), n, got.data(), want.data());
                } catch (const Exception& x) {
                    std::printf("  %-3s %-3s | %s\n", family.tag, op, bench::failure_text(x).c_str());
                    mismatch = true;
                    continue;
                }
                const double wall = on_disk.figures.wall;
                if (std::strcmp(family.tag, vst.tag) == 0) vst_wall = wall;

                char gmp_text[16] = "-", far_gmp[16] = "-", far_vst[16] = "-", in_mem[16] = "-", far_mem[16] = "-";
                if (gmp > 0) {
                    std::snprintf(gmp_text, sizeof gmp_text, "%.3f", gmp);
                    std::snprintf(far_gmp, sizeof far_gmp, "%.3f", wall / gmp);
                }
                if (vst_wall > 0) std::snprintf(far_vst, sizeof far_vst, "%.3f", wall / vst_wall);
                if (in_memory > 0) {
                    std::snprintf(in_mem, sizeof in_mem, "%.3f", in_memory);
                    std::snprintf(far_mem, sizeof far_mem, "%.3f", wall / in_memory);
                }
                std::string check;
                if (!on_disk.same) check += " disk";
                if (!compute.same) check += " in-memory-arrays";
                if (!in_memory_same) check += " in-memory";
                check = check.empty() ? "ok" : "MISMATCH:" + check;
                if (!in_memory_failure.empty()) check += " (in-memory: " + in_memory_failure + ")";
                if (check != "ok") mismatch = true;
                std::printf("  %-3s %-3s | %s | %9s %7s | %9s %7s | %7s | %s\n", family.tag, op,
                            disk_figures(on_disk.figures, compute.figures.wall, double(on_disk.moved)).c_str(),
                            in_mem, far_mem, gmp_text, far_gmp, far_vst, check.c_str());
                if (phases && on_disk.phases.size() == compute.phases.size()) {
                    for (size_t i = 0; i < on_disk.phases.size(); i++)
                        std::printf("      %-5s | %s |\n", on_disk.phases[i].label.c_str(),
                                    disk_figures(on_disk.phases[i].figures, compute.phases[i].figures.wall,
                                                 double(on_disk.phases[i].moved))
                                        .c_str());
                }
                std::fflush(stdout);
            }
        }
        std::printf("\n");
    }

    run_overlap_benchmarks(families, disk, seek_bytes, parallelizer);
    if (mismatch) std::printf("MISMATCH: a result above differs from GMP's or failed\n");
    return mismatch ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_in_own_folder(argc, argv, kFolder, run_bench); }
