// The block kernels of lengths 112 and 224 against the scalar reference:
// forward spectra in their digit-reversed order, the inverse kernels' scaled
// convolutions and edge spectra, prefetch hints that change nothing, debug
// range checks, and stored spectra written by some tasks and read by others.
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
namespace {

using namespace test;

constexpr uint32_t base = 7;

struct Row {
    uint32_t levels;  // L = 7 * 2^levels
    int32_t prime_count;
    bool largest;
    uint32_t length() const { return base << levels; }
};

std::string row_name(const Row& r) {
    return "L=" + std::to_string(r.length()) + " P=" + std::to_string(r.prime_count) +
           (r.largest ? " largest" : " smallest");
}

const std::vector<Row>& rows() {
    static const std::vector<Row> table = [] {
        std::vector<Row> t;
        for (uint32_t k : {4u, 5u})
            for (int32_t pc : {3, 7, 11})
                for (bool largest : {false, true}) t.push_back({k, pc, largest});
        return t;
    }();
    return table;
}

KernelRecord record_of(const Row& r) {
    return KernelRecord(r.prime_count, extreme_prime(r.prime_count, r.largest, base), base, 5);
}
const Ntt64BlockKernel& kernel_of(const Row& r) { return *ntt64_kernel(base, int32_t(r.levels)); }

std::vector<uint64_t> spectrum_of(const Row& r, const KernelRecord& kr, const std::vector<uint64_t>& x) {
    return oracle_spectrum(x, kr.root(r.length()), kr.p, base, r.levels);
}

TEST(Ntt64Base7Kernels, TablePrimesCoverBothReciprocalHighWords) {
    bool seen[4] = {};
    for (const Row& row : rows()) {
        const KernelRecord kr = record_of(row);
        const uint64_t hi = kr.record->header.recip_hi[0];
        ASSERT_TRUE(hi == 2 || hi == 3) << hi;
        seen[hi] = true;
    }
    EXPECT_TRUE(seen[2] && seen[3]);
}

// The listed first 32 positions of both lengths, in frequencies of L / 28.
TEST(Ntt64Base7Kernels, OrderMatchesTheListedPositions) {
    const uint32_t first32_112[32] = {0,  4,  8,  12, 56,  60,  64,  68, 28, 32, 36, 40, 84,  88,  92,  96,
                                      16, 20, 24, 2,  72,  76,  80,  58, 44, 48, 52, 30, 100, 104, 108, 86};
    const uint32_t first32_224[32] = {0,   8,   16,  24,  112, 120, 128, 136, 56,  64,  72,  80,  168, 176, 184, 192,
                                      32,  40,  48,  4,   144, 152, 160, 116, 88,  96,  104, 60,  200, 208, 216, 172};
    for (uint32_t i = 0; i < 32; i++) {
        EXPECT_EQ(spectrum_frequency(i, base, 4), first32_112[i]) << i;
        EXPECT_EQ(spectrum_frequency(i, base, 5), first32_224[i]) << i;
    }
}

TEST(Ntt64Base7Kernels, ForwardAndForwardStoreEqualTheReferenceSpectrum) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row_name(row));
        const KernelRecord kr = record_of(row);
        const Ntt64BlockKernel& kernel = kernel_of(row);
        const uint32_t length = row.length();
        const uint64_t p = kr.p;
        std::vector<std::vector<uint64_t>> inputs;
        inputs.push_back(std::vector<uint64_t>(length, 0));
        for (uint32_t at : {0u, 1u, 5u, length - 1}) {
            std::vector<uint64_t> impulse(length, 0);
            impulse[at] = 1;
            inputs.push_back(impulse);
        }
        inputs.push_back(std::vector<uint64_t>(length, p - 1));
        inputs.push_back(random_words(length, p, row.levels * 100 + row.prime_count));
        inputs.push_back(random_words(length, 3, 7));  // small words: many equal sums
        for (size_t c = 0; c < inputs.size(); c++) {
            SCOPED_TRACE("input " + std::to_string(c));
            const auto want = spectrum_of(row, kr, inputs[c]);
            Words block(length), hinted(length), next(length), scratch(length), dest(length);
            block.set(inputs[c]);
            hinted.set(inputs[c]);
            next.set(inputs[c]);
            scratch.set(inputs[c]);
            kernel.forward(*kr.record, block.data(), nullptr);
            kernel.forward(*kr.record, hinted.data(), next.data());
            kernel.forward_store(*kr.record, scratch.data(), dest.data());
            _mm_sfence();
            ASSERT_EQ(block.get(), want);
            ASSERT_EQ(hinted.get(), want);
            ASSERT_EQ(dest.get(), want);
            ASSERT_EQ(next.get(), inputs[c]);  // a hint is never written
            ASSERT_TRUE(dest.guards_intact());
            ASSERT_TRUE(block.guards_intact());
            for (uint64_t w : scratch.get()) ASSERT_LT(w, p);  // the stage output left behind
        }
    }
}

