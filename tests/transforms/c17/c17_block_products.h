// Whole products whose Code 17 transform is one in-cache block: 2^a rows of
// L points, no outer levels, so the block operation of 2^a packed points is
// the whole cyclic transform of L 2^a points. Operand words go through the
// real input stage into a working row, each prime's residues are made
// canonical and packed (point m, prime i at m * packed_row + i *
// packed_prime vectors), one or two block operations run, and the packed
// result goes back through the real output stage (scale 1 / (L 2^a)) into
// words. The set-up (descriptor with built tables, plan, stage plan) is
// shared with the benchmark that times the block operations, which includes
// this header; so it holds no test framework.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/parallel/parallel_framework.h"
#include "support/guarded_block.h"
#include "transforms/c17/c17_layer_rig.h"
#include "transforms/c17/c17_module.h"
#include "transforms/c17/c17_stage_kernels.h"
#include "transforms/c17/fused/c17_fused.h"
#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/c17/tables/c17_lanes.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_prime_sets.h"
#include "transforms/c17/tables/c17_tables.h"
#include "transforms/coefficient_check.h"
#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt/stages.h"

namespace kvp::test {

// A guarded block's bytes as the 64-bit lanes the operations take.
inline int64_t* c17_lanes_of(const GuardedBlock& block) { return reinterpret_cast<int64_t*>(block.data()); }

// The shapes the block operations run in one product.
enum class C17BlockForm {
    square,                    // square_block
    multiply_pair,             // multiply_pair_block
    multiply_pair_keep,        // multiply_pair_keep_block, then multiply_kept_block on B's kept spectrum
    square_keep,               // square_keep_block, then multiply_kept_block on A's kept spectrum
    forward_multiply_inverse,  // forward_block of A and B, multiply_inverse_block
    forward_square_inverse,    // forward_block of A, square_inverse_block into a second block
};
inline constexpr C17BlockForm c17_block_forms[] = {
    C17BlockForm::square,      C17BlockForm::multiply_pair,           C17BlockForm::multiply_pair_keep,
    C17BlockForm::square_keep, C17BlockForm::forward_multiply_inverse, C17BlockForm::forward_square_inverse};
inline const char* c17_block_form_name(C17BlockForm f) {
    switch (f) {
        case C17BlockForm::square: return "square_block";
        case C17BlockForm::multiply_pair: return "multiply_pair_block";
        case C17BlockForm::multiply_pair_keep: return "multiply_pair_keep_block";
        case C17BlockForm::square_keep: return "square_keep_block";
        case C17BlockForm::forward_multiply_inverse: return "forward_block+multiply_inverse_block";
        case C17BlockForm::forward_square_inverse: return "forward_block+square_inverse_block";
    }
    return "?";
}
inline bool c17_block_form_squares(C17BlockForm f) {
    return f == C17BlockForm::square || f == C17BlockForm::square_keep || f == C17BlockForm::forward_square_inverse;
}
// Whether the form's second product multiplies C by a kept spectrum.
inline bool c17_block_form_keeps(C17BlockForm f) {
    return f == C17BlockForm::multiply_pair_keep || f == C17BlockForm::square_keep;
}

// One (prime count, odd factor, row length, a): the set's descriptor with
// tables built for k + a vector levels and a + 1 pair levels, a plan whose
// fused levels are a and whose outer levels a + 1 (so its work area holds
// the 2^(a+1) + 1 points of a pair product), and the stage plan.
class C17ProductRig {
public:
    C17ProductRig(uint32_t n, uint32_t odd, uint32_t row_log, uint32_t a)
        : n(n), odd(odd), row_log(row_log), a(a),
          built_(*c17_prime_set(int32_t(n), int32_t(odd)), C17TableLevels{row_log + a, a + 1}) {
        // The plan takes its kernel from the table as it stands: the
        // program's classes, which the module's start-up puts there.
        C17Plan::setup(plan, tables, row_log, a, a + 1);
        plan.set_row_fields(n);
        stage = c17_stage_plan(plan, c17_stage_kernels(int32_t(n)));
    }

    uint64_t length() const { return plan.row_points; }
    uint64_t rows() const { return uint64_t(1) << a; }
    uint64_t row_words() const { return stage.block_bits / 32; }
    // The product room: words of the cyclic transform.
    uint64_t words() const { return rows() * row_words(); }
    uint64_t points() const { return rows() * length(); }
    uint64_t block_bytes() const { return rows() * plan.packed_row * 32; }
    uint64_t work_bytes() const { return ((rows() << 1) + 1) * plan.prime_stride * 32; }
    uint64_t temp_bytes() const { return plan.prime_stride * 32; }
    uint64_t check_limit() const { return coefficient_limit64(row_log + a, tables.log_odd); }
    const C17Prime& record(uint32_t i) const { return tables.records[i]; }

