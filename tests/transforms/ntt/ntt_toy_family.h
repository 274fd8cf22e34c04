// A toy family of the shared schedule (transforms/ntt/ntt_schedule.h), small
// enough to check every operation of the schedule against the shared
// reference's convolution: one prime p = 998244353, blocks of one point, a
// point and a stored row being one residue in a uint64_t. Its top passes, column groups
// and entries are plain radix-2 transforms (forward: decimation in frequency,
// natural order in, bit-reversed out; inverse: the other way round,
// unscaled), its twiddle states the powers of the index level's root for the
// column. The twisted form is left to its stages, which weight point n by
// psi^n (psi of order 2N) and take the weight off again, so that every call
// of the family is the cyclic one whatever the schedule passes.
//
// The logging stages record what the schedule does with them: every block
// read and written, and the scratch row a block was written with (the slice
// of the task that wrote it). Counters record which family calls ran.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "support/prime_field_oracle.h"
#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt/ntt_schedule.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt/stages.h"

namespace kvp::test::toy {

inline constexpr uint64_t p = 998244353;  // 119 * 2^23 + 1; 3 generates its group

inline uint64_t add(uint64_t a, uint64_t b) { return (a + b) % p; }
inline uint64_t sub(uint64_t a, uint64_t b) { return (a + p - b) % p; }
inline uint64_t mul(uint64_t a, uint64_t b) { return a * b % p; }
inline uint64_t power(uint64_t a, uint64_t e) {
    uint64_t r = 1;
    for (a %= p; e != 0; e >>= 1, a = mul(a, a))
        if (e & 1) r = mul(r, a);
    return r;
}
inline uint64_t inverse(uint64_t a) { return power(a, p - 2); }
// The root of order 2^k, and its inverse.
inline uint64_t root(uint32_t k) { return power(3, (p - 1) >> k); }
inline uint64_t root_inv(uint32_t k) { return inverse(root(k)); }

inline uint64_t reverse(uint64_t x, uint32_t bits) {
    uint64_t r = 0;
    for (uint32_t i = 0; i < bits; ++i) r |= ((x >> i) & 1) << (bits - 1 - i);
    return r;
}

// 2^a residues: natural order in, bit-reversed out.
inline void forward_dft(uint64_t* x, uint32_t a) {
    for (uint32_t k = a; k >= 1; --k) {
        const uint64_t half = uint64_t(1) << (k - 1), wk = root(k);
        for (uint64_t i = 0; i < (uint64_t(1) << a); i += 2 * half) {
            uint64_t w = 1;
            for (uint64_t j = 0; j < half; ++j, w = mul(w, wk)) {
                const uint64_t u = x[i + j], v = x[i + j + half];
                x[i + j] = add(u, v);
                x[i + j + half] = mul(sub(u, v), w);
            }
        }
    }
}

// The inverse of forward_dft times 2^a.
inline void inverse_dft(uint64_t* x, uint32_t a) {
    for (uint32_t k = 1; k <= a; ++k) {
        const uint64_t half = uint64_t(1) << (k - 1), wk = root_inv(k);
        for (uint64_t i = 0; i < (uint64_t(1) << a); i += 2 * half) {
            uint64_t w = 1;
            for (uint64_t j = 0; j < half; ++j, w = mul(w, wk)) {
                const uint64_t u = x[i + j], v = mul(x[i + j + half], w);
                x[i + j] = add(u, v);
                x[i + j + half] = sub(u, v);
            }
        }
    }
}

// The level limits of one transform; the tables of the toy are its prime's
// roots, computed as needed.
struct ToyTables {
    uint32_t column_levels;
    uint32_t direct_levels;
    uint32_t fused_levels;
};

struct ToyLayout {
    uint32_t column_levels = 0;
    uint32_t direct_levels = 0;
    uint32_t fused_levels = 0;
    uint32_t outer_levels = 0;
    uint32_t split_levels = 0;

