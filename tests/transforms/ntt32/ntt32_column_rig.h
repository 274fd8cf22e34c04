// What the tests of the column transform across blocks share: one pair's
// built tables with column tables to level 12 and its plan, a work area
// of points with a canary pattern, an input stage that fills each block
// with known residues and sees whether an earlier block changed before the
// last load, stages that note every load and store, the twist records, and
// the network written out as defined, in 64-bit arithmetic from the
// record's roots alone.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "transforms/ntt/ntt_logged_input.h"
#include "transforms/ntt/ntt_logged_output.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt32/ntt32_oracle.h"
#include "transforms/ntt32/ntt32_plan.h"
#include "transforms/ntt32/ntt32_records.h"
#include "transforms/ntt32/ntt32_scalar_passes.h"
#include "transforms/ntt32/ntt32_tables.h"
#include "transforms/ntt32/ntt32_twiddle_records.h"

namespace kvp::ntt32_test {

using test::LoggedInput;
using test::LoggedOutput;
using test::StageRead;
using test::StageWrite;

inline constexpr uint32_t rig_levels = 12;
inline constexpr uint32_t canary = 0xA5A5A5A5u;

struct Rig {
    test::Ntt32BuiltPair pair;
    const Ntt32Tables& tables;
    Ntt32Plan plan;
    StagePlan stage_plan{};

    // Blocks of 2^a residues (e = 2^(a - 3) vectors) on the pair (3, 1).
    explicit Rig(uint32_t a = 5) : pair(3, 1, {0, rig_levels}), tables(pair.tables()), plan(pair.plan(a)) {
        stage_plan.block_bits = 32;
    }