    // The packed block of the first 2^a rows of the words (missing words are 0).
    void pack(const uint32_t* source, uint64_t count, int64_t* block) const {
        InputStageStorage storage;
        InputStage* input = make_input_stage(c17_module, storage, &tables, &stage, source, count);
        GuardedBlock row(stage.point_bytes), scratch(stage_scratch_bytes());
        for (uint64_t m = 0; m < rows(); ++m) {
            input->read_block(c17_lanes_of(row), m, c17_lanes_of(scratch), m + 1 < rows() ? m + 1 : no_next_block);
            for (uint32_t i = 0; i < n; ++i) {
                const C17Lanes k = C17Lanes::load(record(i).prime_x4);
                const int64_t* from = c17_lanes_of(row) + 4 * i * plan.prime_stride;
                int64_t* to = block + 4 * (m * plan.packed_row + i * plan.packed_prime);
                for (uint64_t g = 0; g < length() / 16; ++g, from += 16, to += 12) {
                    __m256i v[4];
                    for (int u = 0; u < 4; ++u)
                        v[u] = c17_normalize(k, _mm256_load_si256(reinterpret_cast<const __m256i*>(from) + u));
                    const C17Packed48 p = c17_pack48(v[0], v[1], v[2], v[3]);
                    for (int u = 0; u < 3; ++u) _mm256_store_si256(reinterpret_cast<__m256i*>(to) + u, p.w[u]);
                }
            }
        }
    }

    // Words [0, end) of what a packed block stands for after a square or
    // product: every residue times 1 / (L 2^a), recombined and carried.
    // Returns the output stage's check word, below check_limit() while
    // every coefficient is in range.
    uint64_t unpack(const int64_t* block, uint32_t* out, uint64_t end) const {
        std::vector<int64_t> entries(c17_carry_entry_words(n), 0);
        OutputStageStorage storage;
        const OutputStageViews views = make_output_stage(c17_module, storage, &tables, &stage, row_log + a, a,
                                                         entries.data(), 0, OutputWindow{out, 0, end}, 0);
        GuardedBlock row(stage.point_bytes), scratch(stage_scratch_bytes());
        uint64_t check = 0;
        for (uint64_t m = 0; m < rows(); ++m) {
            for (uint32_t i = 0; i < n; ++i) {
                const int64_t* from = block + 4 * (m * plan.packed_row + i * plan.packed_prime);
                int64_t* to = c17_lanes_of(row) + 4 * i * plan.prime_stride;
                for (uint64_t g = 0; g < length() / 16; ++g, from += 12, to += 16) {
                    C17Packed48 p;
                    for (int u = 0; u < 3; ++u) p.w[u] = _mm256_load_si256(reinterpret_cast<const __m256i*>(from) + u);
                    __m256i v[4];
                    c17_unpack48(p, v[0], v[1], v[2], v[3]);
                    for (int u = 0; u < 4; ++u) _mm256_store_si256(reinterpret_cast<__m256i*>(to) + u, v[u]);
                }
            }
            check |= views.stage->write_block(c17_lanes_of(row), m, c17_lanes_of(scratch));
        }
        SequentialParallelizer sequential;
        views.finisher->finish_linear(sequential, 1);
        _mm_sfence();
        return check;
    }

    // The block operations on this rig's tables and plan (work, temp and
    // blocks as the operations take them).
    void square(int64_t* work, int64_t* data) const { C17Fused::square_block(&tables, &plan, a, work, data); }
    void square_keep(int64_t* work, int64_t* data, int64_t* keep) const {
        C17Fused::square_keep_block(&tables, &plan, a, work, data, keep);
    }
    void multiply_pair(int64_t* work, int64_t* data, const int64_t* second) const {
        C17Fused::multiply_pair_block(&tables, &plan, a, work, data, second);
    }
    void multiply_pair_keep(int64_t* work, int64_t* data, int64_t* second) const {
        C17Fused::multiply_pair_keep_block(&tables, &plan, a, work, data, second);
    }
    void multiply_kept(int64_t* work, int64_t* temp, int64_t* data, const int64_t* kept) const {
        C17Fused::multiply_kept_block(&tables, &plan, a, work, temp, data, kept);
    }
    void forward(int64_t* work, int64_t* data) const { C17Fused::forward_block(&tables, &plan, a, work, data); }
    void square_inverse(int64_t* work, int64_t* out, const int64_t* in) const {
        C17Fused::square_inverse_block(&tables, &plan, a, work, out, in);
    }
    void multiply_inverse(int64_t* work, int64_t* first, const int64_t* second) const {
        C17Fused::multiply_inverse_block(&tables, &plan, a, work, first, second);
    }