    uint64_t column_slice() const { return (uint64_t(1) << column_levels) + 1; }
};

inline ToyLayout toy_layout(const ToyTables& t, uint32_t outer_levels) {
    ToyLayout l{t.column_levels, t.direct_levels, t.fused_levels, outer_levels, 0};
    l.split_levels = std::min(outer_levels - 2, t.direct_levels);
    return l;
}

struct ToyState {
    uint64_t current = 0;
    uint64_t step = 0;
    uint64_t advance = 0;
};

struct ToyTable {
    ToyState* states = nullptr;
    uint32_t levels = 0;
    bool advancing = false;
};

// What ran, counted across tasks.
struct ToyCalls {
    std::atomic<uint64_t> top_passes{0}, input_groups{0}, output_groups{0}, entries{0}, bottoms{0}, bodies{0};

    void clear() {
        for (auto* c : {&top_passes, &input_groups, &output_groups, &entries, &bottoms, &bodies}) c->store(0);
    }
};
inline ToyCalls& calls() {
    static ToyCalls c;
    return c;
}

inline uint64_t* rows(void* area) { return static_cast<uint64_t*>(area); }
inline const uint64_t* rows(const void* area) { return static_cast<const uint64_t*>(area); }

// The operand: residues of 30 bits, one per block, weighted by psi^n in the
// twisted form.
class ToyStageInput : public InputStage {
public:
    static const StagePlan* stage_plan() {
        static const StagePlan plan{nullptr, nullptr, 32, 8, 8};
        return &plan;
    }

    ToyStageInput(const uint32_t* words, uint64_t length, uint32_t levels, bool cyclic)
        : InputStage(nullptr, stage_plan(), words, length), psi_(cyclic ? 1 : root(levels + 1)) {}

    int32_t read_block(void* points, uint64_t block, void*, uint64_t) override {
        const uint64_t v = block < source_length ? source[block] : 0;
        *static_cast<uint64_t*>(points) = mul(v, power(psi_, block));
        return block < source_length ? 0 : 1;
    }
    void convert_block(void*, const uint32_t*, const uint32_t*) override {}
    void copy_block(uint32_t*, const uint32_t*) override {}

private:
    uint64_t psi_;
};

// The result: block n's residue, scaled by 1/N and unweighted, into
// words[n]; write_block returns the residue, so the operations' OR is the
// OR of the result.
class ToyStageOutput : public OutputStage {
public:
    ToyStageOutput(uint32_t* words, uint32_t levels, bool cyclic)
        : OutputStage(nullptr, ToyStageInput::stage_plan()),
          words_(words),
          scale_(inverse(uint64_t(1) << levels)),
          unweight_(cyclic ? 1 : root_inv(levels + 1)) {}

    uint64_t write_block(void* points, uint64_t block, void*) override {
        const uint64_t v = mul(mul(*static_cast<const uint64_t*>(points), scale_), power(unweight_, block));
        words_[block] = uint32_t(v);
        return v;
    }
    uint64_t recombine_block(void*, const void*) override { return 0; }
    void copy_block(uint32_t*, const uint32_t*) override {}
    void sum_rows(uint32_t*, const void*, void*) override {}

private:
    uint32_t* words_;
    uint64_t scale_;
    uint64_t unweight_;
};

// The stages with logs, too large for the driver set's storage: how often
// every block was read; the writes and the scratch row of each.
class ToyInput final : public ToyStageInput {
public:
    ToyInput(const uint32_t* words, uint64_t length, uint32_t levels, bool cyclic)
        : ToyStageInput(words, length, levels, cyclic), reads_(uint64_t(1) << levels) {}

    int32_t read_block(void* points, uint64_t block, void* scratch, uint64_t next) override {
        if (block >= reads_.size()) throw std::logic_error("toy: block out of range");
        reads_[block].fetch_add(1);
        return ToyStageInput::read_block(points, block, scratch, next);
    }

    // Every block read exactly `times` times.
    bool read_each(uint32_t times) const {
        for (const auto& r : reads_)
            if (r.load() != times) return false;
        return true;
    }

private:
    std::vector<std::atomic<uint32_t>> reads_;
};

class ToyOutput final : public ToyStageOutput {
public:
    ToyOutput(uint32_t* words, uint32_t levels, bool cyclic)
        : ToyStageOutput(words, levels, cyclic), writes_(uint64_t(1) << levels), scratch_(uint64_t(1) << levels) {}

