/*
 * Checks how a family of terms is cut into chunks, summed by worker threads and added to an
 * accumulator. Most tests fill a job through run_job(), let the workers run it, and compare the
 * fraction with an exact oracle sum. A hook called before each segment records its range, thread
 * and cores, or throws to make a worker fail. That hook is one global shared by all workers, so a
 * single scope may hold it at a time, and what it records needs a lock. Cases that end the program
 * or depend on the detected cores run in child processes.
 */
#include "stress/bbp/bbp_term_sum.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "child_process.h"
#include "console_capture.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "platform/system/status_nodes.h"
#include "platform/topology/topology_fixture.h"
#include "stress/bbp/bbp_oracle.h"
#include "support/thread_cores.h"

namespace kvp::bbp_term_sum_test {
namespace {

using BBPv2::Term;

// The first family of the 4-term formula at offset n.
Term first_family(uint64_t n) { return Term{8, 1, -4, static_cast<int64_t>(4 * n + 2)}; }

FractionFloat fraction_of(const std::vector<uint32_t>& words) {
    FractionFloat f(words.size());
    f.words() = words;
    return f;
}

// The hook for one test, removed again on every way out.
struct HookScope {
    // Sets the global hook, replacing whatever was there, so scopes must not be nested: the inner
    // one would leave no hook behind. The hook has to be in place before the workers start.
    explicit HookScope(std::function<void(Term&, uint64_t, uint64_t)> hook) {
        bbp_term_hooks.before_segment = std::move(hook);
    }
    ~HookScope() { bbp_term_hooks.before_segment = nullptr; }
};

// The map sorts pieces by start, whatever order the threads finish in, which lets a test walk them
// from 0. It keeps one entry per start; the order vector records repeats as well.
struct PieceLog {
    std::mutex mutex;
    std::map<uint64_t, uint64_t> ranges;  // start -> end
    std::vector<uint64_t> order;          // starts, in the order summed
    std::set<std::thread::id> threads;
    std::vector<std::set<uint64_t>> cores;
};

using test::calling_thread_cores;

// The scope is built directly in the caller's variable, so its destructor does not clear the hook
// on return. The hook keeps a reference to the log, so the log must be declared before the scope
// and outlive it.
HookScope logging(PieceLog& log) {
    return HookScope([&log](Term&, uint64_t start, uint64_t end) {
        // Each worker reads its own cores, so this runs on the calling thread and can stay outside
        // the lock.
        std::set<uint64_t> cores = calling_thread_cores();
        std::lock_guard<std::mutex> lock(log.mutex);
        log.ranges.emplace(start, end);
        log.order.push_back(start);
        log.threads.insert(std::this_thread::get_id());
        log.cores.push_back(std::move(cores));
    });
}

// Only mode C: every chunk is one segment.
FractionFloat run_job(uint64_t threads, const Term& term, uint64_t terms, uint64_t words, uint64_t min_chunk,
                      bool pin = false, uint64_t* threads_used = nullptr) {
    BBPTermJob job;
    job.modes = {false, false, true};
    job.words = words;
    job.term = term;
    job.terms = terms;
    job.threads = threads;
    job.pin_threads = pin;
    job.min_chunk = min_chunk;
    // The cap is 100000000 terms per worker, and no workers counts as one, which keeps the cap
    // above 0.
    job.max_chunk = 100000000 * (threads == 0 ? 1 : threads);
    FractionFloat total = run_bbp_term_workers(job);
    // The run works on the job itself: the end moves down to 0 as chunks are taken off the top,
    // done counts up to all terms, and the total stays in the job as well as being returned.
    EXPECT_EQ(job.done, terms);
    EXPECT_EQ(job.end, 0u);
    EXPECT_EQ(job.total, total);
    // Read after the run, because the run may change the thread count, from 0 to 1 for instance.
    if (threads_used != nullptr) *threads_used = job.threads;
    return total;
}

TEST(BbpTermSum, FamilyLabels) {
    const std::pair<Term, const char*> cases[] = {
        {Term{8, 1, -4, 100}, "Frac( 1/(8k + 1) * 2^(-4k + 100) )"},
        {Term{8, 4, 0, 3}, "Frac( 1/(8k + 4) * 2^(0k + 3) )"},
        // The number after "k + " keeps its own sign.
        {Term{2, 1, -4, -1}, "Frac( 1/(2k + 1) * 2^(-4k + -1) )"},
        {first_family(1000000000), "Frac( 1/(8k + 1) * 2^(-4k + 4000000002) )"},
        {Term{20, 19, -20, -16}, "Frac( 1/(20k + 19) * 2^(-20k + -16) )"},
    };
    for (const auto& [term, label] : cases) EXPECT_EQ(bbp_family_label(term), label);
}

// The size is remaining / (2 * threads) + 1, raised to the minimum, capped at the maximum and
// never more than the rest. 1000000 terms and 4 threads give 1000000 / 8 + 1 = 125001; for 10000
// terms that would be 1251, so the minimum applies. In the last row doubling the thread count
// would pass 64 bits, yet the answer must be 1.
TEST(BbpTermSum, ChunksShrinkWithTheRestButNotBelowTheMinimum) {
    struct Case {
        uint64_t remaining, threads, min_chunk, max_chunk, expected;
    };
    const Case cases[] = {
        {1000000, 4, 10000, 400000000, 125001},
        {9999, 4, 10000, 400000000, 9999},    // the whole rest
        {0, 4, 10000, 400000000, 0},
        {10000, 4, 10000, 400000000, 10000},  // the minimum, not 1251
        {1000000, 1, 10000, 100000, 100000},  // capped
        {1000000, 0, 10000, 400000000, 500001},  // no workers counts as one
        {UINT64_MAX, UINT64_MAX, 1, UINT64_MAX, 1},
    };
    for (const Case& c : cases) {
        BBPTermJob job;
        job.threads = c.threads;
        job.min_chunk = c.min_chunk;
        job.max_chunk = c.max_chunk;
        job.start = 5;
        // The start of 5 shows that the distance counts, not the end. For UINT64_MAX remaining the
        // end wraps to 4, and end - start still gives UINT64_MAX in unsigned arithmetic.
        job.end = 5 + c.remaining;
        EXPECT_EQ(bbp_next_chunk_size(job), c.expected) << c.remaining << " terms, " << c.threads << " threads";
    }
}

// No terms at all counts as finished, so 0 of 0 is 100 % and not a division by zero.
TEST(BbpTermSum, ProgressText) {
    const std::tuple<uint64_t, uint64_t, const char*> cases[] = {
        {1, 2, "50.000000 %"}, {3, 8, "37.500000 %"},  {0, 5, "0.000000 %"},
        {5, 5, "100.000000 %"}, {1, 3, "33.333333 %"}, {0, 0, "100.000000 %"},  // never "nan %"
    };
    for (const auto& [done, terms, text] : cases) EXPECT_EQ(bbp_progress_text(done, terms), text);
}

// The first chunk is 100000 / 2 + 1 = 50001 terms and starts at 49999. The next are 25000 and
// 12500. Half of the remaining 12499 would be 6250, so the minimum of 10000 applies and leaves
// 2499 for the last.
TEST(BbpTermSum, OneWorkerTakesChunksFromTheTopDown) {
    PieceLog log;
    const HookScope hook = logging(log);
    const uint64_t terms = 100000;
    const FractionFloat sum = run_job(1, first_family(50000), terms, 4, 10000);
    // 50001, then halves of the rest, then the minimum, then what is left.
    const std::vector<uint64_t> expected_starts = {49999, 24999, 12499, 2499, 0};
    EXPECT_EQ(log.order, expected_starts);
    EXPECT_EQ(log.ranges.at(49999), terms);
    EXPECT_EQ(log.ranges.at(0), 2499u);
    EXPECT_TRUE(sum.almost_equal(fraction_of(test::oracle_sum(first_family(50000), 0, terms, 4))));
}

TEST(BbpTermSum, WorkerCountsGiveTheSameFraction) {
    const uint64_t n = 300000;
    // The exponent 4n + 2 - 4k is 2 at k = n and negative after it, so the last 47 terms form the
    // tail of negative exponents.
    const uint64_t terms = n + 48;
    const FractionFloat exact = fraction_of(test::oracle_sum(first_family(n), 0, terms, 6));
    for (const auto& [threads, pin] : {std::pair{1, false}, {2, false}, {8, false}, {1, true}, {2, true}, {8, true}}) {
        SCOPED_TRACE(std::to_string(threads) + (pin ? " pinned workers" : " workers"));
        PieceLog log;
        const HookScope hook = logging(log);
        const FractionFloat sum = run_job(threads, first_family(n), terms, 6, 1000, pin);
        EXPECT_TRUE(sum.almost_equal(exact));
        // 32 hex digits are the first 4 of the 6 words. They must agree exactly; the tolerance is
        // left to the lower words.
        EXPECT_EQ(sum.to_hex_string().substr(0, 32), exact.to_hex_string().substr(0, 32));
        // An upper bound, since a quick worker may take all chunks before another starts.
        EXPECT_LE(log.threads.size(), uint64_t(threads));
        // Every term summed exactly once.
        uint64_t expected_start = 0;
        // The map is sorted, so each piece must begin where the last one ended: a gap or an
        // overlap shows as a wrong start, and the final end must be the number of terms.
        for (const auto& [start, end] : log.ranges) {
            EXPECT_EQ(start, expected_start);
            EXPECT_LT(start, end);
            expected_start = end;
        }
        EXPECT_EQ(expected_start, terms);
    }
}

TEST(BbpTermSum, NoThreadsIsOneWorker) {
    PieceLog log;
    const HookScope hook = logging(log);
    // 7 is neither the value passed nor the one expected, so the check proves that run_job() wrote
    // it.
    uint64_t used = 7;
    const FractionFloat none = run_job(0, first_family(1000), 30000, 3, 10000, false, &used);
    EXPECT_EQ(used, 1u);
    EXPECT_EQ(log.threads.size(), 1u);
    // The chunks are 15001 terms, then the minimum of 10000, then the remaining 4999, as for one
    // worker.
    EXPECT_EQ(log.order, (std::vector<uint64_t>{14999, 4999, 0}));
    // The hook is still set, so this run adds to the same log; the checks of the log have to come
    // first. Equal chunks in the same mode give the same words, so the comparison is exact.
    EXPECT_EQ(none, run_job(1, first_family(1000), 30000, 3, 10000));

    FractionFloat from_zero(3);
    FractionFloat from_one(3);
    sum_bbp_term_family(from_zero, nullptr, {true, true, true}, first_family(1000), true, 30000, 0, false);
    sum_bbp_term_family(from_one, nullptr, {true, true, true}, first_family(1000), true, 30000, 1, false);
    EXPECT_EQ(from_zero, from_one);
    // This sum had all modes enabled and the earlier one just mode C, so the last bits may differ.
    EXPECT_TRUE(from_one.almost_equal(none));
}

TEST(BbpTermSum, TheFamilyIsAddedOrSubtractedModuloOne) {
    const Term term = first_family(20);
    const FractionFloat sum = fraction_of(test::oracle_sum(term, 0, 100, 4));
    FractionFloat start(4);
    // The first word is 16 short of overflowing, so the carry out of the top is dropped and the
    // sum wraps modulo 1.
    start.words() = {0xfffffff0, 1, 2, 3};  // the sum carries out of word 0

    FractionFloat added = start;
    sum_bbp_term_family(added, nullptr, {true, true, true}, term, true, 100, 2, false);
    FractionFloat expected_added = start;
    expected_added += sum;
    EXPECT_TRUE(added.almost_equal(expected_added));

    FractionFloat subtracted = added;
    // Subtracting the same family with another number of workers must undo the addition, borrow
    // included.
    sum_bbp_term_family(subtracted, nullptr, {true, true, true}, term, false, 100, 3, false);
    EXPECT_TRUE(subtracted.almost_equal(start));

    // Nothing to sum leaves the accumulator as it was.
    FractionFloat untouched = start;
    // Zero terms with four workers asked for: the result must be equal bit for bit, not just
    // close.
    sum_bbp_term_family(untouched, nullptr, {true, true, true}, term, false, 0, 4, false);
    EXPECT_EQ(untouched, start);
}

TEST(BbpTermSum, TheSectionShowsLabelProgressAndTime) {
    test::ConsoleCapture console("", true);
    // Interval 0: every update draws.
    LinearConsoleStatus progress(79, 0);
    FractionFloat accumulator(3);
    sum_bbp_term_family(accumulator, &progress, {true, true, true}, Term{8, 4, 0, 3}, true, 20000, 1, false);
    const std::string out = console.output();
    const size_t label = out.find("Frac( 1/(8k + 4) * 2^(0k + 3) )\n");
    const size_t summing = out.find(std::string(Console::color_sequence('w')) + "Summing...  ");
    // Chunks of 10001 and 9999 terms.
    const size_t half = out.find(std::string(Console::color_sequence('G')) + "50.005000 %");
    const size_t whole = out.find(std::string(Console::color_sequence('G')) + "100.000000 %");
    const size_t time = out.find("Time:    ");
    // npos is the largest size_t, so a missing text would pass as the right-hand side of
    // EXPECT_LT. The label, "Summing...", the final percentage and the time are therefore checked
    // for npos too; the half-way percentage is covered by being below the final one.
    ASSERT_NE(label, std::string::npos) << out;
    EXPECT_LT(label, summing) << out;
    EXPECT_NE(summing, std::string::npos) << out;
    EXPECT_LT(summing, half) << out;
    EXPECT_LT(half, whole) << out;
    EXPECT_NE(whole, std::string::npos) << out;
    EXPECT_LT(whole, time) << out;
    EXPECT_NE(time, std::string::npos) << out;
    // The section must leave the progress line empty, so that later output does not start behind
    // old text.
    EXPECT_TRUE(progress.line().empty());
}

// Counts occurrences, overlapping ones included, which tells one report from several. The part
// must not be empty.
size_t count_in(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
    return count;
}

// A worker's exception ends the whole program, so each case runs in a child and is judged by exit
// code and output. Eight workers can fail at nearly the same time, yet the heading and each
// message must appear once.
TEST(BbpTermSum, AFailingWorkerEndsTheProgramWithOneReport) {
    struct Case {
        const char* name;
        BbpModeFlags modes;
        Term term;
        // An empty function leaves the hook unset, so the first two cases fail in the choice of a
        // mode, before any segment is summed.
        std::function<void()> fail;  // from the hook; empty: none
        std::vector<std::string> shown;
        bool worker_line;
    };
    const Case cases[] = {
        {"no mode enabled", {false, false, false}, first_family(100000), {}, {"No modes enabled."}, true},
        // A base beyond mode A's limit leaves that mode no index at all.
        {"no mode for the range",
         {true, false, false},
         Term{8, uint64_t(1) << 49, -4, 40},
         {},
         {"No mode is able to handle this range."},
         true},
        {"family exception", {true, true, true}, first_family(100000),
         [] { throw_invalid_parameters("TermSum", "Chunk refused."); }, {"TermSum", "Chunk refused."}, true},
        {"standard exception", {true, true, true}, first_family(100000), [] { throw std::runtime_error("overflow"); },
         {"overflow"}, true},
        {"anything else", {true, true, true}, first_family(100000), [] { throw 7; },
         {"Internal error: unexpected exception type"}, true},
    };
    for (const Case& c : cases) {
        const test::ChildResult result = test::run_in_child([&c] {
            // Set inside the child, which ends with the failure, so no scope is needed and the
            // parent's hook is untouched.
            if (c.fail) bbp_term_hooks.before_segment = [&c](Term&, uint64_t, uint64_t) { c.fail(); };
            BBPTermJob job;
            job.modes = c.modes;
            job.words = 3;
            job.term = c.term;
            job.terms = 1000000;
            job.threads = 8;
            job.min_chunk = 100;
            run_bbp_term_workers(job);
        });
        EXPECT_EQ(result.exit_code, 1) << c.name;
        EXPECT_EQ(count_in(result.output, "An exception was thrown from a worker thread."), c.worker_line ? 1u : 0u)
            << c.name << "\n" << result.output;
        for (const std::string& text : c.shown) {
            EXPECT_EQ(count_in(result.output, text), 1u) << c.name << ": " << text << "\n" << result.output;
        }
    }
}

// A fraction of one word is refused with an exception the caller can catch. The empty log shows
// that no segment was started, so the failure does not take the path that ends the program.
TEST(BbpTermSum, AShortFractionIsRefusedBeforeAnyWorker) {
    PieceLog log;
    const HookScope hook = logging(log);
    BBPTermJob job;
    job.words = 1;
    job.term = first_family(10);
    job.terms = 10;
    EXPECT_THROW(run_bbp_term_workers(job), std::invalid_argument);
    EXPECT_TRUE(log.order.empty());
}

// Runs one worker more than twice the number of allowed cores, so cores have to be shared and the
// order used again from its start. The body runs in a child process, whose exit code 0 stands for
// all checks passed.
TEST(BbpTermSumDeathTest, PinnedWorkersRunOnOneCoreOfTheOrder) {
    EXPECT_EXIT(
        {
            test::ChildChecks check;
            const std::set<uint64_t> allowed = test::allowed_cores();
            test::TopologyRoot root("pinned-workers");
            root.write("/proc/cpuinfo", test::cpuinfo_of(allowed));
            test::ConsoleCapture console("", false);

            PieceLog pinned;
            FractionFloat pinned_sum(3);
            {
                const HookScope hook = logging(pinned);
                pinned_sum = run_job(2 * allowed.size() + 1, first_family(100000), 100000, 3, 100, true);
            }
            for (const std::set<uint64_t>& cores : pinned.cores) {
                // The size is tested first, so begin() is not dereferenced on an empty set.
                check(cores.size() == 1 && allowed.count(*cores.begin()) == 1, "pinned to one core of the order");
            }
            PieceLog free;
            FractionFloat free_sum(3);
            {
                const HookScope hook = logging(free);
                free_sum = run_job(3, first_family(100000), 100000, 3, 100, false);
            }
            for (const std::set<uint64_t>& cores : free.cores) {
                // Without pinning, a worker must keep the full set of cores the process may use.
                check(cores == allowed, "unpinned workers keep the process's cores");
            }
            check(pinned_sum.almost_equal(free_sum), "same sum");
            check.finish();
        },
        testing::ExitedWithCode(0), "");
}

// The cpuinfo written here lists no processor, so the order of cores is empty. Pinning is asked
// for all the same, and the workers must then run on all allowed cores and reach the same sum
// instead of failing.
TEST(BbpTermSumDeathTest, NoDetectedCoreMeansNoPinning) {
    EXPECT_EXIT(
        {
            test::ChildChecks check;
            const std::set<uint64_t> allowed = test::allowed_cores();
            test::TopologyRoot root("no-cores");
            root.write("/proc/cpuinfo", "model name\t: Test\n");
            test::ConsoleCapture console("", false);

            PieceLog log;
            FractionFloat sum(3);
            {
                const HookScope hook = logging(log);
                sum = run_job(4, first_family(1000), 50000, 3, 100, true);
            }
            check(!log.cores.empty(), "workers ran");
            for (const std::set<uint64_t>& cores : log.cores) check(cores == allowed, "workers run unpinned");
            check(sum.almost_equal(run_job(1, first_family(1000), 50000, 3, 100)), "same sum");
            check.finish();
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kvp::bbp_term_sum_test
