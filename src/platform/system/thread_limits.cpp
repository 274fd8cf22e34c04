/*
 * Derives a ceiling for worker threads from the cores the process may use and the system's thread
 * limits. The small parsers turn kernel text into numbers, with 0 for a limit that is absent or
 * unreadable. read_thread_limits keeps the smallest known limit, and machine_worker_thread_cap
 * weighs it against the core count and records which one decided.
 */
#include "platform/system/thread_limits.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/text_format.h"
#include "core/text_parse.h"
#include "platform/system/system_files.h"

namespace kvp {

namespace {

// The value after `label` on its line of `text`, from its first digit.
std::string_view line_value(std::string_view text, std::string_view label) {
    size_t at = 0;
    while (at < text.size()) {
        // The clamp turns "no line break found" into the end of the text, so a last line without
        // one is still examined.
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        if (line.substr(0, label.size()) == label) {
            // Skips the tab after the label: "Cpus_allowed_list:\t0-3" gives "0-3". The result is
            // a view into `text`, which must outlive it.
            const size_t first = line.find_first_of("0123456789", label.size());
            return first == std::string_view::npos ? std::string_view() : line.substr(first);
        }
        at = end + 1;
    }
    return {};
}

uint64_t leading_number(std::string_view text) {
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') digits++;
    const std::optional<uint64_t> value = parse_whole_digits(std::string(text.substr(0, digits)));
    // Digits that parse_whole_digits turns down count as 0, so such a limit is ignored and not
    // taken as very small.
    return value.value_or(0);
}

uint64_t read_limit_file(std::string_view kernel_path) {
    const std::optional<std::string> line = read_system_first_line(kernel_path);
    return line ? leading_number(*line) : 0;
}

}  // namespace

uint64_t parse_max_processes(std::string_view limits) {
    constexpr std::string_view label = "Max processes";
    const size_t at = limits.find(label);
    if (at == std::string_view::npos) return 0;
    std::string_view rest = limits.substr(at + label.size());
    // Cut at the line break, so a number on the next line cannot be taken for this limit.
    rest = rest.substr(0, rest.find('\n'));
    const size_t first = rest.find_first_not_of(' ');
    // "unlimited" has no digit where the soft limit stands.
    if (first == std::string_view::npos) return 0;
    // The soft limit is the first column: "Max processes  4096  8192  processes" gives 4096.
    return leading_number(rest.substr(first));
}

std::optional<std::set<uint64_t>> read_allowed_cores() {
    const std::optional<std::string> status = read_system_file("/proc/self/status");
    if (!status) return std::nullopt;
    std::set<uint64_t> cores = parse_id_list(line_value(*status, "Cpus_allowed_list:"));
    // An empty set would forbid every core in core_allowed, whereas nullopt allows all of them.
    if (cores.empty()) return std::nullopt;
    return cores;
}

uint64_t allowed_processors() {
    const std::optional<std::set<uint64_t>> cores = read_allowed_cores();
    return cores ? cores->size() : online_processors();
}

ThreadLimits read_thread_limits() {
    ThreadLimits limits;
    if (const std::optional<std::set<uint64_t>> cores = read_allowed_cores()) limits.allowed_cores = cores->size();
    uint64_t smallest = 0;
    auto take = [&smallest](uint64_t limit) {
        // Zero means unknown and must not win as the smallest: 126000, 32768 and 0 give 32768.
        if (limit != 0 && (smallest == 0 || limit < smallest)) smallest = limit;
    };
    take(read_limit_file("/proc/sys/kernel/threads-max"));
    take(read_limit_file("/proc/sys/kernel/pid_max"));
    if (const std::optional<std::string> text = read_system_file("/proc/self/limits")) {
        take(parse_max_processes(*text));
    }
    limits.system_threads = smallest;
    return limits;
}

WorkerThreadCap machine_worker_thread_cap() {
    const ThreadLimits limits = read_thread_limits();
    const bool masked = limits.allowed_cores != 0;
    const uint64_t cores = masked ? limits.allowed_cores : online_processors();
    WorkerThreadCap cap{worker_threads_per_core * cores,
                        std::to_string(worker_threads_per_core) + (masked ? " per allowed core" : " per online processor")};
    const uint64_t half = limits.system_threads / 2;
    // Without the test for 0, an unknown limit would have a half of 0 and always replace the cap
    // per core.
    if (limits.system_threads != 0 && half < cap.threads) {
        // A limit of 1 halves to 0, so the cap is raised to 1 to leave room for one worker.
        cap = {std::max<uint64_t>(half, 1),
               "half the system's limit of " + to_string_commas(limits.system_threads) + " threads"};
    }
    return cap;
}

}  // namespace kvp
