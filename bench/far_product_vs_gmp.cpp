// Far squares and products of n 64-bit words through the Vector Transform's
// far transform, on a "disk-raid0" far memory of 2 lanes in a folder of the
// benchmark's own (removed at the end), beside the same product over far
// arrays in memory, the in-memory VST product and GMP's mpn_sqr / mpn_mul,
// in one run. Every result is compared with GMP's word for word outside the
// timed regions ("ok" / "MISMATCH").
//
//   bench_far_product_vs_gmp [max_words]
//
// n from 2^20 words, doubling, up to max_words (default 2^24; at most 2^26).
// The far transform is the one the far algorithm builds for 2n words, with
// its levels in memory lowered until it makes 2 or more out-of-core passes;
// its memory budget is that transform's workspace. The far products run the
// forward, pointwise and inverse passes the far algorithms run once their
// in-memory paths decline. Each figure is one run. A size whose memory does
// not fit MemAvailable, or whose far arrays do not fit the free space of the
// folder's file system, is skipped.
//
// I/O time is measured by a wrapper around every far array of the disk run:
// the time spent inside its transfer calls, summed over the calling thread
// and the background jobs. The wrapper runs a background transfer as a
// launcher job around the synchronous transfer, which the lane workers then
// serve as they serve any other.
#include <gmp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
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
#include "numbers/compute_context.h"
#include "numbers/swap_context.h"
#include "platform/aligned_malloc.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/shared_parallelizer.h"
#include "platform/system/system_info.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/ntt/ntt_swap_transform.h"
#include "transforms/vst/vst_module.h"
#include "tuning/timed_far_memory.h"
#include "raid0_lanes.h"
#include "timed_allocator.h"
#include "vst_table_block.h"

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

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string failure_text(const Exception& e) {
    if (const auto* s = dynamic_cast<const StringException*>(&e)) return s->message;
    return e.get_typename();
}

// The far transform the far algorithm builds for products of `length`
// words with no memory limit, then with one level less in memory at a time
// until it makes 2 or more passes.
NttSwapTransform far_transform(const SwapAlgorithm<uint64_t>& far, uint64_t length, uint64_t seek_bytes) {
    FarProductContext request;
    request.memory_bytes = ~uint64_t(0);
    request.tasks = kTasks;
    request.seek_bytes = seek_bytes;
    MultiplierBuffer buffer;
    SwapTransformGuard built(far.build(&buffer, request, length));
    NttSwapTransform t = dynamic_cast<const NttSwapTransform&>(*built);
    while (t.passes < 2 && t.memory_levels > 2) t.configure(t.memory_levels - 1);
    return t;
}

struct FarRun {
    double seconds = 0;  // wall
    double io = 0;       // inside transfers (disk run only)
    uint64_t moved = 0;  // the allocator's bytes read + written (disk run only)
    bool same = false;
};

// a * b (a squared when b is null) of n words each through t, the operands
// in far arrays from `arrays`; `counted` is the allocator whose traffic is
// the run's. The result is read back and compared with `want` off the
// clock, through `got`.
FarRun far_product(const NttSwapTransform& t, const SwapScanContext& scan, FileAllocator& arrays,
                   const FileAllocator& counted, const TransferClock* clock, const uint64_t* a, const uint64_t* b,
                   uint64_t n, uint64_t* got, const uint64_t* want) {
    const uint64_t bytes = 8 * n;
    std::unique_ptr<PersistentMemory> fa = arrays.create(bytes);
    fa->store(a, 0, bytes);
    std::unique_ptr<PersistentMemory> fb;
    if (b != nullptr) {
        fb = arrays.create(bytes);
        fb->store(b, 0, bytes);
    }
    std::unique_ptr<PersistentMemory> result;
    FarRun run;
    const double io_before = clock != nullptr ? clock->io_seconds() : 0;
    const uint64_t moved_before = counted.bytes_read() + counted.bytes_written();
    const auto start = Clock::now();
    if (b == nullptr) {
        far_sqr_passes<uint64_t>(result, t, nullptr, scan, arrays, 2 * n, 0, 2 * n, *fa, 0, n);
    } else {
        far_mul_passes<uint64_t>(result, t, nullptr, scan, arrays, 2 * n, 0, 2 * n, *fa, 0, n, *fb, 0, n);
    }
    run.seconds = since(start);
    run.io = clock != nullptr ? clock->io_seconds() - io_before : 0;
    run.moved = counted.bytes_read() + counted.bytes_written() - moved_before;
    std::memset(got, 0xA5, 2 * bytes);
    result->load(got, 0, 2 * bytes);
    run.same = std::memcmp(got, want, 2 * bytes) == 0;
    return run;
}

