// The twiddle tables of a Pi session laid out in a region of the session's
// own allocator, sized by the session's sizer (what the drivers do), beside
// the peer: the program-wide shared set, whose capacity grows by factors of
// 16, acquired for the same longest product. Each figure comes from a fresh
// child process, so that no set is left over from an earlier figure; the
// times are the best of three such children, the two forms taking turns.
//
//   bench_twiddle_tables [--tasks N] [ram|swap digits ...]
//
// Default: ram 1e6, ram 1e7, ram 1e8, swap 1e6, swap 1e7 (decimal digits;
// "1e7" is 10^7). A swap session is planned for a total memory of a quarter
// of what the in-memory run needs.
//
//   planned      the session's table memory (its region for the own form)
//   bytes        the tables as built: the region as the allocator gave it
//                (whole pages), or the shared set's block
//   rss          how much the resident set grew while they were built
//   build s      the tables alone: allocated and laid out
//   step s       the driver's step: the tables beside the working memory,
//                which the workers fault in meanwhile (both forms build on
//                a thread of their own)
//   run s        the constant's algorithm with those tables (no digit
//                output; in swap mode over the session's default far memory
//                in a folder made in the current one, without checkpoints):
//                their first use
//   shared after the program-wide sets the run built for itself anyway (the
//                owning numbers' products take the shared set whatever the
//                session holds)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "algorithms/transform_tables.h"
#include "checkpoint/checkpoint_manager.h"
#include "bench_support.h"
#include "constants/algorithms/constant_algorithm.h"
#include "constants/descriptors/constant_descriptor.h"
#include "core/exceptions.h"
#include "core/text_format.h"
#include "digits/digit_output.h"
#include "farmemory/far_memory.h"
#include "farmemory/far_memory_framework.h"
#include "farmemory/far_memory_records.h"
#include "series/swap_series.h"
#include "multiply/table_sizers.h"
#include "numbers/compute_context.h"
#include "platform/memory/aligned_buffer.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/parallelism.h"
#include "platform/system/event_log.h"
#include "platform/system/status_nodes.h"
#include "session/driver_steps.h"
#include "session/normal_float_session.h"

