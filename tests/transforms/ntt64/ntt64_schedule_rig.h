// What the 64-bit NTT's far kernel and schedule tests share: a mode's
// tables deep enough for every in-cache and pass level the tests pick, a
// family layout whose in-cache and buffer levels a case sets, the task
// slots' sections, stored arrays of random residues, a recording output
// stage and every framework's parallelizer.
#pragma once

#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/parallel/parallel_framework.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_kernel_test_support.h"
#include "transforms/ntt/ntt_schedule.h"
#include "transforms/ntt64/ntt64_drivers.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_primes.h"
#include "transforms/ntt64/ntt64_stage_kernels.h"
#include "transforms/ntt64/ntt64_tables.h"
#include "transforms/ntt64/ntt64_twiddle_rows.h"

namespace kvp::test {

// One mode, base and kernel levels.
struct EngineShape {
    int32_t p;
    uint32_t base, k;
};
inline std::string engine_shape_name(const ::testing::TestParamInfo<EngineShape>& info) {
    return "p" + std::to_string(info.param.p) + "_m" + std::to_string(info.param.base);
}
// The four bases, each with a kernel of 2^k * m points.
inline const EngineShape engine_shapes[] = {{3, 1, 5}, {4, 3, 4}, {5, 5, 4}, {6, 7, 4}};

struct EngineTables {
    struct alignas(64) Line {
        unsigned char bytes[64];
    };
    static constexpr uint32_t extra_vector_levels = 6;
    static constexpr uint32_t scalar_levels = 12;
    Ntt64Tables tables{};
    std::vector<Line> block;
    EngineShape shape;

    explicit EngineTables(EngineShape s) : shape(s) {
        const Ntt64TableSpec& spec = *ntt64_find_spec(s.p, int32_t(s.base));
        const Ntt64TableLevels levels{s.k + extra_vector_levels, scalar_levels};
        block.resize(Ntt64TableSpec::bytes(spec, levels) / sizeof(Line) + 2);
        ntt64_tables_setup(tables, spec, levels);
        Ntt64Tables::build(tables, block.data());
    }
    // A layout with the given in-cache and buffer levels, of `outer` outer
    // levels.
    Ntt64FamilyLayout layout(uint32_t incache, uint32_t buffer, uint32_t outer = 6) const {
        uint32_t lp = 0;
        while ((1u << lp) < uint32_t(shape.p)) ++lp;
        const Ntt64LayoutTables t{uint32_t(shape.p), shape.base, shape.k + extra_vector_levels, scalar_levels, lp,
                                  true};
        Ntt64FamilyLayout l;
        l.init(t, int32_t(shape.k), int32_t(incache), int32_t(buffer));
        l.outer_levels = outer;
        l.split_levels = std::min(outer - 2, l.row_levels);
        return l;
    }
    uint64_t prime(uint32_t j) const { return tables.prime_records[j].prime; }
};

// 32-byte aligned words.
struct EngineWords {
    std::vector<Vec4> store;
    explicit EngineWords(uint64_t words, uint64_t fill = 0x5a5a5a5a5a5a5a5au) : store(words / 4 + 1) {
        for (Vec4& v : store) std::fill(v.w, v.w + 4, fill);
    }
    uint64_t* data() { return store.data()->w; }
    const uint64_t* data() const { return store.data()->w; }
};

// `slots` task slots of a layout: data buffers, row scratch, twiddle areas.
struct EngineSlots {
    const Ntt64Layout& layout;
    uint64_t slots;
    EngineWords data, row;
    std::vector<Ntt64TwiddleRow> twiddles;

