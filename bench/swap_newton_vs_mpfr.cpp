// The far-memory Newton functions on 64-bit-word far floats beside the
// in-memory functions of the same size and MPFR, in one run, on a
// "disk-raid0" far memory of 2 lanes in a folder of the benchmark's own
// (removed at the end). Every result is checked off the clock ("ok" /
// "MISMATCH").
//
//   bench_swap_newton_vs_mpfr [max_words]
//
// p = 10^6 and 10^7 words, up to max_words (default 10^7; below 10^6 the one
// size max_words). The I/O buffer is sized so that two Newton levels run in
// far memory before the in-memory function takes over: it holds the
// in-memory reciprocal's and inverse square root's plans at (p/2 + 1)/2 + 1
// words; the level count each run made is printed. Each figure is one run. A size
// whose memory does not fit MemAvailable, or whose far numbers do not fit
// the free space of the folder's file system, is skipped.
//
// I/O time is measured by a wrapper around every far array: the time spent
// inside its transfer calls, summed over the calling thread and the
// background jobs.
#include <gmp.h>
#include <mpfr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/transform_tables.h"
#include "bench_support.h"
#include "core/exceptions.h"
#include "core/text_format.h"
#include "farmemory/disk_raid0.h"
#include "farmemory/far_memory.h"
#include "farmemory/far_memory_records.h"
#include "functions/newton/division.h"
#include "functions/newton/invsqrt.h"
#include "functions/newton/newton_layout.h"
#include "functions/newton/reciprocal.h"
#include "numbers/compute_context.h"
#include "numbers/swap_context.h"
#include "platform/aligned_malloc.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/shared_parallelizer.h"
#include "platform/system/system_info.h"
#include "swap/swap_division.h"
#include "swap/swap_float_o.h"
#include "swap/swap_invsqrt.h"
#include "transforms/fft/fft_constants.h"
#include "tuning/timed_far_memory.h"
#include "raid0_lanes.h"
#include "timed_allocator.h"

#include "multiply/recording_node.h"