    uint64_t write_block(void* points, uint64_t block, void* scratch) override {
        if (block >= writes_.size()) throw std::logic_error("toy: block out of range");
        writes_[block].fetch_add(1);
        scratch_[block].store(scratch);
        return ToyStageOutput::write_block(points, block, scratch);
    }

    bool written_once() const {
        for (const auto& w : writes_)
            if (w.load() != 1) return false;
        return true;
    }
    void* scratch_of(uint64_t block) const { return scratch_[block].load(); }

private:
    std::vector<std::atomic<uint32_t>> writes_;
    std::vector<std::atomic<void*>> scratch_;
};

struct ToyRunPlan {
    const ToyTables* tables;
    ToyLayout layout;
    bool cyclic;
};

struct ToyFamily : NttFamilyTypes<ToyTables, ToyLayout, uint64_t, ToyState, ToyTable, ToyRunPlan> {

    static uint32_t column_levels(const ToyLayout& l) { return l.column_levels; }
    static uint32_t direct_levels(const ToyLayout& l) { return l.direct_levels; }
    static uint32_t fused_levels(const ToyLayout& l) { return l.fused_levels; }
    static uint32_t outer_levels(const ToyLayout& l) { return l.outer_levels; }
    static uint32_t split_levels(const ToyLayout& l) { return l.split_levels; }
    static uint64_t stored_row_bytes(const ToyLayout&) { return sizeof(uint64_t); }
    static uint64_t column_slice(const ToyLayout& l) { return l.column_slice(); }
    static uint64_t row_slice(const ToyLayout&) { return 1; }
    static uint64_t twiddle_slice(const ToyLayout& l) { return uint64_t(1) << l.column_levels; }
    static uint64_t* spare_block(const ToyLayout& l, uint64_t* column) { return column + l.column_slice() - 1; }

    // The state at position P serves output (forward) or input (inverse)
    // position P, frequency m = rev(P): factor w^(e m) for w of order 2^I,
    // moving one column on per pass; the advance moves 2^s - 1 columns more
    // (s < 0: one column back). Every call is the cyclic one (see above).
    template <bool Inverse>
    static void fill(ToyTable& table, ToyState* states, const ToyTables&, const ToyLayout&, bool, uint32_t I,
                     uint32_t a, uint64_t e, int32_t s) {
        const uint64_t w = Inverse ? root_inv(I) : root(I);
        const uint64_t v = s == 0 ? 1 : s > 0 ? power(w, (uint64_t(1) << s) - 1) : inverse(w);
        for (uint64_t P = 0; P < (uint64_t(1) << a); ++P) {
            const uint64_t m = reverse(P, a);
            states[P] = ToyState{power(w, e * m), power(w, m), power(v, m)};
        }
        table = ToyTable{states, a, s != 0};
    }
    static void advance(const ToyTable& t, const ToyTables&) {
        if (!t.advancing) return;
        for (uint64_t P = 0; P < (uint64_t(1) << t.levels); ++P)
            t.states[P].current = mul(t.states[P].current, t.states[P].advance);
    }
    static void twist(uint64_t* x, const ToyTable& t) {
        for (uint64_t P = 0; P < (uint64_t(1) << t.levels); ++P) {
            x[P] = mul(x[P], t.states[P].current);
            t.states[P].current = mul(t.states[P].current, t.states[P].step);
        }
    }

    // Forward: the transform, then the twiddles; inverse: the other way round.
    template <bool Inverse>
    static void top_pass(const ToyTables&, const ToyLayout&, uint32_t a, uint64_t* column, void* first,
                         uint64_t stride, const ToyTable& table) {
        calls().top_passes++;
        for (uint64_t t = 0; t < (uint64_t(1) << a); ++t) column[t] = rows(first)[t * stride];
        if constexpr (Inverse) {
            twist(column, table);
            inverse_dft(column, a);
        } else {
            forward_dft(column, a);
            twist(column, table);
        }
        for (uint64_t t = 0; t < (uint64_t(1) << a); ++t) rows(first)[t * stride] = column[t];
    }
    static void input_group(const ToyTables&, const ToyLayout&, bool, InputStage& input, uint64_t first, uint32_t c,
                            uint64_t* column, uint64_t* row, void* stored, uint64_t stride, ToyTable& table) {
        calls().input_groups++;
        const uint64_t n = uint64_t(1) << c;
        for (uint64_t t = 0; t < n; ++t)
            input.read_block(column + t, first + t * stride, row, t + 1 < n ? first + (t + 1) * stride : no_next_block);
        forward_dft(column, c);
        twist(column, table);
        for (uint64_t t = 0; t < n; ++t) rows(stored)[t * stride] = column[t];
    }
    static uint64_t output_group(const ToyTables&, const ToyLayout&, bool, OutputStage& output, uint64_t first,
                                 uint32_t c, uint64_t* column, uint64_t* row, void* stored, uint64_t stride,
                                 ToyTable& table) {
        calls().output_groups++;
        const uint64_t n = uint64_t(1) << c;
        for (uint64_t t = 0; t < n; ++t) column[t] = rows(stored)[t * stride];
        twist(column, table);
        inverse_dft(column, c);
        uint64_t check = 0;
        for (uint64_t t = 0; t < n; ++t) check |= output.write_block(column + t, first + t * stride, row);
        return check;
    }