    uint32_t n() const { return tables.prime_count; }
    uint64_t e() const { return plan.kernel_vectors; }
    uint64_t p(uint32_t j) const { return tables.prime_records[j].prime; }
    // psi_r of prime j, of order 2^r (the root ladder).
    uint64_t psi(uint32_t j, uint32_t r) const { return tables.prime_records[j].ladder_r[r].value; }
    uint64_t words_per_block() const { return 8 * plan.row_stride; }
    // The tables with no primes: a kernel still loads and stores every
    // point and changes nothing else.
    Ntt32Tables without_primes() const {
        Ntt32Tables none = tables;
        none.prime_count = 0;
        return none;
    }
};

// A call (k, c, t) of the column transform on points at stride s.
struct ColumnCall {
    uint32_t k, c;
    uint64_t t, s;
    std::string name(bool plain) const {
        return std::string(plain ? "plain" : "odd") + " k " + std::to_string(k) + " c " + std::to_string(c) + " t " +
               std::to_string(t) + " s " + std::to_string(s);
    }
};

// 32-byte aligned words with eight more behind, all first `fill`.
struct Area {
    std::vector<uint32_t> v;
    uint64_t offset = 0, size = 0;
    Area(uint64_t words, uint32_t fill = canary) : v(words + 16, fill), size(words) {
        offset = (32 - reinterpret_cast<uintptr_t>(v.data()) % 32) % 32 / 4;
    }
    uint32_t* data() { return v.data() + offset; }
    uint32_t& operator[](uint64_t i) { return data()[i]; }
    // The words and the eight behind them.
    std::vector<uint32_t> words() { return std::vector<uint32_t>(data(), data() + size + 8); }
};

// The 2^k points of a call at stride s in a work area with canaries between.
struct Column {
    const Rig& rig;
    uint32_t k;
    uint64_t s;
    Area work;
    Column(const Rig& r, uint32_t levels, uint64_t stride)
        : rig(r), k(levels), s(stride), work((uint64_t(1) << levels) * stride * r.words_per_block()) {}
    uint64_t M() const { return uint64_t(1) << k; }
    uint32_t* x() { return work.data(); }
    uint32_t* point(uint64_t m, uint32_t j = 0) {
        return work.data() + m * s * rig.words_per_block() + 8 * uint64_t(j) * rig.plan.row_units;
    }
    uint32_t& at(uint64_t m, uint32_t j, uint64_t q) { return point(m, j)[q]; }
    // Every word outside the points' residues still holds the canary.
    bool canaries_intact() {
        std::vector<bool> used(work.size);
        for (uint32_t m = 0; m < M(); m++)
            for (uint32_t j = 0; j < rig.n(); j++)
                for (uint64_t q = 0; q < 8 * rig.e(); q++) used[&at(m, j, q) - work.data()] = true;
        for (uint64_t i = 0; i < work.size + 8; i++)
            if ((i >= work.size || !used[i]) && work.data()[i] != canary) return false;
        return true;
    }
};

// Residue `lane` of prime j of a block: a mix of the three, below p_j.
inline uint32_t preset_value(const Rig& rig, uint64_t block, uint32_t j, uint64_t lane) {
    uint64_t h = (block + 1) * 0x9E3779B97F4A7C15ull ^ (j + 7) * 0xC2B2AE3D27D4EB4Full ^ (lane + 3) * 0x165667B19E3779F9ull;
    h ^= h >> 29;
    return uint32_t(h % rig.p(j));
}

// Fills every prime's e vectors of a block with preset_value (or `value`),
// leaving the spare vectors; notes whether the blocks loaded before still
// held what it wrote when the next load came.
class PresetInput final : public InputStage {
public:
    using Value = std::function<uint32_t(uint64_t block, uint32_t j, uint64_t lane)>;
    PresetInput(const Rig& rig, Value value = {})
        : InputStage(nullptr, &rig.stage_plan, nullptr, 0), rig_(rig), value_(std::move(value)) {}
    int32_t read_block(void* points, uint64_t block, void* scratch, uint64_t) override {
        for (const auto& [at, b] : loaded_)
            if (!holds(at, b)) touched_early = true;
        uint32_t* x = static_cast<uint32_t*>(points);
        for (uint32_t j = 0; j < rig_.n(); j++)
            for (uint64_t q = 0; q < 8 * rig_.e(); q++) x[8 * j * rig_.plan.row_units + q] = value(block, j, q);
        loaded_.push_back({x, block});
        last_arg = scratch;
        return 0;
    }
    void convert_block(void*, const uint32_t*, const uint32_t*) override {}
    void copy_block(uint32_t*, const uint32_t*) override {}
    uint32_t value(uint64_t block, uint32_t j, uint64_t q) const {
        return value_ ? value_(block, j, q) : preset_value(rig_, block, j, q);
    }
    bool touched_early = false;
    const void* last_arg = nullptr;

private:
    bool holds(const uint32_t* x, uint64_t block) const {
        for (uint32_t j = 0; j < rig_.n(); j++)
            for (uint64_t q = 0; q < 8 * rig_.e(); q++)
                if (x[8 * j * rig_.plan.row_units + q] != value(block, j, q)) return false;
        return true;
    }
    const Rig& rig_;
    Value value_;
    std::vector<std::pair<const uint32_t*, uint64_t>> loaded_;
};

// The preset input behind a stage that notes every load.
struct NotedLoads {
    PresetInput preset;
    std::vector<StageRead> reads;
    LoggedInput in;
    explicit NotedLoads(const Rig& rig, PresetInput::Value value = {})
        : preset(rig, std::move(value)), in(preset, reads) {}
};

// An output stage on the rig's plan that notes every store with its first
// `words` words and answers the stores with `flags` in turn (none: 0).
struct NotedStores {
    std::vector<StageWrite> log;
    LoggedOutput out;
    explicit NotedStores(const Rig& rig, uint64_t words = 0, std::vector<uint64_t> flags = {})
        : out(&rig.stage_plan, log, words, std::move(flags)) {}
};

// The network of a call (k, c, t) on 2^k values of one lane, as defined:
// forward level l pairs points 2^(k-1-l) apart, pair u of a group with
// psi_(c-l)^(t + u 2^(c-k)); odd weights psi_(c+1)^(t + m 2^(c-k)) first
// (inverse: the inverse factors, last level first, weights last). `levels`
// below k runs only the first (forward) or last (inverse) ones.
inline std::vector<uint64_t> network(uint64_t p, uint64_t psi_c1, bool forward, bool odd, uint32_t k, uint32_t c,
                                     uint64_t t, std::vector<uint64_t> x) {
    const uint64_t S = uint64_t(1) << (c - k);
    auto psi = [&](uint32_t r, uint64_t e, bool inv) {
        uint64_t w = pow_mod(psi_c1, uint64_t(1) << (c + 1 - r), p);
        if (inv) w = inv_mod(w, p);
        return pow_mod(w, e, p);
    };
    for (uint64_t& v : x) v %= p;
    if (forward && odd)
        for (uint64_t m = 0; m < x.size(); m++) x[m] = mul_mod(x[m], psi(c + 1, t + m * S, false), p);
    for (uint32_t step = 0; step < k; step++) {
        const uint32_t l = forward ? step : k - 1 - step;
        const uint64_t d = uint64_t(1) << (k - 1 - l);
        for (uint64_t g = 0; g < x.size(); g += 2 * d)
            for (uint64_t u = 0; u < d; u++) {
                const uint64_t w = psi(c - l, t + u * S, !forward);
                uint64_t& a = x[g + u];
                uint64_t& b = x[g + u + d];
                if (forward) {
                    const uint64_t s = (a + b) % p, dd = mul_mod((a + p - b) % p, w, p);
                    a = s, b = dd;
                } else {
                    const uint64_t z = mul_mod(b, w, p), s = (a + z) % p, dd = (a + p - z) % p;
                    a = s, b = dd;
                }
            }
    }
    if (!forward && odd)
        for (uint64_t m = 0; m < x.size(); m++) x[m] = mul_mod(x[m], psi(c + 1, t + m * S, true), p);
    return x;
}

// Twist entries for n primes of 2^c positions: lambda in random lanes, one
// step in all lanes, with quotients; `inverse` of another record gives the
// entries that undo it.
struct TwistArea {
    std::vector<Ntt32TwiddleRow> rows;
    Ntt32TwiddleRecord record;
    TwistArea(const Rig& rig, uint32_t c, uint32_t seed) : rows(uint64_t(rig.n()) << c) {
        record = {rows.data(), c, rig.n(), 0};
        uint64_t h = seed * 0x9E3779B97F4A7C15ull + 1;
        auto next = [&] { return h = h * 6364136223846793005ull + 1442695040888963407ull, h >> 20; };
        for (uint32_t j = 0; j < rig.n(); j++)
            for (uint64_t m = 0; m < (uint64_t(1) << c); m++) {
                Ntt32TwiddleRow& r = rows[(uint64_t(j) << c) + m];
                const uint64_t p = rig.p(j);
                set_step(r, uint32_t(1 + next() % (p - 1)), uint32_t(p));
                for (uint32_t q = 0; q < 8; q++) r.current[q] = uint32_t(1 + next() % (p - 1));
            }
    }
    TwistArea(const Rig& rig, const TwistArea& forward) : rows(forward.rows) {
        record = {rows.data(), forward.record.c, rig.n(), 0};
        for (uint32_t j = 0; j < rig.n(); j++)
            for (uint64_t m = 0; m < (uint64_t(1) << record.c); m++) {
                Ntt32TwiddleRow& r = rows[(uint64_t(j) << record.c) + m];
                const uint64_t p = rig.p(j);
                set_step(r, uint32_t(inv_mod(r.step.value[0], p)), uint32_t(p));
                for (uint32_t q = 0; q < 8; q++) r.current[q] = uint32_t(inv_mod(r.current[q], p));
            }
    }
    static void set_step(Ntt32TwiddleRow& r, uint32_t s, uint32_t p) {
        for (uint32_t q = 0; q < 8; q++) {
            r.step.value[q] = r.step.value_sw[q] = s;
            r.step.quotient[q] = r.step.quotient_sw[q] = exact_quotient(s, p);
        }
    }
    Ntt32TwiddleRow& at(uint32_t j, uint64_t m) { return rows[(uint64_t(j) << record.c) + m]; }
};

}  // namespace kvp::ntt32_test
