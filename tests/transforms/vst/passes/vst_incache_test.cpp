// In-cache transforms of one prime's run against the separate outer, block
// kernel and inverse passes, and against the exact cyclic convolution of
// the whole run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "transforms/vst/kernels/vst_block_kernel.h"
#include "transforms/vst/passes/vst_incache.h"
#include "transforms/vst/passes/vst_layers_oracle.h"
#include "transforms/vst/passes/vst_outer_transform.h"

#include "child_process.h"

namespace kvp {
namespace {

using namespace vst_oracle;

// Kept spectra as packed rows of three primes; the run's prime is the middle
// one, so the other primes' blocks show stray writes.
constexpr uint64_t row_primes = 3, run_prime = 1;

// Builds on pick_kernel's fields and adds the packed sizes. Four vectors of block data take three
// packed vectors, so kernel_vectors = 8 gives packed_block = 6 and packed_row = 18. block_stride
// equals kernel_stride, so the blocks of a run lie one slot apart.
VstLayout run_layout(KernelShape shape) {
    VstLayout layout;
    layout.pick_kernel(shape.b, shape.k);
    layout.block_stride = layout.kernel_stride;
    layout.packed_block = layout.kernel_vectors * 3 / 4;
    layout.packed_row = row_primes * layout.packed_block;
    return layout;
}

// 2^a packed rows filled with a byte pattern.
struct Spectrum {
    // Counted in vectors, not doubles, as are packed_block, packed_row and offset.
    std::vector<VstVector> units;
    uint64_t offset;

    Spectrum(const VstLayout& layout, int a) : units(layout.packed_row << a), offset(run_prime * layout.packed_block) {
        std::memset(static_cast<void*>(units.data()), 0x5a, units.size() * sizeof(VstVector));
    }
    // Points at the run prime's block in row 0. Its block in row j lies j * packed_row vectors
    // further on, so the other primes' blocks sit between two consecutive blocks of the run.
    void* run() { return units.data() + offset; }
    // Compares the whole storage, the other primes' blocks included, so two spectra are the same
    // only if both left the same bytes outside the run's blocks too.
    bool same(const Spectrum& other) const {
        return std::memcmp(units.data(), other.units.data(), units.size() * sizeof(VstVector)) == 0;
    }
    // Every byte outside the run prime's blocks still holds the pattern.
    bool others_intact(const VstLayout& layout) const {
        const auto* bytes = reinterpret_cast<const unsigned char*>(units.data());
        for (uint64_t u = 0; u < units.size(); ++u) {
            // With packed_block = 6 and packed_row = 18, unit 20 gives 2 / 6 = 0 and is checked,
            // while unit 25 gives 7 / 6 = 1, the run prime, and is skipped.
            const uint64_t prime = (u % layout.packed_row) / layout.packed_block;
            if (prime == run_prime) continue;
            for (uint64_t b = 0; b < sizeof(VstVector); ++b)
                if (bytes[u * sizeof(VstVector) + b] != 0x5a) return false;
        }
        return true;
    }
};

struct RunCase {
    KernelShape shape;
    VstLayout layout;
    BuiltRecord built;
    // Initialised from built, so it has to stay declared after it: members are initialised in
    // declaration order.
    int64_t p;

    // The tables go to level k + 7 because the largest run in these tests has a = 7 levels above a
    // kernel of k levels. A larger entry in sizes needs a larger margin here.
    RunCase(KernelShape shape, int primes, int index)
        : shape(shape), layout(run_layout(shape)), built(build_record(primes, shape.b, index, uint32_t(shape.k) + 7)),
          p(built.p()) {}
    const VstPrimeRecord& rec() const { return *built.record; }

