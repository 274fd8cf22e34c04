// The stage radix-4 layers against the exact radix-4 transform of every lane
// of every prime, against the recursive layers' base butterflies, and for
// the order and arguments of their stage calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/aligned_malloc.h"
#include "transforms/ntt/stages.h"
#include "transforms/vst/passes/vst_layers.h"
#include "transforms/vst/passes/vst_layers_oracle.h"
#include "transforms/vst/passes/vst_stage_layers.h"
#include "transforms/vst/tables/vst_modular.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {
namespace {

using namespace vst_oracle;

// The tables of n primes, scalar tables to level 9.
class Tables {
public:
    Tables(int primes, int base) {
        vst_tables_setup(tables_, *vst_find_spec(primes, base), VstLevelPair{13, 9});
        VstTables::allocate(tables_);
    }
    ~Tables() { aligned_free(tables_.prime_records); }
    Tables(const Tables&) = delete;
    Tables& operator=(const Tables&) = delete;
    const VstTables& get() const { return tables_; }
    const VstPrimeRecord& record(int i) const { return tables_.prime_records[i]; }
    int64_t p(int i) const { return int64_t(record(i).prime_scalar); }

private:
    VstTables tables_{};
};

// V vectors a block, one spare vector after each.
VstLayout row_layout(int primes, uint64_t vectors) {
    VstLayout layout = element_layout(vectors);
    layout.block_stride = vectors + 1;
    layout.row_stride = uint64_t(primes) * layout.block_stride;
    return layout;
}

// Working rows `count` apart by row_stride, spare vectors holding the
// sentinel.
struct Rows {
    uint64_t stride, block_stride, vectors;
    std::vector<VstVector> storage;

    Rows(const VstLayout& layout, uint64_t count)
        : stride(layout.row_stride),
          block_stride(layout.block_stride),
          vectors(layout.kernel_vectors),
          storage(count * layout.row_stride) {
        for (VstVector& v : storage)
            for (double& d : v.lane) d = spare_sentinel;
    }
    double* row(uint64_t r) { return storage[r * stride].lane; }
    double& at(uint64_t r, int prime, uint64_t t) {
        return storage[r * stride + prime * block_stride + t / 4].lane[t % 4];
    }
    bool spares_intact() const {
        for (uint64_t u = 0; u < storage.size(); ++u)
            if ((u % stride) % block_stride >= vectors)
                for (double d : storage[u].lane)
                    if (d != spare_sentinel) return false;
        return true;
    }
};

// The fake stages have no kernels; the base classes read only the block bits.
const StagePlan no_plan{nullptr, nullptr, 32, 0, 0};

// An operand of `blocks` blocks of balanced residues of every prime; logs
// each read and writes only the points of the row.
class ScriptedInput final : public InputStage {
public:
    struct Read {
        const void* row;
        uint64_t block;
        const void* scratch;
        uint64_t next;
    };

    ScriptedInput(const Tables& tables, const VstLayout& layout, uint64_t blocks, std::mt19937_64& rng)
        : InputStage(nullptr, &no_plan, nullptr, 0), layout_(layout), primes_(tables.get().primes), points_(blocks) {
        for (auto& block : points_) {
            block.resize(primes_);
            for (int i = 0; i < primes_; ++i) {
                const int64_t p = tables.p(i);
                std::uniform_int_distribution<int64_t> pick(-(p - 1) / 2, (p - 1) / 2);
                block[i].resize(layout.kernel_vectors * 4);
                for (int64_t& x : block[i]) x = pick(rng);
            }
        }
    }
    int32_t read_block(void* row, uint64_t block, void* scratch, uint64_t next) override {
        log.push_back({row, block, scratch, next});
        auto* d = static_cast<double*>(row);
        for (int i = 0; i < primes_; ++i)
            for (uint64_t t = 0; t < layout_.kernel_vectors * 4; ++t)
                d[(i * layout_.block_stride + t / 4) * 4 + t % 4] = double(points_[block][i][t]);
        return 7;  // never looked at
    }
    void convert_block(void*, const uint32_t*, const uint32_t*) override {}
    void copy_block(uint32_t*, const uint32_t*) override {}

