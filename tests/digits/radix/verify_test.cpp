/*
 * Checks the value floor(frac(x) R^m) mod 2^61-1, by which a radix conversion is verified, against
 * the same value worked out with GMP. One group of tests pins the sizes that VerifyB derives from
 * radix, digit count and threads; the next runs hash_binary() on random fractions and on Pi, in a
 * workspace of exactly total_bytes. Others cover a wrong power, a workspace one byte short and the
 * status line shown while the hash runs. CBRv2::CheckP computes the same residue from a pointer to
 * the point and is held to the same reference. Numbers are little-endian word arrays, with the
 * integer part in the words above the fraction.
 */
#include "digits/radix/verify.h"

#include <gtest/gtest.h>

#include <gmp.h>
#include <mpfr.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console_capture.h"
#include "core/exceptions.h"
#include "functions/newton/newton_fixture.h"
#include "multiply/mul_algorithm.h"
#include "multiply/product_memory.h"
#include "numbers/numbers_fixture.h"
#include "core/text_format.h"
#include "numbers/word_digits.h"
#include "platform/system/status_nodes.h"
#include "radix_oracle.h"

namespace kvp {
namespace {

// Inputs and expected sizes of one VerifyB. For radix 10^19 and n 100 in 64-bit words, 100 *
// 63.117 / 64 = 98.6 rounds to 99, so binary_words is 101; 2 more make 103, which pads to 104, the
// next multiple of the 8 words in 64 bytes. The odd part 5^19 gives 100 * 44.117 / 64 = 68.9, so
// 69 + 4 = 73.
struct VerifyCase {
    uint64_t radix;
    uint64_t n;
    uint64_t threads;
    bool short_product;
    uint32_t tz;
    uint64_t odd_words;     // rint(n log2(radix >> tz) / w) + 4
    uint64_t binary_words;  // rint(n log2(radix) / w) + 2
    uint64_t padded_words;  // binary + 2 up to 64 bytes
};

// Builds the object and compares both its plain sizes and the memory figures derived from them.
// The memory is recomputed here from product_memory_bytes(), so the test follows that function and
// fixes only how its results are combined.
template <typename W>
void expect_case(const VerifyCase& c) {
    SCOPED_TRACE(testing::Message() << "radix " << c.radix << " n " << c.n << " threads " << c.threads);
    const VerifyB<W> v(static_cast<W>(c.radix), c.n, c.threads, c.short_product);
    EXPECT_EQ(v.radix, static_cast<W>(c.radix));
    EXPECT_EQ(v.n, c.n);
    EXPECT_EQ(v.threads, c.threads);
    EXPECT_EQ(v.short_product, c.short_product);
    EXPECT_EQ(v.tz, c.tz);
    EXPECT_EQ(v.odd_power_words, c.odd_words);
    EXPECT_EQ(v.binary_words, c.binary_words);
    EXPECT_EQ(v.padded_words, c.padded_words);
    // The power object: odd words of precision, 4 more for its result, a
    // square of twice them plus 8.
    EXPECT_EQ(v.power.layout.p, c.odd_words);
    EXPECT_EQ(v.power.layout.tds, c.threads);
    EXPECT_EQ(v.power.layout.result_words, c.odd_words + 4);
    // The power's scratch is rounded up to whole 64-byte blocks.
    EXPECT_EQ(v.power.layout.scratch_bytes, (product_memory_bytes<W>(2 * c.odd_words + 8, c.threads) + 63) / 64 * 64);
    // The flag is false here whatever the case says: short_product bears only on the product with
    // the fraction, sized on the next line. The scratch must hold the larger of the two.
    const uint64_t alone = product_memory_bytes<W>(c.odd_words + 6, c.threads, false);
    const uint64_t product = product_memory_bytes<W>(c.odd_words + c.binary_words + 6, c.threads, c.short_product);
    EXPECT_EQ(v.scratch_bytes, std::max(alone, product));
    // The padded words come on top of the scratch, so both fit in one workspace at the same time.
    EXPECT_EQ(v.total_bytes, v.scratch_bytes + sizeof(W) * c.padded_words);
}

// A radix of 0 stands for 2^64, which does not fit in the word: tz is 64 and 3 digits take exactly
// 3 words. A power of two has the odd part 1, whose logarithm is 0, so only the 4 spare words
// remain. Radix 7 has no factor of two, and its 46 + 2 = 48 words are already a multiple of 8, so
// nothing is padded.
TEST(VerifyB, SizesOf64BitWords) {
    // log2(10^19) = 63.117, log2(5^19) = 44.117, log2(7) = 2.807.
    const VerifyCase cases[] = {
        {10000000000000000000ull, 100, 1, false, 19, 69 + 4, 99 + 2, 104},
        {10000000000000000000ull, 100, 4, true, 19, 69 + 4, 99 + 2, 104},
        {10000000000000000000ull, 1000, 2, false, 19, 689 + 4, 986 + 2, 992},
        {10000000000000000000ull, 1000, 2, true, 19, 689 + 4, 986 + 2, 992},
        {7, 1000, 1, false, 0, 44 + 4, 44 + 2, 48},
        {uint64_t(1) << 32, 10, 1, true, 32, 0 + 4, 5 + 2, 16},
        {0, 3, 1, false, 64, 0 + 4, 3 + 2, 8},
    };
    for (const VerifyCase& c : cases) expect_case<uint64_t>(c);
}

// Here 64 bytes are 16 words, so 95 + 2 = 97 pads to 112.
TEST(VerifyB, SizesOf32BitWords) {
    // log2(10^9) = 29.897, log2(5^9) = 20.897, log2(5) = 2.322.
    const VerifyCase cases[] = {
        {1000000000, 100, 1, false, 9, 65 + 4, 93 + 2, 112},
        {1000000000, 100, 3, true, 9, 65 + 4, 93 + 2, 112},
        {1000000000, 7, 1, false, 9, 5 + 4, 7 + 2, 16},
        {10, 64, 2, false, 1, 5 + 4, 7 + 2, 16},
    };
    for (const VerifyCase& c : cases) expect_case<uint32_t>(c);
}

// Two objects that differ in the flag alone must agree on the power's scratch and on the padded
// words.
TEST(VerifyB, TheFlagLeavesThePowerAlone) {
    const uint64_t R = 10000000000000000000ull;
    const VerifyB<uint64_t> plain(R, 2000, 2, false), flagged(R, 2000, 2, true);
    EXPECT_EQ(plain.power.layout.scratch_bytes, flagged.power.layout.scratch_bytes);
    EXPECT_EQ(plain.padded_words, flagged.padded_words);
}

// floor(frac(x) R^m) mod 2^61-1 by GMP, from the fraction's top `keep` words;
// x's words hold `fraction` words below the point.
template <typename W>
uint64_t gmp_hash(const std::vector<W>& x, uint64_t fraction, W radix, uint64_t m, uint64_t keep) {
    // The cap lets a caller pass a keep larger than the fraction to mean all of it.
    const uint64_t k = std::min(fraction, keep);
    test::Mpz F, R, P, mod(test::kMersenne61);
    // The top words lie at the end of the fraction, so the start moves up by the words left out.
    // The integer words from x[fraction] on are never read.
    test::mpz_from_words(F.v, x.data() + (fraction - k), k);
    // Importing by word size serves both 32-bit and 64-bit radices.
    mpz_import(R.v, 1, -1, sizeof(W), 0, 0, &radix);
    mpz_pow_ui(P.v, R.v, m);
    mpz_mul(F.v, F.v, P.v);
    // F stands for F / 2^(w k), so after the multiplication this shift removes the scale and takes
    // the floor. It has to come before the reduction, since a residue cannot be shifted to the
    // same result.
    mpz_fdiv_q_2exp(F.v, F.v, 8 * sizeof(W) * k);
    mpz_mod(F.v, F.v, mod.v);
    return mpz_sgn(F.v) == 0 ? 0 : mpz_getlimbn(F.v, 0);
}

// Runs the hash on x with its lowest `fraction` words below the point, which the negative exponent
// expresses. The workspace has exactly the announced size, so an estimate that is too small shows
// up as an exception.
template <typename W>
uint64_t hash_binary(const VerifyB<W>& v, std::vector<W>& x, uint64_t fraction, uint64_t m, uint64_t tasks) {
    const ComputeContext c = test::newton_context(tasks);
    test::AlignedBlock workspace(v.total_bytes);
    const BigFloat<W> number{x.data(), x.size(), -static_cast<int64_t>(fraction), 1, x.data(), x.size()};
    try {
        return v.hash_binary(c.tables, nullptr, number, m, workspace.view(), *c.parallelizer);
    } catch (const Exception& e) {
        e.print();
        ADD_FAILURE() << e.get_typename();
        // All ones is no residue mod 2^61-1, so it cannot match a reference value.
        return ~uint64_t(0);
    }
}

// The binary words of Pi: 3 over `fraction` words below the point.
template <typename W>
std::vector<W> pi_words(uint64_t fraction) {
    constexpr uint64_t w = 8 * sizeof(W);
    mpfr_t pi;
    // Pi needs w * fraction + 2 bits here, two of them for the integer 3; the two extra words of
    // precision leave ample room.
    mpfr_init2(pi, static_cast<mpfr_prec_t>(w * (fraction + 2)));
    mpfr_const_pi(pi, MPFR_RNDZ);
    mpfr_mul_2ui(pi, pi, w * fraction, MPFR_RNDZ);
    test::Mpz z;
    // Every rounding is toward zero, so the words are the truncated expansion of Pi and not a
    // rounded one.
    mpfr_get_z(z.v, pi, MPFR_RNDZ);
    mpfr_clear(pi);
    std::vector<W> out(fraction + 1, 0);
    size_t count = 0;
    mpz_export(out.data(), &count, -1, sizeof(W), 0, 0, z.v);
    return out;
}

// n sizes the VerifyB and m is the exponent hashed with it; m may be smaller, as in the case with
// 700 of 1000.
struct HashCase {
    uint64_t radix;
    uint64_t n;
    uint64_t m;
    uint64_t fraction;  // random fraction words
    uint64_t tasks;
    bool short_product;
};

// Hashes two numbers per case, random words and Pi, and compares each with GMP.
template <typename W>
void expect_hashes(const HashCase& c) {
    SCOPED_TRACE(testing::Message() << "radix " << c.radix << " n " << c.n << " m " << c.m << " words "
                                    << c.fraction << " tasks " << c.tasks << " short " << c.short_product);
    const W radix = static_cast<W>(c.radix);
    const VerifyB<W> v(radix, c.n, c.tasks, c.short_product);
    // The seed comes from the case, so a failure repeats: n 7 with 3 fraction words gives 7 * 31 +
    // 3 = 220.
    std::mt19937_64 rng(c.n * 31 + c.fraction);
    // The extra top word is a random integer part, which the hash has to ignore.
    std::vector<W> x(c.fraction + 1);
    for (W& word : x) word = static_cast<W>(rng());
    // Against the whole fraction: the words below the ones read reach the
    // integer part of f R^m only as a carry, never on these inputs.
    EXPECT_EQ(hash_binary(v, x, c.fraction, c.m, c.tasks), gmp_hash(x, c.fraction, radix, c.m, c.fraction));
    // Pi gets four fraction words more than the top binary_words + 2 that hash_binary() reads.
    std::vector<W> pi = pi_words<W>(v.binary_words + 6);
    EXPECT_EQ(hash_binary(v, pi, pi.size() - 1, c.m, c.tasks), gmp_hash(pi, pi.size() - 1, radix, c.m, pi.size()));
}

// The fractions are both shorter and longer than the power. 10^1900 takes 99 words of 64 bits, and
// it is tried with 50 and with 300.
TEST(VerifyB, HashesOfFractionsMatchGmp) {
    const HashCase cases64[] = {
        {test::R19, 1, 1, 1, 1, false},     {test::R19, 100, 100, 50, 1, false}, {test::R19, 100, 100, 300, 2, true},
        {test::R19, 1000, 1000, 1000, 2, false}, {test::R19, 1000, 700, 1500, 1, true}, {7, 1000, 1000, 60, 1, false},
    };
    for (const HashCase& c : cases64) expect_hashes<uint64_t>(c);
    const HashCase cases32[] = {
        {1000000000, 7, 7, 3, 1, false},      {1000000000, 100, 100, 100, 2, true},
        {1000000000, 2000, 2000, 3000, 2, false}, {10, 64, 64, 20, 1, false},
    };
    for (const HashCase& c : cases32) expect_hashes<uint32_t>(c);
}

TEST(VerifyB, HashOfThreeAndAHalf) {
    // floor(0.5 10^19) = 5 10^18.
    const VerifyB<uint64_t> v(test::R19, 1, 1, false);
    // The low word 2^63 is one half when it lies below the point; the 3 above it is the integer
    // part.
    std::vector<uint64_t> x = {uint64_t(1) << 63, 3};
    // 5 10^18 - 2 (2^61 - 1) = 388313981572612098.
    EXPECT_EQ(hash_binary(v, x, 1, 1, 1), 388313981572612098ull);
    // With exponent 0 the value is floor(0.5) = 0, and a number with no words below the point has
    // the fraction 0.
    EXPECT_EQ(hash_binary(v, x, 1, 0, 1), 0u);
    std::vector<uint64_t> integer = {3};
    EXPECT_EQ(hash_binary(v, integer, 0, 1, 1), 0u);
}

TEST(VerifyB, AFractionIsReadToItsTopBinaryWordsPlusTwo) {
    // Words below the top binary_words + 2 leave the residue unchanged.
    const VerifyB<uint64_t> v(test::R19, 300, 2, false);
    // For n 300 binary_words is 296 + 2 = 298, so 300 fraction words are kept.
    const uint64_t kept = v.binary_words + 2;
    std::vector<uint64_t> longer = test::random_words(kept + 40, 17);
    longer.push_back(3);
    // Takes the last 301 words: the 300 kept ones and the integer 3.
    std::vector<uint64_t> top(longer.end() - static_cast<int64_t>(kept) - 1, longer.end());
    const uint64_t expected = hash_binary(v, top, kept, 300, 2);
    EXPECT_EQ(hash_binary(v, longer, kept + 40, 300, 2), expected);
    // Flipping every bit changes all 40 low words, so any use of them that mattered would show in
    // the residue.
    for (uint64_t i = 0; i < 40; i++) longer[i] = ~longer[i];
    EXPECT_EQ(hash_binary(v, longer, kept + 40, 300, 2), expected);
}

TEST(VerifyB, AWrongPowerIsReportedAndRaises) {
    std::vector<uint64_t> power = {0, 0x8ac7230489e80000ull};  // 10^19 one word too high
    // The data begins at the second word and the exponent is 1, so the value is 10^19 * 2^64. As
    // 2^64 leaves 8 mod 2^61-1, its residue is 8 times the right one.
    const BigFloat<uint64_t> P{power.data() + 1, 1, 1, 1, power.data(), 2};
    test::ConsoleCapture console;
    try {
        check_power_residue<uint64_t>("VerifyB::hash_binary()", test::R19, 1, P);
        FAIL() << "no exception";
    } catch (const AlgorithmFailedException& e) {
        EXPECT_EQ(e.function, "VerifyB::hash_binary()");
        EXPECT_EQ(e.message, "Power Hash Mismatch");
    }
    const std::string out = console.output();
    for (const char* text : {"Radix Conversion: Power Hash Mismatch", "Expected", "Actual  "})
        EXPECT_NE(out.find(text), std::string::npos) << text;
    // The right power passes silently.
    const BigFloat<uint64_t> right{power.data() + 1, 1, 0, 1, power.data(), 2};
    // The first report is dropped, so the output compared below comes from the right power alone.
    console.clear();
    check_power_residue<uint64_t>("VerifyB::hash_binary()", test::R19, 1, right);
    EXPECT_EQ(console.output(), "");
}

TEST(VerifyB, AWorkspaceOneByteShortRaises) {
    const VerifyB<uint32_t> v(1000000000, 100, 1, false);
    const ComputeContext c = test::newton_context(1);
    // The check has to name both sizes in the exception, the one given and the one required.
    test::AlignedBlock workspace(v.total_bytes - 1);
    std::vector<uint32_t> x(10, 123);
    // Ten words with exponent -5: five above the point and five below.
    const BigFloat<uint32_t> number{x.data(), x.size(), -5, 1, x.data(), x.size()};
    try {
        v.hash_binary(c.tables, nullptr, number, 100, workspace.view(), *c.parallelizer);
        FAIL() << "no exception";
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "VerifyB::hash_binary()");
        EXPECT_EQ(e.buffer_size, v.total_bytes - 1);
        EXPECT_EQ(e.required_size, v.total_bytes);
    }
}

// Every item pushed on the line, in order; the line must be empty at the end.
class PushLog final : public StatusNode {
public:
    std::vector<std::string> pushed;
    std::vector<ColorString> line;