    // ---- runs of 2^a consecutive stored rows (over any family's slice, so
    // that a family derived from the toy runs them too) ----
    static void load(uint64_t* x, const void* area, uint32_t a) { std::memcpy(x, area, sizeof(uint64_t) << a); }
    static void store(void* area, const uint64_t* x, uint32_t a) { std::memcpy(area, x, sizeof(uint64_t) << a); }
    static void pointwise(uint64_t* x, const uint64_t* y, uint32_t a) {
        for (uint64_t i = 0; i < (uint64_t(1) << a); ++i) x[i] = mul(x[i], y[i]);
    }
    template <class Slice>
    static void forward_entry(const ToyTables&, const ToyLayout&, uint32_t a, const Slice& w, void* s) {
        calls().entries++;
        load(w.column, s, a);
        forward_dft(w.column, a);
        store(s, w.column, a);
    }
    template <class Slice>
    static void inverse_fsqr_entry(const ToyTables&, const ToyLayout&, uint32_t a, const Slice& w,
                                   void* d, const void* s) {
        calls().entries++;
        load(w.column, s, a);
        pointwise(w.column, w.column, a);
        inverse_dft(w.column, a);
        store(d, w.column, a);
    }
    template <class Slice>
    static void inverse_fmul_entry(const ToyTables&, const ToyLayout&, uint32_t a, const Slice& w,
                                   void* x, const void* y) {
        calls().entries++;
        load(w.column, x, a);
        pointwise(w.column, rows(y), a);
        inverse_dft(w.column, a);
        store(x, w.column, a);
    }
    template <class Slice>
    static void sqr_entry(const ToyTables&, const ToyLayout&, uint32_t a, const Slice& w, void* d) {
        calls().entries++;
        load(w.column, d, a);
        forward_dft(w.column, a);
        pointwise(w.column, w.column, a);
        inverse_dft(w.column, a);
        store(d, w.column, a);
    }
    template <class Slice>
    static void sqr_keep_entry(const ToyTables&, const ToyLayout&, uint32_t a, const Slice& w, void* d,
                               void* k) {
        calls().entries++;
        load(w.column, d, a);
        forward_dft(w.column, a);
        store(k, w.column, a);
        pointwise(w.column, w.column, a);
        inverse_dft(w.column, a);
        store(d, w.column, a);
    }
    // The spare block (the slice's row) holds one factor at a time.
    template <class Slice>
    static void mul_spectrum_entry(const ToyTables&, const ToyLayout&, uint32_t a, const Slice& w,
                                   void* d, const void* k) {
        calls().entries++;
        load(w.column, d, a);
        forward_dft(w.column, a);
        for (uint64_t i = 0; i < (uint64_t(1) << a); ++i) {
            *w.row = rows(k)[i];
            w.column[i] = mul(w.column[i], *w.row);
        }
        inverse_dft(w.column, a);
        store(d, w.column, a);
    }
    // B in the column's second half; `keep` stores its spectrum over B.
    template <class Slice>
    static void product(uint32_t a, const Slice& w, void* x, void* y, bool keep) {
        calls().entries++;
        uint64_t* b = w.column + (uint64_t(1) << a);
        load(b, y, a);
        forward_dft(b, a);
        if (keep) store(y, b, a);
        load(w.column, x, a);
        forward_dft(w.column, a);
        pointwise(w.column, b, a);
        inverse_dft(w.column, a);
        store(x, w.column, a);
    }
    template <class Slice>
    static void mul_entry(const ToyTables&, const ToyLayout&, uint32_t a, const Slice& w, void* x,
                          void* y) {
        product(a, w, x, y, false);
    }
    template <class Slice>
    static void mul_keep_entry(const ToyTables&, const ToyLayout&, uint32_t a, const Slice& w, void* x,
                               void* y) {
        product(a, w, x, y, true);
    }
    // The bottoms take runs of two levels, all n of them at once.
    static bool forward_bottom(const ToyTables& t, const ToyLayout& l, uint32_t a, uint64_t n, uint64_t* w, void* s) {
        if (a != 2) return false;
        calls().bottoms++;
        for (uint64_t r = 0; r < n; ++r)
            forward_entry(t, l, a, NttSlice<ToyFamily>{w, nullptr, nullptr}, rows(s) + 4 * r);
        return true;
    }
    static bool inverse_fsqr_bottom(const ToyTables& t, const ToyLayout& l, uint32_t a, uint64_t n, uint64_t* w,
                                    void* d, const void* s) {
        if (a != 2) return false;
        calls().bottoms++;
        for (uint64_t r = 0; r < n; ++r)
            inverse_fsqr_entry(t, l, a, NttSlice<ToyFamily>{w, nullptr, nullptr}, rows(d) + 4 * r, rows(s) + 4 * r);
        return true;
    }
    static bool inverse_fmul_bottom(const ToyTables& t, const ToyLayout& l, uint32_t a, uint64_t n, uint64_t* w,
                                    void* x, const void* y) {
        if (a != 2) return false;
        calls().bottoms++;
        for (uint64_t r = 0; r < n; ++r)
            inverse_fmul_entry(t, l, a, NttSlice<ToyFamily>{w, nullptr, nullptr}, rows(x) + 4 * r, rows(y) + 4 * r);
        return true;
    }

