// What the tests of Code 17's layers, block walks and block operations
// share: a prime record, either the table builder's or one whose head and
// twiddle levels are filled from the definitions (128-bit arithmetic on the
// set's root, so a kernel fault cannot hide behind a builder fault), a
// built descriptor, a plan of one row length, rows of signed 52-bit lanes
// with junk high bits, the transform the layers must compute, summed out
// point by point, and a kernel that records every slot call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/aligned_malloc.h"
#include "support/prime_field_oracle.h"
#include "transforms/c17/c17_reference_kernel.h"
#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/c17/tables/c17_lanes.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_prime_sets.h"
#include "transforms/c17/tables/c17_tables.h"

namespace kvp::test {

inline constexpr uint64_t c17_mask52 = (uint64_t{1} << 52) - 1;

// The value a lane carries: its low 52 bits, signed.
inline int64_t c17_signed52(int64_t word) { return static_cast<int64_t>(static_cast<uint64_t>(word) << 12) >> 12; }
// A lane holding v, with junk in the 12 bits nobody may read.
inline int64_t c17_lane_word(int64_t v, uint64_t junk) {
    return static_cast<int64_t>((static_cast<uint64_t>(v) & c17_mask52) | (junk << 52));
}
// The patterns earlier steps leave above bit 51, and none.
inline constexpr uint64_t c17_junk[4] = {0, 0x433, 0x467, 0xfff};

inline uint64_t c17_mod(__int128 v, uint64_t p) {
    __int128 r = v % static_cast<__int128>(p);
    return static_cast<uint64_t>(r < 0 ? r + p : r);
}

// Where a rig's record comes from.
enum class C17RecordSource { definitions, builder };

// Prime i of a set with vector twiddle levels 3..max_depth and pair levels
// 0..max_outer, each entry (v, floor(v 2^52 / p)) laid out as the record's
// pointers describe.
struct C17RecordRig {
    struct Free {
        bool built;
        void operator()(C17Prime* r) const {
            if (built) aligned_free_or_exit(r);
            else delete r;
        }
    };
    const C17PrimeSet* set;
    int i;
    uint64_t p;
    PrimeField field;
    std::unique_ptr<C17Prime, Free> record;
    std::vector<C17Unit> vec_fwd, vec_inv;
    std::vector<C17Pair> pair_fwd, pair_inv;

    C17RecordRig(int count, int odd, int i, uint32_t max_depth, uint32_t max_outer,
                 C17RecordSource source = C17RecordSource::definitions)
        : set(c17_prime_set(count, odd)), i(i), p(set->primes[i]), field{p},
          record(nullptr, Free{source == C17RecordSource::builder}) {
        if (source == C17RecordSource::builder) {
            C17Prime* built = nullptr;
            C17Prime::alloc_single(built, *set, i, {max_depth, max_outer});
            record.reset(built);
            return;
        }
        record.reset(new C17Prime{});
        const C17Lane lane = c17_lane_for_prime(p);
        const C17Lane lanes[4] = {lane, lane, lane, lane};
        c17_write_lane_head(lanes, record->prime_x4);
        const uint64_t N = uint64_t{set->odd_factor} << set->max_log;
        const uint64_t w = set->roots[i];
        // Pair level m: w_(2^m)^j, j < 2^(m-1); level 0 the single pair 1.
        pair_fwd.resize(uint64_t{1} << max_outer);
        pair_inv.resize(uint64_t{1} << max_outer);
        pair_fwd[0] = pair(1);
        pair_inv[0] = pair(1);
        for (uint32_t m = 1; m <= max_outer; ++m) {
            const uint64_t root = field.pow(w, N >> m);
            const uint64_t first = uint64_t{1} << (m - 1);
            fill_pairs(&pair_fwd[first], first, root);
            fill_pairs(&pair_inv[first], first, field.inv(root));
        }
        for (uint32_t m = 0; m <= max_outer; ++m) {
            record->pair_twiddles_fwd[m] = &pair_fwd[m == 0 ? 0 : uint64_t{1} << (m - 1)];
            record->pair_twiddles_inv[m] = &pair_inv[m == 0 ? 0 : uint64_t{1} << (m - 1)];
        }
        // Vector level m: w_n^j for j < n/2, n = c 2^m, four to a unit.
        const uint64_t c = set->odd_factor;
        if (max_depth >= 3) {
            vec_fwd.resize(c << (max_depth - 2));
            vec_inv.resize(c << (max_depth - 2));
            for (uint32_t m = 3; m <= max_depth; ++m) {
                const uint64_t root = field.pow(w, N / (c << m));
                const uint64_t first = c << (m - 3);
                fill_units(&vec_fwd[first], first, root);
                fill_units(&vec_inv[first], first, field.inv(root));
                record->vec_twiddles_fwd[m] = &vec_fwd[first];
                record->vec_twiddles_inv[m] = &vec_inv[first];
            }
        }
    }