namespace {

using namespace kvp;
using W = uint64_t;
using F = BigFloat<W>;
using Clock = std::chrono::steady_clock;

constexpr const char* kFolder = "bench_swap_newton";
constexpr uint64_t kTasks = 2;
constexpr int kLanes = 2;
constexpr uint64_t kMpfrMaxWords = 1000000;
constexpr uint64_t kWordBits = 64;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A number held in memory for the checks: words * 2^(64 exp), negative for
// sign 0.
struct Value {
    std::vector<W> words;
    int64_t exp = 0;
    uint8_t sign = 1;
};

Value value_of(const SwapFloat<W>& v) {
    Value out{std::vector<W>(v.L), v.exp, v.sign};
    if (v.L != 0) v.data->load(out.words.data(), v.T, v.L * sizeof(W));
    return out;
}

Value value_of(const F& v) { return Value{std::vector<W>(v.words, v.words + v.length), v.exponent, v.sign}; }

void mpfr_of(mpfr_t out, const Value& v) {
    mpfr_set_prec(out, static_cast<mpfr_prec_t>(kWordBits * std::max<size_t>(v.words.size(), 1)));
    mpz_t z;
    mpz_init(z);
    mpz_import(z, v.words.size(), -1, sizeof(W), 0, 0, v.words.data());
    mpfr_set_z_2exp(out, z, static_cast<mpfr_exp_t>(kWordBits * v.exp), MPFR_RNDN);
    if (v.sign == 0) mpfr_neg(out, out, MPFR_RNDN);
    mpz_clear(z);
}

// log2 of |got - want| / |want|, rounded up; the lowest int for equal ones.
long log2_relative(const Value& got, const mpfr_t want) {
    mpfr_t g, d;
    mpfr_init2(g, 64);
    mpfr_of(g, got);
    mpfr_init2(d, mpfr_get_prec(want) + mpfr_get_prec(g) + 64);
    mpfr_sub(d, g, want, MPFR_RNDN);
    long e = std::numeric_limits<long>::min();
    if (!mpfr_zero_p(d)) {
        mpfr_div(d, d, want, MPFR_RNDN);
        e = mpfr_get_exp(d);
    }
    mpfr_clear(g);
    mpfr_clear(d);
    return e;
}

// Whether got lies within 2^(5 - 64p) of want, relatively: the far functions'
// error and the reference's rounding.
bool close(const Value& got, const mpfr_t want, uint64_t p) {
    return log2_relative(got, want) <= 5 - static_cast<long>(kWordBits * p);
}
bool close(const Value& got, const Value& want, uint64_t p) {
    mpfr_t w;
    mpfr_init2(w, 64);
    mpfr_of(w, want);
    const bool same = close(got, w, p);
    mpfr_clear(w);
    return same;
}

// The bytes of the I/O buffer an in-memory function asks at p words when a
// far one solves there: its result and operand regions in whole lines,
// workspace and scratch.
template <typename Object>
uint64_t plan_bytes(uint64_t p) {
    const Object o(p, kTasks);
    return o.scratch_bytes + sizeof(W) * (o.workspace_words + 2 * LayoutUnits<W>::round_words(o.result_words));
}

// Far Newton levels a recorded run made before its in-memory solve.
int far_levels(const test::RecordingNode& node) {
    int levels = 0;
    for (const std::string& e : node.pushed()) {
        if (e == "Y  Loading...") break;
        if (e == "G 0" || e == "R 0") levels++;
    }
    return levels;
}

// One size's operands, in memory and in far memory.
struct Operands {
    uint64_t p = 0;
    bench::AlignedWords x_words, a_words;
    F x{}, a{};
    SwapFloatO<W> far_x, far_a;
    Operands(uint64_t p_in, FileAllocator& far, std::mt19937_64& rng) : p(p_in), x_words(p_in), a_words(p_in) {
        for (uint64_t i = 0; i < p; i++) {
            x_words.data()[i] = rng();
            a_words.data()[i] = rng();
        }
        x_words.data()[p - 1] |= W(1) << 60;
        a_words.data()[p - 1] |= 1;
        x = F{x_words.data(), p, -static_cast<int64_t>(p) + 3, 1, x_words.data(), p};
        a = F{a_words.data(), p, -static_cast<int64_t>(p) - 2, 0, a_words.data(), p};
        far_x = SwapFloatO<W>(far, x);
        far_a = SwapFloatO<W>(far, a);
    }
};

// What the far run measured.
struct FarRun {
    double seconds = 0;
    double io = 0;
    uint64_t moved = 0;
    int levels = 0;
    Value result;
};

// The far memory of the run and what measures it.
struct Far {
    DiskRaid0::Allocator& disk;
    TransferClock& clock;
    bench::TimedAllocator& timed;