    // ---- direct bodies: 2^b blocks in the column buffer ----
    static void read_all(InputStage& input, uint64_t* column, uint64_t* row, uint32_t b) {
        const uint64_t n = uint64_t(1) << b;
        for (uint64_t j = 0; j < n; ++j) input.read_block(column + j, j, row, j + 1 < n ? j + 1 : no_next_block);
    }
    static uint64_t write_all(OutputStage& output, uint64_t* column, uint64_t* row, uint32_t b) {
        uint64_t check = 0;
        for (uint64_t j = 0; j < (uint64_t(1) << b); ++j) check |= output.write_block(column + j, j, row);
        return check;
    }
    static void forward_rows(const ToyTables&, const ToyLayout&, uint32_t b, InputStage& input, uint64_t* column,
                             uint64_t* row, void* spectrum) {
        calls().bodies++;
        read_all(input, column, row, b);
        forward_dft(column, b);
        store(spectrum, column, b);
    }
    static uint64_t inverse_fsqr_rows(const ToyTables&, const ToyLayout&, uint32_t b, OutputStage& output,
                                      uint64_t* column, uint64_t* row, const void* spectrum) {
        calls().bodies++;
        load(column, spectrum, b);
        pointwise(column, column, b);
        inverse_dft(column, b);
        return write_all(output, column, row, b);
    }
    static uint64_t inverse_fmul_rows(const ToyTables&, const ToyLayout&, uint32_t b, OutputStage& output,
                                      uint64_t* column, uint64_t* row, const void* x, const void* y) {
        calls().bodies++;
        load(column, x, b);
        pointwise(column, rows(y), b);
        inverse_dft(column, b);
        return write_all(output, column, row, b);
    }
    static uint64_t sqr_rows(const ToyTables&, const ToyLayout&, uint32_t b, InputStage& input, OutputStage& output,
                             uint64_t* column, uint64_t* row) {
        calls().bodies++;
        read_all(input, column, row, b);
        forward_dft(column, b);
        pointwise(column, column, b);
        inverse_dft(column, b);
        return write_all(output, column, row, b);
    }
    static uint64_t sqr_keep_rows(const ToyTables&, const ToyLayout&, uint32_t b, InputStage& input,
                                  OutputStage& output, uint64_t* column, uint64_t* row, void* kept) {
        calls().bodies++;
        read_all(input, column, row, b);
        forward_dft(column, b);
        store(kept, column, b);
        pointwise(column, column, b);
        inverse_dft(column, b);
        return write_all(output, column, row, b);
    }
    static uint64_t mul_spectrum_rows(const ToyTables&, const ToyLayout&, uint32_t b, InputStage& input,
                                      OutputStage& output, uint64_t* column, uint64_t* row, const void* spectrum) {
        calls().bodies++;
        read_all(input, column, row, b);
        forward_dft(column, b);
        pointwise(column, rows(spectrum), b);
        inverse_dft(column, b);
        return write_all(output, column, row, b);
    }
    // B into the second half first, as the schedule reads B first.
    static uint64_t product_rows(uint32_t b, InputStage& input_a, InputStage& input_b, OutputStage& output,
                                 uint64_t* column, uint64_t* row, void* kept_b) {
        calls().bodies++;
        uint64_t* second = column + (uint64_t(1) << b);
        read_all(input_b, second, row, b);
        read_all(input_a, column, row, b);
        forward_dft(second, b);
        forward_dft(column, b);
        if (kept_b != nullptr) store(kept_b, second, b);
        pointwise(column, second, b);
        inverse_dft(column, b);
        return write_all(output, column, row, b);
    }
    static uint64_t mul_rows(const ToyTables&, const ToyLayout&, uint32_t b, InputStage& input_a, InputStage& input_b,
                             OutputStage& output, uint64_t* column, uint64_t* row) {
        return product_rows(b, input_a, input_b, output, column, row, nullptr);
    }
    static uint64_t mul_keep_rows(const ToyTables&, const ToyLayout&, uint32_t b, InputStage& input_a,
                                  InputStage& input_b, OutputStage& output, uint64_t* column, uint64_t* row,
                                  void* kept_b) {
        return product_rows(b, input_a, input_b, output, column, row, kept_b);
    }

