/*
 * Checks the shared multiplier layer against products computed by GMP. A multiplier that supplies
 * only the 32-bit forward and inverse operations is driven through the inherited combined and
 * 64-bit forms, which shows that those defaults are enough on their own. The same templates then
 * take the basecase/Karatsuba multipliers through kept spectra, size queries and windowed
 * products. Scratch comes in guarded blocks of exactly the reported size, so a write just past
 * that size shows up as a damaged guard.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "multiply/bkt_algorithm.h"
#include "multiply/mul_algorithm.h"
#include "reference_algorithm.h"

namespace kvp {
namespace {

using test::gmp_product;
using test::gmp_product_window;
using test::Guarded;
using test::GuardedScratch;

// Overrides only what a multiplier must give: the 32-bit forward and
// inverses, tag and same_parameters. Its spectrum is a 64-bit length
// followed by the operand's 32-bit words; its inverses compute the exact
// window through GMP. It counts forward transforms.
class MinimalMultiplier final : public SizedMultiplier {
public:
    // Never reset, so a caller that reuses the multiplier must compare the counts before and after
    // a call.
    int forwards = 0;

    using SizedMultiplier::forward;
    using SizedMultiplier::inverse_fmul;
    using SizedMultiplier::inverse_fsqr;

    // length32 is the product length in 32-bit words. The spectrum is sized for an operand as long
    // as the whole product, plus the 8-byte length, rounded up to 64 bytes: length32 = 4 gives 8 +
    // 16 = 24, hence 64, and length32 = 16 gives 72, hence 128.
    explicit MinimalMultiplier(uint64_t length32) {
        bits = length32 * 32;
        spectrum_bytes = (8 + 4 * length32 + 63) / 64 * 64;
        work_bytes = 64;
    }
    const char* tag() const override { return "MIN"; }
    // The stored length tells the inverse how many words are valid; bytes behind them keep
    // whatever an earlier, longer operand left there.
    void forward(const TransformContext&, void*, void* spectrum, const uint32_t* in, uint64_t len) override {
        forwards++;
        std::memcpy(spectrum, &len, 8);
        std::memcpy(static_cast<char*>(spectrum) + 8, in, 4 * len);
    }
    // Squares the operand held in S by passing it as both factors; the other two buffers are not
    // touched.
    void inverse_fsqr(const TransformContext&, void*, void*, const void* S, uint32_t* out, uint64_t s,
                      uint64_t e) override {
        exact_window(S, S, out, s, e);
    }
    // Reads W and K without changing them, so the spectrum in K can serve another product
    // afterwards.
    void inverse_fmul(const TransformContext&, void*, void* W, const void* K, uint32_t* out, uint64_t s,
                      uint64_t e) override {
        exact_window(W, K, out, s, e);
    }
    bool same_parameters(const SizedMultiplier& other) const override { return other.bits == bits; }

private:
    // Computes the whole product and copies out words [s, e), so out[0] is product word s: with s
    // = 1 and e = 3, out receives w[1] and w[2]. The caller must keep e <= na + nb, since the copy
    // does not check it.
    static void exact_window(const void* A, const void* B, uint32_t* out, uint64_t s, uint64_t e) {
        uint64_t na = 0, nb = 0;
        std::memcpy(&na, A, 8);
        std::memcpy(&nb, B, 8);
        auto* a = reinterpret_cast<const uint32_t*>(static_cast<const char*>(A) + 8);
        auto* b = reinterpret_cast<const uint32_t*>(static_cast<const char*>(B) + 8);
        std::vector<uint32_t> w = gmp_product_window(a, na, b, nb, 0, na + nb);
        for (uint64_t i = s; i < e; i++) out[i - s] = w[i];
    }
};

// One guarded block cut into three parts: W at 0, K at spectrum_bytes and the work area at 2 *
// spectrum_bytes. The accessors compute offsets from the multiplier they are given, so it must
// have the same sizes as the one passed to the constructor.
struct Spectra {
    explicit Spectra(const SizedMultiplier& m) : scratch(m.work_bytes + 2 * m.spectrum_bytes) {}
    GuardedScratch scratch;
    void* W(const SizedMultiplier&) { return scratch.data(); }
    void* K(const SizedMultiplier& m) { return static_cast<char*>(scratch.data()) + m.spectrum_bytes; }
    void* work(const SizedMultiplier& m) { return static_cast<char*>(scratch.data()) + 2 * m.spectrum_bytes; }
};

TEST(MulAlgorithmBase, NullTextsFallBackToTagThenName) {
    struct Case {
        const char* name;
        const char* version;
        const char* description;
        const char* want_name;
        const char* want_version;
        const char* want_description;
    };
    // The third row tells the two fallbacks apart: with a name present, a null version becomes the
    // tag but a null description becomes the name.
    const Case cases[] = {
        {"Name", "V1", "Desc", "Name", "V1", "Desc"},
        {nullptr, "V1", "Desc", "TAG", "V1", "Desc"},
        {"Name", nullptr, nullptr, "Name", "TAG", "Name"},
        {nullptr, nullptr, nullptr, "TAG", "TAG", "TAG"},
    };
    for (const Case& c : cases) {
        const MulAlgorithmBase a(123, "TAG", c.name, c.version, c.description);
        EXPECT_EQ(a.max_bits, 123u);
        EXPECT_STREQ(a.tag, "TAG");
        EXPECT_STREQ(a.name, c.want_name);
        EXPECT_STREQ(a.version, c.want_version);
        EXPECT_STREQ(a.description, c.want_description);
    }
}

// Every combined operation of a multiplier that gives only the pure
// operations: the 32-bit forms against GMP, the 64-bit forms against GMP and
// against the 32-bit forms on the same memory.
TEST(SizedMultiplierDefaults, MinimalMultiplierThroughEveryCombinedOperation) {
    std::mt19937_64 rng(11);
    const TransformContext ctx;
    for (uint64_t na = 1; na <= 10; na += 3) {
        for (uint64_t nb = 1; nb <= 7; nb += 3) {
            const auto a = test::random_words<uint64_t>(rng, na, int(na % 4));
            const auto b = test::random_words<uint64_t>(rng, nb, int(nb % 4));
            const auto c = test::random_words<uint64_t>(rng, na, 0);
            // The constructor counts 32-bit words, two for each 64-bit word: na = 4 and nb = 1
            // need 10.
            MinimalMultiplier m(2 * (na + nb));
            Spectra sp(m);
            const uint64_t L = na + nb;
            // Full windows and two partial ones, in 64-bit words.
            const std::pair<uint64_t, uint64_t> windows[] = {{0, L}, {1, L}, {0, L - 1 > 0 ? L - 1 : 1}, {L / 2, L / 2 + 1}};
            for (auto [s, e] : windows) {
                if (s >= e) continue;
                SCOPED_TRACE(std::to_string(na) + "x" + std::to_string(nb) + " [" + std::to_string(s) + "," +
                             std::to_string(e) + ")");
                const auto ab = gmp_product_window(a.data(), na, b.data(), nb, s, e);
                // Squares have 2na words; windows beyond them are not squares' windows.
                const bool square_fits = e <= 2 * na;
                // The whole square can be longer than the product the multiplier was built for: na
                // = 10 and nb = 1 give 20 words against L = 11. This works here because
                // exact_window multiplies in full, whatever `bits` says.
                const auto aa = square_fits ? gmp_product_window(a.data(), na, a.data(), na, s, e) : std::vector<uint64_t>{};
                const auto cb = gmp_product_window(c.data(), na, b.data(), nb, s, e);

                Guarded<uint64_t> out(e - s);
                if (square_fits) {
                    m.sqr_r_x(ctx, sp.work(m), out.data(), s, e, sp.W(m), a.data(), na);
                    EXPECT_EQ(out.contents(), aa);
                    m.sqr_rx_xf(ctx, sp.work(m), out.data(), s, e, sp.W(m), a.data(), na, sp.K(m));
                    EXPECT_EQ(out.contents(), aa);
                }
                m.mul_rr_xx(ctx, sp.work(m), out.data(), s, e, sp.W(m), a.data(), na, sp.K(m), b.data(), nb);
                EXPECT_EQ(out.contents(), ab);
                // Leaves the spectrum of b in K, which the mul_rf_xf below reads. No call that
                // writes K may come between the two.
                m.mul_rr_xf(ctx, sp.work(m), out.data(), s, e, sp.W(m), a.data(), na, sp.K(m), b.data(), nb);
                EXPECT_EQ(out.contents(), ab);
                m.mul_rf_xf(ctx, sp.work(m), out.data(), s, e, sp.W(m), c.data(), na, sp.K(m));
                EXPECT_EQ(out.contents(), cb);
                EXPECT_TRUE(out.guards_intact());

                // The 32-bit forms on the same memory, with doubled positions.
                Guarded<uint32_t> out32(2 * (e - s));
                // On a little-endian machine a 64-bit word is two 32-bit words, low half first, so
                // lengths and window bounds simply double: [1, 5) becomes [2, 10), eight words or
                // 32 bytes, which memcmp can compare directly.
                auto* a32 = reinterpret_cast<const uint32_t*>(a.data());
                auto* b32 = reinterpret_cast<const uint32_t*>(b.data());
                m.mul_rr_xx(ctx, sp.work(m), out32.data(), 2 * s, 2 * e, sp.W(m), a32, 2 * na, sp.K(m), b32,
                            2 * nb);
                EXPECT_EQ(std::memcmp(out32.data(), ab.data(), 8 * (e - s)), 0);
                if (square_fits) {
                    m.sqr_r_x(ctx, sp.work(m), out32.data(), 2 * s, 2 * e, sp.W(m), a32, 2 * na);
                    EXPECT_EQ(std::memcmp(out32.data(), aa.data(), 8 * (e - s)), 0);
                }
                EXPECT_TRUE(out32.guards_intact());

                // The 64-bit forward and inverses alone.
                m.forward(ctx, sp.work(m), sp.W(m), a.data(), na);
                m.forward(ctx, sp.work(m), sp.K(m), b.data(), nb);
                m.inverse_fmul(ctx, sp.work(m), sp.W(m), sp.K(m), out.data(), s, e);
                EXPECT_EQ(out.contents(), ab);
                if (e <= 2 * nb) {
                    // The operand is the spectrum in K, so this squares b, not a; hence the bound
                    // of 2 * nb words on the window.
                    m.inverse_fsqr(ctx, sp.work(m), sp.W(m), sp.K(m), out.data(), s, e);
                    EXPECT_EQ(out.contents(), gmp_product_window(b.data(), nb, b.data(), nb, s, e));
                }
                EXPECT_TRUE(sp.scratch.guards_intact());
            }
        }
    }
}

// mul_rr_xf keeps in2's spectrum in K; mul_rf_xf then multiplies a third
// operand by it with one forward transform only.
template <typename W, typename M>
void check_kept_spectrum(M& m, uint64_t n, std::mt19937_64& rng, int* forwards) {
    // The multiplier must have room for a product of 2n words of type W. Pass null for `forwards`
    // when it keeps no count; then only the products are checked.
    const TransformContext ctx;
    const auto a = test::random_words<W>(rng, n, 0);
    const auto b = test::random_words<W>(rng, n, 3);
    const auto c = test::random_words<W>(rng, n, 1);
    Spectra sp(m);
    std::vector<W> out(2 * n);
    m.mul_rr_xf(ctx, sp.work(m), out.data(), 0, 2 * n, sp.W(m), a.data(), n, sp.K(m), b.data(), n);
    EXPECT_EQ(out, gmp_product(a, b));
    // Taken after the first product, whose own forward transforms must not enter the difference.
    const int before = forwards ? *forwards : 0;
    m.mul_rf_xf(ctx, sp.work(m), out.data(), 0, 2 * n, sp.W(m), c.data(), n, sp.K(m));
    EXPECT_EQ(out, gmp_product(c, b));
    if (forwards) {
        EXPECT_EQ(*forwards - before, 1);
    }
    EXPECT_TRUE(sp.scratch.guards_intact());
}

TEST(SizedMultiplierDefaults, KeptSpectrumServesAThirdOperand) {
    std::mt19937_64 rng(12);
    for (uint64_t n : {1u, 5u, 30u}) {
        // 4n words of 32 bits hold the 2n-word product of the 64-bit pass; the 32-bit pass needs
        // only half of that. The basecase/Karatsuba multipliers below count in their own word type
        // and so take 2n.
        MinimalMultiplier minimal(4 * n);
        check_kept_spectrum<uint32_t>(minimal, n, rng, &minimal.forwards);
        check_kept_spectrum<uint64_t>(minimal, n, rng, &minimal.forwards);
        BasecaseKaratsubaMultiplier<uint32_t> bkt32(2 * n);
        check_kept_spectrum<uint32_t>(bkt32, n, rng, nullptr);
        BasecaseKaratsubaMultiplier<uint64_t> bkt64(2 * n);
        check_kept_spectrum<uint64_t>(bkt64, n, rng, nullptr);
    }
}

template <typename W>
void check_scratch_bytes_match_build() {
    const auto& algorithm = bkt_algorithm<W>();
    std::vector<uint64_t> lengths;
    // Every length up to 400 covers all positions within a 64-byte line for both word sizes. The
    // long lengths are cheap because nothing is multiplied, only sized.
    for (uint64_t L = 1; L <= 400; L++) lengths.push_back(L);
    for (uint64_t L : {1000u, 4096u, 65535u, 1000000u}) lengths.push_back(L);
    for (uint64_t L : lengths) {
        // Declared before the guard so that it is destroyed after it: the multiplier lives in this
        // storage.
        MultiplierBuffer buffer;
        MultiplierGuard m(algorithm.build(&buffer, L, 1));
        uint64_t spectrum = 0, work = 0;
        const uint64_t total = algorithm.memory_sizes(spectrum, work, L, 1);
        EXPECT_EQ(algorithm.scratch_bytes(L, 1), m->work_bytes + 2 * m->spectrum_bytes) << L;
        EXPECT_EQ(total, m->work_bytes + 2 * m->spectrum_bytes) << L;
        // The parts are checked as well as the sum, because errors can cancel: 64 bytes too many
        // per spectrum and 128 too few of work leave the total unchanged.
        EXPECT_EQ(spectrum, m->spectrum_bytes) << L;
        EXPECT_EQ(work, m->work_bytes) << L;
        EXPECT_EQ(m->spectrum_bytes % 64, 0u);
        EXPECT_EQ(m->work_bytes % 64, 0u);
        EXPECT_EQ(m->bits, L * sizeof(W) * 8);
        EXPECT_STREQ(m->tag(), "BKT");
    }
}

TEST(MulAlgorithmShared, ScratchBytesEqualWhatTheBuiltMultiplierNeeds) {
    check_scratch_bytes_match_build<uint32_t>();
    check_scratch_bytes_match_build<uint64_t>();
}

// mul_truncated_sized runs through the algorithm's own multiplier in scratch
// sized by scratch_bytes: exact for full windows and windows from 0, and the
// same cuts as mul_truncated everywhere.
template <typename W>
void check_mul_truncated_sized() {
    const auto& algorithm = bkt_algorithm<W>();
    std::mt19937_64 rng(13 + sizeof(W));
    const std::pair<uint64_t, uint64_t> shapes[] = {{1, 1}, {3, 2}, {12, 12}, {23, 23}, {40, 17},
                                                    {100, 3}, {61, 60}, {7, 150}, {200, 199}};
    for (auto [na, nb] : shapes) {
        const auto a = test::random_words<W>(rng, na, int(na % 4));
        const auto b = test::random_words<W>(rng, nb, int(nb % 4));
        const uint64_t L = na + nb;
        // The fourth window is two words wide but is clamped to the product: for 1x1, L = 2 and
        // [1, 3) becomes [1, 2). The last window is the top word alone.
        const std::pair<uint64_t, uint64_t> windows[] = {{0, L}, {0, L / 2 + 1}, {L / 3, L}, {L / 2, L / 2 + 2 <= L ? L / 2 + 2 : L}, {L - 1, L}};
        for (auto [s, e] : windows) {
            SCOPED_TRACE(std::to_string(na) + "x" + std::to_string(nb) + " [" + std::to_string(s) + "," +
                         std::to_string(e) + ")");
            // Exactly the reported size and new for each window, so the guards catch a
            // scratch_bytes that is too small.
            GuardedScratch scratch(algorithm.scratch_bytes(L, 1));
            Guarded<W> out(e - s);
            algorithm.mul_truncated_sized(scratch.context(), out.data(), s, e, a.data(), na, b.data(), nb);
            EXPECT_TRUE(out.guards_intact());
            EXPECT_TRUE(scratch.guards_intact());
            // For a window that starts above 0, only agreement with mul_truncated is asked below,
            // not the exact product.
            if (s == 0) {
                EXPECT_EQ(out.contents(), gmp_product_window(a.data(), na, b.data(), nb, s, e));
            }

            // The size is in bytes; the extra word covers a remainder lost in the division and
            // keeps the vector non-empty when no scratch is needed.
            std::vector<W> kernel_scratch(mul_window_scratch<W>(s, e, na, nb) / sizeof(W) + 1);
            std::vector<W> direct(e - s);
            ComputeContext ctx;
            ctx.scratch = kernel_scratch.data();
            algorithm.mul_truncated(ctx, direct.data(), s, e, a.data(), na, b.data(), nb);
            EXPECT_EQ(out.contents(), direct);
        }
    }
}

TEST(MulAlgorithmShared, MulTruncatedSizedThroughTheMultiplier) {
    check_mul_truncated_sized<uint32_t>();
    check_mul_truncated_sized<uint64_t>();
}

}  // namespace
}  // namespace kvp