void print_header(uint64_t seek_bytes, double io_buffer_mib) {
    std::printf("Far squares and products of n 64-bit words through the VST far transform (\"%s\") beside GMP %s\n",
                vst_module.tag, gmp_version);
    std::printf("far memory: \"disk-raid0\", %d lanes in ./%s (checksums, raw I/O, %.0f MiB lane buffers), "
                "seek size %s; %llu tasks; one run per figure\n\n",
                kLanes, kFolder, io_buffer_mib, to_string_bytes(seek_bytes, 2).c_str(),
                static_cast<unsigned long long>(kTasks));
    std::printf("  wall       the far product on disk, operands already in far memory, in seconds\n");
    std::printf("  compute    the same product through the same transform over far arrays in memory\n");
    std::printf("  I/O        time inside the disk run's far-memory transfer calls, summed over the calling\n");
    std::printf("             thread and the background jobs\n");
    std::printf("  GB moved   the far allocator's bytes read + written during the disk run\n");
    std::printf("  overlap    (compute + I/O - wall) / min(compute, I/O): the share of the smaller one hidden\n");
    std::printf("             behind the other (1 = fully hidden, 0 = none, below 0: the run lost time besides)\n");
    std::printf("  in-memory  the in-memory VST product of the same length; far/mem = wall over it\n");
    std::printf("  GMP        mpn_sqr / mpn_mul on one thread (up to 2^24 words); far/GMP = wall over it\n");
    std::printf("  check      the disk, in-memory-array and in-memory VST results against GMP's, word for word\n\n");
}

void print_columns() {
    std::printf("  %-3s | %9s %9s %9s %9s %7s | %9s %7s | %9s %7s | %s\n", "op", "wall s", "compute s", "I/O s",
                "GB moved", "overlap", "in-mem s", "far/mem", "GMP s", "far/GMP", "check");
}

