/*
 * Sums one term family on worker threads and adds the result to, or subtracts it from, the
 * caller's fraction. sum_bbp_term_family fills a job, and run_bbp_term_workers resets its
 * counters, starts the workers and joins them. The workers share that job: under its mutex they
 * take chunks from the top of the range and merge partial sums, while the summing itself runs
 * unlocked.
 */
#include "stress/bbp/bbp_term_sum.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/terminate.h"
#include "core/text_format.h"
#include "platform/system/event_log.h"
#include "platform/system/status_nodes.h"
#include "platform/topology/pin_order.h"
#include "platform/topology/scheduling_group.h"

namespace kvp {

BbpTermHooks bbp_term_hooks;

// Reads the job's bounds without locking, so the worker calls it with the mutex held. A result of
// 0 means that no terms are left.
uint64_t bbp_next_chunk_size(const BBPTermJob& job) {
    const uint64_t remaining = job.end - job.start;
    if (remaining < job.min_chunk) return remaining;
    const uint64_t workers = std::max<uint64_t>(job.threads, 1);
    // remaining / (2 * workers) without the product wrapping.
    const uint64_t guided = std::max(job.min_chunk, remaining / workers / 2 + 1);
    // Chunks shrink as the range empties, so the workers finish close together. With 8 workers,
    // 10^9 terms left and a minimum of 10000, the guided size is 10^9 / 8 / 2 + 1 = 62500001.
    return std::min({remaining, job.max_chunk, guided});
}

std::string bbp_progress_text(uint64_t done, uint64_t terms) {
    // An empty family counts as finished, which also avoids dividing by zero.
    const double percent = terms == 0 ? 100.0 : double(done) * 100.0 / double(terms);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", percent);
    return std::string(buffer) + " %";
}

std::string bbp_family_label(const BBPv2::Term& term) {
    return "Frac( 1/(" + std::to_string(term.denominator_step) + "k + " + std::to_string(term.denominator_base) +
           ") * 2^(" + std::to_string(term.exponent_step) + "k + " + std::to_string(term.exponent_base) + ") )";
}

namespace {

// The chunk [lo, hi) cut among the modes, into a zeroed fraction.
FractionFloat sum_bbp_chunk(const BBPTermJob& job, uint64_t lo, uint64_t hi) {
    FractionFloat partial(job.words);
    const BBPv2::SummableRange range(job.modes[0], job.modes[1], job.modes[2], job.term, lo, hi);
    for (const BBPv2::SummableRange::Segment& segment : range.segments()) {
        // A fresh copy for each segment, so whatever the hook does with it cannot reach the
        // range's own term.
        BBPv2::Term term = range.term();
        if (bbp_term_hooks.before_segment) bbp_term_hooks.before_segment(term, segment.start, segment.end);
        segment.summer->add_range(partial, segment.start, segment.end, term);
    }
    return partial;
}

// Under the job's mutex: one worker at a time writes the line.
void show_bbp_progress(StatusNode* node, const std::string& text) {
    if (node == nullptr) return;
    StatusFrame frame(node);
    frame.push_text(ColorString{'G', text});
    node->update(0);
}

}  // namespace

void bbp_term_worker(BBPTermJob& job, uint64_t index) {
    try {
        if (job.pin_threads) {
            // Workers pin by the static pin order, round-robin by index; a
            // refused pin leaves the worker where it is.
            if (std::optional<uint64_t> core = pin_core_for_worker(get_static_pin_order(), index)) {
                pin_thread_to_core(*core);
            }
        }
        for (;;) {
            uint64_t lo = 0;
            uint64_t hi = 0;
            {
                // Lowering job.end in the same locked block that chose the size keeps two workers
                // from taking the same terms. The block ends before the summation, so other
                // workers can take chunks meanwhile.
                std::lock_guard<std::mutex> lock(job.mutex);
                const uint64_t size = bbp_next_chunk_size(job);
                if (size == 0) return;
                hi = job.end;
                lo = hi - size;
                job.end = lo;
            }
            const FractionFloat partial = sum_bbp_chunk(job, lo, hi);
            // Partial sums arrive in no fixed order, which addition modulo 1 allows. The lock goes
            // at the end of this pass, before the next one locks the same mutex again.
            std::lock_guard<std::mutex> lock(job.mutex);
            job.total += partial;
            job.done += hi - lo;
            show_bbp_progress(job.progress, bbp_progress_text(job.done, job.terms));
        }
    } catch (...) {
        // An exception that left a thread's function would end the process through std::terminate,
        // so it is caught here.
        end_after_thread_failure("An exception was thrown from a worker thread.");
    }
}

FractionFloat run_bbp_term_workers(BBPTermJob& job) {
    // Nothing is summed without a worker: none asked for means one.
    if (job.threads == 0) job.threads = 1;
    {
        std::lock_guard<std::mutex> lock(job.mutex);
        job.total = FractionFloat(job.words);
        job.start = 0;
        job.end = job.terms;
        job.done = 0;
    }
    std::vector<std::thread> workers;
    // Reserved before the try block: a failed allocation here leaves no thread to join, and
    // emplace_back never has to reallocate.
    workers.reserve(job.threads);
    try {
        // std::ref is needed because std::thread copies its arguments, and all workers must work
        // on this one job.
        for (uint64_t i = 0; i < job.threads; i++) workers.emplace_back(bbp_term_worker, std::ref(job), i);
    } catch (...) {
        // The workers already running take every term between them; they
        // must be joined before the failure leaves.
        for (std::thread& worker : workers) worker.join();
        throw;
    }
    for (std::thread& worker : workers) worker.join();
    // Read without the mutex, since the joins put every worker's writes before this point.
    return job.total;
}

void sum_bbp_term_family(FractionFloat& accumulator, ConsoleStatus* progress, const BbpModeFlags& modes,
                         const BBPv2::Term& term, bool add, uint64_t terms, uint64_t threads, bool pin_threads) {
    PhaseTimer timer;
    StatusNode* node = nullptr;
    if (progress != nullptr) {
        progress->begin_section(bbp_family_label(term));
        node = progress->root();
        timer = PhaseTimer(progress);
    }
    {
        StatusFrame frame(node);
        if (node != nullptr) {
            frame.push_text(ColorString{'w', "Summing...  "});
            node->update(0);
        }

        BBPTermJob job;
        job.modes = modes;
        job.words = accumulator.length();
        job.term = term;
        job.terms = terms;
        job.threads = std::max<uint64_t>(threads, 1);
        job.pin_threads = pin_threads;
        job.min_chunk = 10000;
        // Saturates rather than wraps for absurd thread counts.
        job.max_chunk = job.threads > UINT64_MAX / 100000000 ? UINT64_MAX : job.threads * 100000000;
        job.progress = node;
        // The family is summed in full before the accumulator is touched, so an exception from
        // here leaves the caller's value unchanged.
        const FractionFloat sum = run_bbp_term_workers(job);
        if (add) {
            accumulator += sum;
        } else {
            accumulator -= sum;
        }
    }
    report_elapsed(timer);
}

}  // namespace kvp
