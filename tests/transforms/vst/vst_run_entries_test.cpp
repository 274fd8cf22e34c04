// The run entries against the exact transform of a run: the forward leaves
// the length-N transform of each prime's run (N = 2^a kernel lengths) in the
// kernels' order, the inverse of a square or product of such spectra gives N
// times the cyclic convolution of the runs, whatever the split. Short runs
// against the bottom steps' one-run forms, and the workspace each entry
// touches.
#include <gtest/gtest.h>

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/memory/aligned_malloc.h"
#include "transforms/vst/vst_bottom_steps.h"
#include "transforms/vst/vst_layers_oracle.h"
#include "transforms/vst/vst_layout.h"
#include "transforms/vst/vst_modular.h"
#include "transforms/vst/vst_packed_form.h"
#include "transforms/vst/vst_params.h"
#include "transforms/vst/vst_run_entries.h"
#include "transforms/vst/vst_tables.h"

namespace kvp {
namespace {

using namespace vst_oracle;

constexpr int max_levels = 6;

// The tables of one (primes, base) with vector tables max_levels above the
// kernel, and a layout that fuses that many.
class RunSetup {
public:
    RunSetup(int primes, int base, int32_t kernel_levels) {
        const uint32_t columns = uint32_t(vst_log2_primes(primes)) + max_levels;
        vst_tables_setup(tables_, *vst_find_spec(primes, base),
                         VstLevelPair{uint32_t(kernel_levels) + max_levels, columns});
        VstTables::allocate(tables_);
        layout_.init(vst_table_limits(tables_), kernel_levels, max_levels, int32_t(columns));
    }
    ~RunSetup() { aligned_free(tables_.prime_records); }
    RunSetup(const RunSetup&) = delete;
    RunSetup& operator=(const RunSetup&) = delete;

    const VstTables& tables() const { return tables_; }
    const VstLayout& layout() const { return layout_; }
    const VstPrimeRecord& record(int i) const { return tables_.prime_records[i]; }
    int primes() const { return tables_.primes; }
    int64_t p(int i) const { return int64_t(record(i).prime_scalar); }
    uint64_t L() const { return layout_.kernel_length; }
    KernelShape shape() const { return {int(layout_.kernel->m), int(layout_.kernel->k)}; }
    std::string name(int a) const {
        return "primes = " + std::to_string(tables_.primes) + ", L = " + std::to_string(L()) +
               ", a = " + std::to_string(a);
    }

private:
    VstTables tables_{};
    VstLayout layout_{};
};

// One run of 2^a packed rows.
struct Area {
    const RunSetup& setup;
    int a;
    std::vector<VstVector> units;

    Area(const RunSetup& setup, int a) : setup(setup), a(a), units(setup.layout().packed_row << a) {}