    int64_t point(uint64_t block, int prime, uint64_t t) const { return points_[block][prime][t]; }
    std::vector<Read> log;

private:
    const VstLayout& layout_;
    int primes_;
    std::vector<std::vector<std::vector<int64_t>>> points_;
};

// Keeps a copy of every row written; returns bit `block` of the check.
class RecordingOutput final : public OutputStage {
public:
    struct Write {
        const void* row;
        uint64_t block;
        const void* buffer;
        std::vector<VstVector> copy;
    };

    explicit RecordingOutput(const VstLayout& layout) : OutputStage(nullptr, &no_plan), layout_(layout) {}
    uint64_t write_block(void* row, uint64_t block, void* buffer) override {
        const auto* v = static_cast<const VstVector*>(row);
        log.push_back({row, block, buffer, std::vector<VstVector>(v, v + layout_.row_stride)});
        return uint64_t(1) << block;
    }
    uint64_t recombine_block(void*, const void*) override { return 0; }
    void copy_block(uint32_t*, const uint32_t*) override {}
    void sum_rows(uint32_t*, const void*, void*) override {}

    int64_t point(uint64_t k, int prime, uint64_t t) const {
        return int64_t(log[k].copy[prime * layout_.block_stride + t / 4].lane[t % 4]);
    }
    std::vector<Write> log;

private:
    const VstLayout& layout_;
};

struct Case {
    int primes, base;
    uint64_t vectors, s;
    int R;
    uint64_t c;
    uint64_t first, step;
};

// Four and eleven primes, strides 1 and 3, untwiddled and twiddled at
// levels 2 to 9 (c up to 2^(R-2) - 1).
constexpr Case cases[] = {
    {4, 1, 8, 1, 4, 0, 0, 1},  {4, 3, 6, 3, 5, 5, 2, 3},  {11, 7, 8, 2, 9, 127, 10, 1},
    {11, 1, 14, 1, 3, 1, 1, 5}, {7, 5, 8, 1, 2, 0, 3, 2}, {9, 3, 10, 3, 6, 9, 0, 4},
};

std::string name(const Case& k) {
    return "n = " + std::to_string(k.primes) + ", base " + std::to_string(k.base) + ", s = " + std::to_string(k.s) +
           ", R = " + std::to_string(k.R) + ", c = " + std::to_string(k.c);
}

// One case's tables, stages and working rows: legs 4 * s rows, an operand
// reaching the fourth block the layers read.
struct StageRun {
    const Case& k;
    const Tables tables;
    const VstLayout layout;
    ScriptedInput input;
    RecordingOutput output;
    Rows work, scratch;

    StageRun(const Case& k, std::mt19937_64& rng)
        : k(k),
          tables(k.primes, k.base),
          layout(row_layout(k.primes, k.vectors)),
          input(tables, layout, k.first + 3 * k.step + 1, rng),
          output(layout),
          work(layout, 4 * k.s),
          scratch(layout, 1) {}