    EngineSlots(const Ntt64Layout& l, uint64_t slots, uint64_t row_scratch_vectors = 0)
        : layout(l),
          slots(slots),
          data(4 * l.buffer_vectors * slots),
          row(4 * std::max(l.row_vectors, row_scratch_vectors) * slots),
          twiddles(l.twiddle_records * slots) {}
    uint64_t* slot_data(uint64_t c) { return data.data() + 4 * c * layout.buffer_vectors; }
    NttSections<Ntt64Family> sections() { return {data.data(), row.data(), twiddles.data()}; }
    NttSlice<Ntt64Family> slice(uint64_t c) {
        return {slot_data(c), row.data() + 4 * c * layout.row_vectors, twiddles.data() + c * layout.twiddle_records};
    }
    // Whether slot c's data buffer still holds only the fill.
    bool untouched(uint64_t c) {
        const uint64_t* d = slot_data(c);
        for (uint64_t i = 0; i < 4 * layout.buffer_vectors; ++i)
            if (d[i] != 0x5a5a5a5a5a5a5a5au) return false;
        return true;
    }
};

// 2^levels stored rows of one layout (the same bytes in every layout of the
// mode and kernel).
struct StoredArray {
    const Ntt64Layout& layout;
    uint64_t rows;
    EngineWords words;
    StoredArray(const Ntt64Layout& l, uint64_t rows) : layout(l), rows(rows), words(4 * rows * l.stored_row) {}
    uint64_t* data() { return words.data(); }
    uint64_t size() const { return 4 * rows * layout.stored_row; }
    void fill_random(const EngineTables& t, uint64_t seed) {
        std::mt19937_64 rng(seed);
        for (uint64_t r = 0; r < rows; ++r)
            for (uint32_t j = 0; j < layout.prime_count; ++j) {
                uint64_t* b = data() + 4 * (r * layout.stored_row + j * layout.stored_block);
                for (uint64_t q = 0; q < 4 * layout.stored_block; ++q) b[q] = rng() % t.prime(j);
            }
    }
    // Every residue reduced by its prime.
    std::vector<uint64_t> reduced(const EngineTables& t) const {
        std::vector<uint64_t> out(size());
        const uint64_t* d = words.data();
        for (uint64_t r = 0; r < rows; ++r)
            for (uint32_t j = 0; j < layout.prime_count; ++j)
                for (uint64_t q = 0; q < 4 * layout.stored_block; ++q) {
                    const uint64_t i = 4 * (r * layout.stored_row + j * layout.stored_block) + q;
                    out[i] = d[i] % t.prime(j);
                }
        return out;
    }
    std::vector<uint64_t> bytes() const { return std::vector<uint64_t>(words.data(), words.data() + size()); }
};

}  // namespace kvp::test

#include <map>
#include <memory>
#include <mutex>

#include "transforms/ntt64/ntt64_module.h"

namespace kvp::test {

// An output stage that notes every row it is handed (each prime's K
// residues, the spare vectors left out) under a lock, so that tasks may
// call it at once; row r's check value is bit r mod 64.
class RowRecorder final : public OutputStage {
public:
    RowRecorder(const Ntt64Tables& tables, const StagePlan& plan, const Ntt64Layout& layout)
        : OutputStage(&tables, &plan), layout_(layout) {}
    uint64_t write_block(void* points, uint64_t block, void*) override {
        const auto* w = static_cast<const uint64_t*>(points);
        std::vector<uint64_t> row;
        for (uint32_t j = 0; j < layout_.prime_count; ++j) {
            const uint64_t* b = w + 4 * j * layout_.prime_stride;
            row.insert(row.end(), b, b + 4 * layout_.kernel_vectors);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        ++calls;
        rows[block] = std::move(row);
        return uint64_t(1) << (block % 64);
    }
    uint64_t recombine_block(void*, const void*) override { return 0; }
    void copy_block(uint32_t*, const uint32_t*) override {}
    void sum_rows(uint32_t*, const void*, void*) override {}

    std::map<uint64_t, std::vector<uint64_t>> rows;
    uint64_t calls = 0;

private:
    const Ntt64Layout& layout_;
    std::mutex mutex_;
};

// The parallelizer of every framework, by name.
struct NamedParallelizer {
    std::string name;
    std::unique_ptr<ParallelFramework> framework;
    std::unique_ptr<Parallelizer> parallelizer;
};
inline std::vector<NamedParallelizer> every_parallelizer() {
    std::vector<NamedParallelizer> all;
    for (const char* name : framework_names()) {
        NamedParallelizer p{name, create_framework(name), nullptr};
        p.parallelizer = p.framework->make_parallelizer();
        all.push_back(std::move(p));
    }
    return all;
}

// Random input words for `rows` rows of the plan.
inline std::vector<uint32_t> engine_words(const StagePlan& plan, uint64_t rows, uint64_t seed) {
    std::mt19937 rng{uint32_t(seed)};
    std::vector<uint32_t> w(plan.block_bits / 32 * rows);
    for (uint32_t& x : w) x = rng();
    return w;
}

}  // namespace kvp::test
