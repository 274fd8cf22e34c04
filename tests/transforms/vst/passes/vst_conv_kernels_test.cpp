// The four-block and eight-block convolution kernels against exact cyclic
// convolutions of the whole run in 128-bit integers, prime by prime, and the
// hints and keep blocks they hand to the block kernel object.
#include "transforms/vst/passes/vst_conv_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "transforms/vst/kernels/vst_block_kernel.h"
#include "transforms/vst/kernels/vst_kernel_oracle.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/passes/vst_conv_oracle.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {
namespace {

using namespace vst_oracle;

// Drives the four-block and eight-block functions through one table of function pointers, so each
// test is written once for both sizes. The numeric tests keep their points in plain vectors and
// pack a fresh buffer for nearly every operand, because the functions overwrite the data they are
// given. Kept spectra are judged by the product they lead to, not by their contents. The last test
// replaces the layout's kernel object with a logging wrapper and compares the recorded slots and
// addresses with a list built from the expected call order.
struct Shape {
    int base;
    int k;
    int blocks;
};

// The length of a block is the base shifted left by k: base 3 with k = 4 gives 48 points.
std::string name(const Shape& s) {
    return std::to_string(s.blocks) + " blocks of " + std::to_string(s.base << s.k) + " points";
}

using Square = void (*)(const VstTables&, const VstLayout&, double*, void*);
using SquareKeep = void (*)(const VstTables&, const VstLayout&, double*, void*, void*);
using MulSpectrum = void (*)(const VstTables&, const VstLayout&, double*, double*, void*, const void*);
using Mul = void (*)(const VstTables&, const VstLayout&, double*, void*, const void*);
using MulKeep = void (*)(const VstTables&, const VstLayout&, double*, void*, void*);

// The pointer types carry the ownership rules: mul takes its second operand as const, while
// mul_keep takes it writable because it leaves a spectrum there.
struct Family {
    Square sqr;
    SquareKeep sqr_keep;
    MulSpectrum mul_spectrum;
    Mul mul;
    MulKeep mul_keep;
};
// Any count other than 4 gets the eight-block set, so callers must pass 4 or 8.
Family family(int blocks) {
    if (blocks == 4)
        return {vst_conv_sqr4, vst_conv_sqr_keep4, vst_conv_mul_spectrum4, vst_conv_mul4, vst_conv_mul_keep4};
    return {vst_conv_sqr8, vst_conv_sqr_keep8, vst_conv_mul_spectrum8, vst_conv_mul8, vst_conv_mul_keep8};
}

// Every kernel length in both forms.
std::vector<Shape> all_shapes() {
    std::vector<Shape> shapes;
    for (const KernelShape& s : kernel_shapes)
        for (int blocks : {4, 8}) shapes.push_back({s.b, s.k, blocks});
    return shapes;
}

// Random points, and every point at the largest balanced residue, which
// gives the unreduced sums their largest bounds.
TEST(VstConvKernelsTest, SquareIsTheRunsCyclicSquare) {
    std::mt19937_64 rng(11);
    for (const Shape& shape : all_shapes()) {
        SCOPED_TRACE(name(shape));
        ConvRun run(4, shape.base, shape.k, shape.blocks);
        // The random fill only provides vectors of the right shape; every value is then replaced
        // by its own prime's (p - 1) / 2. For p = 13 that is 6, the largest balanced residue,
        // since 7 would be stored as -6.
        auto largest = run.random(rng);
        for (int i = 0; i < run.primes(); ++i)
            for (int64_t& v : largest[i]) v = (run.p(i) - 1) / 2;
        // Data and workspace are made anew for each input, so the second square does not depend on
        // anything the first one left behind.
        for (const auto& x : {run.random(rng), largest}) {
            Buffer data = run.pack(x), workspace = run.workspace();
            family(shape.blocks).sqr(run.tables(), run.layout(), workspace.doubles(), data.data());
            run.expect_product(data, x, x);
        }
    }
}

// A product, a keeping form and the product by what it kept, on a table of
// prime counts and bases.
TEST(VstConvKernelsTest, ProductsAndKeptSpectra) {
    std::mt19937_64 rng(12);
    const Shape shapes[] = {{1, 5, 4}, {3, 4, 8}, {5, 4, 4}, {7, 4, 8}, {1, 6, 8}, {3, 5, 4}};
    const int prime_counts[] = {5, 11, 7, 4, 9, 6};
    // shapes and prime_counts are read in step, so both need an entry for each c, and the bound 6
    // has to follow their length.
    for (int c = 0; c < 6; ++c) {
        const Shape& shape = shapes[c];
        SCOPED_TRACE(name(shape) + ", " + std::to_string(prime_counts[c]) + " primes");
        ConvRun run(prime_counts[c], shape.base, shape.k, shape.blocks);
        const Family f = family(shape.blocks);
        // The third operand e is independent of a and b, so a product made from a kept spectrum
        // cannot pass by repeating an earlier result.
        const auto a = run.random(rng), b = run.random(rng), e = run.random(rng);
        Buffer workspace = run.workspace(), scratch = run.scratch();

        // Square and keep: the square's bytes, and a spectrum of D.
        Buffer squared = run.pack(a), kept_a = run.packed();
        f.sqr(run.tables(), run.layout(), workspace.doubles(), squared.data());
        // Packed again from a because the plain square has already overwritten its own buffer;
        // both forms must start from the same points for the byte comparison to mean anything.
        Buffer data = run.pack(a);
        f.sqr_keep(run.tables(), run.layout(), workspace.doubles(), data.data(), kept_a.data());
        EXPECT_TRUE(data == squared);
        Buffer by_kept = run.pack(e);
        // Nothing is assumed about how the kept spectrum is stored. Multiplying e by it and
        // expecting the product of e and a shows that it represents a.
        f.mul_spectrum(run.tables(), run.layout(), workspace.doubles(), scratch.doubles(), by_kept.data(),
                       kept_a.data());
        run.expect_product(by_kept, e, a);

        // Multiply: B bit for bit unchanged.
        Buffer product = run.pack(a), b_packed = run.pack(b);
        const Buffer b_before = b_packed;
        f.mul(run.tables(), run.layout(), workspace.doubles(), product.data(), b_packed.data());
        EXPECT_TRUE(b_packed == b_before);
        run.expect_product(product, a, b);

        // Multiply and keep: the same product; B now a spectrum of B.
        Buffer product_keep = run.pack(a);
        // b_packed still holds packed points here, because mul left it unchanged. This call turns
        // it into a spectrum, so mul could not use it as an operand afterwards.
        f.mul_keep(run.tables(), run.layout(), workspace.doubles(), product_keep.data(), b_packed.data());
        EXPECT_TRUE(product_keep == product);
        Buffer by_b = run.pack(e);
        f.mul_spectrum(run.tables(), run.layout(), workspace.doubles(), scratch.doubles(), by_b.data(),
                       b_packed.data());
        run.expect_product(by_b, e, b);
    }
}

// Wraps a block kernel object and logs every call: slot, block, keep block
// and hint.
class LoggingKernel final : public VstBlockKernel {
public:
    // The fields are the slot number, the workspace block, the keep block and the hint. A null
    // pointer records that the call had no such argument or was given none.
    struct Call {
        int slot;
        const void* block;
        const void* stored;
        const void* hint;
    };
    // Copies the real object's shape into the base class, so code that reads base_length, m or k
    // through the wrapper sees the same values as before.
    explicit LoggingKernel(const VstBlockKernel& real)
        : VstBlockKernel(real.base_length, real.m, real.k), real_(real) {}
    // Mutable because the overrides are const and still have to append to the log.
    mutable std::vector<Call> calls;

