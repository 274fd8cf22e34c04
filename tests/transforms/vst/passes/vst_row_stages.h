// Stand-in stages for the tests of the row passes and base blocks: an input
// that serves whole working rows by their index and an output that keeps
// every row it is handed, both recording their calls.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "transforms/ntt/stages.h"

namespace kvp::vst_oracle {

inline const StagePlan no_stage_plan{};

class RecordingInput final : public InputStage {
public:
    RecordingInput() : InputStage(nullptr, &no_stage_plan, nullptr, 0) {}
    int32_t read_block(void* points, uint64_t block, void* scratch, uint64_t next_block) override {
        calls.push_back({block, next_block, scratch});
        const std::vector<double>& row = rows.at(block);
        std::copy(row.begin(), row.end(), static_cast<double*>(points));
        return 0;
    }
    void convert_block(void*, const uint32_t*, const uint32_t*) override {}
    void copy_block(uint32_t*, const uint32_t*) override {}

    struct Call {
        uint64_t block, next;
        void* scratch;
    };
    std::vector<Call> calls;
    std::vector<std::vector<double>> rows;  // by row index
};

// The result of block b is bit b mod 61.
class RecordingOutput final : public OutputStage {
public:
    explicit RecordingOutput(uint64_t row_doubles) : OutputStage(nullptr, &no_stage_plan), row_doubles_(row_doubles) {}
    uint64_t write_block(void* points, uint64_t block, void* scratch) override {
        const double* at = static_cast<const double*>(points);
        calls.push_back({block, scratch, std::vector<double>(at, at + row_doubles_)});
        return uint64_t(1) << (block % 61);
    }
    uint64_t recombine_block(void*, const void*) override { return 0; }
    void copy_block(uint32_t*, const uint32_t*) override {}
    void sum_rows(uint32_t*, const void*, void*) override {}

    struct Call {
        uint64_t block;
        void* scratch;
        std::vector<double> row;
    };
    std::vector<Call> calls;

private:
    uint64_t row_doubles_;
};

}  // namespace kvp::vst_oracle
