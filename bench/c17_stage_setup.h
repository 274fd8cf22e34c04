// One prime count of the Code 17 stages set up for the benchmarks that time
// them: the set's descriptor with its built tables, a plan of rows of L
// points, the stage plan over them, and the rows of an operand of a given
// size.
#pragma once

#include <cstdint>

#include "platform/aligned_malloc.h"
#include "transforms/c17/c17_stage_kernels.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_prime_sets.h"
#include "transforms/c17/tables/c17_tables.h"
#include "transforms/ntt/stages.h"

namespace kvp::bench {

struct C17StageSetup {
    int n;
    uint64_t length;  // L = odd << row_log
    uint64_t blocks;
    uint64_t block_words;
    uint64_t word_bytes;
    uint32_t log_length;  // the scale the output stage applies: 1 / (odd 2^log_length)
    C17Tables tables{};
    C17Plan plan{};
    StagePlan stage{};
    void* holder = nullptr;

    // False, with nothing built, when no set of n primes has L's odd factor.
    static bool fits(int n, uint64_t length) {
        const uint64_t odd = length >> __builtin_ctzll(length);
        return c17_prime_set(n, int32_t(odd)) != nullptr && length >= 32 && length % 16 == 0;
    }

    C17StageSetup(int n, uint64_t length, uint64_t bytes) : n(n), length(length) {
        const uint32_t row_log = uint32_t(__builtin_ctzll(length));
        const C17PrimeSet& set = *c17_prime_set(n, int32_t(length >> row_log));
        // Levels that cover the plan: four outer levels, four fused levels of rows.
        const C17TableLevels levels{row_log + 4, 4};
        C17Tables::setup(tables, set, levels);
        c17_alloc_prime_tables(holder, tables);
        C17Plan::setup(plan, tables, row_log, 4, 4);
        plan.set_row_fields(uint32_t(n));
        stage = c17_stage_plan(plan, c17_stage_kernels(n));
        block_words = stage.block_bits / 32;
        blocks = bytes / (block_words * 4);
        word_bytes = blocks * block_words * 4;
        log_length = set.max_log < 20 ? set.max_log : 20;
    }
    ~C17StageSetup() { kvp::aligned_free(holder); }
    C17StageSetup(const C17StageSetup&) = delete;
    C17StageSetup& operator=(const C17StageSetup&) = delete;

    // 64-bit words of one working row.
    uint64_t row_words() const { return stage.point_bytes / 8; }
};

}  // namespace kvp::bench
