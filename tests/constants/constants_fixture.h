// What the tests of the constants share: the start-up tables with a context
// whose transform tables reach past the FFT (so that products beyond it
// raise "not available yet" instead of failing a limit check), guarded
// destinations and workspaces of exactly an object's figures, MPFR values
// compared to the target length, the lines a run leaves on the console, and
// a sink that keeps them.
#pragma once

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "functions/roots/roots_fixture.h"
#include "platform/memory/aligned_buffer.h"
#include "platform/system/status_nodes.h"

namespace kvp::test {

// The target lengths every constant is checked at.
inline constexpr uint64_t kConstantTargets[] = {100, 1000, 5000};

inline ComputeContext constants_context(uint64_t tasks) { return newton_context(tasks, 64 * 2 * 200000); }

// A destination of `result_words` words and a workspace of exactly
// `workspace_bytes` bytes, each guarded.
struct ConstantRun {
    GuardedView<uint64_t> D;
    GuardedBlock workspace;

    ConstantRun(uint64_t result_words, uint64_t workspace_bytes) : D(result_words), workspace(workspace_bytes) {}
    AlignedBufferC buffer() const { return AlignedBufferC{workspace.data(), workspace.bytes()}; }
    bool intact() const { return D.intact() && workspace.guards_intact(); }
};

// |got - want| <= |want| 2^(-64 (words - 1)).
inline ::testing::AssertionResult agrees_to(const BigFloat<uint64_t>& got, mpfr_srcptr want, uint64_t words) {
    const double e = relative_error_bits(got, want);
    if (e <= -64.0 * static_cast<double>(words - 1)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "relative error 2^" << e << " at " << words << " words";
}

inline mpfr_prec_t oracle_bits(uint64_t words) { return static_cast<mpfr_prec_t>(64 * words + 256); }

// Console lines without the live status line's redraws.
inline std::vector<std::string> printed_lines(const std::string& output) {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : output) {
        if (c == '\r') {
            line.clear();
        } else if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return lines;
}

// A sink that keeps every line printed on it and every section title, in
// order.
class LineSink final : public ConsoleStatus {
public:
    std::vector<std::string> lines;
    void println(const std::string& text) override { lines.push_back(text); }
    void update(int) override {}
    void begin_section(const std::string& title) override { lines.push_back("[" + title + "]"); }
    void end_section(double) override {}
};

}  // namespace kvp::test
