// Swap sessions of the tests: Pi over a "disk-raid0" far memory of two lanes
// under "swap" in the test's folder, two tasks, the digits written as text
// into a folder of their own; the in-memory twin of the same settings; the
// files a folder holds; a swap run killed at a checkpoint write.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "checkpoint/checkpoint_lock.h"
#include "checkpoint/checkpoint_manager.h"
#include "checkpoint/lock_holder.h"
#include "constants/descriptors/constant_descriptor.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "digits/digit_output.h"
#include "farmemory/far_memory_records.h"
#include "farmemory/raid0_fixture.h"
#include "platform/parallel/parallelism.h"
#include "session/computation_records.h"
#include "session/normal_float_session.h"
#include "support/child_process.h"

namespace kvp::test {

inline constexpr uint64_t swap_seed = 0x5eed5a;

// Two lanes under "swap", 4 KiB blocks, buffers of `buffer_blocks` blocks.
inline SessionSlots raid0_slots(uint64_t buffer_blocks = min_lane_buffer_widths) {
    SessionSlots slots = SessionSlots::create();
    Raid0Shape shape;
    shape.lanes = 2;
    shape.buffer_blocks = buffer_blocks;
    std::filesystem::create_directories(shape.path);
    *slots.far_memory = std::make_unique<FarMemoryFrameworkHolder>(swap_seed);
    (*slots.far_memory)->replace(std::make_unique<DiskRaid0Settings>(raid0_parameters(shape, swap_seed)));
    *slots.parallelism = std::make_unique<ParallelConfig>();
    set_task_decomposition(**slots.parallelism, 2);
    return slots;
}

// Pi to `digits` with hexadecimal digits, written into `folder`.
inline void pi_settings(NormalFloatSession& session, uint64_t digits, const std::string& folder) {
    ComputationSettings& settings = session.settings();
    settings.constant_id = constant_pi;
    settings.constant = make_default_constant(constant_pi);
    std::filesystem::create_directories(folder);
    settings.output = std::make_unique<TextDigitOutput>(folder + "/", false);
    settings.size = ComputeSize::from_decimal(digits, true);
    session.refresh();
}

// The working memory at its least unless `memory` asks for more.
inline std::unique_ptr<NormalFloatSessionS> pi_swap_session_in(const SessionSlots& slots, uint64_t digits,
                                                              const std::string& folder, bool checkpointing = true,
                                                              uint64_t memory = 0) {
    auto session = std::make_unique<NormalFloatSessionS>(swap_seed, slots);
    pi_settings(*session, digits, folder);
    session->requested_memory = memory;
    session->checkpointing.enabled = checkpointing;
    session->plan_constant_memory();
    return session;
}

inline std::unique_ptr<NormalFloatSessionS> pi_swap_session(uint64_t digits, const std::string& folder,
                                                           bool checkpointing = true, uint64_t memory = 0) {
    return pi_swap_session_in(raid0_slots(), digits, folder, checkpointing, memory);
}

inline std::unique_ptr<NormalFloatSessionB> pi_ram_session(uint64_t digits, const std::string& folder) {
    SessionSlots slots = raid0_slots();
    auto session = std::make_unique<NormalFloatSessionB>(swap_seed, slots.parallelism, slots.allocator);
    pi_settings(*session, digits, folder);
    session->plan_constant_memory();
    return session;
}

inline std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The regular files under the working folder, recursively, sorted.
inline std::vector<std::string> all_files() { return files_under("."); }

inline bool has_object_file(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        if (std::filesystem::path(file).filename().string().rfind("kqr_", 0) == 0) return true;
    }
    return false;
}

// The body of a run in a child: a failure's message printed, exit code 1.
template <class Body>
void exit_one_on_failure(Body&& body) {
    try {
        body();
    } catch (const StringException& e) {
        std::fputs(("\n[failure] " + e.message + "\n").c_str(), stdout);
        std::fflush(stdout);
        _exit(1);
    }
}

// A swap run of Pi to `digits` into `folder` in a child, killed (as by
// kill -9) when its `commit`-th checkpoint write reaches `step`.
inline ChildResult killed_swap_run(CheckpointWriteStep step, int commit, uint64_t digits, const std::string& folder) {
    return run_in_child([=] {
        Console::color_enabled = false;
        int seen = 0;
        checkpoint_write_hooks().reached = [&seen, step, commit](CheckpointWriteStep reached) {
            if (reached == step && ++seen == commit) {
                std::fflush(stdout);
                ::raise(SIGKILL);
            }
        };
        auto session = pi_swap_session(digits, folder);
        exit_one_on_failure([&] { session->run_computation(nullptr); });
    });
}

}  // namespace kvp::test