    unsigned char* data() { return reinterpret_cast<unsigned char*>(units.data()); }
    uint64_t offset(int prime, uint64_t r) const {
        return (r * setup.layout().packed_row + uint64_t(prime) * setup.layout().packed_block) * 32;
    }
    unsigned char* block(int prime, uint64_t r) { return data() + offset(prime, r); }
    const unsigned char* block(int prime, uint64_t r) const {
        return reinterpret_cast<const unsigned char*>(units.data()) + offset(prime, r);
    }
    void put(int prime, uint64_t r, const std::vector<int64_t>& points) {
        const VstModulus M(setup.record(prime));
        for (uint64_t g = 0; g < points.size() / 16; ++g) {
            alignas(32) double v[16];
            for (int i = 0; i < 16; ++i) v[i] = double(points[16 * g + i]);
            vst_pack_residue_group(_mm256_load_pd(v), _mm256_load_pd(v + 4), _mm256_load_pd(v + 8),
                                   _mm256_load_pd(v + 12), M.p, M.q, block(prime, r) + 96 * g);
        }
        _mm_sfence();
    }
    std::vector<int64_t> get(int prime, uint64_t r) {
        std::vector<int64_t> points(setup.L());
        for (uint64_t g = 0; g < setup.L() / 16; ++g) {
            alignas(32) double v[16];
            __m256d v0, v1, v2, v3;
            vst_unpack_residue_group(block(prime, r) + 96 * g, v0, v1, v2, v3);
            _mm256_store_pd(v, v0);
            _mm256_store_pd(v + 4, v1);
            _mm256_store_pd(v + 8, v2);
            _mm256_store_pd(v + 12, v3);
            for (int i = 0; i < 16; ++i) points[16 * g + i] = int64_t(v[i]);
        }
        return points;
    }
    // One prime's run as N residues, block after block.
    std::vector<int64_t> points(int prime) {
        std::vector<int64_t> out;
        for (uint64_t r = 0; r < (uint64_t(1) << a); ++r)
            for (int64_t x : get(prime, r)) out.push_back(mod(x, setup.p(prime)));
        return out;
    }
    void fill_random(std::mt19937_64& rng) {
        for (int i = 0; i < setup.primes(); ++i) {
            const int64_t p = setup.p(i);
            std::uniform_int_distribution<int64_t> pick(-(p - 1) / 2, (p - 1) / 2);
            for (uint64_t r = 0; r < (uint64_t(1) << a); ++r) {
                std::vector<int64_t> values(setup.L());
                for (int64_t& x : values) x = pick(rng);
                put(i, r, values);
            }
        }
    }
    bool operator==(const Area& other) const {
        return std::memcmp(units.data(), other.units.data(), units.size() * sizeof(VstVector)) == 0;
    }
};

// Exactly vst_run_workspace_blocks(a) blocks, then a guard block; all filled
// with a pattern.
struct Workspace {
    std::vector<VstVector> units;
    uint64_t stride;
    Workspace(const VstLayout& layout, int a)
        : units((vst_run_workspace_blocks(uint32_t(a)) + 1) * layout.block_stride), stride(layout.block_stride) {
        for (VstVector& v : units)
            for (double& d : v.lane) d = -7.5;
    }
    double* data() { return units[0].lane; }
    bool block_untouched(uint64_t r) const {
        for (uint64_t v = r * stride; v < (r + 1) * stride; ++v)
            for (double d : units[v].lane)
                if (d != -7.5) return false;
        return true;
    }
};

// N * (x (*) y) mod p, cyclic of length N.
std::vector<int64_t> scaled_cyclic(const std::vector<int64_t>& x, const std::vector<int64_t>& y, int64_t p) {
    const size_t n = x.size();
    std::vector<int64_t> out(n);
    for (size_t k = 0; k < n; ++k) {
        i128 sum = 0;
        for (size_t j = 0; j < n; ++j) sum = mod(sum + i128(x[j]) * y[(k + n - j) % n], p);
        out[k] = mul(int64_t(sum), int64_t(n), p);
    }
    return out;
}

struct Case {
    int primes;
    int base;
    int32_t kernel_levels;
    int top;  // the largest a run
};
constexpr Case exact_cases[] = {{4, 1, 5, 6}, {5, 3, 4, 5}, {7, 7, 4, 4}};

TEST(VstRunEntries, SplitKeepsTwoRowLevelsAtLeast) {
    struct Split {
        int a, columns;
    };
    for (const Split& s : {Split{4, 2}, Split{5, 2}, Split{6, 4}, Split{7, 4}, Split{8, 4}, Split{9, 4},
                           Split{10, 5}, Split{15, 5}, Split{16, 8}, Split{21, 8}, Split{22, 11}, Split{27, 11}})
        EXPECT_EQ(vst_conv_split(s.a), s.columns) << "a = " << s.a;
    for (int a = 4; a <= 40; ++a) EXPECT_GE(a - vst_conv_split(a), 2) << "a = " << a;
}

// Block b of prime i at kernel position P holds X[bitrev_a(b) + 2^a * (the
// index P holds)], X the length-N transform of the prime's run.
TEST(VstRunEntries, ForwardIsTheTransformOfTheRun) {
    std::mt19937_64 rng(61);
    for (const Case& c : exact_cases) {
        const RunSetup s(c.primes, c.base, c.kernel_levels);
        for (int a = 2; a <= c.top; ++a) {
            Area x(s, a);
            x.fill_random(rng);
            std::vector<std::vector<int64_t>> before;
            for (int i = 0; i < c.primes; ++i) before.push_back(x.points(i));
            Workspace w(s.layout(), a);
            vst_run_fwd(s.tables(), s.layout(), uint32_t(a), w.data(), x.data());
            const uint64_t blocks = uint64_t(1) << a;
            for (int i = 0; i < c.primes; ++i) {
                const int64_t p = s.p(i);
                const int64_t w_n = root_of(s.record(i), s.shape().k + a, 1);
                int wrong = 0;
                for (uint64_t b = 0; b < blocks; ++b) {
                    const std::vector<int64_t> got = x.get(i, b);
                    for (uint32_t P = 0; P < s.L(); ++P) {
                        const uint64_t index = bit_reverse(uint32_t(b), a) + blocks * kernel_order(s.shape(), P);
                        if (mod(got[P], p) != dft_entry(before[size_t(i)], w_n, index, p)) ++wrong;
                    }
                }
                EXPECT_EQ(wrong, 0) << s.name(a) << ", prime " << i;
            }
        }
    }
}

// The inverse entries of squares and products of forward spectra give N
// times the cyclic convolutions of the runs; B is only read, and squaring in
// place leaves what a separate destination receives.
TEST(VstRunEntries, InverseOfProductsIsTheScaledConvolution) {
    std::mt19937_64 rng(67);
    for (const Case& c : exact_cases) {
        const RunSetup s(c.primes, c.base, c.kernel_levels);
        for (int a = 2; a <= c.top; ++a) {
            Area x(s, a), y(s, a);
            x.fill_random(rng);
            y.fill_random(rng);
            std::vector<std::vector<int64_t>> xs, ys;
            for (int i = 0; i < c.primes; ++i) {
                xs.push_back(x.points(i));
                ys.push_back(y.points(i));
            }
            Workspace w(s.layout(), a);
            vst_run_fwd(s.tables(), s.layout(), uint32_t(a), w.data(), x.data());
            vst_run_fwd(s.tables(), s.layout(), uint32_t(a), w.data(), y.data());
            const Area y_spectrum = y;
            Area square(s, a), in_place = x;
            vst_run_sqr_inv(s.tables(), s.layout(), uint32_t(a), w.data(), square.data(), x.data());
            vst_run_sqr_inv(s.tables(), s.layout(), uint32_t(a), w.data(), in_place.data(), in_place.data());
            vst_run_mul_inv(s.tables(), s.layout(), uint32_t(a), w.data(), x.data(), y.data());
            EXPECT_TRUE(y == y_spectrum) << s.name(a);
            EXPECT_TRUE(in_place == square) << s.name(a);
            for (int i = 0; i < c.primes; ++i) {
                const int64_t p = s.p(i);
                EXPECT_EQ(square.points(i), scaled_cyclic(xs[size_t(i)], xs[size_t(i)], p))
                    << s.name(a) << ", square, prime " << i;
                EXPECT_EQ(x.points(i), scaled_cyclic(xs[size_t(i)], ys[size_t(i)], p))
                    << s.name(a) << ", product, prime " << i;
            }
        }
    }
}

// Runs of 2 and 3 levels are the bottom steps' one-run forms, bit for bit.
TEST(VstRunEntries, ShortRunsAreTheOneRunForms) {
    std::mt19937_64 rng(71);
    const RunSetup s(6, 5, 4);
    for (int a : {2, 3}) {
        Area x(s, a), y(s, a);
        x.fill_random(rng);
        y.fill_random(rng);
        Area x_one = x, y_one = y, d(s, a), d_one(s, a);
        Workspace w(s.layout(), a);
        const auto one_fwd = a == 2 ? vst_run_fwd4 : vst_run_fwd8;
        const auto one_sqr = a == 2 ? vst_run_sqr_inv4 : vst_run_sqr_inv8;
        const auto one_mul = a == 2 ? vst_run_mul_inv4 : vst_run_mul_inv8;
        vst_run_fwd(s.tables(), s.layout(), uint32_t(a), w.data(), x.data());
        vst_run_fwd(s.tables(), s.layout(), uint32_t(a), w.data(), y.data());
        one_fwd(s.tables(), s.layout(), w.data(), x_one.data());
        one_fwd(s.tables(), s.layout(), w.data(), y_one.data());
        EXPECT_TRUE(x == x_one && y == y_one) << "forward, a = " << a;
        vst_run_sqr_inv(s.tables(), s.layout(), uint32_t(a), w.data(), d.data(), x.data());
        one_sqr(s.tables(), s.layout(), w.data(), d_one.data(), x_one.data());
        EXPECT_TRUE(d == d_one) << "square, a = " << a;
        vst_run_mul_inv(s.tables(), s.layout(), uint32_t(a), w.data(), x.data(), y.data());
        one_mul(s.tables(), s.layout(), w.data(), x_one.data(), y_one.data());
        EXPECT_TRUE(x == x_one) << "multiply, a = " << a;
    }
}

// A table block of prime i alone, given the areas from prime i's blocks on,
// leaves those blocks as the whole table block does and no other byte
// changed: each prime is one step found packed_block units further on.
TEST(VstRunEntries, EachPrimeIsItsOwnStep) {
    std::mt19937_64 rng(79);
    const RunSetup s(4, 3, 4);
    const uint64_t prime_bytes = s.layout().packed_block * 32;
    for (int a : {4, 5})
        for (int i : {0, 3}) {
            VstTables one = s.tables();
            one.primes = 1;
            one.prime_records = &s.tables().prime_records[i];
            Area x(s, a), y(s, a);
            x.fill_random(rng);
            y.fill_random(rng);
            Area x_one = x, y_one = y, d(s, a), d_one(s, a);
            Workspace w(s.layout(), a);
            vst_run_fwd(s.tables(), s.layout(), uint32_t(a), w.data(), x.data());
            vst_run_fwd(s.tables(), s.layout(), uint32_t(a), w.data(), y.data());
            vst_run_sqr_inv(s.tables(), s.layout(), uint32_t(a), w.data(), d.data(), x.data());
            vst_run_mul_inv(s.tables(), s.layout(), uint32_t(a), w.data(), x.data(), y.data());

            const Area x0 = x_one, y0 = y_one;
            vst_run_fwd(one, s.layout(), uint32_t(a), w.data(), x_one.data() + i * prime_bytes);
            vst_run_fwd(one, s.layout(), uint32_t(a), w.data(), y_one.data() + i * prime_bytes);
            vst_run_sqr_inv(one, s.layout(), uint32_t(a), w.data(), d_one.data() + i * prime_bytes,
                            x_one.data() + i * prime_bytes);
            vst_run_mul_inv(one, s.layout(), uint32_t(a), w.data(), x_one.data() + i * prime_bytes,
                            y_one.data() + i * prime_bytes);
            const Area none(s, a);
            for (int j = 0; j < s.primes(); ++j)
                for (uint64_t r = 0; r < (uint64_t(1) << a); ++r) {
                    const std::string where = s.name(a) + ", prime " + std::to_string(i) + ", block " +
                                              std::to_string(j) + "/" + std::to_string(r);
                    const Area& xs = j == i ? x : x0;
                    const Area& ys = j == i ? y : y0;
                    const Area& ds = j == i ? d : none;
                    EXPECT_EQ(0, std::memcmp(x_one.block(j, r), xs.block(j, r), prime_bytes)) << where;
                    EXPECT_EQ(0, std::memcmp(y_one.block(j, r), ys.block(j, r), prime_bytes)) << where;
                    EXPECT_EQ(0, std::memcmp(d_one.block(j, r), ds.block(j, r), prime_bytes)) << where;
                }
        }
}

// A workspace of vst_run_workspace_blocks(a) blocks is enough for every
// entry: forward and square stay within the run's 2^a blocks, the multiply
// also writes block 2^a as scratch, whatever the split, and the guard block
// after the workspace never changes.
TEST(VstRunEntries, WorkspaceBlocksEachEntryUses) {
    std::mt19937_64 rng(73);
    const RunSetup s(5, 1, 5);
    // The drivers' column buffer covers every run they hand an entry.
    EXPECT_GE(s.layout().column_buffer,
              vst_run_workspace_blocks(s.layout().fused_levels) * s.layout().block_stride);
    for (int a = 2; a <= max_levels; ++a) {
        const uint64_t blocks = uint64_t(1) << a;
        Area x(s, a), y(s, a), d(s, a);
        x.fill_random(rng);
        y.fill_random(rng);
        Workspace forward(s.layout(), a), square(s.layout(), a), multiply(s.layout(), a);
        vst_run_fwd(s.tables(), s.layout(), uint32_t(a), forward.data(), x.data());
        vst_run_fwd(s.tables(), s.layout(), uint32_t(a), forward.data(), y.data());
        vst_run_sqr_inv(s.tables(), s.layout(), uint32_t(a), square.data(), d.data(), x.data());
        vst_run_mul_inv(s.tables(), s.layout(), uint32_t(a), multiply.data(), x.data(), y.data());
        EXPECT_TRUE(forward.block_untouched(blocks)) << "a = " << a;
        EXPECT_TRUE(square.block_untouched(blocks)) << "a = " << a;
        EXPECT_FALSE(multiply.block_untouched(blocks)) << "a = " << a;
        for (const Workspace* w : {&forward, &square, &multiply})
            EXPECT_TRUE(w->block_untouched(blocks + 1)) << "guard, a = " << a;
    }
}

}  // namespace
}  // namespace kvp