// The named words: all p - 1 gives p - L at position 0 and zeros elsewhere;
// an impulse at 0 gives ones.
TEST(Ntt64Base7Kernels, ForwardGivesTheNamedWords) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row_name(row));
        const KernelRecord kr = record_of(row);
        const uint32_t length = row.length();
        Words block(length);
        block.set(std::vector<uint64_t>(length, kr.p - 1));
        kernel_of(row).forward(*kr.record, block.data(), nullptr);
        std::vector<uint64_t> want(length, 0);
        want[0] = kr.p - length;
        EXPECT_EQ(block.get(), want);
        std::vector<uint64_t> impulse(length, 0);
        impulse[0] = 1;
        block.set(impulse);
        kernel_of(row).forward(*kr.record, block.data(), nullptr);
        EXPECT_EQ(block.get(), std::vector<uint64_t>(length, 1));
    }
}

TEST(Ntt64Base7Kernels, InverseKernelsGiveLTimesTheCyclicProduct) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row_name(row));
        const KernelRecord kr = record_of(row);
        const Ntt64BlockKernel& kernel = kernel_of(row);
        const uint32_t length = row.length();
        const uint64_t p = kr.p;
        const auto x = random_words(length, p, 11 + row.levels), y = random_words(length, p, 23 + row.prime_count);
        Words sx(length), sy(length);
        sx.set(stored_spectrum(kernel, kr, x));
        sy.set(stored_spectrum(kernel, kr, y));

        Words sqr(length), sqr_hinted(length), mul(length), mul_hinted(length), self(length);
        kernel.inverse_fsqr(*kr.record, sqr.data(), sx.data(), nullptr);
        kernel.inverse_fsqr(*kr.record, sqr_hinted.data(), sx.data(), sy.data());
        kernel.inverse_fmul(*kr.record, nullptr, mul.data(), sx.data(), sy.data(), nullptr, nullptr);
        kernel.inverse_fmul(*kr.record, self.data(), mul_hinted.data(), sx.data(), sy.data(), sy.data(), sx.data());
        expect_congruent_below_2p(sqr.get(), oracle_cyclic_convolution(x, x, p, length), p, "fsqr");
        expect_congruent_below_2p(mul.get(), oracle_cyclic_convolution(x, y, p, length), p, "fmul");
        EXPECT_EQ(sqr_hinted.get(), sqr.get());
        EXPECT_EQ(mul_hinted.get(), mul.get());
        EXPECT_TRUE(sqr.guards_intact() && mul.guards_intact());

        Words twice(length);
        kernel.inverse_fmul(*kr.record, nullptr, twice.data(), sx.data(), sx.data(), nullptr, nullptr);
        EXPECT_EQ(twice.get(), sqr.get());

        Words in_place(length);
        in_place.set(sx.get());
        kernel.inverse_fsqr(*kr.record, in_place.data(), in_place.data(), nullptr);
        EXPECT_EQ(in_place.get(), sqr.get());
        in_place.set(sy.get());
        kernel.inverse_fmul(*kr.record, nullptr, in_place.data(), sx.data(), in_place.data(), nullptr, nullptr);
        EXPECT_EQ(in_place.get(), mul.get());
    }
}

