// The Euler-Mascheroni constant at the top sizes of each Brent-McMillan
// parameter, by the built program (run as a child, all its threads) against
// mpfr_const_euler.
//
//   bench_gamma_tops_vs_mpfr <kalvenor executable> [k_first [k_last]]
//                            [--sizes N] [--no-swap] [--jobs J] [--dir FOLDER]
//
// For each k from k_first to k_last (default 10 to 16), each algorithm
// (brent-refined, brent-original) and each mode (in memory, and in swap mode
// unless --no-swap), two sets of N decimal sizes (default 200):
//   brent:<k>  "custom brent:<k> -algorithm:<a>" at the N largest sizes that
//              parameter is accepted at; the next size up must be refused as
//              too small a parameter ("edge").
//   gamma      "custom gamma -algorithm:<a>" at the N largest sizes at which
//              the program chooses k itself; the next size up must run with
//              k + 1 ("edge").
// The sizes come from the program's own rules, through its library: the
// session's working precision of a size, brent_smallest_parameter,
// brent_mcmillan_fits and brent_plan_within_count (at the program's default
// task count) for an explicit parameter, and the constant's own choice of k
// for "gamma". Every run must print the algorithm name its parameter gives,
// and its decimal digits (-hex:0) must match MPFR's, computed once per k at
// the largest size and compared as prefixes.
//
// Swap mode: "-mode:swap -M:1M -swap:raid0 <lane0> <lane1>", so the plan's
// least memory, with both lanes in the run's own folder. Every run has a
// fresh folder under FOLDER (default /dev/shm where it can be written, else
// the temporary folder: on a disk a swap run of 10^5 digits waits some 15 s
// on its writes, against 1.5 s), removed after the run; the whole tree is
// removed at the end. Up to J runs (default 4) go at once while the sizes are below a
// million digits, where one run keeps only a core or two busy; above, one at
// a time.
//
// Per k and algorithm a table: each row's sizes, the runs made, how many
// failed, the first failure (the size and its exit code, or the first wrong
// digit after the point), the edge, the seconds of all its runs and the
// slowest run's "Total Computation Time:". Exit code 1 when any run or edge
// failed.
//
// SIGINT or SIGTERM stops it once the runs under way end (a run the signal
// itself ended is not counted): the tables of the k under way show the runs
// made, the folders are removed, and the exit code is 1 on a failure, else
// 130.
#include <gmp.h>
#include <mpfr.h>

#include <algorithm>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "constants/descriptors/constant_descriptor.h"
#include "constants/gamma/brent_mcmillan.h"
#include "core/text_format.h"
#include "mpfr_digits.h"
#include "platform/parallel/parallelism.h"
#include "program_runs.h"
#include "series/planning/brent_series.h"
#include "session/computation_records.h"
#include "session/normal_float_session.h"

namespace {

namespace fs = std::filesystem;
using namespace kvp;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kGuardDigits = 10;
constexpr uint64_t kParallelBelowDigits = 1000000;
constexpr const char* kAlgorithms[] = {"brent-refined", "brent-original"};
constexpr const char* kModes[] = {"ram", "swap"};
constexpr size_t kTailsShown = 4;  // outputs of failed runs printed to stderr

enum Form { form_explicit, form_default };

std::atomic<bool> stop_requested{false};
extern "C" void request_stop(int) { stop_requested.store(true); }

// What the program makes of one request: the working precision, the
// parameter it uses and the algorithm's name, and whether it accepts it.
struct Request {
    uint64_t words = 0;
    uint32_t k = 0;  // as the user counts it: "brent:<k>", or gamma's choice
    std::string name;
    bool accepted = false;
};

// The program's sizing, asked through a session of its own.
class Sizing {
public:
    Sizing() : session_(1), tasks_(ParallelConfig().tasks) {}