    // body's result, timed, with its I/O time and traffic; read back off the
    // clock and released.
    FarRun run(const std::function<SwapFloatO<W>(test::RecordingNode&)>& body) const {
        FarRun r;
        test::RecordingNode node;
        const double io_before = clock.io_seconds();
        const uint64_t moved_before = disk.bytes_read() + disk.bytes_written();
        const auto start = Clock::now();
        SwapFloatO<W> out = body(node);
        r.seconds = since(start);
        r.io = clock.io_seconds() - io_before;
        r.moved = disk.bytes_read() + disk.bytes_written() - moved_before;
        r.levels = far_levels(node);
        r.result = value_of(out);
        return r;
    }
};

// One function: its far run, its in-memory run (the result region, the
// context with its scratch set, workspace) and MPFR's at the output's
// precision.
struct Row {
    const char* name;
    std::function<SwapFloatO<W>(const SwapContext& context, StatusNode* node, const Operands& o)> far;
    std::function<Value(const ComputeContext& base, const Operands& o, double& seconds)> memory;
    std::function<void(mpfr_t out, const mpfr_t x, const mpfr_t a)> theirs;
};

// The in-memory run of a function object with result_words, workspace_words
// and scratch_bytes, timed once after its memory is touched.
template <typename Object, typename Run>
Value run_in_memory(const ComputeContext& base, const Object& object, double& seconds, Run&& run) {
    bench::AlignedWords result(object.result_words), workspace(object.workspace_words + 1),
        scratch(object.scratch_bytes / sizeof(W) + 1);
    ComputeContext context = base;
    context.scratch = scratch.data();
    context.scratch_bytes = object.scratch_bytes;
    F T{};
    T.words = T.buffer = result.data();
    T.capacity = object.result_words;
    const auto start = Clock::now();
    run(context, T, workspace.data());
    seconds = since(start);
    return value_of(T);
}

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"reciprocal",
         [](const SwapContext& c, StatusNode* node, const Operands& o) {
             return Reciprocal_SwapFloatO<W>(c, o.p).run(c, node, o.far_x, o.p);
         },
         [](const ComputeContext& base, const Operands& o, double& seconds) {
             const Reciprocal_BigFloatR<W> object(o.p, base.tasks);
             return run_in_memory(base, object, seconds, [&](const ComputeContext& c, F& T, W* workspace) {
                 object.run(c, nullptr, T, o.x, o.p, workspace, object.workspace_words);
             });
         },
         [](mpfr_t out, const mpfr_t x, const mpfr_t) { mpfr_ui_div(out, 1, x, MPFR_RNDN); }},
        {"division",
         [](const SwapContext& c, StatusNode* node, const Operands& o) {
             return Division_SwapFloatO<W>(c, o.p).run(c, node, o.far_a, o.far_x);
         },
         [](const ComputeContext& base, const Operands& o, double& seconds) {
             const Division_BigFloatR<W> object(o.p, base.tasks);
             return run_in_memory(base, object, seconds, [&](const ComputeContext& c, F& T, W* workspace) {
                 object.run(c, nullptr, T, o.a, o.x, workspace, object.workspace_words);
             });
         },
         [](mpfr_t out, const mpfr_t x, const mpfr_t a) { mpfr_div(out, a, x, MPFR_RNDN); }},
        {"invsqrt",
         [](const SwapContext& c, StatusNode* node, const Operands& o) {
             return InvsqrtFloat_SwapFloatO<W>(c, o.p).run(c, node, o.far_x, o.p);
         },
         [](const ComputeContext& base, const Operands& o, double& seconds) {
             const InvsqrtFloat_BigFloatR<W> object(o.p, base.tasks);
             return run_in_memory(base, object, seconds, [&](const ComputeContext& c, F& T, W* workspace) {
                 object.run(c, nullptr, T, o.x, o.p, workspace, object.workspace_words);
             });
         },
         [](mpfr_t out, const mpfr_t x, const mpfr_t) { mpfr_rec_sqrt(out, x, MPFR_RNDN); }},
    };
    return table;
}

// The I/O buffer for two far levels at p words: the in-memory reciprocal's
// and inverse square root's plans at the second level's precision, at least
// the far products' own memory at that budget.
uint64_t io_buffer_bytes(SwapContext context, uint64_t p) {
    const uint64_t inner = (p / 2 + 1) / 2 + 1;
    context.memory_bytes =
        std::max(plan_bytes<Reciprocal_BigFloatR<W>>(inner), plan_bytes<InvsqrtFloat_BigFloatR<W>>(inner));
    const uint64_t far = std::max(Division_SwapFloatO<W>(context, p).min_workspace_bytes,
                                  InvsqrtFloat_SwapFloatO<W>(context, p).min_workspace_bytes);
    return (std::max(context.memory_bytes, far) + 4095) / 4096 * 4096;
}

void print_header(const DiskRaid0::Parameters& lanes) {
    std::printf("Far-memory Newton functions on 64-bit-word far floats beside the in-memory functions and MPFR %s\n",
                mpfr_get_version());
    std::printf("far memory: \"disk-raid0\", %d lanes in ./%s (checksums, raw I/O, %.0f MiB lane buffers); "
                "%llu tasks; one run per figure\n\n",
                kLanes, kFolder, double(lanes.buffer_per_lane) / 1048576.0, static_cast<unsigned long long>(kTasks));
    std::printf("  wall       the far function of p-word operands already in far memory, in seconds\n");
    std::printf("  I/O        time inside its far-memory transfer calls, summed over the calling thread and\n");
    std::printf("             the background jobs\n");
    std::printf("  GB moved   the far allocator's bytes read + written during the run\n");
    std::printf("  levels     Newton levels run in far memory before the in-memory function took over\n");
    std::printf("  /far mul   wall over one far product of p words (two p/2-word operands, both forward\n");
    std::printf("             transforms and the inverse) through the far transform the same far table builds\n");
    std::printf("             for the Newton steps' length p + 8, the same I/O buffer, in the same run\n");
    std::printf("  in-mem     the in-memory function at p words, the same tasks; far/mem = wall over it\n");
    std::printf("  MPFR       MPFR on one thread at 64p bits (up to %s words); far/MPFR = wall over it\n",
                to_string_commas(kMpfrMaxWords).c_str());
    std::printf("  check      the far and in-memory results against MPFR's (where it ran) and the far one\n");
    std::printf("             against the in-memory one, each within 2^(5 - 64p) relatively\n\n");
}

