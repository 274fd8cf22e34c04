#include "platform/topology/pin_order.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>

#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "platform/system/status_nodes.h"
#include "platform/topology/core_topology.h"
#include "platform/topology/scheduling_group.h"

namespace kvp {

std::vector<uint64_t> build_static_pin_order(const CoreHandleMappings& cores) {
    std::vector<uint64_t> order;
    order.reserve(cores.core_to_handle.size());
    for (const auto& entry : cores.core_to_handle) order.push_back(entry.first);
    std::reverse(order.begin(), order.end());
    return order;
}

std::vector<uint64_t> build_static_pin_order() { return build_static_pin_order(get_core_handles()); }

const std::vector<uint64_t>& get_static_pin_order() {
    static const std::vector<uint64_t> order = build_static_pin_order();
    return order;
}

std::optional<uint64_t> pin_core_for_worker(std::span<const uint64_t> order, uint64_t index) {
    if (order.empty()) return std::nullopt;
    return order[index % order.size()];
}

std::vector<uint32_t> make_fraction(uint64_t words) {
    if (words < 2) throw_invalid_parameters("FractionFloat", "Length must be at least 2.");
    return std::vector<uint32_t>(words, 0);
}

void add_fraction(std::span<uint32_t> sum, std::span<const uint32_t> other) {
    if (sum.size() != other.size()) throw_invalid_parameters("FractionFloat", "Lengths do not match.");
    uint64_t carry = 0;
    for (size_t i = sum.size(); i-- > 0;) {
        uint64_t word = uint64_t(sum[i]) + other[i] + carry;
        sum[i] = uint32_t(word);
        carry = word >> 32;
    }
}

std::string bbp_progress_text(uint64_t done, uint64_t total) {
    // Nothing to sum is complete, not 0 / 0.
    double percent = total == 0 ? 100.0 : double(done) * 100.0 / double(total);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", percent);
    return std::string(buffer) + " %";
}

uint64_t BbpSumState::next_chunk() const {
    uint64_t rem = next - low;
    if (rem < min_chunk) return rem;
    uint64_t workers = std::max<uint64_t>(threads, 1);
    // rem / (2 * workers) without the product overflowing.
    uint64_t guided = std::max(min_chunk, rem / workers / 2 + 1);
    return std::min({rem, max_chunk, guided});
}

BbpSumState::Chunk BbpSumState::take_chunk() {
    Chunk chunk;
    chunk.size = next_chunk();
    chunk.hi = next;
    chunk.lo = next - chunk.size;
    next = chunk.lo;
    return chunk;
}

namespace {

// Called from a catch block. The console lock is kept until the process has
// ended, so a second failing worker stays silent.
[[noreturn]] void end_after_worker_failure() {
    std::unique_lock<std::mutex> lock(console_mutex);
    try {
        throw;
    } catch (const Exception& e) {
        Console::print_warning("An exception was thrown from a worker thread.");
        e.print();
    } catch (const std::exception& e) {
        Console::print_warning("An exception was thrown from a worker thread.");
        Console::print_warning(e.what());
    } catch (...) {
        Console::print_warning("An unknown exception was thrown from a worker thread.");
    }
    exit_program(1);
}

void show_progress(StatusNode* status, const std::string& text) {
    if (status == nullptr) return;
    StatusFrame frame(status);
    frame.push_text(ColorString{'G', text});
    status->update(0);
}

}  // namespace

void bbp_worker_main(BbpSumState& state, uint64_t index, StatusNode* status) {
    try {
        if (state.pin_threads) {
            // A refused pin leaves the worker unpinned.
            if (std::optional<uint64_t> core = pin_core_for_worker(get_static_pin_order(), index)) {
                pin_thread_to_core(*core);
            }
        }

        BbpSumState::Chunk chunk;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            chunk = state.take_chunk();
        }
        // The first pass runs even for an empty chunk; later ones never do.
        for (;;) {
            std::vector<uint32_t> partial = make_fraction(state.words);
            if (chunk.lo < chunk.hi) state.series(chunk.lo, chunk.hi, partial);
            {
                std::lock_guard<std::mutex> lock(state.mutex);
                add_fraction(state.sum, partial);
                state.done += chunk.size;
                show_progress(status, bbp_progress_text(state.done, state.total_terms));
                chunk = state.take_chunk();
            }
            if (chunk.size == 0) return;
        }
    } catch (...) {
        end_after_worker_failure();
    }
}

void run_bbp_workers(BbpSumState& state, StatusNode* status) {
    if (state.threads == 0) state.threads = 1;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.sum = make_fraction(state.words);
        state.low = 0;
        state.next = state.total_terms;
        state.done = 0;
    }
    std::vector<std::thread> workers;
    workers.reserve(state.threads);
    try {
        for (uint64_t i = 0; i < state.threads; i++) {
            workers.emplace_back(bbp_worker_main, std::ref(state), i, status);
        }
    } catch (...) {
        // The workers already running take every term between them; they
        // must be joined before the failure leaves.
        for (std::thread& worker : workers) worker.join();
        throw;
    }
    for (std::thread& worker : workers) worker.join();
}

}  // namespace kvp
