// The fused block products (square, product with a spectrum in cache,
// product with a stored spectrum) against the scalar reference over the table
// of every length and prime: L times the cyclic product, the keep copies,
// the two product forms word for word alike, multiplier words that are only
// congruent, and prefetch hints that change nothing.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/console.h"
#include "platform/parallel/parallel_framework.h"
#include "support/child_process.h"
#include "transforms/ntt64/kernels/ntt64_range_check.h"
#include "transforms/ntt64/ntt64_kernel_oracle.h"
#include "transforms/ntt64/ntt64_kernel_test_support.h"
#include "transforms/ntt64/ntt64_kernels.h"

namespace kvp {
namespace ntt64_fused_products_test {
namespace {

using namespace test;

// What every product test of a row needs: the kernel, the record, two random
// blocks and the spectrum of the second by slot 0.
struct RowCase {
    KernelRow row;
    const Ntt64BlockKernel& kernel;
    KernelRecord kr;
    uint32_t length;
    uint64_t p;
    std::vector<uint64_t> x, y, spectrum_y;

    explicit RowCase(const KernelRow& r)
        : row(r), kernel(kernel_of(r)), kr(record_of(r)), length(r.length()), p(kr.p),
          x(random_words(length, p, 31 * r.levels + r.base + uint64_t(r.prime_count))),
          y(random_words(length, p, 57 * r.levels + r.base + uint64_t(r.largest))),
          spectrum_y(forward(y)) {}