    Request request(Form form, int algorithm, uint32_t k, uint64_t digits) {
        ComputationSettings& settings = session_.settings();
        settings.constant_id = form == form_explicit ? constant_brent : constant_gamma;
        settings.constant = make_default_constant(settings.constant_id);
        if (form == form_explicit) settings.constant->parse_parameter(std::to_string(k));
        settings.constant->set_algorithm(kAlgorithms[algorithm]);
        settings.size = ComputeSize::from_decimal(digits, false);
        session_.refresh();
        Request r;
        r.words = session_.precision.words;
        r.k = form == form_explicit ? k : dynamic_cast<const EulerGammaConstant&>(*settings.constant).k;
        r.name = settings.constant->algorithm_name();
        // The refined form plans with one less than the user's parameter.
        const uint32_t planned = r.k - (algorithm == 0 ? 1 : 0);
        r.accepted = digits >= ComputeSize::min_decimal_digits && brent_smallest_parameter(r.words) <= r.k &&
                     r.k <= 62 && brent_mcmillan_fits(static_cast<int32_t>(planned), r.words) &&
                     brent_plan_within_count(planned, r.words, tasks_);
        return r;
    }

    // The largest size at which `holds` does, given that it holds at `low`
    // and, from some larger size on, nowhere.
    template <class Holds>
    static uint64_t largest(uint64_t low, const Holds& holds) {
        uint64_t high = low + 1;
        while (holds(high)) {
            low = high;
            high = high * 2;
        }
        while (high - low > 1) {
            const uint64_t mid = low + (high - low) / 2;
            (holds(mid) ? low : high) = mid;
        }
        return low;
    }

private:
    NormalFloatSession session_;
    uint64_t tasks_;
};

// A row of a table: one form, algorithm and mode over its sizes.
struct Row {
    Form form;
    int algorithm;
    int mode;
    std::vector<uint64_t> sizes;  // descending
    uint64_t edge_size = 0;
    std::string expected_name;       // of every size
    std::string edge_expected_name;  // of the edge (gamma)

    // Filled by the runs.
    std::mutex lock;
    uint64_t ran = 0;
    uint64_t failed = 0;
    uint64_t first_failed_size = 0;
    std::string first_failure;
    std::vector<uint64_t> failed_sizes;
    std::string edge_result;
    bool edge_ok = false;
    double seconds = 0;
    double slowest = 0;
};

struct Job {
    Row* row;
    uint64_t digits;
    bool edge;
};

std::vector<std::string> arguments_of(const Row& row, uint32_t k, uint64_t digits, const fs::path& folder) {
    std::vector<std::string> arguments = {"custom", row.form == form_explicit ? "brent:" + std::to_string(k) : "gamma",
                                          std::string("-algorithm:") + kAlgorithms[row.algorithm],
                                          "-dec:" + std::to_string(digits), "-hex:0"};
    if (row.mode == 1) {
        for (const char* lane : {"lane0", "lane1"}) fs::create_directories(folder / lane);
        for (const std::string& a : {std::string("-mode:swap"), std::string("-M:1M"), std::string("-swap:raid0"),
                                     (folder / "lane0").string() + "/", (folder / "lane1").string() + "/"}) {
            arguments.push_back(a);
        }
    }
    return arguments;
}

// Why a run that should have computed `digits` digits is wrong; empty when
// it is right.
std::string check_digits(const bench::ProgramRun& run, const std::string& name, uint64_t digits,
                         const std::string& mpfr) {
    if (!run.failure.empty()) return run.failure;
    if (run.text.find("Algorithm:  " + name) == std::string::npos) return "not run as " + name;
    const uint64_t agree = bench::common_prefix(run.digits, mpfr);
    // "0" and the digits after the point.
    if (agree < digits + 1) {
        if (agree == run.digits.size()) return "only " + to_string_commas(agree == 0 ? 0 : agree - 1) + " digits";
        return "digit " + to_string_commas(agree) + " wrong";
    }
    if (run.digits.size() != digits + 1) return "digit file of " + to_string_commas(run.digits.size()) + " characters";
    return {};
}

class Runner {
public:
    Runner(std::string executable, fs::path base) : executable_(std::move(executable)), base_(std::move(base)) {}