int run_bench(int argc, char** argv) {
    const uint64_t max_words = argc > 1 ? uint64_t(std::strtod(argv[1], nullptr)) : kGmpMaxWords;
    if (max_words < kMinWords || max_words > kMaxWords) {
        std::printf("usage: bench_far_product_vs_gmp [max_words, 2^20 to 2^26]\n");
        return 2;
    }

    build_multiplication_module_tables();
    const AlgorithmSlots slots = module_algorithm_slots(vst_module);
    const ModuleAlgorithm<uint64_t>& vst = module_algorithm<uint64_t>(vst_module);
    Parallelizer* parallelizer = &shared_parallelizer();

    const DiskRaid0::Parameters lanes = bench::raid0_lanes(kFolder, kLanes, true);
    const uint64_t seek_bytes = DiskRaid0Settings(lanes).default_tuning().bytes_per_seek;
    const uint64_t lane_buffers = kLanes * lanes.buffer_per_lane;
    AllocationContext allocation;
    DiskRaid0::Allocator disk(lanes, allocation, 0, nullptr, nullptr);
    TransferClock clock;
    bench::TimedAllocator timed_disk(disk, clock);

    print_header(seek_bytes, double(lanes.buffer_per_lane) / 1048576.0);
    std::mt19937_64 rng(20261231);

    for (uint64_t n = kMinWords; n <= max_words; n *= 2) {
        const std::string words = to_string_commas(n);
        std::unique_ptr<bench::VstTableBlock> tables;
        std::optional<NttSwapTransform> far;
        uint64_t vst_scratch = 0;
        try {
            tables = std::make_unique<bench::VstTableBlock>(128 * n);
            far.emplace(far_transform(*slots.swap64, 2 * n, seek_bytes));
            vst_scratch = vst.scratch_bytes(2 * n, kTasks);
        } catch (const Exception& e) {
            std::printf("n = %s words: %s\n", words.c_str(), failure_text(e).c_str());
            break;
        }
        const NttSwapTransform& t = *far;
        const uint64_t budget = t.scratch_bytes;

        // Operands, GMP's result and ours kept throughout; then the largest
        // of GMP's room, the in-memory scratch, and the far run over arrays
        // in memory (operands, two spectra, result, the workspace).
        const uint64_t kept = tables->bytes + lane_buffers + 8 * 6 * n;
        const uint64_t phase = std::max({kGmpBytesPerWord * n, vst_scratch, 8 * 4 * n + 2 * t.spectrum_bytes + budget});
        const uint64_t memory_need = kept + phase;
        const uint64_t memory_available = read_meminfo();
        // Two operands, two spectra and the result, and a stripe per array
        // for the lane files' rounding.
        const uint64_t disk_need = 8 * 4 * n + 2 * t.spectrum_bytes + 5 * (uint64_t(kLanes) << lanes.interleave_log2);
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

        std::printf("n = %s words: far transform of 2^%u points, 2^%u in memory, top pass %u levels, %u passes; "
                    "budget %s, spectrum %s\n",
                    words.c_str(), t.levels, t.memory_levels, t.pass_levels, t.passes,
                    to_string_bytes(budget, 2).c_str(), to_string_bytes(t.spectrum_bytes, 2).c_str());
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
            explicit Buffer(uint64_t bytes) : data(aligned_malloc(bytes, 4096)) { std::memset(data, 0, bytes); }
            ~Buffer() { aligned_free(data); }
            void* data;
        };
        const Buffer workspace(budget);
        const SwapScanContext scan{nullptr, budget, kTasks, workspace.data, parallelizer, &default_async_launcher(),
                                   &tables->set};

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

            double in_memory = 0;
            bool in_memory_same = false;
            {
                const Buffer scratch(vst_scratch);
                const ComputeContext ctx{kTasks, parallelizer, nullptr, &tables->set, scratch.data, vst_scratch,
                                         nullptr};
                std::memset(got.data(), 0xA5, 16 * n);
                const auto start = Clock::now();
                if (square) {
                    vst.sqr(ctx, got.data(), a.data(), n);
                } else {
                    vst.mul(ctx, got.data(), a.data(), n, b.data(), n);
                }
                in_memory = since(start);
                in_memory_same = std::memcmp(got.data(), want.data(), 16 * n) == 0;
            }

            FarRun compute;
            {
                test::InMemoryFarAllocator arrays;
                compute = far_product(t, scan, arrays, arrays, nullptr, a.data(), square ? nullptr : b.data(), n,
                                      got.data(), want.data());
            }
            const FarRun on_disk = far_product(t, scan, timed_disk, disk, &clock, a.data(),
                                               square ? nullptr : b.data(), n, got.data(), want.data());

            const double hidden = std::min(compute.seconds, on_disk.io);
            const double overlap = hidden > 0 ? (compute.seconds + on_disk.io - on_disk.seconds) / hidden : 0;
            char gmp_text[16] = "-", far_gmp[16] = "-";
            if (gmp > 0) {
                std::snprintf(gmp_text, sizeof gmp_text, "%.3f", gmp);
                std::snprintf(far_gmp, sizeof far_gmp, "%.3f", on_disk.seconds / gmp);
            }
            std::string check;
            if (!on_disk.same) check += " disk";
            if (!compute.same) check += " in-memory-arrays";
            if (!in_memory_same) check += " in-memory";
            check = check.empty() ? "ok" : "MISMATCH:" + check;
            std::printf("  %-3s | %9.3f %9.3f %9.3f %9.3f %7.2f | %9.3f %7.3f | %9s %7s | %s\n", op, on_disk.seconds,
                        compute.seconds, on_disk.io, double(on_disk.moved) / 1e9, overlap, in_memory,
                        on_disk.seconds / in_memory, gmp_text, far_gmp, check.c_str());
            std::fflush(stdout);
            if (check != "ok") return 1;
        }
        std::printf("\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_in_own_folder(argc, argv, kFolder, run_bench); }