    Rows legs() const { return Rows(layout, 4 * k.s); }
    void forward() {
        vst_stage_radix4_fwd(tables.get(), layout, input, k.first, k.step, work.row(0), k.s, k.R, k.c,
                             scratch.row(0));
    }
    void inverse(uint64_t& check) {
        vst_stage_radix4_inv(tables.get(), layout, check, output, k.first, k.step, work.row(0), k.s, k.R, k.c,
                             scratch.row(0));
    }
    // The four blocks the layers read, into legs 0..3 of `rows`.
    void read_legs(Rows& rows) {
        for (uint64_t j = 0; j < 4; ++j)
            input.read_block(rows.row(j * k.s), k.first + j * k.step, scratch.row(0), no_next_block);
    }
    // The recursive layers' base transform of log-size 2 on every prime's
    // legs of `rows`, strides in slots of one working row.
    void base_layer(Rows& rows, bool inverse) const {
        VstLayout slots = layout;
        slots.kernel_stride = layout.row_stride;
        for (int i = 0; i < k.primes; ++i) {
            const VstPrimeRecord& rec = tables.record(i);
            double* column = rows.row(0) + i * layout.block_stride * 4;
            if (k.c == 0)
                (inverse ? vst_base_inv4 : vst_base_fwd4)(rec, slots, column, k.s);
            else
                (inverse ? vst_base_inv4_col : vst_base_fwd4_col)(rec, slots, column, k.s, k.R, k.c);
        }
    }
    // Point t of prime i in write j.
    double written(uint64_t j, int i, uint64_t t) const {
        return output.log[j].copy[i * layout.block_stride + t / 4].lane[t % 4];
    }
};

bool same_bits(const Rows& a, const Rows& b) {
    return std::memcmp(a.storage.data(), b.storage.data(), a.storage.size() * sizeof(VstVector)) == 0;
}

// Output k of a leg column at leg bitrev_2(k): w^(c k) sum_j y_j w4^(j k),
// w the root of order 2^R.
TEST(VstStageLayers, ForwardReadsFourBlocksThenOneExactLayer) {
    std::mt19937_64 rng(33);
    for (const Case& k : cases) {
        StageRun run(k, rng);
        run.forward();

        ASSERT_EQ(run.input.log.size(), 4u) << name(k);
        for (uint64_t j = 0; j < 4; ++j) {
            EXPECT_EQ(run.input.log[j].row, run.work.row(j * k.s)) << name(k);
            EXPECT_EQ(run.input.log[j].block, k.first + j * k.step) << name(k);
            EXPECT_EQ(run.input.log[j].scratch, run.scratch.row(0)) << name(k);
            EXPECT_EQ(run.input.log[j].next, j < 3 ? k.first + (j + 1) * k.step : no_next_block) << name(k);
        }
        EXPECT_TRUE(run.work.spares_intact()) << name(k);
        // Rows between the legs are not touched.
        for (uint64_t r = 0; r < 4 * k.s; ++r)
            if (r % k.s != 0)
                for (uint64_t t = 0; t < k.vectors * 4; ++t) {
                    ASSERT_EQ(run.work.at(r, 0, t), spare_sentinel) << name(k);
                }

        int wrong = 0;
        for (int i = 0; i < k.primes; ++i) {
            const VstPrimeRecord& rec = run.tables.record(i);
            const int64_t p = run.tables.p(i);
            const int64_t w = root_of(rec, k.R, uint64_t(rec.base));
            const int64_t w4 = power(w, uint64_t(1) << (k.R - 2), p);
            for (uint64_t t = 0; t < k.vectors * 4; ++t) {
                std::vector<int64_t> lane(4);
                for (uint64_t j = 0; j < 4; ++j) lane[j] = run.input.point(k.first + j * k.step, i, t);
                for (uint64_t out = 0; out < 4; ++out) {
                    const double got = run.work.at(bit_reverse(uint32_t(out), 2) * k.s, i, t);
                    if (std::fabs(got) > 2.0 * double(p)) ++wrong;
                    const int64_t expect =
                        mul(power(w, k.c * out, p),
                            int64_t(test::prime_field_dft_at(test::PrimeField{uint64_t(p)}, lane, w4, out)), p);
                    if (residue(got, p) != expect) ++wrong;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << name(k);
    }
}

// Each prime's block goes through the same butterfly as the recursive
// layers' base transform of log-size 2, bit for bit.
TEST(VstStageLayers, ForwardIsTheBaseButterflyOfEveryPrime) {
    std::mt19937_64 rng(34);
    for (const Case& k : cases) {
        StageRun run(k, rng);
        run.forward();
        Rows want = run.legs();
        run.read_legs(want);
        run.base_layer(want, false);
        EXPECT_TRUE(same_bits(run.work, want)) << name(k);
    }
}

// Forward then inverse with the same R and c hands the output stage blocks
// first + k * step in order, each four times what was read; the check word
// keeps its bits and gains each write's.
TEST(VstStageLayers, InverseAfterForwardWritesFourTimesTheBlocks) {
    std::mt19937_64 rng(35);
    for (const Case& k : cases) {
        StageRun run(k, rng);
        run.forward();
        const uint64_t before = uint64_t(1) << 63 | uint64_t(1) << k.first;
        uint64_t check = before;
        run.inverse(check);

        ASSERT_EQ(run.output.log.size(), 4u) << name(k);
        uint64_t want_check = before;
        for (uint64_t j = 0; j < 4; ++j) {
            EXPECT_EQ(run.output.log[j].row, run.work.row(j * k.s)) << name(k);
            EXPECT_EQ(run.output.log[j].block, k.first + j * k.step) << name(k);
            EXPECT_EQ(run.output.log[j].buffer, run.scratch.row(0)) << name(k);
            want_check |= uint64_t(1) << (k.first + j * k.step);
        }
        EXPECT_EQ(check, want_check) << name(k);
        EXPECT_TRUE(run.work.spares_intact()) << name(k);

        int wrong = 0;
        for (int i = 0; i < k.primes; ++i) {
            const int64_t p = run.tables.p(i);
            for (uint64_t j = 0; j < 4; ++j)
                for (uint64_t t = 0; t < k.vectors * 4; ++t) {
                    const int64_t got = int64_t(run.written(j, i, t));
                    if (std::abs(got) > 3 * p) ++wrong;
                    if (mod(got, p) != mod(i128(run.input.point(k.first + j * k.step, i, t)) * 4, p)) ++wrong;
                }
        }
        EXPECT_EQ(wrong, 0) << name(k);
    }
}

// On any legs the inverse is congruent to the recursive layers' base
// inverse of every prime, and equal to it bit for bit when untwiddled (the
// twiddled form leaves its first leg unreduced).
TEST(VstStageLayers, InverseMatchesTheBaseButterflyOfEveryPrime) {
    std::mt19937_64 rng(36);
    for (const Case& k : cases) {
        StageRun run(k, rng);
        run.read_legs(run.work);
        Rows want = run.legs();
        run.read_legs(want);
        uint64_t check = 0;
        run.inverse(check);
        run.base_layer(want, true);
        if (k.c == 0) {
            EXPECT_TRUE(same_bits(run.work, want)) << name(k);
        }
        int wrong = 0;
        for (int i = 0; i < k.primes; ++i) {
            const int64_t p = run.tables.p(i);
            for (uint64_t j = 0; j < 4; ++j)
                for (uint64_t t = 0; t < k.vectors * 4; ++t)
                    if (mod(int64_t(run.written(j, i, t)), p) != residue(want.at(j * k.s, i, t), p)) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << name(k);
    }
}

// The twiddled inverse lets its first leg in unreduced: every point is the
// scalar formula with y0 as it came, bit for bit.
TEST(VstStageLayers, TwiddledInverseTakesTheFirstLegUnreduced) {
    std::mt19937_64 rng(37);
    for (const Case& k : cases) {
        if (k.c == 0) continue;
        StageRun run(k, rng);
        run.read_legs(run.work);
        // A first leg of up to twice the prime, as the recursion leaves it.
        for (int i = 0; i < k.primes; ++i)
            for (uint64_t t = 0; t < k.vectors * 4; t += 3) run.work.at(0, i, t) += double(2 * run.tables.p(i) - 1);
        Rows before = run.work;
        uint64_t check = 0;
        run.inverse(check);
        int wrong = 0;
        for (int i = 0; i < k.primes; ++i) {
            const VstPrimeRecord& rec = run.tables.record(i);
            const double p = rec.prime_scalar, q = rec.neg_inverse.lane[0];
            const double* const* iw = rec.scalar_tables_inv;
            const double d = iw[k.R - 1][k.c], e = iw[k.R][k.c], f = iw[k.R][k.c + (uint64_t(1) << (k.R - 2))];
            for (uint64_t t = 0; t < k.vectors * 4; ++t) {
                const double y0 = before.at(0, i, t), y1 = before.at(k.s, i, t), y2 = before.at(2 * k.s, i, t),
                             y3 = before.at(3 * k.s, i, t);
                const double A = vst_mul_mod(d, y1, p, q), D = vst_mul_mod(d, y3, p, q);
                const double F = vst_mul_mod(e, D + y2, p, q), L = vst_mul_mod(f, y2 - D, p, q);
                const double want[4] = {(y0 + A) + F, (y0 - A) + L, (y0 + A) - F, (y0 - A) - L};
                for (uint64_t j = 0; j < 4; ++j)
                    if (run.written(j, i, t) != want[j]) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << name(k);
    }
}

}  // namespace
}  // namespace kvp