namespace {

using namespace kvp;

constexpr uint64_t kSeed = 1;
constexpr int kRounds = 3;

struct Case {
    bool swap = false;
    uint64_t digits = 0;
};

// What one child measured; negative: not measured.
struct Figures {
    double planned = -1;
    double bytes = -1;
    double rss = -1;
    double build = -1;
    double step = -1;
    double run = -1;
    double shared_after = -1;
    char failure[160] = {};
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The resident set in bytes, from /proc/self/statm.
double resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

void set_pi(NormalFloatSession& session, uint64_t digits) {
    session.settings().constant_id = constant_pi;
    session.settings().constant = make_default_constant(constant_pi);
    session.settings().output = std::make_unique<NoDigitOutput>();
    session.settings().size = ComputeSize::from_decimal(digits, false);
    session.refresh();
}

SharedSlot<ParallelConfig> parallelism_slot(uint64_t tasks) {
    auto slot = std::make_shared<std::unique_ptr<ParallelConfig>>(std::make_unique<ParallelConfig>());
    if (tasks != 0) set_task_decomposition(**slot, tasks);
    return slot;
}

// A planned session's figures: its sizer, longest product, table memory,
// working memory, and its allocator and framework.
struct Plan {
    std::unique_ptr<NormalFloatSessionB> ram;
    std::unique_ptr<NormalFloatSessionS> swap;
    const MulSizer* sizer = nullptr;
    uint64_t bits = 0;
    uint64_t planned = 0;
    uint64_t working = 0;
    MemoryAllocator* allocator = nullptr;
    const ParallelConfig* parallelism = nullptr;
};

Plan plan_case(const Case& c, uint64_t tasks) {
    Plan plan;
    auto ram = std::make_unique<NormalFloatSessionB>(kSeed, parallelism_slot(tasks), nullptr);
    set_pi(*ram, c.digits);
    ram->plan_constant_memory();
    if (!c.swap) {
        plan.sizer = &ram->table_sizer;
        plan.bits = ram->table_limit_bits();
        plan.planned = ram->table_memory;
        plan.working = ram->working_memory;
        plan.allocator = ram->allocator_slot().get();
        plan.parallelism = &ram->parallelism();
        plan.ram = std::move(ram);
        return plan;
    }
    SessionSlots slots = SessionSlots::create();
    slots.parallelism = parallelism_slot(tasks);
    auto swap = std::make_unique<NormalFloatSessionS>(kSeed, slots);
    set_pi(*swap, c.digits);
    swap->requested_memory = std::max<uint64_t>(ram->required_memory() / 4, 1);
    swap->plan_constant_memory();
    plan.sizer = &swap->table_sizer;
    plan.bits = swap->table_limit_bits();
    plan.planned = swap->table_memory;
    plan.working = swap->memory_limit;
    plan.allocator = swap->allocator_slot().get();
    plan.parallelism = &swap->parallelism();
    plan.swap = std::move(swap);
    return plan;
}

// The tables in one of the two forms, built on a thread as the drivers do,
// while `beside` runs on this one.
class Tables {
public:
    Tables(bool own, const Plan& plan, AllocationContext& context) : own_(own) {
        if (own) {
            region_ = std::make_unique<TwiddleRegion>(*plan.allocator, context, *plan.sizer, log_, sink_);
            return;
        }
        const uint64_t bits = plan.bits;
        thread_ = std::thread([this, bits] { shared_ = &acquire_shared_mul_tables(bits); });
    }
    ~Tables() {
        if (thread_.joinable()) thread_.join();
    }
    TransformTableSet& take() {
        if (own_) return region_->take();
        thread_.join();
        return *shared_;
    }
    // The region as the allocator gave it (whole pages), or the shared sets' blocks.
    double bytes() const { return own_ ? double(region_->region().size) : double(shared_mul_tables_bytes()); }

private:
    bool own_;
    EventLog log_;
    LinearConsoleStatus sink_{79, 1.0};
    std::unique_ptr<TwiddleRegion> region_;
    TransformTableSet* shared_ = nullptr;
    std::thread thread_;
};

// The constant's algorithm of an in-memory plan into `workspace` (the
// working bytes), under the tables.
double run_algorithm(const Plan& plan, Parallelizer& parallelizer, TransformTableSet& tables, void* workspace) {
    const ConstantAlgorithmB& algorithm = *plan.ram->algorithm;
    AlignedBufferC buffer = AlignedBufferC::over(workspace, plan.working);
    const uint64_t result_words = (algorithm.result_length() + 7) / 8 * 8;
    uint64_t* words = buffer.spawn_words<uint64_t>(result_words).words<uint64_t>();
    BigFloat<uint64_t> result{words, 0, 0, 1, words, algorithm.result_length()};
    ComputeContext context;
    context.tasks = algorithm.tasks;
    context.parallelizer = &parallelizer;
    context.tables = &tables;
    bool fresh = true;
    const auto start = std::chrono::steady_clock::now();
    algorithm.run(fresh, context, nullptr, result, buffer);
    return seconds_since(start);
}

// The constant's far-memory algorithm of a swap plan with the working bytes
// at `workspace`, its far memory (the session's default one) in the current
// folder, no checkpoints, under the tables.
double run_swap_algorithm(const Plan& plan, AllocationContext& allocation, Parallelizer& parallelizer,
                          TransformTableSet& tables, void* workspace) {
    NormalFloatSessionS& session = *plan.swap;
    PlacementReport buffers;
    std::unique_ptr<FileAllocator> far =
        session.far_memory().framework->create_allocator(allocation, session.sized_disk + 1048576, &buffers, nullptr);
    NullManager checkpoints;
    SwapContext context;
    context.far = far.get();
    context.memory_bytes = plan.working;
    context.tasks = session.algorithm->tasks;
    context.buffer = workspace;
    context.parallelizer = &parallelizer;
    context.tables = &tables;
    context.far_allocator = far.get();
    context.seek_bytes = session.tuning().bytes_per_seek;
    bool fresh = true;
    const auto start = std::chrono::steady_clock::now();
    SwapFloat64O result = session.algorithm->run(fresh, context, checkpoints, nullptr);
    const double seconds = seconds_since(start);
    result = SwapFloat64O();
    return seconds;
}

// In the child: one form's figures. `alone`: the tables only; else the
// driver's step and the run.
Figures measure(const Case& c, bool own, bool alone, uint64_t tasks) {
    Figures f;
    bench::KeptConsole quiet;
    try {
        const Plan plan = plan_case(c, tasks);
        f.planned = double(plan.planned);
        std::unique_ptr<Parallelizer> parallelizer = plan.parallelism->framework->make_parallelizer();
        AllocationContext context(parallelizer.get(), plan.ram ? plan.ram->algorithm->tasks : plan.swap->parallelism().tasks);
        if (alone) {
            const double rss = resident_bytes();
            const auto start = std::chrono::steady_clock::now();
            Tables tables(own, plan, context);
            tables.take();
            f.build = seconds_since(start);
            f.rss = resident_bytes() - rss;
            f.bytes = tables.bytes();
            return f;
        }
        const auto start = std::chrono::steady_clock::now();
        Tables tables(own, plan, context);
        std::unique_ptr<MemoryRegion> working = plan.allocator->allocate(context, 12, plan.working + working_slack_bytes);
        if (working->pointer == nullptr) throw std::runtime_error("no working memory");
        TransformTableSet& set = tables.take();
        f.step = seconds_since(start);
        const double shared_before = double(shared_mul_tables_bytes());
        void* workspace = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(working->pointer) + 63) / 64 * 64);
        f.run = plan.ram ? run_algorithm(plan, *parallelizer, set, workspace)
                         : run_swap_algorithm(plan, context, *parallelizer, set, workspace);
        f.shared_after = double(shared_mul_tables_bytes()) - shared_before;
    } catch (const Exception& e) {
        const auto* text = dynamic_cast<const StringException*>(&e);
        std::snprintf(f.failure, sizeof f.failure, "%s: %s", e.get_typename(), text ? text->message.c_str() : "");
    } catch (const std::exception& e) {
        std::snprintf(f.failure, sizeof f.failure, "%s", e.what());
    }
    return f;
}