    // w_n, the root of order n of the tables (n dividing the set's length).
    uint64_t root(uint64_t n) const {
        return field.pow(set->roots[i], (uint64_t{set->odd_factor} << set->max_log) / n);
    }

  private:
    C17Pair pair(uint64_t v) const { return {v, static_cast<uint64_t>((static_cast<unsigned __int128>(v) << 52) / p)}; }
    void fill_pairs(C17Pair* out, uint64_t count, uint64_t root) const {
        uint64_t v = 1;
        for (uint64_t j = 0; j < count; ++j, v = field.mul(v, root)) out[j] = pair(v);
    }
    void fill_units(C17Unit* out, uint64_t count, uint64_t root) const {
        uint64_t v = 1;
        for (uint64_t u = 0; u < count; ++u)
            for (int l = 0; l < 4; ++l, v = field.mul(v, root)) {
                const C17Pair pr = pair(v);
                out[u].value[l] = pr.value;
                out[u].quotient[l] = pr.quotient;
            }
    }
};

// A plan for rows of q vectors (q * 4 = odd << k points); only the fields the
// layers read.
inline C17Plan c17_rig_plan(uint32_t k, uint64_t q) {
    C17Plan plan{};
    plan.row_log = k;
    plan.row_points = 4 * q;
    plan.row_vecs = q;
    plan.row_vecs_pad = q + 1;
    plan.prime_stride = q + 1;
    return plan;
}

// Every case of a table once on the definitions' records and once on the
// builder's.
template <class Case, size_t N>
std::vector<Case> c17_on_both_sources(const Case (&cases)[N]) {
    std::vector<Case> all;
    for (const auto source : {C17RecordSource::definitions, C17RecordSource::builder})
        for (Case c : cases) {
            c.source = source;
            all.push_back(c);
        }
    return all;
}

// The rig plan with packed points of `primes` primes (3q/4 vectors each).
inline C17Plan c17_packed_plan(uint32_t k, uint64_t q, uint64_t primes) {
    C17Plan plan = c17_rig_plan(k, q);
    plan.packed_prime = 3 * q / 4;
    plan.packed_row = primes * plan.packed_prime;
    return plan;
}

// A descriptor whose records the table builder allocated and filled, freed
// with it.
struct C17BuiltTables {
    C17Tables tables{};
    void* holder = nullptr;

    explicit C17BuiltTables(const C17Tables& descriptor) : tables(descriptor) {
        c17_alloc_prime_tables(holder, tables);
    }
    C17BuiltTables(const C17PrimeSet& set, C17TableLevels levels) {
        C17Tables::setup(tables, set, levels);
        c17_alloc_prime_tables(holder, tables);
    }
    ~C17BuiltTables() { aligned_free_or_exit(holder); }
    C17BuiltTables(const C17BuiltTables&) = delete;
    C17BuiltTables& operator=(const C17BuiltTables&) = delete;
};

// 32-byte aligned vectors of int64 lanes, every word filled with a canary.
struct C17Rows {
    static constexpr int64_t canary = 0x5eed5eed5eed5eedll;
    std::vector<C17Unit> storage;  // 64-byte units keep 32-byte alignment
    uint64_t vectors;