    void forward(const VstPrimeRecord& prime, double* block, const void* hint) const override {
        // The call is recorded first and then passed on, so the data keeps its real values and the
        // calls that follow work on genuine transforms.
        calls.push_back({0, block, nullptr, hint});
        real_.forward(prime, block, hint);
    }
    void forward_store(const VstPrimeRecord& prime, double* block, void* stored) const override {
        // This slot takes no hint, so null is logged in its place. Slots 1, 2 and 3 appear in no
        // expected list below, which means that a convolution kernel calling one of them fails the
        // test.
        calls.push_back({1, block, stored, nullptr});
        real_.forward_store(prime, block, stored);
    }
    void inverse_fsqr(const VstPrimeRecord& prime, double* block, const void* stored, const void* hint) const override {
        calls.push_back({2, block, stored, hint});
        real_.inverse_fsqr(prime, block, stored, hint);
    }
    void inverse_fmul(const VstPrimeRecord& prime, double* scratch, double* block, const void* stored_a,
                      const void* stored_b, const void* hint_a, const void* hint_b) const override {
        // Only the A side of the stored blocks and hints is logged; the B side is passed on
        // without being recorded.
        calls.push_back({3, block, stored_a, hint_a});
        real_.inverse_fmul(prime, scratch, block, stored_a, stored_b, hint_a, hint_b);
    }
    void sqr_keep(const VstPrimeRecord& prime, double* block, void* stored, const void* hint) const override {
        calls.push_back({4, block, stored, hint});
        real_.sqr_keep(prime, block, stored, hint);
    }
    void mul_pair(const VstPrimeRecord& prime, double* block, const double* spectrum, void* stored,
                  const void* hint) const override {
        // The spectrum pointer is passed on but not logged, so the test does not check which block
        // of B is paired with which block of A.
        calls.push_back({5, block, stored, hint});
        real_.mul_pair(prime, block, spectrum, stored, hint);
    }
    void mul_stored(const VstPrimeRecord& prime, double* scratch, double* block, const void* stored,
                    const void* hint) const override {
        calls.push_back({6, block, stored, hint});
        real_.mul_stored(prime, scratch, block, stored, hint);
    }

private:
    // Held by reference and not owned: the real kernel has to outlive the wrapper.
    const VstBlockKernel& real_;
};

// Per prime: slot 0 on B's blocks (hint A's same block) for the products,
// then the pointwise slot in block order with keep block K_i or B_i block r
// and hint the next prime's block r of the operand read next, none for the
// last prime. One prime and several.
TEST(VstConvKernelsTest, CallsHintsAndKeepBlocks) {
    std::mt19937_64 rng(13);
    for (int blocks : {4, 8})
        for (int primes : {4, 1}) {
            SCOPED_TRACE(std::to_string(blocks) + " blocks, " + std::to_string(primes) + " primes");
            ConvRun run(4, 3, 4, blocks);
            // A copy, so that lowering the prime count leaves the run's own tables at four primes.
            // With one prime, the first prime is also the last and every pointwise hint must be
            // null.
            VstTables tables = run.tables();
            tables.primes = primes;
            LoggingKernel logger(*run.layout().kernel);
            // The wrapper has to be built from the old pointer before this assignment; it then
            // forwards to the real object while the layout's calls arrive at the logger.
            run.layout().kernel = &logger;
            const Family f = family(blocks);
            const auto x = run.random(rng);
            Buffer d = run.pack(x), k = run.packed(), b = run.pack(x), workspace = run.workspace(),
                   scratch = run.scratch();
            // Gives null once i reaches the prime count, which is how the last prime ends up with
            // no hint: with four primes, i + 1 = 4 fails the test i < primes.
            const auto block = [&](const Buffer& at, int i, int r) -> const void* {
                return i < primes ? run.block(at, i, r) : nullptr;
            };
            // block_stride counts groups of four doubles, hence the factor 4. With a stride of 48,
            // block 2 would start 384 doubles into the workspace.
            const auto w = [&](int r) -> const void* {
                return workspace.doubles() + r * run.layout().block_stride * 4;
            };
            struct Expect {
                int op;
                int slot;
                const Buffer* keep;
                const Buffer* next;
            };
            // The order matters: member 1 fills k, which member 2 reads as a spectrum, and member
            // 4 replaces b by its spectrum, so it comes after member 3. d is not repacked between
            // members, because only calls and addresses are compared here.
            const Expect expects[] = {
                {0, 4, nullptr, &d}, {1, 4, &k, &d}, {2, 6, &k, &d}, {3, 5, nullptr, &b}, {4, 5, &b, &b}};
            for (const Expect& e : expects) {
                SCOPED_TRACE("member " + std::to_string(e.op));
                logger.calls.clear();
                switch (e.op) {
                    case 0:
                        f.sqr(tables, run.layout(), workspace.doubles(), d.data());
                        break;
                    case 1:
                        f.sqr_keep(tables, run.layout(), workspace.doubles(), d.data(), k.data());
                        break;
                    case 2:
                        f.mul_spectrum(tables, run.layout(), workspace.doubles(), scratch.doubles(), d.data(),
                                       k.data());
                        break;
                    case 3:
                        f.mul(tables, run.layout(), workspace.doubles(), d.data(), b.data());
                        break;
                    default:
                        f.mul_keep(tables, run.layout(), workspace.doubles(), d.data(), b.data());
                        break;
                }
                std::vector<LoggingKernel::Call> want;
                for (int i = 0; i < primes; ++i) {
                    // B's blocks lie in the second half of the workspace. With four blocks, a
                    // product first makes slot 0 calls on workspace blocks 4 to 7 and then slot 5
                    // calls on 0 to 3, so four primes give 32 calls where a square gives 16.
                    if (e.slot == 5)
                        for (int r = 0; r < blocks; ++r) want.push_back({0, w(blocks + r), nullptr, block(d, i, r)});
                    for (int r = 0; r < blocks; ++r)
                        want.push_back(
                            {e.slot, w(r), e.keep ? block(*e.keep, i, r) : nullptr, block(*e.next, i + 1, r)});
                }
                // A fatal check, because the loop below indexes both lists by the length of want
                // and would run past the end of a shorter log.
                ASSERT_EQ(logger.calls.size(), want.size());
                for (size_t c = 0; c < want.size(); ++c) {
                    EXPECT_EQ(logger.calls[c].slot, want[c].slot) << c;
                    // Pointers are compared as addresses, so a block with equal contents at
                    // another place does not pass.
                    EXPECT_EQ(logger.calls[c].block, want[c].block) << c;
                    EXPECT_EQ(logger.calls[c].stored, want[c].stored) << c;
                    EXPECT_EQ(logger.calls[c].hint, want[c].hint) << c;
                }
            }
        }
}

}  // namespace
}  // namespace kvp
