// Stand-in stages for the tests of Code 17's stage-side outer layer and its
// recursive step. The input serves every prime's working row of a stage row
// from a table the test fills (centred residues by default) and notes each
// call with its hint and scratch; the output keeps every prime's row it is
// handed, read back as the signed 52-bit values they stand for, and answers
// with a word the test chooses per row.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "transforms/ntt/stages.h"

namespace kvp::test {

inline const StagePlan c17_no_stage_plan{};

// Where one prime's row of a working row lies: vecs vectors (4 lanes each)
// at prime i * prime_stride vectors.
struct C17RowShape {
    uint32_t primes;
    uint64_t vecs;
    uint64_t prime_stride;
    uint64_t lanes() const { return 4 * vecs; }
};

// The 52-bit two's-complement value a stored lane stands for.
inline int64_t c17_stored_value(int64_t lane) { return int64_t(uint64_t(lane) << 12) >> 12; }

class C17RowInput final : public InputStage {
public:
    explicit C17RowInput(C17RowShape shape) : InputStage(nullptr, &c17_no_stage_plan, nullptr, 0), shape(shape) {}

    // Row `index`: prime i's lanes at [i * lanes, (i + 1) * lanes).
    std::vector<int64_t>& row(uint64_t index) {
        std::vector<int64_t>& r = rows[index];
        r.resize(shape.primes * shape.lanes());
        return r;
    }
    // Centred residues |x| <= (p_i - 1)/2 for rows 0 .. count-1 of stage
    // rows first, first + step, ...
    void fill_centred(const std::vector<uint64_t>& primes, uint64_t first, uint64_t step, uint64_t count,
                      uint64_t seed) {
        std::mt19937_64 gen(seed);
        for (uint64_t t = 0; t < count; ++t) {
            std::vector<int64_t>& r = row(first + t * step);
            for (uint32_t i = 0; i < shape.primes; ++i) {
                const int64_t half = int64_t((primes[i] - 1) / 2);
                for (uint64_t l = 0; l < shape.lanes(); ++l)
                    r[i * shape.lanes() + l] = int64_t(gen() % uint64_t(2 * half + 1)) - half;
            }
        }
    }

    int32_t read_block(void* points, uint64_t block, void* scratch, uint64_t next_block) override {
        calls.push_back({block, next_block, scratch});
        const std::vector<int64_t>& r = row(block);
        int64_t* out = static_cast<int64_t*>(points);
        for (uint32_t i = 0; i < shape.primes; ++i)
            for (uint64_t l = 0; l < shape.lanes(); ++l)
                out[4 * i * shape.prime_stride + l] = r[i * shape.lanes() + l];
        return 0;
    }
    void convert_block(void*, const uint32_t*, const uint32_t*) override {}
    void copy_block(uint32_t*, const uint32_t*) override {}

    struct Call {
        uint64_t block, next;
        void* scratch;
    };
    C17RowShape shape;
    std::vector<Call> calls;
    std::map<uint64_t, std::vector<int64_t>> rows;
};

class C17RowOutput final : public OutputStage {
public:
    explicit C17RowOutput(C17RowShape shape) : OutputStage(nullptr, &c17_no_stage_plan), shape(shape) {}

    uint64_t write_block(void* points, uint64_t block, void* scratch) override {
        const int64_t* at = static_cast<const int64_t*>(points);
        Call call{block, scratch, std::vector<int64_t>(shape.primes * shape.lanes())};
        for (uint32_t i = 0; i < shape.primes; ++i)
            for (uint64_t l = 0; l < shape.lanes(); ++l)
                call.row[i * shape.lanes() + l] = c17_stored_value(at[4 * i * shape.prime_stride + l]);
        calls.push_back(std::move(call));
        return answer ? answer(block) : 0;
    }
    uint64_t recombine_block(void*, const void*) override { return 0; }
    void copy_block(uint32_t*, const uint32_t*) override {}
    void sum_rows(uint32_t*, const void*, void*) override {}

    // The last row handed for stage row `block`.
    const std::vector<int64_t>* row(uint64_t block) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->block == block) return &it->row;
        return nullptr;
    }

    struct Call {
        uint64_t block;
        void* scratch;
        std::vector<int64_t> row;
    };
    C17RowShape shape;
    std::vector<Call> calls;
    std::function<uint64_t(uint64_t block)> answer;
};

}  // namespace kvp::test