    explicit C17Rows(uint64_t vecs) : storage((vecs + 1) / 2), vectors(vecs) {
        for (uint64_t v = 0; v < vectors; ++v)
            for (int l = 0; l < 4; ++l) at(v)[l] = canary;
    }
    int64_t* data() { return reinterpret_cast<int64_t*>(storage.data()); }
    int64_t* at(uint64_t vec) { return data() + 4 * vec; }
};

inline uint32_t c17_bitrev(uint32_t v, uint32_t bits) {
    uint32_t r = 0;
    for (uint32_t j = 0; j < bits; ++j) r |= ((v >> j) & 1) << (bits - 1 - j);
    return r;
}

// What the layers compute on 2^b points of `len` positions, summed out. The
// points stand for points col + t 2^(row - b) of a transform of 2^row points
// whose root W has order M; position e of point t has the exponent
// g(t, e) = (col + t 2^(row - b)) * step + e * weight (step = len, weight 1
// for per-position twiddles; step 1, weight 0 for one twiddle per column).
// Forward, point s receives sum_t x_t[e] W^(g(t, e) bitrev_b(s)); the inverse
// gives point t sum_s x_s[e] W^(-g(t, e) bitrev_b(s)).
struct C17Transform {
    uint64_t W, M;
    uint32_t b, row;
    uint64_t col, step, weight;

    std::vector<std::vector<uint64_t>> operator()(const PrimeField& f, bool forward,
                                                  const std::vector<std::vector<uint64_t>>& x) const {
        const uint64_t R = uint64_t{1} << b;
        const uint64_t len = x[0].size();
        const uint64_t root = forward ? W : f.inv(W);
        std::vector<uint64_t> powers(M);
        powers[0] = 1;
        for (uint64_t j = 1; j < M; ++j) powers[j] = f.mul(powers[j - 1], root);
        std::vector<std::vector<uint64_t>> y(R, std::vector<uint64_t>(len, 0));
        for (uint64_t t = 0; t < R; ++t)
            for (uint64_t s = 0; s < R; ++s) {
                const uint64_t rev = c17_bitrev(static_cast<uint32_t>(s), b);
                for (uint64_t e = 0; e < len; ++e) {
                    const uint64_t g = ((col + (t << (row - b))) * step + e * weight) % M;
                    const uint64_t tw = powers[g * rev % M];
                    if (forward) y[s][e] = (y[s][e] + f.mul(x[t][e], tw)) % f.p;
                    else y[t][e] = (y[t][e] + f.mul(x[s][e], tw)) % f.p;
                }
            }
        return y;
    }
};

// Every slot call of a kernel in order, with its prime, buffers and hints
// (pointers a slot does not take stay null) and, for slot 5, the residues
// of the row it received as b; handed on to `inner` when it is set. Given
// the row length, it also keeps the largest magnitude of a row the forward
// slots (0, 1, 4, 5, 6) receive.
class C17SlotRecorder final : public C17Kernel {
public:
    struct Call {
        int slot;
        const C17Prime* prime;
        const int64_t* row;
        const void* other;    // row_b of slot 5, the scratch of slots 3 and 6
        const void* packed;   // spectrum, keep, kept or first spectrum
        const void* packed2;  // second spectrum of slot 3
        const void* hint;
        const void* hint2;
        std::vector<uint64_t> row_b;  // slot 5: b's residues as it received them
    };

    explicit C17SlotRecorder(const C17Kernel* inner = nullptr, uint64_t length = 0)
        : inner_(inner), length_(length) {}