    void run_all(std::vector<Job>& jobs, uint32_t k, const std::string& mpfr, unsigned threads) {
        std::atomic<size_t> next{0};
        std::atomic<size_t> done{0};
        const auto work = [&] {
            for (size_t i = next++; i < jobs.size() && !stop_requested.load(); i = next++) {
                run_one(jobs[i], k, mpfr);
                const size_t finished = ++done;
                if (finished % 100 == 0 || finished == jobs.size()) {
                    std::fprintf(stderr, "  k = %u: %zu of %zu runs\n", k, finished, jobs.size());
                }
            }
        };
        std::vector<std::thread> pool;
        for (unsigned t = 1; t < threads; t++) pool.emplace_back(work);
        work();
        for (std::thread& t : pool) t.join();
    }

private:
    void run_one(const Job& job, uint32_t k, const std::string& mpfr) {
        Row& row = *job.row;
        std::string folder_name = (base_ / "run-XXXXXX").string();
        bench::ProgramRun run;
        if (mkdtemp(folder_name.data()) == nullptr) {
            run.failure = "not run: no folder";
        } else {
            const fs::path folder = folder_name;
            try {
                run = bench::run_program_in(folder, executable_, arguments_of(row, k, job.digits, folder));
            } catch (const std::exception& e) {
                run.failure = std::string("not run: ") + e.what();
            }
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }

        std::string problem;
        if (job.edge && row.form == form_explicit) {
            const bool refused =
                run.failure.starts_with("exit code") &&
                run.text.find("The current parameter is too small to meet the target precision.") != std::string::npos;
            if (!refused) problem = run.failure.empty() ? "accepted" : run.failure;
        } else {
            problem = check_digits(run, job.edge ? row.edge_expected_name : row.expected_name, job.digits, mpfr);
        }
        if (stop_requested.load() && !problem.empty()) return;
        const std::string command = describe(row, k, job.digits);
        std::lock_guard<std::mutex> hold(row.lock);
        if (!job.edge) row.ran++;
        row.seconds += run.wall_seconds;
        row.slowest = std::max(row.slowest, run.computation_seconds);
        if (job.edge) {
            row.edge_ok = problem.empty();
            row.edge_result =
                to_string_commas(job.digits) + " " +
                (problem.empty() ? (row.form == form_explicit ? "refused" : "uses " + std::to_string(k + 1))
                                 : "FAILED: " + problem);
        } else if (!problem.empty()) {
            row.failed++;
            row.failed_sizes.push_back(job.digits);
            if (row.first_failure.empty() || job.digits < row.first_failed_size) {
                row.first_failed_size = job.digits;
                row.first_failure = problem;
            }
        }
        if (!problem.empty()) {
            std::lock_guard<std::mutex> print(print_lock_);
            std::fprintf(stderr, "FAILED: %s: %s\n", command.c_str(), problem.c_str());
            if (tails_shown_++ < kTailsShown) std::fprintf(stderr, "%s\n", bench::output_tail(run).c_str());
        }
    }

    std::string describe(const Row& row, uint32_t k, uint64_t digits) const {
        std::string text =
            row.form == form_explicit ? "custom brent:" + std::to_string(k) : std::string("custom gamma");
        text += std::string(" -algorithm:") + kAlgorithms[row.algorithm] + " -dec:" + std::to_string(digits);
        if (row.mode == 1) text += " (swap)";
        return text;
    }

