// An input stage that notes every read before the real stage does it: which
// operand, into which row, which block and the block named next. Any
// family's tests wrap their real stages in it.
#pragma once

#include <cstdint>
#include <vector>

#include "transforms/ntt/stages.h"

namespace kvp::test {

struct StageRead {
    int operand;
    const void* row;
    uint64_t block;
    uint64_t next;
};

class LoggedInput final : public InputStage {
public:
    LoggedInput(InputStage& real, std::vector<StageRead>& log, int operand = 0)
        : InputStage(real.mode_record, real.plan, real.source, real.source_length),
          real_(real),
          log_(log),
          operand_(operand) {}
    int32_t read_block(void* row, uint64_t block, void* scratch, uint64_t next) override {
        log_.push_back({operand_, row, block, next});
        return real_.read_block(row, block, scratch, next);
    }
    void convert_block(void* row, const uint32_t* fields, const uint32_t* next) override {
        real_.convert_block(row, fields, next);
    }
    void copy_block(uint32_t* fields, const uint32_t* words) override { real_.copy_block(fields, words); }

private:
    InputStage& real_;
    std::vector<StageRead>& log_;
    int operand_;
};

// The blocks read, in order.
inline std::vector<uint64_t> read_blocks(const std::vector<StageRead>& log) {
    std::vector<uint64_t> blocks;
    for (const StageRead& r : log) blocks.push_back(r.block);
    return blocks;
}

}  // namespace kvp::test