    void forward(const C17Prime* prime, int64_t* row, const void* prefetch) const override {
        note(row, {0, prime, row, nullptr, nullptr, nullptr, prefetch, nullptr, {}});
        if (inner_) inner_->forward(prime, row, prefetch);
    }
    void forward_f(const C17Prime* prime, int64_t* row, int64_t* spectrum) const override {
        note(row, {1, prime, row, nullptr, spectrum, nullptr, nullptr, nullptr, {}});
        if (inner_) inner_->forward_f(prime, row, spectrum);
    }
    void inverse_fsqr(const C17Prime* prime, int64_t* row, const int64_t* spectrum,
                      const void* prefetch) const override {
        note(nullptr, {2, prime, row, nullptr, spectrum, nullptr, prefetch, nullptr, {}});
        if (inner_) inner_->inverse_fsqr(prime, row, spectrum, prefetch);
    }
    void inverse_fmul(const C17Prime* prime, int64_t* scratch, int64_t* row, const int64_t* spectrum_a,
                      const int64_t* spectrum_b, const void* prefetch_a, const void* prefetch_b) const override {
        note(nullptr, {3, prime, row, scratch, spectrum_a, spectrum_b, prefetch_a, prefetch_b, {}});
        if (inner_) inner_->inverse_fmul(prime, scratch, row, spectrum_a, spectrum_b, prefetch_a, prefetch_b);
    }
    void fused_square(const C17Prime* prime, int64_t* row, int64_t* keep, const void* prefetch) const override {
        note(row, {4, prime, row, nullptr, keep, nullptr, prefetch, nullptr, {}});
        if (inner_) inner_->fused_square(prime, row, keep, prefetch);
    }
    void fused_multiply(const C17Prime* prime, int64_t* row_a, const int64_t* row_b, int64_t* keep,
                        const void* prefetch) const override {
        Call c{5, prime, row_a, row_b, keep, nullptr, prefetch, nullptr, std::vector<uint64_t>(length_)};
        for (uint64_t i = 0; i < length_; ++i) c.row_b[i] = c17_word_residue(uint64_t(row_b[i]), prime->prime);
        note(row_a, std::move(c));
        if (inner_) inner_->fused_multiply(prime, row_a, row_b, keep, prefetch);
    }
    void mul_rf_x(const C17Prime* prime, int64_t* scratch, int64_t* row, const int64_t* spectrum,
                  const void* prefetch) const override {
        note(row, {6, prime, row, scratch, spectrum, nullptr, prefetch, nullptr, {}});
        if (inner_) inner_->mul_rf_x(prime, scratch, row, spectrum, prefetch);
    }

    mutable std::vector<Call> calls;
    mutable int64_t largest_input = 0;

private:
    // `forward_row` is the row of a forward slot, whose size is measured.
    void note(const int64_t* forward_row, Call c) const {
        for (uint64_t e = 0; forward_row != nullptr && e < length_; ++e) {
            const int64_t v = c17_signed52(forward_row[e]);
            largest_input = std::max(largest_input, v < 0 ? -v : v);
        }
        calls.push_back(std::move(c));
    }
    const C17Kernel* inner_;
    uint64_t length_;
};


// One slot call; pointers a slot does not take stay null.
struct C17Call {
    int slot;
    const void* row;
    const void* other;  // scratch, temp or the second row
    const void* packed;
    const void* packed2;
    const void* hint;
    const void* hint2;
    bool operator==(const C17Call&) const = default;
};

inline std::string describe(const C17Call& c) {
    char text[200];
    std::snprintf(text, sizeof text, "slot %d row %p other %p packed %p/%p hint %p/%p", c.slot, c.row, c.other,
                  c.packed, c.packed2, c.hint, c.hint2);
    return text;
}

// What a call handed the slot, without the prime.
inline C17Call c17_buffers(const C17SlotRecorder::Call& c) {
    return {c.slot, c.row, c.other, c.packed, c.packed2, c.hint, c.hint2};
}

}  // namespace kvp::test

// The rig's names for a test's `using namespace c17_layer_rig;`.
namespace kvp::c17_layer_rig {
using test::c17_bitrev;
using test::c17_junk;
using test::c17_lane_word;
using test::c17_mod;
using test::c17_on_both_sources;
using test::c17_packed_plan;
using test::c17_signed52;
using test::C17RecordRig;
using test::C17Rows;
using test::C17Transform;
}  // namespace kvp::c17_layer_rig