int run_bench(int argc, char** argv) {
    const uint64_t max_words = argc > 1 ? uint64_t(std::strtod(argv[1], nullptr)) : 10000000;
    if (max_words < 1000) {
        std::printf("usage: bench_swap_newton_vs_mpfr [max_words, at least 1000]\n");
        return 2;
    }
    std::vector<uint64_t> sizes;
    for (const uint64_t p : {uint64_t(1000000), uint64_t(10000000)})
        if (p <= max_words) sizes.push_back(p);
    if (sizes.empty()) sizes.push_back(max_words);

    build_fft_constants();
    register_multiplication_algorithms();
    TransformTableSet& tables = acquire_shared_mul_tables(2 * kWordBits * (sizes.back() + 16));
    Parallelizer* parallelizer = &shared_parallelizer();

    const DiskRaid0::Parameters lanes = bench::raid0_lanes(kFolder, kLanes, true);
    const uint64_t lane_buffers = kLanes * lanes.buffer_per_lane;
    AllocationContext allocation;
    DiskRaid0::Allocator disk(lanes, allocation, 0, nullptr, nullptr);
    TransferClock clock;
    bench::TimedAllocator timed(disk, clock);
    const Far far{disk, clock, timed};

    ComputeContext base;
    base.tasks = kTasks;
    base.parallelizer = parallelizer;
    base.tables = &tables;

    print_header(lanes);
    std::mt19937_64 rng(20260101);
    for (const uint64_t p : sizes) {
        const std::string words = to_string_commas(p);
        SwapContext context;
        context.far = &disk;
        context.tasks = kTasks;
        context.parallelizer = parallelizer;
        context.tables = &tables;
        context.far_allocator = &timed;
        const uint64_t buffer_bytes = io_buffer_bytes(context, p);

        // Kept throughout: the I/O and lane buffers, the operands and up to
        // three results; then the largest in-memory plan, or MPFR's numbers.
        const uint64_t plan = std::max({plan_bytes<Reciprocal_BigFloatR<W>>(p), plan_bytes<Division_BigFloatR<W>>(p),
                                        plan_bytes<InvsqrtFloat_BigFloatR<W>>(p)});
        const uint64_t memory_need =
            buffer_bytes + lane_buffers + sizeof(W) * 5 * (p + 16) + std::max(plan, sizeof(W) * 8 * (p + 16));
        const uint64_t memory_available = read_meminfo();
        // The operands, the far runs' temporaries (spectra, residuals,
        // partial results) and stripe rounding: generously.
        const uint64_t disk_need = sizeof(W) * 24 * (p + 16) + 16 * (uint64_t(kLanes) << lanes.interleave_log2);
        std::error_code space_error;
        const uint64_t disk_free = std::filesystem::space(kFolder, space_error).available;
        if (double(memory_need) > 0.9 * double(memory_available)) {
            std::printf("p = %s words: skipped, needs about %.2f GB of memory, %.2f GB available\n\n", words.c_str(),
                        double(memory_need) / 1e9, double(memory_available) / 1e9);
            continue;
        }
        if (space_error || double(disk_need) > 0.95 * double(disk_free)) {
            std::printf("p = %s words: skipped, needs about %.2f GB in ./%s, %.2f GB free\n\n", words.c_str(),
                        double(disk_need) / 1e9, kFolder, space_error ? 0.0 : double(disk_free) / 1e9);
            continue;
        }

        struct Freer {
            void operator()(void* b) const { aligned_free(b); }
        };
        std::unique_ptr<void, Freer> buffer(aligned_malloc(buffer_bytes, 4096));
        std::memset(buffer.get(), 0, buffer_bytes);  // so that no timed run pays for the first touch
        context.buffer = buffer.get();
        context.memory_bytes = buffer_bytes;

        const Operands o(p, timed, rng);

        // One far product of p words as the Newton steps make theirs: the
        // transform the far table builds for p + 8 words, both operands'
        // spectra kept in far memory, the inverse.
        const uint64_t half = p / 2;
        const F xh{o.x.words + (p - half), half, 0, 1, o.x.words + (p - half), half};
        const F ah{o.a.words + (p - half), half, 0, 1, o.a.words + (p - half), half};
        const SwapFloatO<W> far_xh(timed, xh), far_ah(timed, ah);
        const FarRun product = far.run([&](test::RecordingNode&) {
            const SwapFloatO<W>::Transform t(context, nullptr, p + 8);
            FarSpectrum<W> sx = t.load_operand(far_xh, 0), sa = t.load_operand(far_ah, 0);
            return SwapFloatO<W>(SwapFloatO<W>::Transform::inverse_fmul(sx, sa, false));
        });
        bool product_ok = false;
        {
            mpfr_t mx, ma, want;
            mpfr_inits2(64, mx, ma, want, static_cast<mpfr_ptr>(nullptr));
            mpfr_of(mx, value_of(xh));
            mpfr_of(ma, value_of(ah));
            mpfr_set_prec(want, static_cast<mpfr_prec_t>(2 * kWordBits * half + 64));
            mpfr_mul(want, mx, ma, MPFR_RNDN);
            product_ok = close(product.result, want, p);
            mpfr_clears(mx, ma, want, static_cast<mpfr_ptr>(nullptr));
        }

        std::printf("p = %s words: I/O buffer %s (the in-memory plans at %s words); one far product "
                    "of p words %.3f s, I/O %.3f s, %.3f GB moved, %s\n",
                    words.c_str(), to_string_bytes(buffer_bytes, 2).c_str(),
                    to_string_commas((p / 2 + 1) / 2 + 1).c_str(), product.seconds, product.io,
                    double(product.moved) / 1e9, product_ok ? "ok" : "MISMATCH");
        std::printf("  %-10s | %9s %9s %9s %6s | %8s | %9s %8s | %9s %8s | %s\n", "function", "wall s", "I/O s",
                    "GB moved", "levels", "/far mul", "in-mem s", "far/mem", "MPFR s", "far/MPFR", "check");
        std::fflush(stdout);
        bool all_ok = product_ok;

        mpfr_t mx, ma, theirs;
        mpfr_inits2(64, mx, ma, theirs, static_cast<mpfr_ptr>(nullptr));
        mpfr_of(mx, value_of(o.x));
        mpfr_of(ma, value_of(o.a));
        for (const Row& row : rows()) {
            const FarRun ours =
                far.run([&](test::RecordingNode& node) { return row.far(context, &node, o); });
            double memory_seconds = 0;
            const Value in_memory = row.memory(base, o, memory_seconds);

            std::string check;
            if (!close(ours.result, in_memory, p)) check += " far/in-memory";
            char mpfr_text[16] = "-", far_mpfr[16] = "-";
            if (p <= kMpfrMaxWords) {
                mpfr_set_prec(theirs, static_cast<mpfr_prec_t>(kWordBits * p));
                const auto start = Clock::now();
                row.theirs(theirs, mx, ma);
                const double seconds = since(start);
                std::snprintf(mpfr_text, sizeof mpfr_text, "%.3f", seconds);
                std::snprintf(far_mpfr, sizeof far_mpfr, "%.2f", ours.seconds / seconds);
                if (!close(ours.result, theirs, p)) check += " far/MPFR";
                if (!close(in_memory, theirs, p)) check += " in-memory/MPFR";
            }
            check = check.empty() ? "ok" : "MISMATCH:" + check;
            all_ok = all_ok && check == "ok";
            std::printf("  %-10s | %9.3f %9.3f %9.3f %6d | %8.2f | %9.3f %8.2f | %9s %8s | %s\n", row.name,
                        ours.seconds, ours.io, double(ours.moved) / 1e9, ours.levels, ours.seconds / product.seconds,
                        memory_seconds, ours.seconds / memory_seconds, mpfr_text, far_mpfr, check.c_str());
            std::fflush(stdout);
        }
        mpfr_clears(mx, ma, theirs, static_cast<mpfr_ptr>(nullptr));
        std::printf("\n");
        if (!all_ok) return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_in_own_folder(argc, argv, kFolder, run_bench); }