    StatusTree get_tree() override { return StatusTree{line, {}}; }
    // A child gets a log of its own, so its pushes do not appear in this one.
    std::unique_ptr<StatusNode> make_node() override { return std::make_unique<PushLog>(); }
    std::unique_ptr<StatusNode> make_node(ColorString) override { return std::make_unique<PushLog>(); }
    std::unique_ptr<StatusIteration> make_iteration(ColorString, uint64_t, int, char) override { return nullptr; }
    void update(int) override {}
    // Removes the newest pieces, as many as the frame holds, so frames have to be popped in the
    // reverse order of their pushes.
    void pop_frame(StatusFrame& frame) override { line.resize(line.size() - frame.pieces()); }
    void push_text(ColorString text) override {
        // An entry is the color letter, a colon and the text, as in "w:Powering...   ". It is
        // built before the move below takes the text away.
        pushed.push_back(std::string(1, text.color) + ":" + text.text);
        line.push_back(std::move(text));
    }
    void push_text(std::vector<ColorString> texts) override {
        // A group is logged piece by piece, which is why the label and the digit count are
        // separate entries in the test below.
        for (ColorString& t : texts) push_text(std::move(t));
    }
    StatusNode* push_node(std::unique_ptr<StatusNode>&&) override { return nullptr; }
    StatusIteration* push_node(std::unique_ptr<StatusIteration>&&) override { return nullptr; }
};

TEST(VerifyB, ShowsPoweringThenMultiplyingAndNothingForAZeroCount) {
    const VerifyB<uint64_t> v(test::R19, 100, 1, false);
    const ComputeContext c = test::newton_context(1);
    test::AlignedBlock workspace(v.total_bytes);
    std::vector<uint64_t> x = test::random_words(60, 5);
    const BigFloat<uint64_t> number{x.data(), x.size(), -50, 1, x.data(), x.size()};
    PushLog sink;
    // A zero count returns 0 without touching the status line.
    EXPECT_EQ(v.hash_binary(c.tables, &sink, number, 0, workspace.view(), *c.parallelizer), 0u);
    EXPECT_TRUE(sink.pushed.empty());
    v.hash_binary(c.tables, &sink, number, 100, workspace.view(), *c.parallelizer);
    // Stops the test here if there are too few entries, since size() - 2 below would wrap around.
    ASSERT_GE(sink.pushed.size(), 3u);
    EXPECT_EQ(sink.pushed.front(), "w:Powering...   ");
    // R^100 is 100 words whose low 29 are zero; the power keeps its top 74
    // (precision h = 73, one more). (min(h, 50 fraction words) + 74) / 2 = 62.
    EXPECT_EQ(sink.pushed[sink.pushed.size() - 2], "w:Multiplying...    ");
    EXPECT_EQ(sink.pushed.back(), "Y:" + to_string_paren('Y', digits_in_words<uint64_t>(62)).text);
    // Every piece pushed during the run was popped again.
    EXPECT_TRUE(sink.line.empty());
}

// Compares CheckP with GMP on n random fraction words and on Pi.
template <typename W>
void expect_check_p(W radix, uint64_t m, uint64_t n, uint64_t tasks) {
    SCOPED_TRACE(testing::Message() << "radix " << radix << " m " << m << " n " << n << " tasks " << tasks);
    const ComputeContext c = test::newton_context(tasks);
    const TransformContext context{tasks, c.parallelizer, nullptr, c.tables};
    test::AlignedBlock workspace(uint64_t(1) << 22);
    std::mt19937_64 rng(m * 7 + n);
    std::vector<W> x(n);
    for (W& word : x) word = static_cast<W>(rng());
    // CheckP takes a pointer to the point, just past the top fraction word, and reads the n words
    // below it.
    EXPECT_EQ(CBRv2::CheckP<W>(nullptr, context, radix, m, x.data() + n, n, workspace.view()),
              gmp_hash(x, n, radix, m, n));
    std::vector<W> pi = pi_words<W>(n);
    // pi[n] is the integer word 3, so the pointer again marks the end of the fraction.
    EXPECT_EQ(CBRv2::CheckP<W>(nullptr, context, radix, m, pi.data() + n, n, workspace.view()),
              gmp_hash(pi, n, radix, m, n));
}

TEST(CBRv2, CheckPMatchesGmp) {
    for (const uint64_t m : {1u, 2u, 3u, 100u, 1000u}) {
        // For m 100 this is 98 words, below the 99 that R^100 fills. For m 1 the division gives 0,
        // hence the minimum of one word.
        const uint64_t words64 = m * 63 / 64;  // within R^m's words: the whole fraction is read
        expect_check_p<uint64_t>(test::R19, m, std::max<uint64_t>(words64, 1), 1);
        expect_check_p<uint64_t>(7, m, std::max<uint64_t>(m * 2 / 64, 1), 2);
        expect_check_p<uint32_t>(1000000000, m, std::max<uint64_t>(m * 29 / 32, 1), 2);
    }
    const ComputeContext c = test::newton_context(1);
    const TransformContext context{1, c.parallelizer, nullptr, c.tables};
    test::AlignedBlock workspace(4096);
    const uint64_t x[2] = {1, 2};
    // Both a zero exponent and an empty fraction give 0.
    EXPECT_EQ(CBRv2::CheckP<uint64_t>(nullptr, context, test::R19, 0, x + 2, 2, workspace.view()), 0u);
    EXPECT_EQ(CBRv2::CheckP<uint64_t>(nullptr, context, test::R19, 5, x + 2, 0, workspace.view()), 0u);
    try {
        // Radix 1 is refused with an exception that names CheckP.
        CBRv2::CheckP<uint64_t>(nullptr, context, 1, 5, x + 2, 2, workspace.view());
        FAIL() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "CBRv2::CheckP()");
    }
}

}  // namespace
}  // namespace kvp