    // 2^a blocks and one spare block slot after them.
    Slots random(int a, std::mt19937_64& rng) const {
        // The spare slot is there for vst_incache_inv_mul, which uses the slot after the run as
        // scratch. fill_balanced fills it with random values like the others, so comparisons of a
        // whole run have to leave it out.
        Slots x(layout, (uint64_t(1) << a) + 1);
        x.fill_balanced(p, rng);
        return x;
    }
    // The separate passes: outer forward, the slot per block, outer inverse.
    template <class Slot>
    void separate(int a, Slots& x, Slot slot) const {
        // The last two arguments, a and 0, make this a complete transform of the 2^a blocks. The
        // slot works on what the forward pass leaves in block order, and the inverse pass undoes
        // that order, so the slot has to run between the two.
        vst_transform_fwd(rec(), layout, a, 1, x.data(), a, 0);
        // kernel_stride counts vectors and x.data() is a pointer to double, hence the factor 4.
        // The slot also gets j, so that a two-operand slot can find the matching block of its
        // other operand.
        for (uint64_t j = 0; j < (uint64_t(1) << a); ++j) slot(x.data() + j * layout.kernel_stride * 4, j);
        vst_transform_inv(rec(), layout, a, 1, x.data(), a, 0);
    }
    // Stops after the block kernels and runs no inverse, so x is left as a spectrum that can serve
    // as the second operand of mul_pair, block j against block j.
    void separate_fwd(int a, Slots& x) const {
        vst_transform_fwd(rec(), layout, a, 1, x.data(), a, 0);
        for (uint64_t j = 0; j < (uint64_t(1) << a); ++j)
            layout.kernel->forward(rec(), x.data() + j * layout.kernel_stride * 4, nullptr);
    }
    // Points of the first `blocks` blocks whose residues differ.
    int differing_blocks(uint64_t blocks, const Slots& x, const Slots& y) const {
        int wrong = 0;
        // Residues are compared instead of doubles because two routes may leave different
        // representatives of the same class, for example v and v - p. The count covers points, not
        // blocks, so a failure shows how far the damage spreads.
        for (uint64_t j = 0; j < blocks; ++j)
            for (uint64_t t = 0; t < x.points(); ++t)
                if (residue(x.at(j, t), p) != residue(y.at(j, t), p)) ++wrong;
        return wrong;
    }
    // The same over a run, leaving out the spare slot after it.
    int differing(int a, const Slots& x, const Slots& y) const { return differing_blocks(uint64_t(1) << a, x, y); }
    // Lists the run block after block without the spare slot, so entry j * C + t is point t of
    // block j. This is the order in which the exact convolution is compared.
    std::vector<int64_t> points(int a, const Slots& x) const {
        std::vector<int64_t> out;
        for (uint64_t j = 0; j < (uint64_t(1) << a); ++j)
            for (uint64_t t = 0; t < x.points(); ++t) out.push_back(residue(x.at(j, t), p));
        return out;
    }
};

std::string name_of(const RunCase& s, int a) {
    return "C = " + std::to_string(s.shape.length()) + ", p = " + std::to_string(s.p) + ", a = " + std::to_string(a);
}

const KernelShape shapes[] = {{1, 5}, {3, 4}, {5, 4}};
// Two is the smallest a the in-cache calls accept. Seven is the size at which the recursion ends a
// kernel call after 16 blocks instead of after the whole run, so it should stay in the list.
const int sizes[] = {2, 3, 4, 5, 6, 7};

TEST(VstInCache, SquareEqualsSeparatePassesAndTheWholeConvolution) {
    std::mt19937_64 rng(5);
    for (KernelShape shape : shapes) {
        for (auto [primes, index] : {std::pair{4, 0}, std::pair{11, 7}}) {
            const RunCase s(shape, primes, index);
            for (int a : sizes) {
                const std::string name = name_of(s, a);
                Slots x = s.random(a, rng);
                // The transforms work in place, so the untouched input is copied first for the
                // exact convolution further down.
                const Slots input = x;
                Slots y = x;
                vst_incache_sqr(s.rec(), s.layout, a, x.data());
                // With a null store and a null hint, sqr_keep serves as the plain squaring slot:
                // nothing is kept and there is nothing to read ahead.
                s.separate(a, y, [&](double* block, uint64_t) { s.layout.kernel->sqr_keep(s.rec(), block, nullptr, nullptr); });
                EXPECT_EQ(s.differing(a, x, y), 0) << name;
                // The sentinels sit in the vectors between kernel_vectors and kernel_stride of
                // each slot, the spare slot included, so a write past the end of a block shows up
                // here.
                EXPECT_TRUE(x.spares_intact()) << name;
                // Point j * C + t of a cyclic convolution of length C 2^a.
                if (a <= 4) {
                    // Compares with an answer computed without any of the transform passes, which
                    // catches an error that the in-cache and the separate route have in common.
                    // Larger runs rely on the comparison of the two routes.
                    const std::vector<int64_t> in = s.points(a, input);
                    EXPECT_EQ(s.points(a, x), scaled_convolution(in, in, s.p)) << name;
                }
            }
        }
    }
}

TEST(VstInCache, ProductWithForwardOperandEqualsSeparatePassesAndTheSquare) {
    std::mt19937_64 rng(6);
    for (KernelShape shape : shapes) {
        const RunCase s(shape, 7, 3);
        for (int a : sizes) {
            const std::string name = name_of(s, a);
            Slots x = s.random(a, rng), y = s.random(a, rng);
            const Slots input_x = x, input_y = y;
            // Both start from the same y, one for the in-cache forward and one for the separate
            // passes, so each product below uses the operand made by its own route.
            Slots fy = y, separate_fy = y;
            vst_incache_fwd(s.rec(), s.layout, a, fy.data());
            s.separate_fwd(a, separate_fy);
            EXPECT_EQ(s.differing(a, fy, separate_fy), 0) << name;

            Slots product = x, separate = x;
            // The operands are not symmetric: product still holds plain data and is transformed on
            // the way, while fy must already be a forward transform.
            vst_incache_mul(s.rec(), s.layout, a, product.data(), fy.data());
            s.separate(a, separate, [&](double* block, uint64_t j) {
                // Block j is paired with block j of the transformed operand. Both went through the
                // same outer forward pass, so equal slots hold matching parts of the two spectra.
                s.layout.kernel->mul_pair(s.rec(), block, separate_fy.data() + j * s.layout.kernel_stride * 4, nullptr,
                                          nullptr);
            });
            EXPECT_EQ(s.differing(a, product, separate), 0) << name;
            if (a <= 3) {
                EXPECT_EQ(s.points(a, product), scaled_convolution(s.points(a, input_x), s.points(a, input_y), s.p))
                    << name;
            }
            // A run times its own forward transform is its square.
            Slots self = x, fx = x, square = x;
            vst_incache_fwd(s.rec(), s.layout, a, fx.data());
            vst_incache_mul(s.rec(), s.layout, a, self.data(), fx.data());
            vst_incache_sqr(s.rec(), s.layout, a, square.data());
            EXPECT_EQ(s.differing(a, self, square), 0) << name;
        }
    }
}

// The rows forms are the one-run forms run by run.
TEST(VstInCache, RowsFormsRunByRun) {
    std::mt19937_64 rng(7);
    const RunCase s({3, 4}, 5, 2);
    constexpr uint64_t runs = 3;
    for (int a : {2, 3, 4}) {
        // step is the distance between runs in doubles. For a = 2 a run is 4 slots, so the runs
        // start at slots 0, 4 and 8, and slot 12 is the spare one.
        const uint64_t run = uint64_t(1) << a, step = run * s.layout.kernel_stride * 4;
        Slots x(s.layout, runs * run + 1), y(s.layout, runs * run + 1);
        x.fill_balanced(s.p, rng);
        // y is passed as the spectrum operand without a forward transform. That is enough here,
        // since both forms read the same values and the test asks whether they agree, not whether
        // the product is right.
        y.fill_balanced(s.p, rng);
        Slots fwd_rows = x, fwd_each = x, sqr_rows = x, sqr_each = x, mul_rows = x, mul_each = x;
        vst_incache_fwd_rows(s.rec(), s.layout, a, runs, fwd_rows.data());
        vst_incache_sqr_rows(s.rec(), s.layout, a, runs, sqr_rows.data());
        vst_incache_mul_rows(s.rec(), s.layout, a, runs, mul_rows.data(), y.data());
        for (uint64_t r = 0; r < runs; ++r) {
            vst_incache_fwd(s.rec(), s.layout, a, fwd_each.data() + r * step);
            vst_incache_sqr(s.rec(), s.layout, a, sqr_each.data() + r * step);
            vst_incache_mul(s.rec(), s.layout, a, mul_each.data() + r * step, y.data() + r * step);
        }
        // Bit equality is stronger than equal residues and also covers the spare vectors and the
        // slot after the last run.
        EXPECT_TRUE(same_bits(fwd_rows, fwd_each)) << "a = " << a;
        EXPECT_TRUE(same_bits(sqr_rows, sqr_each)) << "a = " << a;
        EXPECT_TRUE(same_bits(mul_rows, mul_each)) << "a = " << a;
    }
}

TEST(VstInCache, StoreThenInverseSquareEqualsSquare) {
    std::mt19937_64 rng(8);
    for (KernelShape shape : shapes) {
        const RunCase s(shape, 9, 4);
        for (int a : sizes) {
            const std::string name = name_of(s, a);
            Slots x = s.random(a, rng);
            Slots square = x, stored = x;
            vst_incache_sqr(s.rec(), s.layout, a, square.data());
            // Holds 2^a packed rows, one for each block of the run, prefilled with the pattern
            // that others_intact looks for.
            Spectrum keep(s.layout, a);
            vst_incache_store(s.rec(), s.layout, a, stored.data(), keep.run());
            EXPECT_TRUE(keep.others_intact(s.layout)) << name;
            // The output starts from fresh random data instead of x, so a match with square shows
            // that the result comes from the kept spectrum alone and not from what was in the run
            // before.
            Slots out = s.random(a, rng);
            vst_incache_inv_sqr(s.rec(), s.layout, a, out.data(), keep.run());
            EXPECT_EQ(s.differing(a, out, square), 0) << name;
            EXPECT_TRUE(out.spares_intact()) << name;
        }
    }
}

TEST(VstInCache, SquareKeepStoresWhatStoreWrites) {
    std::mt19937_64 rng(9);
    for (KernelShape shape : shapes) {
        const RunCase s(shape, 6, 5);
        for (int a : sizes) {
            const std::string name = name_of(s, a);
            Slots x = s.random(a, rng);
            Slots stored = x, kept = x, square = x;
            Spectrum by_store(s.layout, a), by_keep(s.layout, a);
            vst_incache_store(s.rec(), s.layout, a, stored.data(), by_store.run());
            vst_incache_sqr_keep(s.rec(), s.layout, a, kept.data(), by_keep.run());
            // The comparison includes the pattern bytes, so sqr_keep has to write the same bytes
            // as store and leave the same bytes alone.
            EXPECT_TRUE(by_keep.same(by_store)) << name;
            vst_incache_sqr(s.rec(), s.layout, a, square.data());
            EXPECT_TRUE(same_bits(kept, square)) << name;
        }
    }
}

// The products of kept and unpacked spectra all equal vst_incache_mul.
TEST(VstInCache, ProductsWithKeptSpectraEqualTheUnpackedProduct) {
    std::mt19937_64 rng(10);
    for (KernelShape shape : shapes) {
        const RunCase s(shape, 8, 6);
        for (int a : sizes) {
            const std::string name = name_of(s, a);
            Slots x = s.random(a, rng), y = s.random(a, rng);
            // product is the reference for the three other routes below: two kept spectra, plain
            // data with a kept spectrum, and plain data with an unpacked spectrum that is kept on
            // the way.
            Slots fy = y, product = x;
            vst_incache_fwd(s.rec(), s.layout, a, fy.data());
            vst_incache_mul(s.rec(), s.layout, a, product.data(), fy.data());

            Spectrum kx(s.layout, a), ky(s.layout, a);
            // store overwrites its data while it writes the spectrum, so it gets copies; x is
            // needed again as plain input below.
            Slots sx = x, sy = y;
            vst_incache_store(s.rec(), s.layout, a, sx.data(), kx.run());
            vst_incache_store(s.rec(), s.layout, a, sy.data(), ky.run());

            // inv_mul: the slot after the run is scratch.
            Slots from_pair = s.random(a, rng);
            // from_pair starts with unrelated random values because both operands come from kx and
            // ky. The scratch slot is changed by the call, and differing leaves it out.
            vst_incache_inv_mul(s.rec(), s.layout, a, from_pair.data(), kx.run(), ky.run());
            EXPECT_EQ(s.differing(a, from_pair, product), 0) << name;

            Slots by_spectrum = x;
            // One block of scratch outside the run, so this product does not need the spare slot.
            std::vector<VstVector> temp(s.layout.kernel_vectors);
            vst_incache_mul_spectrum(s.rec(), s.layout, a, temp.data()->lane, by_spectrum.data(), ky.run());
            EXPECT_EQ(s.differing(a, by_spectrum, product), 0) << name;

            Slots keeping = x;
            Spectrum kept(s.layout, a);
            vst_incache_mul_keep(s.rec(), s.layout, a, keeping.data(), fy.data(), kept.run());
            EXPECT_TRUE(same_bits(keeping, product)) << name;
            // What mul_keep keeps is the spectrum of its second operand, not the product: the
            // bytes equal those that store wrote for y.
            EXPECT_TRUE(kept.same(ky)) << name;
        }
    }
}

// The multi-group kernels and rows forms equal the one-group kernels and
// the recursions run by run.
TEST(VstInCache, KeptSpectraRowsAndGroupsRunByRun) {
    std::mt19937_64 rng(11);
    const RunCase s({1, 5}, 4, 1);
    constexpr uint64_t runs = 3;
    for (int a : {2, 3, 4}) {
        const std::string name = "a = " + std::to_string(a);
        const uint64_t run = uint64_t(1) << a, step = run * s.layout.kernel_stride * 4;
        // Counted in vectors, while step above counts doubles; the spectrum pointers are therefore
        // cast to VstVector before the offset is added.
        const uint64_t packed_step = run * s.layout.packed_row;
        Slots x(s.layout, runs * run + 1);
        x.fill_balanced(s.p, rng);
        // a + 2 gives room for four runs of packed rows. Three are used, and the pattern in the
        // fourth would show a write past the last run.
        Spectrum rows_keep(s.layout, a + 2), each_keep(s.layout, a + 2);
        Slots rows_data = x, each_data = x;
        vst_incache_store_rows(s.rec(), s.layout, a, runs, rows_data.data(), rows_keep.run());
        for (uint64_t r = 0; r < runs; ++r)
            vst_incache_store(s.rec(), s.layout, a, each_data.data() + r * step,
                              static_cast<VstVector*>(each_keep.run()) + r * packed_step);
        EXPECT_TRUE(rows_keep.same(each_keep)) << name;

        Slots inv_rows = x, inv_each = x, mul_rows = x, mul_each = x;
        vst_incache_inv_sqr_rows(s.rec(), s.layout, a, runs, inv_rows.data(), rows_keep.run());
        // rows_keep and each_keep were just found equal, so this product of two spectra is a
        // square and can be compared with inv_rows.
        vst_incache_inv_mul_rows(s.rec(), s.layout, a, runs, mul_rows.data(), rows_keep.run(), each_keep.run());
        // The order has to be ascending. inv_mul uses the slot after its run as scratch, which is
        // the first slot of the next run: for a = 2, run 0 scribbles on slot 4, and run 1 then
        // fills it from its spectrum. Going downwards would destroy a finished block.
        for (uint64_t r = 0; r < runs; ++r) {
            const VstVector* spectrum = static_cast<const VstVector*>(each_keep.run()) + r * packed_step;
            vst_incache_inv_sqr(s.rec(), s.layout, a, inv_each.data() + r * step, spectrum);
            vst_incache_inv_mul(s.rec(), s.layout, a, mul_each.data() + r * step, spectrum, spectrum);
        }
        // Covers the 3 * 2^a blocks of the runs and leaves out the last slot, which the product
        // form uses as scratch and the square form does not.
        EXPECT_EQ(s.differing_blocks(runs * run, inv_rows, inv_each), 0) << name;
        EXPECT_EQ(s.differing_blocks(runs * run, mul_rows, inv_rows), 0) << name;
        EXPECT_EQ(s.differing_blocks(runs * run, mul_each, inv_each), 0) << name;
    }
    // Groups of 4 and 8 against the one-group kernels.
    for (int radix : {4, 8}) {
        const std::string name = "radix " + std::to_string(radix);
        const uint64_t step = radix * s.layout.kernel_stride * 4, packed_step = radix * s.layout.packed_row;
        Slots x(s.layout, runs * radix + 1);
        x.fill_balanced(s.p, rng);
        // 2^5 = 32 packed rows hold both cases: three groups of 4 take 12 rows and three groups of
        // 8 take 24.
        Spectrum grouped(s.layout, 5), single(s.layout, 5);
        Slots g = x, one = x;
        (radix == 4 ? vst_incache_store4_groups : vst_incache_store8_groups)(s.rec(), s.layout, runs, g.data(),
                                                                            grouped.run());
        for (uint64_t r = 0; r < runs; ++r)
            (radix == 4 ? vst_incache_store4 : vst_incache_store8)(
                s.rec(), s.layout, one.data() + r * step, static_cast<VstVector*>(single.run()) + r * packed_step);
        EXPECT_TRUE(grouped.same(single)) << name;
        Slots gs = x, os = x, gm = x, om = x;
        (radix == 4 ? vst_incache_inv_sqr4_groups : vst_incache_inv_sqr8_groups)(s.rec(), s.layout, runs, gs.data(),
                                                                                grouped.run());
        (radix == 4 ? vst_incache_inv_mul4_groups : vst_incache_inv_mul8_groups)(s.rec(), s.layout, runs, gm.data(),
                                                                                grouped.run(), single.run());
        // Ascending for the same reason as the runs above: a product's scratch slot is the first
        // block of the next group, which that group then overwrites.
        for (uint64_t r = 0; r < runs; ++r) {
            const VstVector* spectrum = static_cast<const VstVector*>(single.run()) + r * packed_step;
            (radix == 4 ? vst_incache_inv_sqr4 : vst_incache_inv_sqr8)(s.rec(), s.layout, os.data() + r * step,
                                                                       spectrum);
            (radix == 4 ? vst_incache_inv_mul4 : vst_incache_inv_mul8)(s.rec(), s.layout, om.data() + r * step,
                                                                       spectrum, spectrum);
        }
        EXPECT_EQ(s.differing_blocks(runs * radix, gs, os), 0) << name;
        EXPECT_EQ(s.differing_blocks(runs * radix, gm, gs), 0) << name;
        EXPECT_EQ(s.differing_blocks(runs * radix, om, os), 0) << name;
    }
}


// A block kernel that only records its calls, to see which blocks, kept
// blocks, hints and scratch blocks each slot receives.
struct Call {
    int slot;
    // Filled by position, so the order matters. scratch holds the scratch block for slots 3 and 6
    // but the unpacked spectrum operand for slot 5; a holds the kept block that is written or
    // read.
    const void *block, *scratch, *a, *b, *hint_a, *hint_b;
};
class RecordingKernel final : public VstBlockKernel {
public:
    // mutable because the kernel's methods are const, yet each call has to be recorded.
    mutable std::vector<Call> calls;
    RecordingKernel() : VstBlockKernel(1, 8, 5) {}
    void forward(const VstPrimeRecord&, double* block, const void* hint) const override {
        calls.push_back({0, block, nullptr, nullptr, nullptr, hint, nullptr});
    }
    // This kernel method takes no hint, so a null one is recorded, which is what the test expects
    // from slot 1.
    void forward_store(const VstPrimeRecord&, double* block, void* stored) const override {
        calls.push_back({1, block, nullptr, stored, nullptr, nullptr, nullptr});
    }
    void inverse_fsqr(const VstPrimeRecord&, double* block, const void* stored, const void* hint) const override {
        calls.push_back({2, block, nullptr, stored, nullptr, hint, nullptr});
    }
    // The kernel takes scratch before block, but the record puts block first; mul_stored has the
    // same swap.
    void inverse_fmul(const VstPrimeRecord&, double* scratch, double* block, const void* stored_a,
                      const void* stored_b, const void* hint_a, const void* hint_b) const override {
        calls.push_back({3, block, scratch, stored_a, stored_b, hint_a, hint_b});
    }
    void sqr_keep(const VstPrimeRecord&, double* block, void* stored, const void* hint) const override {
        calls.push_back({4, block, nullptr, stored, nullptr, hint, nullptr});
    }
    void mul_pair(const VstPrimeRecord&, double* block, const double* spectrum, void* stored,
                  const void* hint) const override {
        calls.push_back({5, block, spectrum, stored, nullptr, hint, nullptr});
    }
    void mul_stored(const VstPrimeRecord&, double* scratch, double* block, const void* stored,
                    const void* hint) const override {
        calls.push_back({6, block, scratch, stored, nullptr, hint, nullptr});
    }
};

// Every member calls its slot once per block in block order with block j's
// pointers; the inverse members' read-ahead chain breaks only where a kernel
// call of the recursion ends (after 2^a blocks up to a = 6, after 16 at 7),
// and slot 3's scratch is always the next block slot, after the run for the
// last.
TEST(VstInCache, SlotCallsBlocksHintsAndScratch) {
    RunCase s({1, 5}, 4, 0);
    RecordingKernel recorder;
    // Replaces the kernel after run_layout has set the sizes, so strides and block counts stay
    // those of the real shape. The blocks are not transformed any more, so the values in x mean
    // nothing and the test looks at pointers only.
    s.layout.kernel = &recorder;
    std::mt19937_64 rng(12);
    for (int a : sizes) {
        // For a = 7 the chain breaks after blocks 15, 31, 47 and so on up to 127; for a = 6 it
        // breaks once, after block 63.
        const uint64_t blocks = uint64_t(1) << a, chain = a == 7 ? 16 : blocks;
        Slots x = s.random(a, rng), y = s.random(a, rng);
        Spectrum sa(s.layout, a), sb(s.layout, a);
        std::vector<VstVector> temp(s.layout.kernel_vectors);
        // For j = blocks this is the spare slot, the scratch expected for the last block of slot
        // 3.
        const auto block = [&](const Slots& z, uint64_t j) { return z.storage.data() + j * s.layout.kernel_stride; };
        const auto packed = [&](Spectrum& z, uint64_t j) {
            return static_cast<const VstVector*>(z.run()) + j * s.layout.packed_row;
        };
        struct Member {
            int slot;
            std::function<void()> run;
        };
        const Member members[] = {
            {0, [&] { vst_incache_fwd(s.rec(), s.layout, a, x.data()); }},
            {1, [&] { vst_incache_store(s.rec(), s.layout, a, x.data(), sa.run()); }},
            {2, [&] { vst_incache_inv_sqr(s.rec(), s.layout, a, x.data(), sa.run()); }},
            {3, [&] { vst_incache_inv_mul(s.rec(), s.layout, a, x.data(), sa.run(), sb.run()); }},
            {4, [&] { vst_incache_sqr_keep(s.rec(), s.layout, a, x.data(), sa.run()); }},
            {5, [&] { vst_incache_mul_keep(s.rec(), s.layout, a, x.data(), y.data(), sa.run()); }},
            {6, [&] { vst_incache_mul_spectrum(s.rec(), s.layout, a, temp.data()->lane, x.data(), sa.run()); }},
        };
        for (const Member& m : members) {
            const std::string name = "a = " + std::to_string(a) + ", slot " + std::to_string(m.slot);
            // One recorder serves all members and sizes, so the calls of the previous member have
            // to go first.
            recorder.calls.clear();
            m.run();
            // Fatal on purpose: the loop below indexes calls up to blocks and would read past the
            // end if there were fewer.
            ASSERT_EQ(recorder.calls.size(), blocks) << name;
            for (uint64_t j = 0; j < blocks; ++j) {
                const Call& c = recorder.calls[j];
                // With a chain of 16, j = 14 gives 15 % 16 and is chained to block 15, while j =
                // 15 gives 0 and expects a null hint. The other slots expect null throughout.
                const bool chained = (m.slot == 2 || m.slot == 3) && (j + 1) % chain != 0;
                EXPECT_EQ(c.slot, m.slot) << name;
                EXPECT_EQ(c.block, block(x, j)) << name << ", j = " << j;
                EXPECT_EQ(c.a, m.slot == 0 ? nullptr : static_cast<const void*>(packed(sa, j))) << name;
                EXPECT_EQ(c.hint_a, chained ? static_cast<const void*>(packed(sa, j + 1)) : nullptr) << name;
                if (m.slot == 3) {
                    // Block j may use slot j + 1 as scratch because that slot is filled later from
                    // the spectra, so this relies on the ascending order checked above.
                    EXPECT_EQ(c.scratch, block(x, j + 1)) << name << ", j = " << j;
                    EXPECT_EQ(c.b, static_cast<const void*>(packed(sb, j))) << name;
                    EXPECT_EQ(c.hint_b, chained ? static_cast<const void*>(packed(sb, j + 1)) : nullptr) << name;
                }
                if (m.slot == 5) {
                    EXPECT_EQ(c.scratch, block(y, j)) << name;
                }
                if (m.slot == 6) {
                    EXPECT_EQ(c.scratch, temp.data()) << name;
                }
            }
        }
    }
}


// Fewer than two levels stop the program as an invalid call.
TEST(VstInCache, FewerThanTwoLevelsStopTheProgram) {
    const RunCase s({1, 5}, 4, 0);
    for (int a : {0, 1}) {
        // Covers an in-place call, one that stores and a rows form. They share one signature, so
        // the square simply ignores the second pointer.
        const std::function<void(double*, void*)> calls[] = {
            [&](double* data, void*) { vst_incache_sqr(s.rec(), s.layout, a, data); },
            [&](double* data, void* keep) { vst_incache_store(s.rec(), s.layout, a, data, keep); },
            [&](double* data, void* keep) { vst_incache_inv_mul_rows(s.rec(), s.layout, a, 2, data, keep, keep); },
        };
        for (const auto& call : calls) {
            // The call ends the process, so it runs in a child whose exit code and output can be
            // examined while the test program goes on.
            const test::ChildResult r = test::run_in_child([&] {
                Slots x(s.layout, 8);
                Spectrum keep(s.layout, 3);
                call(x.data(), keep.run());
            });
            EXPECT_EQ(r.exit_code, 1) << "a = " << a;
            EXPECT_NE(r.output.find("Invalid Function Parameters:   "), std::string::npos) << r.output;
        }
    }
}

}  // namespace
}  // namespace kvp