// The network alone on arbitrary spectra: any word in the left factor, and
// companions that the reciprocal estimates exactly or one short.
TEST(Ntt64Base7Kernels, InverseOfAnySpectrumMatchesTheReference) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row_name(row));
        const KernelRecord kr = record_of(row);
        const Ntt64BlockKernel& kernel = kernel_of(row);
        const uint32_t length = row.length();
        const uint64_t p = kr.p;
        const uint64_t w = kr.root(length);
        const uint64_t mu_lo = kr.record->header.recip_lo[0], mu_hi = kr.record->header.recip_hi[0];
        std::mt19937_64 rng(row.levels * 7 + row.prime_count);
        std::vector<uint64_t> b(length);
        uint32_t kinds[2] = {0, 0};
        for (uint32_t i = 0; i < length;) {
            const uint64_t v = rng() % p;
            const uint64_t estimate = uint64_t((u128(v) * mu_lo >> 64) + u128(v) * mu_hi);
            const bool exact = estimate == uint64_t((u128(v) << 64) / p);
            if (int(exact) != int(i & 1)) continue;
            kinds[exact]++;
            b[i++] = v;
        }
        ASSERT_GT(kinds[0], 0u);
        ASSERT_GT(kinds[1], 0u);
        for (int variant = 0; variant < 3; variant++) {
            std::vector<uint64_t> a(length);
            for (auto& v : a) v = variant == 0 ? rng() : variant == 1 ? ~uint64_t(0) : rng() % p;
            const auto bb = variant == 1 ? std::vector<uint64_t>(length, p - 1) : b;
            Words sa(length), sb(length), out(length), sq(length);
            sa.set(a);
            sb.set(bb);
            kernel.inverse_fmul(*kr.record, nullptr, out.data(), sa.data(), sb.data(), nullptr, nullptr);
            std::vector<uint64_t> product(length);
            for (uint32_t i = 0; i < length; i++) product[i] = oracle_mul(a[i], bb[i], p);
            const auto want = oracle_inverse_dft(oracle_natural(product, base, row.levels), w, p);
            expect_congruent_below_2p(out.get(), want, p, "fmul variant " + std::to_string(variant));
            kernel.inverse_fsqr(*kr.record, sq.data(), sb.data(), nullptr);
            for (uint32_t i = 0; i < length; i++) product[i] = oracle_mul(bb[i], bb[i], p);
            expect_congruent_below_2p(sq.get(), oracle_inverse_dft(oracle_natural(product, base, row.levels), w, p),
                                      p, "fsqr variant " + std::to_string(variant));
        }
    }
}

// Edge spectra: zeros give words congruent to 0, all p - 1 (and all ones)
// give L at word 0 and 0 elsewhere, a unit at position 0 times ones gives 1
// everywhere; the impulse's spectrum turns fmul into a product by L.
TEST(Ntt64Base7Kernels, EdgeSpectraGiveTheirProducts) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row_name(row));
        const KernelRecord kr = record_of(row);
        const Ntt64BlockKernel& kernel = kernel_of(row);
        const uint32_t length = row.length();
        const uint64_t p = kr.p;
        Words zero(length), ones(length), minus_one(length), any(length), out(length);
        zero.set(std::vector<uint64_t>(length, 0));
        ones.set(std::vector<uint64_t>(length, 1));
        minus_one.set(std::vector<uint64_t>(length, p - 1));
        any.set(random_words(length, p, 5));
        const std::vector<uint64_t> zeros(length, 0);
        std::vector<uint64_t> l_at_0(length, 0);
        l_at_0[0] = length;

        kernel.inverse_fsqr(*kr.record, out.data(), zero.data(), nullptr);
        expect_congruent_below_2p(out.get(), zeros, p, "fsqr of zeros");
        kernel.inverse_fmul(*kr.record, nullptr, out.data(), any.data(), zero.data(), nullptr, nullptr);
        expect_congruent_below_2p(out.get(), zeros, p, "fmul by zeros");
        kernel.inverse_fmul(*kr.record, nullptr, out.data(), ones.data(), ones.data(), nullptr, nullptr);
        expect_congruent_below_2p(out.get(), l_at_0, p, "fmul of ones");
        kernel.inverse_fmul(*kr.record, nullptr, out.data(), minus_one.data(), minus_one.data(), nullptr, nullptr);
        expect_congruent_below_2p(out.get(), l_at_0, p, "fmul of p - 1");
        kernel.inverse_fsqr(*kr.record, out.data(), minus_one.data(), nullptr);
        expect_congruent_below_2p(out.get(), l_at_0, p, "fsqr of p - 1");
        std::vector<uint64_t> unit(length, 0);
        unit[0] = 1;
        any.set(unit);
        kernel.inverse_fmul(*kr.record, nullptr, out.data(), any.data(), ones.data(), nullptr, nullptr);
        expect_congruent_below_2p(out.get(), std::vector<uint64_t>(length, 1), p, "unit times ones");

        const auto x = random_words(length, p, 99);
        Words sx(length), si(length);
        sx.set(stored_spectrum(kernel, kr, x));
        si.set(stored_spectrum(kernel, kr, unit));
        ASSERT_EQ(si.get(), std::vector<uint64_t>(length, 1));
        kernel.inverse_fmul(*kr.record, nullptr, out.data(), sx.data(), si.data(), nullptr, nullptr);
        std::vector<uint64_t> lx(length);
        for (uint32_t i = 0; i < length; i++) lx[i] = oracle_mul(x[i], length, p);
        expect_congruent_below_2p(out.get(), lx, p, "times the impulse");
    }
}