// measure() in a fresh child; its figures come back through a pipe.
Figures in_child(const Case& c, bool own, bool alone, uint64_t tasks) {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(ends[0]);
        const Figures f = measure(c, own, alone, tasks);
        const ssize_t wrote = write(ends[1], &f, sizeof f);
        _exit(wrote == ssize_t(sizeof f) ? 0 : 1);
    }
    close(ends[1]);
    Figures f;
    const ssize_t got = read(ends[0], &f, sizeof f);
    close(ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != ssize_t(sizeof f)) {
        f = Figures();
        std::snprintf(f.failure, sizeof f.failure, "the child ended without figures (status %d)", status);
    }
    return f;
}

std::string size_text(double bytes) {
    if (bytes < 0) return "-";
    return to_string_bytes(uint64_t(bytes), 2);
}

std::string seconds_text(double s) {
    if (s < 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", s);
    return text;
}

int run_bench(int argc, char** argv) {
    uint64_t tasks = 0;
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "--tasks") {
        tasks = std::strtoull(argv[2], nullptr, 10);
        first = 3;
    }
    std::vector<Case> cases;
    for (int i = first; i + 1 < argc; i += 2) {
        Case c;
        c.swap = std::string(argv[i]) == "swap";
        c.digits = uint64_t(std::strtod(argv[i + 1], nullptr));
        if ((!c.swap && std::string(argv[i]) != "ram") || c.digits < 1000) {
            std::printf("usage: bench_twiddle_tables [--tasks N] [ram|swap digits ...]\n");
            return 2;
        }
        cases.push_back(c);
    }
    if (cases.empty()) cases = {{false, 1000000}, {false, 10000000}, {false, 100000000}, {true, 1000000}, {true, 10000000}};

    // The swap runs' far memory goes into a folder of the benchmark's own.
    std::string folder = (std::filesystem::current_path() / "bench-twiddle-tables-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    std::filesystem::current_path(folder);
    struct Removal {
        std::string folder;
        ~Removal() {
            std::error_code error;
            std::filesystem::current_path(std::filesystem::path(folder).parent_path(), error);
            std::filesystem::remove_all(folder, error);
        }
    } removal{folder};

    std::printf("Pi's twiddle tables: the session's own region against the program-wide shared set\n");
    std::printf("one fresh process per line; tasks: %s\n\n",
                tasks == 0 ? "the session's default" : std::to_string(tasks).c_str());
    std::printf("  %-4s %13s  %-6s | %10s %10s %10s %8s | %8s %8s | %10s\n", "mode", "digits", "tables", "planned",
                "bytes", "rss", "build s", "step s", "run s", "shared after");
    bool ok = true;
    for (const Case& c : cases) {
        // The two forms take turns, so that a change in the machine's load
        // falls on both.
        Figures alone[2], step[2];
        for (int round = 0; round < kRounds; round++) {
            for (const int form : {0, 1}) {
                const Figures a = in_child(c, form == 0, true, tasks);
                const Figures b = in_child(c, form == 0, false, tasks);
                if (round == 0) {
                    alone[form] = a;
                    step[form] = b;
                    continue;
                }
                alone[form].build = std::min(alone[form].build, a.build);
                step[form].step = std::min(step[form].step, b.step);
                step[form].run = std::min(step[form].run, b.run);
            }
        }
        for (const int form : {0, 1}) {
            const char* failure = alone[form].failure[0] != 0 ? alone[form].failure : step[form].failure;
            std::printf("  %-4s %13s  %-6s | ", c.swap ? "swap" : "ram", to_string_commas(c.digits).c_str(),
                        form == 0 ? "own" : "shared");
            if (failure[0] != 0) {
                std::printf("%s\n", failure);
                ok = false;
                continue;
            }
            std::printf("%10s %10s %10s %8s | %8s %8s | %10s\n", size_text(alone[form].planned).c_str(),
                        size_text(alone[form].bytes).c_str(), size_text(alone[form].rss).c_str(),
                        seconds_text(alone[form].build).c_str(), seconds_text(step[form].step).c_str(),
                        seconds_text(step[form].run).c_str(), size_text(step[form].shared_after).c_str());
        }
        if (step[0].run > 0 && step[1].run > 0)
            std::printf("  %31s run own / shared %.3f\n", "", step[0].run / step[1].run);
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run_bench(argc, argv);
    } catch (const std::exception& e) {
        std::printf("failed: %s\n", e.what());
        return 1;
    }
}