    std::string executable_;
    fs::path base_;
    std::mutex print_lock_;
    size_t tails_shown_ = 0;
};

// "a..b, c, d..e" of ascending sizes.
std::string size_ranges(std::vector<uint64_t> sizes) {
    std::sort(sizes.begin(), sizes.end());
    std::string text;
    for (size_t i = 0; i < sizes.size();) {
        size_t j = i;
        while (j + 1 < sizes.size() && sizes[j + 1] == sizes[j] + 1) j++;
        if (!text.empty()) text += ", ";
        text += to_string_commas(sizes[i]);
        if (j > i) text += ".." + to_string_commas(sizes[j]);
        i = j + 1;
    }
    return text;
}

void print_table(uint32_t k, const std::vector<std::unique_ptr<Row>>& rows) {
    for (int algorithm = 0; algorithm < 2; algorithm++) {
        std::printf("\n  k = %u, %s\n", k, kAlgorithms[algorithm]);
        std::printf("  %-9s %-5s %-22s %5s %6s  %-32s %-24s %9s %8s\n", "parameter", "mode", "sizes", "runs", "failed",
                    "first failure", "edge", "run s", "max s");
        for (const auto& row : rows) {
            if (row->algorithm != algorithm) continue;
            const std::string parameter = row->form == form_explicit ? "brent:" + std::to_string(k) : "gamma";
            const std::string sizes =
                row->sizes.empty() ? "-"
                                   : to_string_commas(row->sizes.back()) + ".." + to_string_commas(row->sizes.front());
            const std::string first =
                row->failed == 0 ? "-" : to_string_commas(row->first_failed_size) + ": " + row->first_failure;
            std::printf("  %-9s %-5s %-22s %5zu %6llu  %-32s %-24s %9.1f %8.3f\n", parameter.c_str(), kModes[row->mode],
                        sizes.c_str(), static_cast<size_t>(row->ran), static_cast<unsigned long long>(row->failed),
                        first.c_str(), row->edge_result.empty() ? "not run" : row->edge_result.c_str(), row->seconds,
                        row->slowest);
            if (row->failed > 1) std::printf("  %-9s failed at %s\n", "", size_ranges(row->failed_sizes).c_str());
        }
    }
    std::fflush(stdout);
}

void usage() {
    std::printf(
        "usage: bench_gamma_tops_vs_mpfr <kalvenor executable> [k_first [k_last]] [--sizes N] [--no-swap] "
        "[--jobs J] [--dir FOLDER]\n");
}

fs::path default_base() {
    std::error_code error;
    if (fs::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0) return "/dev/shm";
    return fs::temp_directory_path();
}

int run_bench(int argc, char** argv) {
    if (argc < 2) {
        usage();
        return 2;
    }
    const std::string executable = fs::absolute(argv[1]).string();
    std::vector<uint32_t> ks;
    uint64_t count = 200;
    bool swap = true;
    unsigned jobs = 4;
    fs::path base = default_base();
    for (int i = 2; i < argc; i++) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--sizes" && has_value) {
            count = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--no-swap") {
            swap = false;
        } else if (a == "--jobs" && has_value) {
            jobs = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--dir" && has_value) {
            base = argv[++i];
        } else if (!a.empty() && a[0] != '-' && ks.size() < 2) {
            ks.push_back(static_cast<uint32_t>(std::strtoul(a.c_str(), nullptr, 10)));
        } else {
            usage();
            return 2;
        }
    }
    if (ks.empty()) ks = {10, 16};
    if (ks.size() == 1) ks.push_back(ks[0]);
    if (ks[0] < 3 || ks[1] < ks[0] || ks[1] > 40 || count == 0 || jobs == 0) {
        usage();
        std::printf("k from 3 to 40, k_first <= k_last, N and J at least 1\n");
        return 2;
    }

    std::string top_name = (fs::absolute(base) / "kalvenor-gamma-tops-XXXXXX").string();
    if (mkdtemp(top_name.data()) == nullptr) {
        std::printf("cannot make a folder in %s\n", base.c_str());
        return 2;
    }
    const fs::path top = top_name;
    struct sigaction action {};
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::printf("Euler-Mascheroni constant at the top sizes of k = %u..%u, %llu sizes each, %s; runs in %s\n", ks[0],
                ks[1], static_cast<unsigned long long>(count), swap ? "in memory and in swap mode" : "in memory",
                top.c_str());
    std::fflush(stdout);

    const Clock::time_point start = Clock::now();
    Sizing sizing;
    Runner runner(executable, top);
    bool failed = false;
    try {
        for (uint32_t k = ks[0]; k <= ks[1]; k++) {
            // The largest sizes: the explicit parameter's is the same for
            // both algorithms, and so is gamma's choice.
            const auto explicit_holds = [&](uint64_t d) { return sizing.request(form_explicit, 0, k, d).accepted; };
            if (!explicit_holds(ComputeSize::min_decimal_digits)) {
                std::printf("\nk = %u: brent:%u is accepted at no size\n", k, k);
                continue;
            }
            const uint64_t top_explicit = Sizing::largest(ComputeSize::min_decimal_digits, explicit_holds);
            // gamma's range of k, [default_from, top_default]; empty when
            // even its smallest size takes a larger k.
            const uint64_t low = ComputeSize::min_decimal_digits;
            const auto default_k = [&](uint64_t d) { return sizing.request(form_default, 0, 0, d).k; };
            const bool has_default = default_k(low) <= k;
            const uint64_t top_default =
                has_default ? Sizing::largest(low, [&](uint64_t d) { return default_k(d) <= k; }) : 0;
            const uint64_t default_from = !has_default || default_k(low) == k
                                              ? low
                                              : Sizing::largest(low, [&](uint64_t d) { return default_k(d) < k; }) + 1;

            std::vector<std::unique_ptr<Row>> rows;
            for (int algorithm = 0; algorithm < 2; algorithm++) {
                for (Form form : {form_explicit, form_default}) {
                    if (form == form_default && !has_default) continue;
                    for (int mode = 0; mode < (swap ? 2 : 1); mode++) {
                        auto row = std::make_unique<Row>();
                        row->form = form;
                        row->algorithm = algorithm;
                        row->mode = mode;
                        const uint64_t highest = form == form_explicit ? top_explicit : top_default;
                        for (uint64_t d = highest; d >= low && row->sizes.size() < count; d--) {
                            const Request r = sizing.request(form, algorithm, k, d);
                            if (r.k != k || !r.accepted) {
                                if (form == form_explicit) continue;
                                break;  // below gamma's range of k
                            }
                            if (row->expected_name.empty()) row->expected_name = r.name;
                            row->sizes.push_back(d);
                        }
                        row->edge_size = highest + 1;
                        const Request edge = sizing.request(form, algorithm, k, row->edge_size);
                        if (form == form_explicit ? edge.accepted : edge.k != k + 1) {
                            throw std::runtime_error("the edge of k = " + std::to_string(k) +
                                                     " is not where the sizing says");
                        }
                        row->edge_expected_name = edge.name;
                        rows.push_back(std::move(row));
                    }
                }
            }

            double value_seconds = 0, string_seconds = 0;
            const std::string mpfr =
                bench::mpfr_decimal_digits([](mpfr_ptr x) { mpfr_const_euler(x, MPFR_RNDN); }, top_explicit + 1,
                                           kGuardDigits, value_seconds, string_seconds);
            std::printf("\nk = %u: brent:%u is accepted up to %s digits; ", k, k,
                        to_string_commas(top_explicit).c_str());
            if (has_default) {
                std::printf("gamma chooses %u from %s to %s digits", k, to_string_commas(default_from).c_str(),
                            to_string_commas(top_default).c_str());
            } else {
                std::printf("gamma never chooses %u", k);
            }
            std::printf("; MPFR to %s digits in %.2f s\n", to_string_commas(top_explicit + 1).c_str(),
                        value_seconds + string_seconds);
            std::fflush(stdout);

            std::vector<Job> job_list;
            for (const auto& row : rows) {
                job_list.push_back({row.get(), row->edge_size, true});
                for (uint64_t d : row->sizes) job_list.push_back({row.get(), d, false});
            }
            const unsigned threads = top_explicit < kParallelBelowDigits ? jobs : 1;
            runner.run_all(job_list, k, mpfr, threads);
            for (const auto& row : rows) {
                failed = failed || row->failed != 0 || (!row->edge_ok && !row->edge_result.empty());
            }
            print_table(k, rows);
            if (stop_requested.load()) break;
        }
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(top, ignored);
        throw;
    }
    std::error_code ignored;
    fs::remove_all(top, ignored);
    const bool stopped = stop_requested.load();
    std::printf("\n%s%s in %.1f s\n", failed ? "FAILURES" : "all runs agree with MPFR",
                stopped ? " (stopped before the end)" : "",
                std::chrono::duration<double>(Clock::now() - start).count());
    return failed ? 1 : stopped ? 130 : 0;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run_bench); }
