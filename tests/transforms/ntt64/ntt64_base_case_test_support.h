// What the tests of the 64-bit NTT's base cases and row blocks share: built
// tables of one mode with deep scalar tables, its layout and real stage
// plan, canary-filled aligned bytes, exact modular helpers, the real output
// stage wrapped to note what it is handed, and random input words.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/sizes.h"
#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_kernel_test_support.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/ntt64/ntt64_stage_kernels.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp::test {

inline constexpr unsigned char base_canary = 0xa5;

// Built tables of (P, b) with scalar tables to level 8 (transforms up to
// 2^7 points, the weighted ones a level up), a layout of kernel b * 2^k and
// the real stages' plan.
struct BaseCaseRig {
    struct alignas(64) Line {
        unsigned char bytes[64];
    };
    static constexpr uint32_t scalar_levels = 8;
    Ntt64Tables tables{};
    std::vector<Line> table_block;
    Ntt64Layout layout{};
    StagePlan plan{};
    uint32_t k;

    BaseCaseRig(int32_t p, uint32_t base, uint32_t k) : k(k) {
        const Ntt64TableSpec& spec = *ntt64_find_spec(p, int32_t(base));
        const Ntt64TableLevels levels{k + 2, scalar_levels};
        table_block.resize(Ntt64TableSpec::bytes(spec, levels) / sizeof(Line) + 2);
        ntt64_tables_setup(tables, spec, levels);
        Ntt64Tables::build(tables, table_block.data());
        const uint32_t lp = ceil_log2(uint64_t(p));
        const Ntt64LayoutTables shape{uint32_t(p), base, k + 2, scalar_levels, lp, true};
        layout.init(shape, int32_t(k), 2, int32_t(3 + lp));
        plan = ntt64_stage_plan(layout, ntt64_stage_kernels(p));
    }
    uint64_t words_per_point() const { return 4 * layout.row_stride; }
    uint64_t V() const { return layout.kernel_vectors; }
    uint64_t residues() const { return 4 * layout.kernel_vectors; }
    uint64_t prime(uint32_t j) const { return tables.prime_records[j].prime; }
};

// 32-byte aligned bytes, every one `fill`.
struct FilledBytes {
    std::vector<Vec4> store;
    explicit FilledBytes(uint64_t bytes, unsigned char fill = base_canary) : store(bytes / 32 + 2) {
        std::memset(static_cast<void*>(store.data()), fill, store.size() * 32);
    }
    void* data() { return store.data(); }
    uint64_t* u64() { return store.data()->w; }
};

inline uint64_t mod_mul(uint64_t a, uint64_t b, uint64_t p) {
    return uint64_t((unsigned __int128)a * b % p);
}
inline uint64_t mod_pow(uint64_t a, uint64_t e, uint64_t p) {
    uint64_t r = 1;
    for (; e; e >>= 1, a = mod_mul(a, a, p))
        if (e & 1) r = mod_mul(r, a, p);
    return r;
}
inline uint32_t bit_reverse(uint32_t x, uint32_t bits) {
    uint32_t r = 0;
    for (uint32_t i = 0; i < bits; ++i) r |= ((x >> i) & 1) << (bits - 1 - i);
    return r;
}

// The rig's real output stage over 64 blocks, wrapped: each call's whole
// point is noted before the real stage scales it, and `extra[m]` is ORed
// into the m-th call's check value.
class NotedOutput final : public OutputStage {
public:
    struct Write {
        const void* points;
        uint64_t block;
        std::vector<uint64_t> words;
        uint64_t check;
    };
    static constexpr uint32_t blocks_log2 = 6;

    explicit NotedOutput(const BaseCaseRig& rig, std::vector<uint64_t> extra = {})
        : OutputStage(&rig.tables, &rig.plan), point_words_(rig.words_per_point()), extra_(std::move(extra)),
          format_(carry_entry_format(ntt64_module, rig.layout.prime_count)),
          entries_(format_.bytes() << blocks_log2), out_((rig.plan.block_bits / 32) << blocks_log2) {
        const OutputWindow window{out_.data(), 0, out_.size()};
        real_ = make_output_stage(ntt64_module, storage_, &rig.tables, &rig.plan, rig.k + blocks_log2, blocks_log2,
                                  entries_.data(), blocks_log2, window, 0)
                    .stage;
    }
    uint64_t write_block(void* points, uint64_t block, void* scratch) override {
        const auto* w = static_cast<const uint64_t*>(points);
        Write note{points, block, std::vector<uint64_t>(w, w + point_words_), 0};
        note.check = real_->write_block(points, block, scratch);
        if (writes.size() < extra_.size()) note.check |= extra_[writes.size()];
        writes.push_back(note);
        return writes.back().check;
    }
    uint64_t recombine_block(void* rows, const void* points) override { return real_->recombine_block(rows, points); }
    void copy_block(uint32_t* d, const uint32_t* w) override { real_->copy_block(d, w); }
    void sum_rows(uint32_t* w, const void* rows, void* e) override { real_->sum_rows(w, rows, e); }

    std::vector<Write> writes;

private:
    uint64_t point_words_;
    std::vector<uint64_t> extra_;
    CarryEntryFormat format_;
    FilledBytes entries_;
    std::vector<uint32_t> out_;
    OutputStageStorage storage_;
    OutputStage* real_ = nullptr;
};

// One mode, base and kernel level count, and its test name.
struct BaseCaseShape {
    int32_t p;
    uint32_t base, k;
};
inline std::string shape_name(const ::testing::TestParamInfo<BaseCaseShape>& info) {
    return "p" + std::to_string(info.param.p) + "_b" + std::to_string(info.param.base);
}

// Random input words for blocks 0 .. blocks - 1, the last word's top bit set.
inline std::vector<uint32_t> stage_words(const BaseCaseRig& r, uint64_t blocks, uint64_t seed) {
    std::mt19937 rng{uint32_t(seed)};
    std::vector<uint32_t> w(r.plan.block_bits / 32 * blocks);
    for (uint32_t& x : w) x = rng();
    if (!w.empty()) w.back() |= 1u << 31;
    return w;
}

}  // namespace kvp::test