    // ---- the driver set: the toy's own stages; the run's table block is
    // its ToyTables ----
    static const StageKernels* kernels(int32_t) { return nullptr; }
    static void prepare(const NttRun& run) {
        const ToyTables* tables = static_cast<const ToyTables*>(run.table_block);
        ToyLayout layout = toy_layout(*tables, run.levels);
        if (layout.split_levels != run.split_levels) throw std::logic_error("toy: split levels disagree");
        new (run.module_plan) ToyRunPlan{tables, layout, run.cyclic};
    }
    static InputStage* input_stage(InputStageStorage& storage, const ToyRunPlan& plan, const uint32_t* words,
                                   uint64_t length) {
        return new (storage.bytes) ToyStageInput(words, length, plan.layout.outer_levels, plan.cyclic);
    }
    static OutputStageViews output_stage(OutputStageStorage& storage, const ToyRunPlan& plan, uint32_t, uint32_t, void*,
                                         uint32_t, const OutputWindow& window, bool) {
        OutputStage* stage = new (storage.bytes) ToyStageOutput(window.words, plan.layout.outer_levels, plan.cyclic);
        return OutputStageViews{stage, nullptr};
    }
};

// Sections of `tasks` slices, each filled with a pattern.
struct ToySections {
    ToySections(const ToyLayout& layout, uint64_t tasks)
        : column(ToyFamily::column_slice(layout) * tasks, 7),
          row(tasks, 7),
          twiddles(ToyFamily::twiddle_slice(layout) * tasks) {}

    NttSections<ToyFamily> sections() { return NttSections<ToyFamily>{column.data(), row.data(), twiddles.data()}; }

    std::vector<uint64_t> column;
    std::vector<uint64_t> row;
    std::vector<ToyState> twiddles;
};

// The cyclic (or negacyclic) product of a and b modulo p, by the shared
// scalar reference.
inline std::vector<uint32_t> toy_product(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, bool cyclic) {
    const PrimeField f{p};
    const std::vector<uint64_t> c =
        prime_field_convolution(f, prime_field_residues(f, a), prime_field_residues(f, b), !cyclic);
    return std::vector<uint32_t>(c.begin(), c.end());
}

}  // namespace kvp::test::toy