    std::vector<uint64_t> forward(const std::vector<uint64_t>& words) const {
        Words block(length);
        block.set(words);
        kernel.forward(*kr.record, block.data(), nullptr);
        return block.get();
    }
    std::vector<uint64_t> sqr(const std::vector<uint64_t>& in, Words* keep, const void* next) const {
        Words block(length);
        block.set(in);
        kernel.sqr_block(*kr.record, block.data(), keep != nullptr ? keep->data() : nullptr, next);
        _mm_sfence();
        EXPECT_TRUE(block.guards_intact());
        return block.get();
    }
    std::vector<uint64_t> mul(const std::vector<uint64_t>& in, const std::vector<uint64_t>& operand, Words* keep,
                              const void* next) const {
        Words block(length), factor(length);
        block.set(in);
        factor.set(operand);
        kernel.mul_block(*kr.record, block.data(), factor.data(), keep != nullptr ? keep->data() : nullptr, next);
        _mm_sfence();
        EXPECT_EQ(factor.get(), operand) << "the operand is only read";
        EXPECT_TRUE(block.guards_intact());
        return block.get();
    }
    std::vector<uint64_t> mul_stored(const std::vector<uint64_t>& in, const std::vector<uint64_t>& stored,
                                     uint64_t* spare, const void* next) const {
        Words block(length), source(length);
        block.set(in);
        source.set(stored);
        kernel.mul_stored_block(*kr.record, spare, block.data(), source.data(), next);
        EXPECT_EQ(source.get(), stored) << "the stored spectrum is only read";
        EXPECT_TRUE(block.guards_intact());
        return block.get();
    }
};

// A next block full of words; a prefetch hint must leave it as it was.
struct Hint {
    Words words;
    std::vector<uint64_t> before;
    Hint(uint32_t length, uint64_t p) : words(length), before(random_words(length, p, 404)) { words.set(before); }
    const void* at() const { return words.data(); }
    bool untouched() const { return words.get() == before && words.guards_intact(); }
};

TEST(Ntt64FusedProducts, SqrBlockIsLTimesTheCyclicSquareAndKeepsTheForwardSpectrum) {
    for (const KernelRow& row : kernel_rows()) {
        SCOPED_TRACE(row_name(row));
        const RowCase c(row);
        const auto want = prime_field_cyclic(PrimeField{c.p}, c.x, c.x, c.length);
        const auto plain = c.sqr(c.x, nullptr, nullptr);
        expect_congruent_below_2p(plain, want, c.p, "sqr_block");

        Words keep(c.length);
        Hint hint(c.length, c.p);
        EXPECT_EQ(c.sqr(c.x, &keep, nullptr), plain) << "keep changes no word";
        EXPECT_EQ(keep.get(), c.forward(c.x)) << "the keep copy is forward's spectrum";
        EXPECT_TRUE(keep.guards_intact());
        EXPECT_EQ(c.sqr(c.x, nullptr, hint.at()), plain) << "a hint changes no word";
        EXPECT_EQ(c.sqr(c.x, &keep, hint.at()), plain);
        EXPECT_TRUE(hint.untouched());
    }
}

TEST(Ntt64FusedProducts, MulBlockIsLTimesTheCyclicProductAndKeepsTheOperand) {
    for (const KernelRow& row : kernel_rows()) {
        SCOPED_TRACE(row_name(row));
        const RowCase c(row);
        const auto plain = c.mul(c.x, c.spectrum_y, nullptr, nullptr);
        expect_congruent_below_2p(plain, prime_field_cyclic(PrimeField{c.p}, c.x, c.y, c.length), c.p, "mul_block");

        Words keep(c.length);
        Hint hint(c.length, c.p);
        EXPECT_EQ(c.mul(c.x, c.spectrum_y, &keep, nullptr), plain) << "keep changes no word";
        EXPECT_EQ(keep.get(), c.spectrum_y) << "the keep copy is the operand, not the block's spectrum";
        EXPECT_TRUE(keep.guards_intact());
        EXPECT_EQ(c.mul(c.x, c.spectrum_y, nullptr, hint.at()), plain) << "a hint changes no word";
        EXPECT_EQ(c.mul(c.x, c.spectrum_y, &keep, hint.at()), plain);
        EXPECT_TRUE(hint.untouched());

        // Any words as the operand: the keep copy holds them as they were.
        std::mt19937_64 rng(row.levels + 10 * row.base);
        std::vector<uint64_t> any(c.length);
        for (auto& w : any) w = rng();
        any[0] = ~uint64_t(0);
        c.mul(c.x, any, &keep, nullptr);
        EXPECT_EQ(keep.get(), any);
    }
}

// The same words as factor spectrum or as stored spectrum leave the same
// block, whatever the spare pointer and the hint; also for words at or above
// p, where only the multiplier role keeps the result right.
TEST(Ntt64FusedProducts, MulStoredBlockIsMulBlockWordForWord) {
    for (const KernelRow& row : kernel_rows()) {
        SCOPED_TRACE(row_name(row));
        const RowCase c(row);
        Hint hint(c.length, c.p);
        Words spare(c.length);
        const auto stored = stored_spectrum(c.kernel, c.kr, c.y);
        ASSERT_EQ(stored, c.spectrum_y);
        const auto want = c.mul(c.x, stored, nullptr, nullptr);
        EXPECT_EQ(c.mul_stored(c.x, stored, nullptr, nullptr), want);
        EXPECT_EQ(c.mul_stored(c.x, stored, spare.data(), nullptr), want) << "the spare pointer is never used";
        EXPECT_EQ(c.mul_stored(c.x, stored, nullptr, hint.at()), want) << "a hint changes no word";
        EXPECT_TRUE(hint.untouched());
        EXPECT_TRUE(spare.guards_intact());

        std::mt19937_64 rng(row.levels * 3 + row.base);
        std::vector<uint64_t> any(c.length);
        for (auto& w : any) w = rng();
        EXPECT_EQ(c.mul_stored(c.x, any, nullptr, nullptr), c.mul(c.x, any, nullptr, nullptr)) << "any words";
    }
}

// A multiplier word plus p, or the largest word congruent to it, gives the
// same residues (lazy, below 2p) in both products.
TEST(Ntt64FusedProducts, CongruentSpectraGiveCongruentProducts) {
    for (const KernelRow& row : kernel_rows()) {
        SCOPED_TRACE(row_name(row));
        const RowCase c(row);
        const auto want = prime_field_cyclic(PrimeField{c.p}, c.x, c.y, c.length);
        std::vector<uint64_t> plus_p(c.length), highest(c.length);
        for (uint32_t i = 0; i < c.length; i++) {
            plus_p[i] = c.spectrum_y[i] + c.p;
            highest[i] = c.spectrum_y[i] + (~uint64_t(0) - c.spectrum_y[i]) / c.p * c.p;
        }
        ASSERT_GE(highest[0], ~uint64_t(0) - c.p);
        expect_congruent_below_2p(c.mul(c.x, plus_p, nullptr, nullptr), want, c.p, "mul_block, plus p");
        expect_congruent_below_2p(c.mul_stored(c.x, plus_p, nullptr, nullptr), want, c.p, "mul_stored_block, plus p");
        expect_congruent_below_2p(c.mul(c.x, highest, nullptr, nullptr), want, c.p, "mul_block, highest");
        expect_congruent_below_2p(c.mul_stored(c.x, highest, nullptr, nullptr), want, c.p, "mul_stored_block, highest");
    }
}

// The named blocks and spectra: the impulse's spectrum is all ones and
// multiplies by L; zeros come back as zeros held as 0 or p; a block of p - 1
// squares to L^2 everywhere.
TEST(Ntt64FusedProducts, NamedBlocksGiveTheNamedResults) {
    for (const KernelRow& row : kernel_rows()) {
        SCOPED_TRACE(row_name(row));
        const RowCase c(row);
        std::vector<uint64_t> impulse(c.length, 0);
        impulse[0] = 1;
        const std::vector<uint64_t> ones(c.length, 1);
        ASSERT_EQ(c.forward(impulse), ones);
        std::vector<uint64_t> lx(c.length);
        for (uint32_t i = 0; i < c.length; i++) lx[i] = oracle_mul(c.x[i], c.length, c.p);
        expect_congruent_below_2p(c.mul(c.x, ones, nullptr, nullptr), lx, c.p, "mul_block by ones");
        expect_congruent_below_2p(c.mul_stored(c.x, ones, nullptr, nullptr), lx, c.p, "mul_stored_block by ones");

        const std::vector<uint64_t> zeros(c.length, 0);
        for (const auto& got : {c.sqr(zeros, nullptr, nullptr), c.mul(zeros, c.spectrum_y, nullptr, nullptr),
                                c.mul_stored(zeros, c.spectrum_y, nullptr, nullptr)}) {
            uint32_t held_as_p = 0;
            for (uint32_t m = 0; m < c.length; m++) {
                ASSERT_TRUE(got[m] == 0 || got[m] == c.p) << "word " << m << " " << got[m];
                held_as_p += got[m] == c.p;
            }
            EXPECT_GT(held_as_p, 0u);
        }

        const std::vector<uint64_t> minus_one(c.length, c.p - 1);
        const uint64_t l2 = oracle_mul(c.length, c.length, c.p);
        expect_congruent_below_2p(c.sqr(minus_one, nullptr, nullptr), std::vector<uint64_t>(c.length, l2), c.p,
                                  "sqr_block of p - 1");
    }
}

// A keep copy serves later as the stored spectrum of the same block: the
// square's keep of y and the product's keep of y's spectrum both multiply x
// into L (x * y).
TEST(Ntt64FusedProducts, KeepCopiesServeAsStoredSpectra) {
    for (const KernelRow& row : kernel_rows()) {
        SCOPED_TRACE(row_name(row));
        const RowCase c(row);
        const auto want = c.mul(c.x, c.spectrum_y, nullptr, nullptr);
        Words kept_by_sqr(c.length), kept_by_mul(c.length);
        c.sqr(c.y, &kept_by_sqr, nullptr);
        c.mul(c.x, c.spectrum_y, &kept_by_mul, nullptr);
        EXPECT_EQ(c.mul_stored(c.x, kept_by_sqr.get(), nullptr, nullptr), want);
        EXPECT_EQ(c.mul_stored(c.x, kept_by_mul.get(), nullptr, nullptr), want);
    }
}

// Keep copies streamed by eight tasks (each fencing at its end, as a task
// does) and consumed by mul_stored_block in eight others give the one-task
// words, repeatedly, under every framework.
TEST(Ntt64FusedProducts, KeepCopiesOfSomeTasksAreConsumedByOthers) {
    constexpr uint32_t tasks = 8;
    for (auto [base, levels] : {std::pair{1u, 7u}, std::pair{3u, 6u}, std::pair{7u, 5u}}) {
        const RowCase c(KernelRow{base, levels, 11, true});
        std::vector<std::vector<uint64_t>> xs, ys, expected;
        for (uint32_t t = 0; t < tasks; t++) {
            xs.push_back(random_words(c.length, c.p, 3000 + t));
            ys.push_back(random_words(c.length, c.p, 4000 + t));
            expected.push_back(c.mul(xs[t], c.forward(ys[t]), nullptr, nullptr));
        }
        struct Keep final : ParallelTask {
            const RowCase* c;
            const std::vector<std::vector<uint64_t>>* ys;
            std::vector<Words>* kept;
            void run(uint64_t t) override {
                Words block(c->length);
                block.set((*ys)[t]);
                // Odd tasks keep through the product, even ones through the square.
                if (t % 2 == 0) {
                    c->kernel.sqr_block(*c->kr.record, block.data(), (*kept)[t].data(), nullptr);
                } else {
                    Words spectrum(c->length);
                    spectrum.set(c->forward((*ys)[t]));
                    c->kernel.mul_block(*c->kr.record, block.data(), spectrum.data(), (*kept)[t].data(), nullptr);
                }
                _mm_sfence();
            }
        };
        struct Consume final : ParallelTask {
            const RowCase* c;
            const std::vector<std::vector<uint64_t>>* xs;
            std::vector<Words>*kept, *out;
            void run(uint64_t t) override {
                const uint64_t s = (t + 3) % tasks;  // another task's keep than its own
                (*out)[s].set((*xs)[s]);
                c->kernel.mul_stored_block(*c->kr.record, nullptr, (*out)[s].data(), (*kept)[s].data(), nullptr);
            }
        };
        for (const char* name : framework_names()) {
            SCOPED_TRACE(std::string(name) + " L=" + std::to_string(c.length));
            const std::unique_ptr<Parallelizer> parallelizer = create_framework(name)->make_parallelizer();
            for (int round = 0; round < 3; round++) {
                std::vector<Words> kept, outs;
                for (uint32_t t = 0; t < tasks; t++) kept.emplace_back(c.length), outs.emplace_back(c.length);
                Keep keep;
                keep.c = &c, keep.ys = &ys, keep.kept = &kept;
                Consume consume;
                consume.c = &c, consume.xs = &xs, consume.kept = &kept, consume.out = &outs;
                parallelizer->run_range(keep, 0, tasks);
                parallelizer->run_range(consume, 0, tasks);
                for (uint32_t t = 0; t < tasks; t++) ASSERT_EQ(outs[t].get(), expected[t]) << "task " << t;
            }
        }
    }
}

// Debug builds assert that the block going in is below p; release builds
// trust the caller.
TEST(Ntt64FusedProducts, DebugBuildsStopOnABlockResidueOfPOrMore) {
#ifdef NDEBUG
    GTEST_SKIP() << "range assertions exist in debug builds only";
#else
    for (const KernelRow& row : kernel_rows()) {
        if (row.prime_count != 3 || row.largest) continue;  // each length once
        for (int slot = 4; slot < 7; slot++) {
            const ChildResult r = run_in_child([base = row.base, levels = row.levels, slot] {
                Console::color_enabled = false;
                const KernelRecord kr(3, 0, int32_t(base));
                const uint32_t length = base << levels;
                const Ntt64BlockKernel& kernel = *ntt64_kernel(int32_t(base), int32_t(levels));
                std::vector<uint64_t> x = random_words(length, kr.p, 3);
                x[length / 2] = kr.p;
                Words block(length), good(length);
                block.set(x);
                good.set(random_words(length, kr.p, 4));
                if (slot == 4) kernel.sqr_block(*kr.record, block.data(), nullptr, nullptr);
                if (slot == 5) kernel.mul_block(*kr.record, block.data(), good.data(), nullptr, nullptr);
                if (slot == 6) kernel.mul_stored_block(*kr.record, nullptr, block.data(), good.data(), nullptr);
            });
            EXPECT_EQ(r.exit_code, 1) << "L=" << row.length() << " slot " << slot;
            EXPECT_NE(r.output.find(ntt64_kernels::range_fault_text), std::string::npos) << r.output;
        }
    }
#endif
}

}  // namespace
}  // namespace ntt64_fused_products_test
}  // namespace kvp
