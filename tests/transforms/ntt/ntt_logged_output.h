// An output stage that only notes every write: into which block from which
// points and scratch, and a copy of the first words of the points as they
// stood at the call, so a test sees what was stored and when. It returns a
// programmed flag per call (cycling; none: 0), for the status paths.
#pragma once

#include <cstdint>
#include <vector>

#include "transforms/ntt/stages.h"

namespace kvp::test {

struct StageWrite {
    const void* points;
    uint64_t block;
    const void* scratch;
    std::vector<uint32_t> words;
};

class LoggedOutput final : public OutputStage {
public:
    LoggedOutput(const StagePlan* plan, std::vector<StageWrite>& log, uint64_t noted_words,
                 std::vector<uint64_t> flags = {})
        : OutputStage(nullptr, plan), log_(log), noted_(noted_words), flags_(std::move(flags)) {}
    uint64_t write_block(void* points, uint64_t block, void* scratch) override {
        const uint32_t* w = static_cast<const uint32_t*>(points);
        log_.push_back({points, block, scratch, std::vector<uint32_t>(w, w + noted_)});
        return flags_.empty() ? 0 : flags_[(log_.size() - 1) % flags_.size()];
    }
    uint64_t recombine_block(void*, const void*) override { return 0; }
    void copy_block(uint32_t*, const uint32_t*) override {}
    void sum_rows(uint32_t*, const void*, void*) override {}

private:
    std::vector<StageWrite>& log_;
    uint64_t noted_;
    std::vector<uint64_t> flags_;
};

// The blocks written, in order.
inline std::vector<uint64_t> written_blocks(const std::vector<StageWrite>& log) {
    std::vector<uint64_t> blocks;
    for (const StageWrite& w : log) blocks.push_back(w.block);
    return blocks;
}

}  // namespace kvp::test
