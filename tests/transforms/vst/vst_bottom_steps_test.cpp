// The bottom steps against the exact transform of a run: the forward leaves
// the length-N transform of each prime's run (N = 2^a kernel lengths) in the
// kernels' order, and the inverse of a square or product of such spectra
// gives N times the cyclic convolution of the runs. The n-run forms against
// the one-run forms, in-place against separate destinations, and what each
// form may touch.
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
#include "transforms/vst/vst_tables.h"

namespace kvp {
namespace {

using namespace vst_oracle;

// The tables of one (primes, base) with vector tables three levels above the
// kernel, and a layout over them.
class BottomSetup {
public:
    BottomSetup(int primes, int base, int32_t kernel_levels = 0) {
        // A kernel_levels of 0 selects the default for the base; other values are taken as given.
        const int32_t k = kernel_levels != 0 ? kernel_levels : vst_default_kernel_levels(base);
        const uint32_t columns = uint32_t(vst_log2_primes(primes)) + 3;
        // The result of vst_find_spec is dereferenced directly, so a test may only name a (primes,
        // base) pair that has a spec.
        vst_tables_setup(tables_, *vst_find_spec(primes, base), VstLevelPair{uint32_t(k) + 3, columns});
        VstTables::allocate(tables_);
        // The layout takes its limits from the tables, so it is initialised after they are set up.
        layout_.init(vst_table_limits(tables_), k, 3, int32_t(columns));
    }
    // This object owns the prime records. Copying is deleted because a second destructor would
    // free the same pointer again.
    ~BottomSetup() { aligned_free(tables_.prime_records); }
    BottomSetup(const BottomSetup&) = delete;
    BottomSetup& operator=(const BottomSetup&) = delete;

    const VstTables& tables() const { return tables_; }
    const VstLayout& layout() const { return layout_; }
    const VstPrimeRecord& record(int i) const { return tables_.prime_records[i]; }
    int64_t p(int i) const { return int64_t(record(i).prime_scalar); }
    uint64_t L() const { return layout_.kernel_length; }
    KernelShape shape() const { return {int(layout_.kernel->m), int(layout_.kernel->k)}; }
    std::string name() const {
        return "primes = " + std::to_string(tables_.primes) + ", L = " + std::to_string(L());
    }

private:
    VstTables tables_{};
    VstLayout layout_{};
};

// `runs` runs of 2^a packed rows; points of (run, prime, block) in natural
// order.
struct Area {
    // Held by reference: the setup must outlive the area. Copying an area still duplicates its
    // units, which is how the tests take snapshots.
    const BottomSetup& setup;
    int a;
    uint64_t runs;
    std::vector<VstVector> units;

    Area(const BottomSetup& setup, int a, uint64_t runs)
        : setup(setup), a(a), runs(runs), units((runs << a) * setup.layout().packed_row) {}

    unsigned char* data() { return reinterpret_cast<unsigned char*>(units.data()); }
    unsigned char* block(uint64_t run, int prime, uint64_t r) {
        const VstLayout& layout = setup.layout();
        // packed_row and packed_block count 32-byte vectors, hence the factor 32. With a = 2,
        // block 3 of run 1 lies in row (1 << 2) + 3 = 7, and the prime selects the position within
        // that row.
        return data() + (((run << a) + r) * layout.packed_row + uint64_t(prime) * layout.packed_block) * 32;
    }
    unsigned char* run(uint64_t j) { return block(j, 0, 0); }
    uint64_t run_bytes() const { return (setup.layout().packed_row << a) * 32; }

