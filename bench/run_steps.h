// The steps of a Pi run as the program announces them at the left margin
// ("Series ...", "Large Division...", "Base Converting:" ...), timed from
// outside while it runs: each step's wall time, the bytes the process had
// the storage read and write (/proc/<pid>/io, all its threads) and its CPU
// time (/proc/<pid>/stat), summed by kind from "Begin Computation:" to
// "Total Computation Time:". Nothing of the program changes for it.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "program_runs.h"

namespace kvp::bench {

struct StepFigures {
    std::string kind;
    double seconds = 0, cpu_seconds = 0;
    double read_bytes = 0, written_bytes = 0;
};

struct ProcessSample {
    double at = 0, cpu = 0;
    double read = 0, written = 0;
};

// Now, and what the process has used so far (zeros for what /proc refuses).
inline ProcessSample sample_process(pid_t pid) {
    ProcessSample s;
    s.at = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    const std::string base = "/proc/" + std::to_string(pid);
    std::ifstream io(base + "/io");
    for (std::string key; io >> key;) {
        double value = 0;
        io >> value;
        if (key == "read_bytes:") s.read = value;
        if (key == "write_bytes:") s.written = value;
    }
    std::ifstream stat_file(base + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close != std::string::npos) {
        // After the name come the state (field 3) ... utime (14), stime (15).
        std::istringstream fields(stat.substr(close + 1));
        std::string field;
        double ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; i++)
            if (i >= 14) ticks += std::strtod(field.c_str(), nullptr);
        s.cpu = ticks / double(sysconf(_SC_CLK_TCK));
    }
    return s;
}

class StepTracker {
public:
    static constexpr std::array<std::string_view, 7> kKinds = {"series",     "division", "square root", "product",
                                                               "conversion", "writing",  "other"};

    // Reads the complete lines that came since the last call.
    void operator()(pid_t pid, const std::string& output) {
        const size_t cut = output.find_last_of("\r\n");
        if (cut == std::string::npos || cut + 1 <= scanned_ || ended_) return;
        const std::string text = without_escapes(output.substr(scanned_, cut + 1 - scanned_));
        scanned_ = cut + 1;
        size_t begin = 0;
        while (begin < text.size() && !ended_) {
            size_t end = text.find_first_of("\r\n", begin);
            if (end == std::string::npos) end = text.size();
            line(pid, std::string_view(text).substr(begin, end - begin));
            begin = end + 1;
        }
    }

    // The kinds seen, in the order above.
    std::vector<StepFigures> figures() const {
        std::vector<StepFigures> out;
        for (const StepFigures& f : sums_)
            if (!f.kind.empty()) out.push_back(f);
        return out;
    }

private:
    // The kind a line at the margin starts, -1 when it starts none: any
    // other line belongs to the step it is printed in ("other" is the
    // stretch before the first step).
    static int kind_of(std::string_view l) {
        constexpr std::pair<std::string_view, int> starts[] = {
            {"Series ", 0},
            {"Large Division", 1},
            {"InvSqrt", 2},
            {"Large Multiply", 3},
            {"Verifying Large Multiply", 3},
            {"Base Converting", 4},
            {"Verifying Base Conversion", 4},
            {"Writing ", 5},
            {"Verifying Binary Output", 5},
            {"Verifying Decimal Output", 5},
            {"Verifying Hexadecimal Output", 5},
        };
        for (const auto& [start, kind] : starts)
            if (l.starts_with(start)) return kind;
        return -1;
    }

    void line(pid_t pid, std::string_view l) {
        if (l.starts_with("Begin Computation:")) return switch_to(pid, 6);
        if (!begun_) return;
        if (l.starts_with("Total Computation Time:")) {
            switch_to(pid, -1);
            ended_ = true;
            return;
        }
        const int kind = kind_of(l);
        if (kind >= 0) switch_to(pid, kind);
    }

    void switch_to(pid_t pid, int kind) {
        const ProcessSample now = sample_process(pid);
        if (begun_ && current_ >= 0) {
            StepFigures& f = sums_[current_];
            f.kind = kKinds[current_];
            f.seconds += now.at - last_.at;
            f.cpu_seconds += now.cpu - last_.cpu;
            f.read_bytes += now.read - last_.read;
            f.written_bytes += now.written - last_.written;
        }
        begun_ = true;
        current_ = kind;
        last_ = now;
    }

    size_t scanned_ = 0;
    bool begun_ = false, ended_ = false;
    int current_ = -1;
    ProcessSample last_;
    std::array<StepFigures, kKinds.size()> sums_;
};

}  // namespace kvp::bench
