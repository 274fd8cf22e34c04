// Pi sessions of the swap-mode benchmarks, written as "CustomCompute"
// configuration files and run by the built program as a child: the
// in-memory session at a digit count, its swap form on "disk-raid0" lanes in
// the run's folder, the run's output and block counters, the sizes it prints
// and whether two digit files agree.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/object.h"
#include "constants/descriptors/constant_descriptor.h"
#include "digits/digit_output.h"
#include "farmemory/far_memory_records.h"
#include "program_runs.h"
#include "raid0_lanes.h"
#include "run_steps.h"
#include "session/computation_records.h"
#include "session/normal_float_session.h"
#include "session/session_records.h"

namespace kvp::bench {

struct ConfigRun {
    int code = -1;
    double computation_seconds = -1;
    std::string text;     // the output without colour escapes
    uint64_t blocks = 0;  // 512-byte blocks read and written, as the kernel counts them
};

// "<kalvenor> pause:-2 priority:0 config <file>" in `folder`, stdin from
// /dev/null; its output and its block counters.
// `steps`, when given, times the run's steps as it prints them.
inline ConfigRun run_config(const std::string& executable, const std::filesystem::path& folder,
                            const std::string& file, StepTracker* steps = nullptr) {
    std::string output;
    struct rusage usage {};
    ConfigRun run;
    std::function<void(pid_t, const std::string&)> on_output;
    if (steps) on_output = [steps](pid_t pid, const std::string& so_far) { (*steps)(pid, so_far); };
    run.code =
        run_child({executable, "pause:-2", "priority:0", "config", file}, folder, output, &usage, {}, on_output);
    run.text = without_escapes(output);
    run.computation_seconds = seconds_after(run.text, "Total Computation Time:");
    run.blocks = static_cast<uint64_t>(usage.ru_inblock) + static_cast<uint64_t>(usage.ru_oublock);
    return run;
}

// A size as the program prints it ("12.3 GiB", "512 bytes") after `label`;
// -1 when absent.
inline double size_after(const std::string& text, const std::string& label) {
    const size_t at = text.find(label);
    if (at == std::string::npos) return -1;
    char* end = nullptr;
    const double value = std::strtod(text.c_str() + at + label.size(), &end);
    while (*end == ' ') end++;
    const std::string unit(end, std::min<size_t>(3, std::strlen(end)));
    const char* const units[] = {"byt", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    for (int i = 0; i < 7; i++) {
        if (unit == units[i]) return value * std::ldexp(1.0, 10 * i);
    }
    return -1;
}

inline bool same_files(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y) return false;
    std::vector<char> p(1 << 20), q(1 << 20);
    for (;;) {
        x.read(p.data(), static_cast<std::streamsize>(p.size()));
        y.read(q.data(), static_cast<std::streamsize>(q.size()));
        if (x.gcount() != y.gcount()) return false;
        if (x.gcount() == 0) return true;
        if (std::memcmp(p.data(), q.data(), static_cast<size_t>(x.gcount())) != 0) return false;
    }
}

inline void write_session(const std::filesystem::path& file, std::unique_ptr<Object> session) {
    auto root = Object::create();
    root->add_string("Action", "CustomCompute");
    root->add_node("CustomCompute", std::move(session));
    std::ofstream(file) << root->to_text(0);
}

// The in-memory session of Pi at `digits` with text output in the run's
// folder, planned.
inline std::unique_ptr<NormalFloatSessionB> ram_session(uint64_t seed, uint64_t digits,
                                                        const SharedSlot<ParallelConfig>& parallelism) {
    auto session = std::make_unique<NormalFloatSessionB>(seed, parallelism, nullptr);
    session->settings().constant_id = constant_pi;
    session->settings().constant = make_default_constant(constant_pi);
    session->settings().output = std::make_unique<TextDigitOutput>(std::string(), true);
    session->settings().size = ComputeSize::from_decimal(digits, false);
    session->refresh();
    session->plan_constant_memory();
    return session;
}

// The same computation in swap mode on `lanes` lanes (with checksums) in
// `folder`, with `memory` bytes in all and the checkpoints given.
inline std::unique_ptr<Object> swap_config(uint64_t seed, const NormalFloatSessionB& ram,
                                           const std::filesystem::path& folder, int lanes, uint64_t memory,
                                           const SharedSlot<ParallelConfig>& parallelism,
                                           const CheckpointSettings& checkpointing = {}) {
    SessionSlots slots = SessionSlots::create();
    slots.parallelism = parallelism;
    *slots.far_memory = std::make_unique<FarMemoryFrameworkHolder>(seed);
    (*slots.far_memory)->framework =
        std::make_unique<DiskRaid0Settings>(raid0_lanes(folder.c_str(), lanes, true, false));
    NormalFloatSessionS swap(seed, slots);
    swap.settings() = ram.settings();
    swap.refresh();
    swap.requested_memory = memory;
    swap.checkpointing = checkpointing;
    return swap.to_config();
}

}  // namespace kvp::bench