    // Packs 16 residues at a time into 96 bytes, 48 bits for each. The number of points must be a
    // multiple of 16, since a remainder would not be written.
    void put(uint64_t run, int prime, uint64_t r, const std::vector<int64_t>& points) {
        const VstModulus M(setup.record(prime));
        for (uint64_t g = 0; g < points.size() / 16; ++g) {
            // The aligned loads below need 32-byte alignment.
            alignas(32) double v[16];
            for (int i = 0; i < 16; ++i) v[i] = double(points[16 * g + i]);
            vst_pack_residue_group(_mm256_load_pd(v), _mm256_load_pd(v + 4), _mm256_load_pd(v + 8),
                                   _mm256_load_pd(v + 12), M.p, M.q, block(run, prime, r) + 96 * g);
        }
        _mm_sfence();
    }
    // The reverse of put: returns the residues as they are stored, without reducing them, so a
    // range check on the result sees what a step really wrote.
    std::vector<int64_t> get(uint64_t run, int prime, uint64_t r) {
        const uint64_t L = setup.L();
        std::vector<int64_t> points(L);
        for (uint64_t g = 0; g < L / 16; ++g) {
            alignas(32) double v[16];
            __m256d v0, v1, v2, v3;
            vst_unpack_residue_group(block(run, prime, r) + 96 * g, v0, v1, v2, v3);
            _mm256_store_pd(v, v0);
            _mm256_store_pd(v + 4, v1);
            _mm256_store_pd(v + 8, v2);
            _mm256_store_pd(v + 12, v3);
            for (int i = 0; i < 16; ++i) points[16 * g + i] = int64_t(v[i]);
        }
        return points;
    }
    // One prime's run as N points, block after block, as residues mod p.
    std::vector<int64_t> run_points(uint64_t run, int prime) {
        // mod brings the balanced residues into the range the oracle works in. Runs can then be
        // compared by value with computed convolutions.
        std::vector<int64_t> out;
        for (uint64_t r = 0; r < (uint64_t(1) << a); ++r)
            for (int64_t x : get(run, prime, r)) out.push_back(mod(x, setup.p(prime)));
        return out;
    }
    void fill_random(std::mt19937_64& rng) {
        for (uint64_t j = 0; j < runs; ++j)
            for (int i = 0; i < setup.tables().primes; ++i) {
                const int64_t p = setup.p(i);
                // The bounds cover each residue modulo p exactly once: p = 7 gives -3 to 3. The
                // generator comes from the caller with a fixed seed, so a failing run can be
                // repeated.
                std::uniform_int_distribution<int64_t> pick(-(p - 1) / 2, (p - 1) / 2);
                for (uint64_t r = 0; r < (uint64_t(1) << a); ++r) {
                    std::vector<int64_t> points(setup.L());
                    for (int64_t& x : points) x = pick(rng);
                    put(j, i, r, points);
                }
            }
    }
    // Compares the packed bytes, gaps between blocks included, which is stricter than equal
    // residues modulo p. The length comes from this area alone, so both must have the same shape.
    bool operator==(const Area& other) const {
        return std::memcmp(units.data(), other.units.data(), units.size() * sizeof(VstVector)) == 0;
    }
};

// 2^a + 1 blocks and a guard block, all filled with a pattern.
struct Workspace {
    std::vector<VstVector> units;
    uint64_t stride;
    // block_stride counts vectors. For a = 2 there are 6 blocks: 0 to 3 for the run, 4 as the
    // extra one and 5 as the guard.
    explicit Workspace(const VstLayout& layout, int a)
        : units(((uint64_t(1) << a) + 2) * layout.block_stride), stride(layout.block_stride) {
        // The pattern is not a whole number, so no stored residue can be mistaken for it, and
        // unlike a NaN it compares equal to itself.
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

// The ASSERT returns from this helper only. A refused call is reported as a failure, but the test
// that called it continues.
void forward_runs(const BottomSetup& s, int a, uint64_t count, double* w, void* x) {
    ASSERT_TRUE(vst_bottom_fwd(s.tables(), s.layout(), uint32_t(a), count, w, x));
}
// Chooses the four-block or eight-block form. Callers must pass a = 2 or 3, since every value
// other than 2 ends in the eight-block form. The transform replaces the run at x.
void run_forward(const BottomSetup& s, int a, double* w, void* x) {
    if (a == 2) vst_run_fwd4(s.tables(), s.layout(), w, x);
    else vst_run_fwd8(s.tables(), s.layout(), w, x);
}
// Takes a forward spectrum at src and leaves the inverse of its square at d. d and src may be the
// same run.
void run_square(const BottomSetup& s, int a, double* w, void* d, const void* src) {
    if (a == 2) vst_run_sqr_inv4(s.tables(), s.layout(), w, d, src);
    else vst_run_sqr_inv8(s.tables(), s.layout(), w, d, src);
}
// Both x and y must hold forward spectra. The result replaces x, so a test that still needs that
// spectrum has to use it first.
void run_multiply(const BottomSetup& s, int a, double* w, void* x, const void* y) {
    if (a == 2) vst_run_mul_inv4(s.tables(), s.layout(), w, x, y);
    else vst_run_mul_inv8(s.tables(), s.layout(), w, x, y);
}

// N * (x (*) y) mod p, cyclic of length N.
std::vector<int64_t> scaled_cyclic(const std::vector<int64_t>& x, const std::vector<int64_t>& y, int64_t p) {
    const size_t n = x.size();
    std::vector<int64_t> out(n);
    // Direct quadratic sum. Reducing after each term keeps the total below about p^2, under 2^97,
    // well within 128 bits.
    for (size_t k = 0; k < n; ++k) {
        i128 sum = 0;
        // n is added before subtracting j because the indices are unsigned: k = 0, j = 1, n = 4
        // gives 3.
        for (size_t j = 0; j < n; ++j) sum = mod(sum + i128(x[j]) * y[(k + n - j) % n], p);
        // The inverse steps do not divide by the length, so the expected values carry the factor
        // N.
        out[k] = mul(int64_t(sum), int64_t(n), p);
    }
    return out;
}

struct Case {
    int primes;
    int base;
    int32_t kernel_levels;
};
// Each base appears once. The kernels are kept short because the reference transform and
// convolution take time quadratic in N.
constexpr Case exact_cases[] = {{4, 1, 5}, {5, 3, 4}, {7, 7, 4}, {6, 5, 4}};

// Block b of prime i at kernel position P holds X[bitrev_a(b) + 2^a * (the
// index P holds)], X the length-N transform of the prime's run.
TEST(VstBottomSteps, ForwardIsTheTransformOfTheRun) {
    std::mt19937_64 rng(31);
    for (const Case& c : exact_cases) {
        const BottomSetup s(c.primes, c.base, c.kernel_levels);
        for (int a : {2, 3}) {
            Area x(s, a, 1);
            x.fill_random(rng);
            std::vector<std::vector<int64_t>> before;
            // The transform works in place, so the input points have to be saved before it runs.
            for (int i = 0; i < c.primes; ++i) before.push_back(x.run_points(0, i));
            Workspace w(s.layout(), a);
            run_forward(s, a, w.data(), x.data());
            const uint64_t blocks = uint64_t(1) << a;
            for (int i = 0; i < c.primes; ++i) {
                const int64_t p = s.p(i);
                // The run is 2^a kernels long, so its root belongs to a more levels than the
                // kernel's own.
                const int64_t w_n = root_of(s.record(i), s.shape().k + a, 1);
                // Mismatches are counted, so a broken transform gives one message per prime
                // instead of one per point.
                int wrong = 0;
                for (uint64_t b = 0; b < blocks; ++b) {
                    const std::vector<int64_t> got = x.get(0, i, b);
                    for (uint32_t P = 0; P < s.L(); ++P) {
                        // With a = 2, block 1 has bit_reverse(1, 2) = 2 and holds the indices 2 +
                        // 4 * kernel_order(P), those equal to 2 modulo 4. With a = 3, block 3
                        // (011) goes to 6 (110).
                        const uint64_t index = bit_reverse(uint32_t(b), a) + blocks * kernel_order(s.shape(), P);
                        if (mod(got[P], p) != dft_entry(before[size_t(i)], w_n, index, p)) ++wrong;
                    }
                }
                EXPECT_EQ(wrong, 0) << s.name() << ", a = " << a << ", prime " << i;
            }
        }
    }
}

// The inverse steps of squares and products of forward spectra give N times
// the cyclic convolutions of the runs; B is only read.
TEST(VstBottomSteps, InverseOfProductsIsTheScaledConvolution) {
    std::mt19937_64 rng(37);
    for (const Case& c : exact_cases) {
        const BottomSetup s(c.primes, c.base, c.kernel_levels);
        for (int a : {2, 3}) {
            Area x(s, a, 1), y(s, a, 1);
            x.fill_random(rng);
            y.fill_random(rng);
            std::vector<std::vector<int64_t>> xs, ys;
            // The expected convolutions are built from the points, so these are taken before the
            // forward steps turn both areas into spectra.
            for (int i = 0; i < c.primes; ++i) {
                xs.push_back(x.run_points(0, i));
                ys.push_back(y.run_points(0, i));
            }
            Workspace w(s.layout(), a);
            run_forward(s, a, w.data(), x.data());
            run_forward(s, a, w.data(), y.data());
            // Kept to show afterwards that the multiply step left its second operand unchanged,
            // byte for byte.
            const Area y_spectrum = y;
            Area square(s, a, 1);
            // The square comes first: it only reads the spectrum in x, while the multiply step
            // overwrites it.
            run_square(s, a, w.data(), square.data(), x.data());
            run_multiply(s, a, w.data(), x.data(), y.data());
            EXPECT_TRUE(y == y_spectrum) << s.name();
            for (int i = 0; i < c.primes; ++i) {
                const int64_t p = s.p(i);
                const std::vector<int64_t> want_square = scaled_cyclic(xs[size_t(i)], xs[size_t(i)], p);
                const std::vector<int64_t> want_product = scaled_cyclic(xs[size_t(i)], ys[size_t(i)], p);
                EXPECT_EQ(square.run_points(0, i), want_square) << s.name() << ", a = " << a << ", prime " << i;
                EXPECT_EQ(x.run_points(0, i), want_product) << s.name() << ", a = " << a << ", prime " << i;
            }
        }
    }
}

// Every stored residue of the results is reduced: balanced within p.
TEST(VstBottomSteps, ResultsAreBalancedResidues) {
    std::mt19937_64 rng(41);
    const BottomSetup s(9, 3, 5);
    for (int a : {2, 3}) {
        Area x(s, a, 2), y(s, a, 2);
        x.fill_random(rng);
        y.fill_random(rng);
        Workspace w(s.layout(), a);
        forward_runs(s, a, 2, w.data(), x.data());
        forward_runs(s, a, 2, w.data(), y.data());
        Area square(s, a, 2);
        ASSERT_TRUE(vst_bottom_sqr_inv(s.tables(), s.layout(), uint32_t(a), 2, w.data(), square.data(), x.data()));
        ASSERT_TRUE(vst_bottom_mul_inv(s.tables(), s.layout(), uint32_t(a), 2, w.data(), x.data(), y.data()));
        // By now y still holds a forward spectrum, while x and square hold inverse results, so the
        // outputs of both directions are checked.
        for (Area* area : {&x, &y, &square}) {
            // A residue is outside when 2|v| > p, which avoids halving the odd p: for p = 7, 3
            // gives 6 and passes, 4 gives 8 and counts. The values come from get, because
            // run_points would reduce them and hide the error.
            int outside = 0;
            for (uint64_t j = 0; j < 2; ++j)
                for (int i = 0; i < 9; ++i)
                    for (uint64_t r = 0; r < (uint64_t(1) << a); ++r)
                        for (int64_t v : area->get(j, i, r))
                            if (2 * (v < 0 ? -v : v) > s.p(i)) ++outside;
            EXPECT_EQ(outside, 0) << "a = " << a;
        }
    }
}

// Over n runs every run ends as the one-run form leaves it, for 1 and 3 runs.
TEST(VstBottomSteps, RunsEqualTheOneRunFormRunByRun) {
    std::mt19937_64 rng(43);
    for (const Case& c : {Case{5, 1, 6}, Case{11, 5, 4}}) {
        const BottomSetup s(c.primes, c.base, c.kernel_levels);
        for (int a : {2, 3})
            for (uint64_t n : {uint64_t(1), uint64_t(3)}) {
                Area x(s, a, n), y(s, a, n);
                x.fill_random(rng);
                y.fill_random(rng);
                Workspace w(s.layout(), a);
                // Applies a one-run step to each run in turn. The steps share one workspace, so
                // none may depend on what an earlier run left there.
                const auto each_run = [&](Area& area, auto step) {
                    for (uint64_t j = 0; j < n; ++j) step(area.run(j));
                };

                // Copied before the forward step, so that both forms start from identical bytes.
                Area x_runs = x, y_runs = y;
                forward_runs(s, a, n, w.data(), x.data());
                forward_runs(s, a, n, w.data(), y.data());
                each_run(x_runs, [&](unsigned char* r) { run_forward(s, a, w.data(), r); });
                each_run(y_runs, [&](unsigned char* r) { run_forward(s, a, w.data(), r); });
                EXPECT_TRUE(x == x_runs) << s.name() << ", forward, a = " << a << ", n = " << n;

                Area square(s, a, n), square_runs(s, a, n);
                ASSERT_TRUE(vst_bottom_sqr_inv(s.tables(), s.layout(), uint32_t(a), n, w.data(), square.data(),
                                               x.data()));
                // Reads x_runs, which the check above has just compared with x. A difference found
                // here therefore comes from the square step if that check passed.
                for (uint64_t j = 0; j < n; ++j) run_square(s, a, w.data(), square_runs.run(j), x_runs.run(j));
                EXPECT_TRUE(square == square_runs) << s.name() << ", square, a = " << a << ", n = " << n;

                ASSERT_TRUE(vst_bottom_mul_inv(s.tables(), s.layout(), uint32_t(a), n, w.data(), x.data(),
                                               y.data()));
                // The multiply comparison goes last because it replaces the spectra in x and
                // x_runs, which the squares still had to read.
                for (uint64_t j = 0; j < n; ++j) run_multiply(s, a, w.data(), x_runs.run(j), y_runs.run(j));
                EXPECT_TRUE(x == x_runs) << s.name() << ", multiply, a = " << a << ", n = " << n;
            }
    }
}

// Squaring in place (D == S) leaves what a separate destination receives.
TEST(VstBottomSteps, SquareInPlaceEqualsSeparateDestination) {
    std::mt19937_64 rng(47);
    const BottomSetup s(8, 7, 5);
    for (int a : {2, 3})
        for (uint64_t n : {uint64_t(1), uint64_t(2)}) {
            Area x(s, a, n);
            x.fill_random(rng);
            Workspace w(s.layout(), a);
            forward_runs(s, a, n, w.data(), x.data());
            // in_place starts as a copy of the spectrum, so x stays intact as the source for the
            // separate destination and for the one-run copy below.
            Area separate(s, a, n), in_place = x;
            ASSERT_TRUE(vst_bottom_sqr_inv(s.tables(), s.layout(), uint32_t(a), n, w.data(), separate.data(),
                                           x.data()));
            ASSERT_TRUE(vst_bottom_sqr_inv(s.tables(), s.layout(), uint32_t(a), n, w.data(), in_place.data(),
                                           in_place.data()));
            EXPECT_TRUE(separate == in_place) << "a = " << a << ", n = " << n;
            Area one_run = x;
            // The same aliasing in the one-run form, compared with the same separate result.
            for (uint64_t j = 0; j < n; ++j) run_square(s, a, w.data(), one_run.run(j), one_run.run(j));
            EXPECT_TRUE(separate == one_run) << "one-run form, a = " << a << ", n = " << n;
        }
}

// Blocks of residue 0 stay residue 0, stored as 2^47 in every field: the
// very words that packing zeros gives.
TEST(VstBottomSteps, ZeroResiduesStayZero) {
    const BottomSetup s(6, 1, 5);
    for (int a : {2, 3}) {
        Area zeros(s, a, 2);
        const std::vector<int64_t> none(s.L(), 0);
        for (uint64_t j = 0; j < 2; ++j)
            for (int i = 0; i < 6; ++i)
                for (uint64_t r = 0; r < (uint64_t(1) << a); ++r) zeros.put(j, i, r, none);
        // The reference for every comparison below. It is made by packing, because all-zero bytes
        // are not the stored form of residue 0.
        const Area packed_zeros = zeros;
        Workspace w(s.layout(), a);
        // y gets no forward step: the transform of zeros is zeros, so the packed zeros already
        // serve as its spectrum. d starts with bytes other than packed zeros, so its check also
        // fails if the square step leaves a field unwritten.
        Area x = zeros, y = zeros, d(s, a, 2);
        forward_runs(s, a, 2, w.data(), x.data());
        EXPECT_TRUE(x == packed_zeros) << "forward, a = " << a;
        ASSERT_TRUE(vst_bottom_sqr_inv(s.tables(), s.layout(), uint32_t(a), 2, w.data(), d.data(), x.data()));
        EXPECT_TRUE(d == packed_zeros) << "square, a = " << a;
        ASSERT_TRUE(vst_bottom_mul_inv(s.tables(), s.layout(), uint32_t(a), 2, w.data(), x.data(), y.data()));
        EXPECT_TRUE(x == packed_zeros) << "multiply, a = " << a;
        const uint64_t field = uint64_t(1) << 47;
        // The mask keeps the low 48 bits of the first 64-bit word, which are the first field. The
        // upper 16 bits belong to the next one.
        EXPECT_EQ(reinterpret_cast<const uint64_t*>(d.data())[0] & ((field << 1) - 1), field);
    }
}

// Level counts other than 2 and 3: false, and neither the areas nor the
// workspace change.
TEST(VstBottomSteps, OtherLevelCountsTouchNothing) {
    std::mt19937_64 rng(53);
    const BottomSetup s(4, 3, 4);
    // Values on both sides of the accepted 2 and 3. The areas are sized for 3 levels, so with 4 or
    // more levels two runs would reach past their end: the call must refuse before its first
    // access.
    for (uint32_t levels : {0u, 1u, 4u, 5u, 9u}) {
        Area x(s, 3, 2), y(s, 3, 2), d(s, 3, 2);
        x.fill_random(rng);
        y.fill_random(rng);
        // d is compared too, because a refused square must not write to its destination either.
        const Area x0 = x, y0 = y, d0 = d;
        Workspace w(s.layout(), 3);
        EXPECT_FALSE(vst_bottom_fwd(s.tables(), s.layout(), levels, 2, w.data(), x.data()));
        EXPECT_FALSE(vst_bottom_sqr_inv(s.tables(), s.layout(), levels, 2, w.data(), d.data(), x.data()));
        EXPECT_FALSE(vst_bottom_mul_inv(s.tables(), s.layout(), levels, 2, w.data(), x.data(), y.data()));
        EXPECT_TRUE(x == x0 && y == y0 && d == d0) << "levels = " << levels;
        int touched = 0;
        // A workspace for a = 3 has 2^3 + 2 = 10 blocks, so the loop covers all of it, guard
        // included.
        for (uint64_t r = 0; r < 10; ++r) touched += !w.block_untouched(r);
        EXPECT_EQ(touched, 0) << "levels = " << levels;
    }
}

// The forward and square forms stay within blocks 0 to 2^a - 1 of the
// workspace; the multiply forms also use block 2^a as scratch, never more.
TEST(VstBottomSteps, WorkspaceBlocksEachFormUses) {
    std::mt19937_64 rng(59);
    const BottomSetup s(5, 5, 4);
    for (int a : {2, 3}) {
        const uint64_t blocks = uint64_t(1) << a;
        Area x(s, a, 1), y(s, a, 1), d(s, a, 1);
        x.fill_random(rng);
        y.fill_random(rng);
        // Each form gets its own workspace, so a changed block can be traced to the form that
        // wrote it.
        Workspace forward(s.layout(), a), square(s.layout(), a), multiply(s.layout(), a);
        run_forward(s, a, forward.data(), x.data());
        run_forward(s, a, forward.data(), y.data());
        run_square(s, a, square.data(), d.data(), x.data());
        run_multiply(s, a, multiply.data(), x.data(), y.data());
        EXPECT_TRUE(forward.block_untouched(blocks)) << "a = " << a;
        EXPECT_TRUE(square.block_untouched(blocks)) << "a = " << a;
        // This check demands that the scratch block is really written. A multiply form that
        // stopped using it would fail here although its results stayed correct.
        EXPECT_FALSE(multiply.block_untouched(blocks)) << "a = " << a;
        // Block 2^a + 1 is the guard, the last block allocated: number 5 for a = 2 and number 9
        // for a = 3.
        EXPECT_TRUE(multiply.block_untouched(blocks + 1)) << "a = " << a;
    }
}

}  // namespace
}  // namespace kvp