    const uint32_t n, odd, row_log, a;

private:
    C17BuiltTables built_;

public:
    C17Tables& tables = built_.tables;
    C17Plan plan{};
    StagePlan stage{};

private:
    uint64_t stage_scratch_bytes() const {
        const uint64_t r = read_block_scratch_bytes(stage), w = write_block_scratch_bytes(stage);
        return r > w ? r : w;
    }
};

// The areas of one form's run, guarded: A's block (the result), B's (or
// the square's spectrum), C's (the second product's), the keep, the work
// area and the temp point.
struct C17BlockAreas {
    GuardedBlock a, b, c, keep, work, temp;
    explicit C17BlockAreas(const C17ProductRig& rig)
        : a(rig.block_bytes()), b(rig.block_bytes()), c(rig.block_bytes()), keep(rig.block_bytes(), 0x3c),
          work(rig.work_bytes(), 0x5e), temp(rig.temp_bytes(), 0x6d) {}
    bool guards_intact() const {
        return a.guards_intact() && b.guards_intact() && c.guards_intact() && keep.guards_intact() &&
               work.guards_intact() && temp.guards_intact();
    }
};

// What one form gives: the words of A B (A A for squares) and, for the
// keeping forms, of C times the kept spectrum; the output stage's check
// words; whether what the form only reads (B of a product, a kept
// spectrum) came back bit for bit; whether every guard held.
struct C17BlockRun {
    std::vector<uint32_t> first, second;
    uint64_t first_check = 0, second_check = 0;
    bool read_only_unchanged = true;
    bool guards_intact = true;
};

// Runs one form on operand words a, b (ignored by squares) and c (the
// second product's: keeping forms only, which stop after their first
// operation when c is empty). `spoil` runs on the kept spectrum before the
// second product reads it.
template <typename Spoil>
C17BlockRun c17_run_block_form(const C17ProductRig& rig, C17BlockForm form, const std::vector<uint32_t>& a,
                               const std::vector<uint32_t>& b, const std::vector<uint32_t>& c, Spoil spoil) {
    C17BlockAreas areas(rig);
    C17BlockRun run;
    const bool squares = c17_block_form_squares(form);
    const std::vector<uint32_t>& second = squares ? a : b;
    const uint64_t bytes = rig.block_bytes();
    int64_t* const A = c17_lanes_of(areas.a);
    int64_t* const B = c17_lanes_of(areas.b);
    int64_t* const work = c17_lanes_of(areas.work);
    rig.pack(a.data(), a.size(), A);
    rig.pack(b.data(), b.size(), B);
    // Runs `step`, which may only read x, and notes whether x came back bit
    // for bit (the fences order the streaming stores around the copies).
    std::vector<unsigned char> before(bytes);
    const auto reading = [&](const int64_t* x, auto step) {
        _mm_sfence();
        std::memcpy(before.data(), x, bytes);
        step();
        _mm_sfence();
        run.read_only_unchanged = std::memcmp(before.data(), x, bytes) == 0;
    };
    int64_t* kept = nullptr;
    const int64_t* result = A;
    switch (form) {
        case C17BlockForm::square: rig.square(work, A); break;
        case C17BlockForm::multiply_pair: reading(B, [&] { rig.multiply_pair(work, A, B); }); break;
        case C17BlockForm::multiply_pair_keep:
            rig.multiply_pair_keep(work, A, B);
            kept = B;
            break;
        case C17BlockForm::square_keep:
            kept = c17_lanes_of(areas.keep);
            rig.square_keep(work, A, kept);
            break;
        case C17BlockForm::forward_multiply_inverse:
            rig.forward(work, B);
            rig.forward(work, A);
            reading(B, [&] { rig.multiply_inverse(work, A, B); });
            break;
        case C17BlockForm::forward_square_inverse:
            // A's spectrum squared back into B's block, which held other words.
            rig.forward(work, A);
            reading(A, [&] { rig.square_inverse(work, B, A); });
            result = B;
            break;
    }
    _mm_sfence();
    const uint64_t e1 = a.size() + second.size();
    run.first.assign(e1, 0);
    run.first_check = rig.unpack(result, run.first.data(), e1);
    if (kept != nullptr && !c.empty()) {
        spoil(kept);
        int64_t* const C = c17_lanes_of(areas.c);
        rig.pack(c.data(), c.size(), C);
        reading(kept, [&] { rig.multiply_kept(work, c17_lanes_of(areas.temp), C, kept); });
        const uint64_t e2 = c.size() + second.size();
        run.second.assign(e2, 0);
        run.second_check = rig.unpack(C, run.second.data(), e2);
    }
    run.guards_intact = areas.guards_intact();
    return run;
}

inline C17BlockRun c17_run_block_form(const C17ProductRig& rig, C17BlockForm form, const std::vector<uint32_t>& a,
                                      const std::vector<uint32_t>& b, const std::vector<uint32_t>& c) {
    return c17_run_block_form(rig, form, a, b, c, [](int64_t*) {});
}

}  // namespace kvp::test