// Stored spectra written by eight tasks (each fencing at its end) and
// consumed by eight others equal the one-task result, repeatedly, under every
// framework.
TEST(Ntt64Base7Kernels, SpectraKeptBySomeTasksAreConsumedByOthers) {
    constexpr uint32_t tasks = 8;
    for (uint32_t levels : {4u, 5u}) {
        const Row row{levels, 11, true};
        const uint32_t length = row.length();
        const KernelRecord kr = record_of(row);
        const Ntt64BlockKernel& kernel = kernel_of(row);
        std::vector<std::vector<uint64_t>> xs, ys;
        for (uint32_t t = 0; t < tasks; t++) {
            xs.push_back(random_words(length, kr.p, 1000 + t));
            ys.push_back(random_words(length, kr.p, 2000 + t));
        }
        std::vector<std::vector<uint64_t>> expected;
        for (uint32_t t = 0; t < tasks; t++) {
            Words sa(length), sb(length), out(length);
            sa.set(stored_spectrum(kernel, kr, xs[t]));
            sb.set(stored_spectrum(kernel, kr, ys[t]));
            kernel.inverse_fmul(*kr.record, nullptr, out.data(), sa.data(), sb.data(), nullptr, nullptr);
            expected.push_back(out.get());
        }
        for (const char* name : framework_names()) {
            SCOPED_TRACE(std::string(name) + " L=" + std::to_string(length));
            const std::unique_ptr<Parallelizer> parallelizer = create_framework(name)->make_parallelizer();
            for (int round = 0; round < 3; round++) {
                std::vector<Words> stored_a, stored_b, outs;
                for (uint32_t t = 0; t < tasks; t++) {
                    stored_a.emplace_back(length);
                    stored_b.emplace_back(length);
                    outs.emplace_back(length);
                }
                struct Keep final : ParallelTask {
                    const Ntt64BlockKernel* kernel;
                    const KernelRecord* kr;
                    const std::vector<std::vector<uint64_t>>*xs, *ys;
                    std::vector<Words>*a, *b;
                    void run(uint64_t t) override {
                        const uint32_t length = uint32_t((*xs)[t].size());
                        Words block(length);
                        block.set((*xs)[t]);
                        kernel->forward_store(*kr->record, block.data(), (*a)[t].data());
                        block.set((*ys)[t]);
                        kernel->forward_store(*kr->record, block.data(), (*b)[t].data());
                        _mm_sfence();
                    }
                } keep;
                keep.kernel = &kernel, keep.kr = &kr, keep.xs = &xs, keep.ys = &ys;
                keep.a = &stored_a, keep.b = &stored_b;
                struct Consume final : ParallelTask {
                    const Ntt64BlockKernel* kernel;
                    const KernelRecord* kr;
                    std::vector<Words>*a, *b, *out;
                    void run(uint64_t t) override {
                        const uint64_t s = (t + 3) % tasks;
                        kernel->inverse_fmul(*kr->record, nullptr, (*out)[s].data(), (*a)[s].data(), (*b)[s].data(),
                                             nullptr, nullptr);
                    }
                } consume;
                consume.kernel = &kernel, consume.kr = &kr, consume.a = &stored_a, consume.b = &stored_b;
                consume.out = &outs;
                parallelizer->run_range(keep, 0, tasks);
                parallelizer->run_range(consume, 0, tasks);
                for (uint32_t t = 0; t < tasks; t++) ASSERT_EQ(outs[t].get(), expected[t]) << "task " << t;
            }
        }
    }
}

TEST(Ntt64Base7Kernels, DebugBuildsStopOnAResidueOfPOrMore) {
#ifdef NDEBUG
    GTEST_SKIP() << "range assertions exist in debug builds only";
#else
    for (uint32_t levels : {4u, 5u}) {
        for (int slot = 0; slot < 4; slot++) {
            const ChildResult r = run_in_child([levels, slot] {
                Console::color_enabled = false;
                const Row row{levels, 3, false};
                const KernelRecord kr = record_of(row);
                const uint32_t length = row.length();
                const Ntt64BlockKernel& kernel = kernel_of(row);
                std::vector<uint64_t> x = random_words(length, kr.p, 3);
                x[length / 2] = kr.p + 1;
                Words block(length), dest(length), good(length);
                block.set(x);
                good.set(random_words(length, kr.p, 4));
                if (slot == 0) kernel.forward(*kr.record, block.data(), nullptr);
                if (slot == 1) kernel.forward_store(*kr.record, block.data(), dest.data());
                if (slot == 2) kernel.inverse_fsqr(*kr.record, dest.data(), block.data(), nullptr);
                if (slot == 3)
                    kernel.inverse_fmul(*kr.record, nullptr, dest.data(), good.data(), block.data(), nullptr, nullptr);
            });
            EXPECT_EQ(r.exit_code, 1) << "L=" << (base << levels) << " slot " << slot;
            EXPECT_NE(r.output.find(ntt64_kernels::range_fault_text), std::string::npos) << r.output;
        }
    }
#endif
}

}  // namespace
}  // namespace kvp
