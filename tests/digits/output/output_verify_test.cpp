// The checks of the output stage against independent residues from GMP and
// MPFR: the conversion check over converted Pi and random fractions, the
// binary-word check over words changed after their residue was taken, and
// the read-back of text digit files changed on disk.
#include <gtest/gtest.h>

#include <gmp.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console_capture.h"
#include "core/exceptions.h"
#include "digits/digit_output.h"
#include "digits/files/text_digit_file.h"
#include "digits/output/float_reader.h"
#include "digits/output/output_stage.h"
#include "digits/text/pi_text.h"
#include "digits/radix/radix_oracle.h"
#include "digits/radix/verify.h"
#include "functions/capturing_sink.h"
#include "functions/newton/newton_fixture.h"
#include "multiply/mul_algorithm.h"
#include "numbers/residue.h"
#include "platform/files/file_test_util.h"

namespace kvp {
namespace {

// The modulus of the residues compared here. Adding M to a residue gives an unreduced form of the
// same value, which several tests hand in to show that the check compares modulo M and not word
// for word.
constexpr uint64_t M = test::kMersenne61;

// floor(X R^digits / 2^(64 n)) mod 2^61-1 for X = the words (least
// significant first) of which n lie below the point, by GMP.
uint64_t gmp_residue(const std::vector<uint64_t>& words, uint64_t n, uint64_t radix, uint64_t digits) {
    test::Mpz X, P, mod(M);
    test::mpz_from_words(X.v, words.data(), words.size());
    mpz_ui_pow_ui(P.v, radix, digits);
    mpz_mul(X.v, X.v, P.v);
    // Dividing by 2^(64 n) drops the n words below the point after the scaling, so with radix 10,
    // n = 1 and digits = 2 a fraction of one half on top of 3 gives floor(350.0) = 350.
    mpz_fdiv_q_2exp(X.v, X.v, 64 * n);
    mpz_mod(X.v, X.v, mod.v);
    // The reduced value is below 2^61 and so fits in the lowest limb; zero has no limbs and is
    // answered directly.
    return mpz_sgn(X.v) == 0 ? 0 : mpz_getlimbn(X.v, 0);
}

// floor(X 10^(19 m) / 2^(64 n)) mod 10^19: the last of m radix words.
uint64_t gmp_last_word(const std::vector<uint64_t>& words, uint64_t n, uint64_t m) {
    // The scaling makes one integer of the integer part and 19 m decimal digits, and its remainder
    // modulo 10^19 is the lowest group of 19 digits. That is the value an exact conversion has in
    // word 0, since radix words are stored least significant first.
    test::Mpz X, P;
    test::mpz_from_words(X.v, words.data(), words.size());
    mpz_ui_pow_ui(P.v, 10, 19 * m);
    mpz_mul(X.v, X.v, P.v);
    mpz_fdiv_q_2exp(X.v, X.v, 64 * n);
    return mpz_fdiv_ui(X.v, test::R19);
}

// Gives a view onto the caller's words with the lowest `fraction` of them below the point, hence
// the negative exponent. The words are not copied: later changes to the vector show through the
// view, which one test relies on, and growing the vector while a view is in use could leave it
// pointing at freed storage.
BigFloat<uint64_t> view_of(std::vector<uint64_t>& words, uint64_t fraction) {
    return BigFloat<uint64_t>{words.data(), words.size(), -static_cast<int64_t>(fraction), 1, words.data(),
                              words.size()};
}

// The exception the body raises, or none (a failure) when it raises
// nothing or another one.
template <class E, class F>
std::optional<E> expect_throw(F&& body) {
    // The handler for E has to stand before the general one, because handlers are tried in order
    // and an E that is also an Exception would otherwise be reported as the wrong type. Something
    // outside the Exception hierarchy passes through to the test framework.
    try {
        body();
    } catch (const E& e) {
        return e;
    } catch (const Exception& e) {
        e.print();
        ADD_FAILURE() << "other exception: " << e.get_typename();
        return std::nullopt;
    }
    ADD_FAILURE() << "no exception";
    return std::nullopt;
}

// The binary side of the conversion check must see the whole fraction: a
// fraction longer than the words it reads (random words and Pi), at sizes
// where R^m reaches far below the odd power's words, with either product
// flag. It may come out one unit low, never more.
TEST(ConversionCheck, BinaryResidueCoversTheWholeFraction) {
    const ComputeContext c = test::newton_context(2, 2 * 16384 * 64);
    for (const uint64_t m : {1ull, 10ull, 30ull, 100ull, 1000ull, 5000ull}) {
        for (const bool short_product : {false, true}) {
            // The object states how much workspace it needs for this m and flag, so the block is
            // sized from it and a new pair is built for each combination.
            const VerifyB<uint64_t> v(test::R19, m, 2, short_product);
            test::AlignedBlock workspace(v.total_bytes);
            for (int source = 0; source < 2; source++) {
                std::vector<uint64_t> x = source == 0 ? test::random_words(m + 5, m) : test::pi_fraction(m + 5);
                SCOPED_TRACE(testing::Message() << "m " << m << " short " << short_product << " source " << source);
                // Taken before the integer word is appended: the expected value covers the
                // fraction alone, while the view given to hash_binary below also holds the 3 above
                // the point. A residue that let the integer part in would not match.
                const uint64_t want = gmp_residue(x, m + 5, test::R19, m);
                x.push_back(3);
                // No reduced residue has this value, so if hash_binary raises, the comparison
                // below cannot pass by its first condition.
                uint64_t got = ~uint64_t(0);
                try {
                    got = v.hash_binary(c.tables, nullptr, view_of(x, m + 5), m, workspace.view(), *c.parallelizer);
                } catch (const Exception& e) {
                    e.print();
                    ADD_FAILURE() << e.get_typename();
                }
                // The second condition admits a result one unit low. The sum is reduced again
                // because it can reach the modulus: got = M - 1 and want = 0 are one unit apart.
                EXPECT_TRUE(got == want || residue_canonical(got + 1) == want) << got << " " << want;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// FloatWriterB::verify over a real conversion.

struct ConvertCase {
    // The digits the check is asked to cover; in the cases below they never exceed compute_digits,
    // the number the writer is set up to convert.
    uint64_t dec_digits;
    uint64_t compute_digits;
    uint64_t tasks;
    uint8_t flag;
    bool pi;  // else random words
};

// Carries one real conversion from binary words to radix 10^19 words, ready to be checked
// repeatedly. The order of the members matters: writer is constructed from none, and the sizes of
// fraction, out and workspace are read from writer, so each has to be declared after what it
// depends on.
class ConvertedResult {
public:
    NoDigitOutput none;
    FloatWriterB writer;
    std::vector<uint64_t> x;  // fraction words, then the integer word
    uint64_t fraction;
    // The converted fraction, least significant word first: out[0] holds the last 19 digits and
    // out[L - 1] the first 19. Tests alter these words between calls to verify().
    std::vector<uint64_t> out;
    ComputeContext context;
    test::AlignedBlock workspace;

    explicit ConvertedResult(const ConvertCase& c)
        : writer("Pi", "Test", none, true, c.flag, c.compute_digits, c.dec_digits, 0, c.tasks),
          fraction(writer.L + 8),
          out(writer.L8),
          context(test::newton_context(c.tasks, 2 * 16384 * 64)),
          workspace(writer.workspace_bytes) {
        // Eight words more than writer.L are supplied, and the integer word 3 goes on top
        // afterwards, so x has fraction + 1 words and x[fraction] is the integer part.
        x = c.pi ? test::pi_fraction(fraction) : test::random_words(fraction, c.dec_digits);
        x.push_back(3);
        const TransformContext tc{c.tasks, context.parallelizer, nullptr, context.tables};
        // The output pointer is the end of the L words, not their start: the result lands in
        // out[0] to out[L - 1], where the reader in verify() and the line below look for it.
        writer.converter.run(nullptr, tc, out.data() + writer.L, writer.L, result(), workspace.view());
        // The conversion may leave its last word one unit off; the tests
        // move it from the exact value.
        out[0] = gmp_last_word(x, fraction, writer.L);
    }

    // The view is made anew at each call and points into x, so x must keep its size while a
    // conversion or check is running.
    BigFloat<uint64_t> result() { return view_of(x, fraction); }
    // The decimal pass's residue: the integer part and dec_digits digits.
    uint64_t dec_residue() { return gmp_residue(x, fraction, 10, writer.dec_digits); }

    // The reader is built at each call over the current contents of out, with 3 as the integer
    // part, so a change made to out just before is what gets checked. The residue comes from the
    // caller and stands for what the decimal pass would have computed.
    void verify(ConsoleStatus* sink, EventLog* log, uint64_t residue, AlignedBufferC space) {
        FloatReaderB reader(out.data(), writer.L, 3);
        writer.verify(context.tables, log, sink, reader, residue, result(), *context.parallelizer, space);
    }
    void verify(ConsoleStatus* sink, EventLog* log, uint64_t residue) {
        verify(sink, log, residue, workspace.view());
    }
};

// The cases vary the task count, the flag and the source of the words; the second asks for exactly
// as many digits as are computed, leaving no spare ones between the two counts.
const ConvertCase convert_cases[] = {
    {2000, 2100, 1, 0, true},
    {2000, 2000, 2, 1, true},
    {5000, 5100, 2, 0, false},
    {100000, 100100, 4, 0, true},
};

TEST(FloatWriterBVerify, AConvertedResultPassesAndItsResidueMayBeGivenAsM) {
    for (const ConvertCase& c : convert_cases) {
        SCOPED_TRACE(testing::Message() << "digits " << c.dec_digits << " tasks " << c.tasks);
        ConvertedResult r(c);
        test::CapturingSink sink;
        EventLog log;
        r.verify(&sink, &log, r.dec_residue());
        // Must hold before nodes[0] is read below, since without an opened section there would be
        // no node to look at.
        ASSERT_EQ(sink.titles, std::vector<std::string>{"Verifying Base Conversion:"});
        EXPECT_EQ(sink.ended, 1);
        EXPECT_EQ(test::log_lines(log), std::vector<std::string>{"Verifying Base Conversion"});
        EXPECT_TRUE(sink.nodes[0]->line.empty());
        // A residue not reduced: M counts as 0.
        r.verify(nullptr, nullptr, r.dec_residue() + M);
    }
}

TEST(FloatWriterBVerify, TheLastDigitOneUnitOffPassesTwoUnitsFail) {
    for (const ConvertCase& c : convert_cases) {
        SCOPED_TRACE(testing::Message() << "digits " << c.dec_digits << " tasks " << c.tasks);
        ConvertedResult r(c);
        const uint64_t exact = r.out[0];
        // Picks the direction in which two units still give a valid radix word. For exact = 10^19
        // - 1 an increase would leave the range, so way is -1 and the words tried are 10^19 - 2,
        // which must pass, and 10^19 - 3, which must fail.
        const int64_t way = exact + 2 < test::R19 ? 1 : -1;
        r.out[0] = exact + way;
        r.verify(nullptr, nullptr, r.dec_residue());
        r.out[0] = exact - way;
        // The other direction is tried when the neighbour is itself a radix word. With exact = 0,
        // for instance, subtracting one would wrap to 2^64 - 1, which is not below 10^19.
        if (exact >= 1 && exact + 1 < test::R19) r.verify(nullptr, nullptr, r.dec_residue());

        // The residue passed still belongs to the exact digits, so the error of two units in the
        // last word is the sole difference between the two sides.
        r.out[0] = exact + 2 * way;
        test::ConsoleCapture console;
        test::CapturingSink sink;
        const auto e = expect_throw<AlgorithmFailedException>([&] { r.verify(&sink, nullptr, r.dec_residue()); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->function, "FloatWriterB::verify()");
        EXPECT_EQ(e->message, "Base Conversion Failed: Checksum Mismatch");
        EXPECT_EQ(sink.ended, 1);
        const std::string out = console.output();
        EXPECT_NE(out.find("R = "), std::string::npos) << out;
        EXPECT_NE(out.find("B = "), std::string::npos) << out;
        // A first digit off fails as well, with the decimal pass's residue
        // taken from the words as they are.
        r.out[0] = exact;
        // Flipping the lowest bit changes the 19th digit after the point by one without a carry.
        // For Pi the first word 1415926535897932384 becomes 1415926535897932385.
        r.out[r.writer.L - 1] ^= 1;
        FloatReaderB reader(r.out.data(), r.writer.L, 3);
        DigitStats pass(10, 3);
        // The stats start from the integer part 3 and take in the altered digits, so the residue
        // agrees with the words in out. The mismatch therefore has to come from the comparison
        // with the binary value, not from two differing readings of the decimal side.
        reader.load_stats(pass, 0, r.writer.dec_digits, {}, *r.context.parallelizer, 1);
        expect_throw<AlgorithmFailedException>([&] { r.verify(nullptr, nullptr, pass.hash); });
    }
}

TEST(FloatWriterBVerify, MismatchLinesShowBothResiduesReduced) {
    ConvertedResult r(convert_cases[0]);
    // Two units off, up where there is room and otherwise down, which is the smallest error that
    // makes the check fail in either direction.
    r.out[0] = r.out[0] + 2 < test::R19 ? r.out[0] + 2 : r.out[0] - 2;
    FloatReaderB reader(r.out.data(), r.writer.L, 3);
    DigitStats stats(10, r.dec_residue());
    // Continues the residue instead of starting afresh: stats already stands for 3 and the first
    // dec_digits digits, and this appends the remaining digits up to the end of the L words. The
    // altered last word enters through this tail, and R ends up covering 19 L digits like B.
    reader.load_stats(stats, r.writer.dec_digits, 19 * r.writer.L - r.writer.dec_digits, {}, *r.context.parallelizer,
                      1);
    const uint64_t R = stats.reduced_hash();
    const uint64_t B = gmp_residue(r.x, r.fraction, 10, 19 * r.writer.L);
    test::ConsoleCapture console(std::string(), false);
    // The residue goes in with M added, yet the printed R has to equal the reduced value, so the
    // output must not echo the number as it was given.
    expect_throw<AlgorithmFailedException>([&] { r.verify(nullptr, nullptr, r.dec_residue() + M); });
    EXPECT_EQ(console.output(), "R = " + std::to_string(R) + "\nB = " + std::to_string(B) + "\n");
}

TEST(FloatWriterBVerify, TooManyDigitsAndASmallWorkspaceRaiseInsideTheSection) {
    ConvertedResult r(convert_cases[0]);
    test::CapturingSink sink;
    EventLog log;
    // Raised on the finished object, so the sizes fixed at construction stay as they were and the
    // digit count is the one thing out of range.
    r.writer.dec_digits = r.writer.compute_digits + 1;
    const auto many = expect_throw<InvalidParametersException>([&] { r.verify(&sink, &log, 0); });
    ASSERT_TRUE(many);
    EXPECT_EQ(many->function, "FloatWriterB::verify()");
    EXPECT_EQ(many->message, "Too many digits.");
    // The section was opened before the exception, and the sink has to see it closed all the same.
    EXPECT_EQ(sink.ended, 1);
    // Restored so that the next call gets past the digit count and reaches the workspace size.
    r.writer.dec_digits = convert_cases[0].dec_digits;

    // The memory behind the view is as large as before; just its stated size falls 64 bytes short.
    // The residue 0 is arbitrary, as the exception is expected before anything is compared.
    const AlignedBufferC space{r.workspace.view().data, r.writer.verify_bytes - 64};
    const auto small = expect_throw<BufferTooSmallException>([&] { r.verify(&sink, &log, 0, space); });
    ASSERT_TRUE(small);
    EXPECT_EQ(small->function, "FloatWriterB::verify()");
    EXPECT_EQ(small->buffer_size, r.writer.verify_bytes - 64);
    EXPECT_EQ(small->required_size, r.writer.verify_bytes);
    EXPECT_EQ(sink.ended, 2);
    EXPECT_EQ(test::log_lines(log),
              (std::vector<std::string>{"Verifying Base Conversion", "Verifying Base Conversion"}));
}

// ---------------------------------------------------------------------------
// FloatWriterB::verify_binary_words.

struct BinaryCase {
    // The integer word comes on top of these, at index `fraction`, so a case with 0 still has one
    // word to check.
    uint64_t fraction;    // words below the point
    uint64_t hex_digits;  // may ask for more words than the result holds
    uint64_t tasks;
};

TEST(FloatWriterBVerifyBinaryWords, WordsChangedAfterTheirResidueWasTakenFail) {
    const BinaryCase cases[] = {
        {100, 1600, 1},      // whole words only
        {100, 1605, 2},      // five digits of the next word
        {100, 1615, 1},      // all but one digit of the next word
        {20, 16 * 30 + 7, 2},  // ten words and a part missing: zeros
        {20, 16 * 20, 1},      // exactly the words held
        {0, 37, 1},            // no fraction at all
        {20000, 16 * 20000 - 3, 4},
    };
    NoDigitOutput none;
    const ComputeContext c = test::newton_context(4);
    for (const BinaryCase& b : cases) {
        SCOPED_TRACE(testing::Message() << "words " << b.fraction << " hex digits " << b.hex_digits);
        const FloatWriterB writer("Pi", "Test", none, true, 0, 1000, 1000, b.hex_digits, b.tasks);
        std::vector<uint64_t> x = test::random_words(b.fraction, b.fraction + b.hex_digits);
        x.push_back(3);
        const BigFloat<uint64_t> result = view_of(x, b.fraction);
        // Covers the integer word and hex_digits digits, and serves as the residue taken while the
        // output was written. Where more digits are asked for than the words hold, the scaling by
        // 16^hex_digits appends zeros, as the check is expected to do.
        const uint64_t before = gmp_residue(x, b.fraction, 16, b.hex_digits);

        test::CapturingSink sink;
        EventLog log;
        writer.verify_binary_words(&log, &sink, before, result, b.hex_digits, *c.parallelizer);
        EXPECT_EQ(sink.titles, std::vector<std::string>{"Verifying Binary Output:"});
        EXPECT_EQ(sink.ended, 1);
        EXPECT_EQ(test::log_lines(log), std::vector<std::string>{"Verifying Binary Output"});
        writer.verify_binary_words(nullptr, nullptr, before + M, result, b.hex_digits, *c.parallelizer);

        // A word within the checked digits changes after the residue: the
        // integer word, the top and the last whole word, the word of the
        // last digits (its top digit).
        const uint64_t whole = std::min(b.fraction, b.hex_digits / 16);
        // Each entry is a word index and the bit to flip in it. The integer word is always among
        // them, since the residue includes it.
        std::vector<std::pair<uint64_t, uint64_t>> changes = {{b.fraction, 1}};
        // The topmost fraction word and the lowest one covered in full. For 100 words and 1600
        // digits these are words 99 and 0; without a fraction there is nothing to add.
        if (whole > 0) changes.insert(changes.end(), {{b.fraction - 1, 1}, {b.fraction - whole, uint64_t(1) << 40}});
        // Bit 63 lies in the top digit of the partly covered word, so it counts however few digits
        // of that word are checked. When the digits run past the words held, no such word exists
        // to change.
        if (b.hex_digits % 16 != 0 && whole < b.fraction) changes.push_back({b.fraction - whole - 1, uint64_t(1) << 63});
        for (const auto& [index, bit] : changes) {
            // `result` points into x, so the check sees the flipped bit without a new view, while
            // `before` still describes the old words. The same flip at the end of the loop body
            // undoes it, leaving the words intact for the next entry.
            x[index] ^= bit;
            test::ConsoleCapture console(std::string(), false);
            const auto e = expect_throw<AlgorithmFailedException>([&] {
                writer.verify_binary_words(nullptr, &sink, before, result, b.hex_digits, *c.parallelizer);
            });
            ASSERT_TRUE(e);
            EXPECT_EQ(e->function, "FloatWriterB::verify_binary_words()");
            EXPECT_EQ(e->message, "Checksum Mismatch");
            const uint64_t after = gmp_residue(x, b.fraction, 16, b.hex_digits);
            EXPECT_EQ(console.output(),
                      "Before Hash = " + std::to_string(before) + "\nAfter  Hash = " + std::to_string(after) + "\n");
            x[index] ^= bit;
        }
        // Below the checked digits a change goes unseen.
        if (b.fraction > whole + 1) {
            x[0] ^= 1;
            writer.verify_binary_words(nullptr, nullptr, before, result, b.hex_digits, *c.parallelizer);
            x[0] ^= 1;
        }
        // One section from the passing call and one for each failing one; the calls given no sink
        // leave the count alone.
        EXPECT_EQ(sink.ended, 1 + static_cast<int>(changes.size()));
    }
}

TEST(FloatWriterBVerifyBinaryWords, AZeroResultPassesWithItsResidueGivenAsM) {
    NoDigitOutput none;
    const ComputeContext c = test::newton_context(1);
    const FloatWriterB writer("Pi", "Test", none, true, 0, 1000, 1000, 100, 1);
    // Here the words are all fraction, with no integer word above them, so the residue is 0 and
    // the given M has to count as equal to it.
    std::vector<uint64_t> x(8, 0);
    writer.verify_binary_words(nullptr, nullptr, M, view_of(x, 8), 100, *c.parallelizer);
    writer.verify_binary_words(nullptr, nullptr, 0, view_of(x, 8), 100, *c.parallelizer);
}

// ---------------------------------------------------------------------------
// read_check.

struct FreeMemory {
    // Memory from aligned_alloc must go back through free; the default deleter of
    // unique_ptr<char[]> would use delete[] on it.
    void operator()(void* p) const { std::free(p); }
};

// `bytes` from a 4096-byte boundary plus `offset` (a multiple of 64).
class Workspace {
public:
    // The size is rounded up to a multiple of 4096, as aligned_alloc asks for a multiple of the
    // alignment. Offset 64 with 12224 bytes needs 12288, exactly three units.
    Workspace(uint64_t offset, uint64_t bytes)
        : memory_(static_cast<char*>(std::aligned_alloc(4096, (offset + bytes + 4095) / 4096 * 4096))),
          view_(AlignedBufferC::over(memory_.get() + offset, bytes)) {}
    AlignedBufferC view() const { return view_; }

private:
    // Declared ahead of view_, whose initialiser already uses this pointer.
    std::unique_ptr<char[], FreeMemory> memory_;
    AlignedBufferC view_;
};

// The counts and the residue (integer part included) of a digit text, by
// counting its characters and by GMP.
DigitStats expected_stats(const std::string& text, uint8_t radix) {
    // Gives the reference for a file's text independently of the readers. The integer part enters
    // the residue but not the counts: "3.14" yields one 1, one 4 and the residue of 314.
    DigitStats stats(radix);
    std::string digits;
    for (const char ch : text) {
        if (ch == '.') continue;
        digits += ch;
    }
    // Counts from the character after the point. Letters follow the nine, so 'c' is counted at
    // index 12.
    for (const char ch : text.substr(text.find('.') + 1)) stats.counts.counts[ch <= '9' ? ch - '0' : ch - 'a' + 10]++;
    test::Mpz z, mod(M);
    mpz_set_str(z.v, digits.c_str(), radix);
    mpz_mod(z.v, z.v, mod.v);
    stats.hash = mpz_sgn(z.v) == 0 ? 0 : mpz_getlimbn(z.v, 0);
    return stats;
}

// Pads a label so that the values in the mismatch report line up; the longest label used below has
// 19 characters and is not cut.
std::string column_20(std::string label) {
    label.resize(20, ' ');
    return label;
}

// Written whether or not colours are on.
const std::string reset_colors = "\x1b[39;49m";

struct ReadCase {
    uint8_t radix;
    uint64_t digits;
    uint64_t offset;  // of the workspace past a 4096-byte boundary
    uint64_t bytes;   // of the workspace
    uint64_t tasks;
};

const ReadCase read_cases[] = {
    {10, 50000, 64, 4096 - 64 + 8192, 1},  // blocks of 8192 digits
    {10, 50000, 0, 1 << 20, 4},            // one block
    {16, 30000, 4032, 64 + 12288, 2},      // blocks of 12288 digits
};

std::string text_of(const ReadCase& c) { return test::pi_text(c.radix, c.digits); }

// Opens the file anew for each check, so a file rewritten under the same name is read in its
// present state, and places the workspace at the case's distance from a 4096-byte boundary.
void run_read_check(const ReadCase& c, const std::string& path, const DigitStats& expected, ConsoleStatus* sink,
                    EventLog* log) {
    BasicTextReader reader(path, c.radix, false);
    const Workspace space(c.offset, c.bytes);
    read_check(sink, log, reader, c.digits, expected, shared_parallelizer(), c.tasks, space.view());
}

TEST(ReadCheck, AWrittenFilePassesBlockByBlock) {
    for (const ReadCase& c : read_cases) {
        SCOPED_TRACE(testing::Message() << "radix " << int(c.radix) << " bytes " << c.bytes);
        const std::string text = text_of(c);
        test::write_whole_file("digits.txt", text);
        DigitStats expected = expected_stats(text, c.radix);
        test::CapturingSink sink;
        EventLog log;
        run_read_check(c, "digits.txt", expected, &sink, &log);
        const std::string title = c.radix == 10 ? "Verifying Decimal Output" : "Verifying Hexadecimal Output";
        EXPECT_EQ(sink.titles, std::vector<std::string>{title + ":"});
        EXPECT_EQ(test::log_lines(log), std::vector<std::string>{title});
        EXPECT_EQ(sink.ended, 1);
        // One status line per block, the last at the digit count.
        const uint64_t block = c.bytes - (4096 - c.offset) % 4096;
        // The bytes before the next 4096-byte boundary are lost, and the rest holds one digit per
        // byte. In the first case 12224 - 4032 = 8192 digits fit, so 50000 digits take 7 blocks;
        // the second has a single block, and the third takes 3 of 12288.
        const uint64_t blocks = (c.digits + block - 1) / block;
        ASSERT_EQ(sink.nodes[0]->redraws.size(), blocks);
        EXPECT_EQ(sink.nodes[0]->redraws.back(),
                  "w:Verifying...    |G:" + to_string_int(static_cast<int64_t>(c.digits), 1) + "|w:  digits hashed");
        EXPECT_TRUE(sink.nodes[0]->line.empty());
        // The residue may come unreduced.
        expected.hash += M;
        // The same file is checked again without sink or log, which must work when both are null.
        run_read_check(c, "digits.txt", expected, nullptr, nullptr);
    }
}

TEST(ReadCheck, AChangedByteOrTwoSwappedDigitsFail) {
    for (const ReadCase& c : read_cases) {
        SCOPED_TRACE(testing::Message() << "radix " << int(c.radix) << " bytes " << c.bytes);
        const std::string text = text_of(c);
        const DigitStats expected = expected_stats(text, c.radix);
        std::string changed = text;
        // Puts in '1', or '2' if a '1' is already there, so the digit differs for certain and
        // stays valid in both radices. This alters the counts as well as the residue.
        changed[text.size() - 1000] = changed[text.size() - 1000] == '1' ? '2' : '1';
        std::string swapped = text;
        // Looks for two unequal neighbours, since swapping equal digits would leave the file
        // correct. The swap keeps every count the same, so the residue alone can reveal it.
        uint64_t i = 20000;
        while (swapped[i] == swapped[i + 1]) i++;
        std::swap(swapped[i], swapped[i + 1]);
        for (const std::string& bad : {changed, swapped}) {
            test::write_whole_file("digits.txt", bad);
            // The statistics of the bad text, worked out independently; the report has to show
            // them as the values read back.
            const DigitStats read = expected_stats(bad, c.radix);
            test::ConsoleCapture console(std::string(), false);
            test::CapturingSink sink;
            const auto e = expect_throw<AlgorithmFailedException>(
                [&] { run_read_check(c, "digits.txt", expected, &sink, nullptr); });
            ASSERT_TRUE(e);
            EXPECT_EQ(e->function, "");
            EXPECT_EQ(e->message, "Digit output failed. Metadata cross-check doesn't match.");
            EXPECT_EQ(sink.ended, 1);
            EXPECT_EQ(console.output(), column_20("Pre-Write Hash = ") + std::to_string(expected.hash) + "\n" +
                                            column_20("Read-Back Hash = ") + std::to_string(read.hash) + "\n" +
                                            column_20("Pre-Write Counts = ") + expected.counts.to_string() + "\n" +
                                            column_20("Read-Back Counts = ") + read.counts.to_string() + "\n" +
                                            reset_colors);
        }
    }
}

// A reader that only tells its first digits and records reads.
class FirstDigitsOnly final : public BasicDigitReader {
public:
    std::string first;
    // Raised by both load functions, so zero proves that no digits were requested and any other
    // value is the number of blocks.
    int reads = 0;

    FirstDigitsOnly(uint8_t radix, std::string first) : BasicDigitReader(radix), first(std::move(first)) {}
    std::string get_first_digits() override { return first; }
    uint64_t get_digits() override { return 1000; }
    bool check_range(uint64_t, uint64_t) override { return true; }
    uint64_t get_buffer_size(uint64_t, uint64_t) override { return 4096; }
    void clear_cache() override {}
    // Leaves the stats as they came in, so a check over this reader ends with the values it
    // started from.
    void load_stats(DigitStats&, uint64_t, uint64_t, DigitScratch, Parallelizer&, uint64_t) override { reads++; }
    void load_digits(char*, DigitStats*, uint64_t, uint64_t, DigitScratch, Parallelizer&, uint64_t) override {
        reads++;
    }
};

TEST(ReadCheck, BadFirstDigitsFailBeforeAnyDigitIsRead) {
    struct Bad {
        uint8_t radix;
        const char* first;
        bool string_exception;
        const char* message;
    };
    // The invalid characters stand before the point, where the integer part is parsed. "3a" would
    // be a valid hexadecimal integer part but must be refused in radix 10.
    const Bad cases[] = {
        {10, "31415926535897932384626433832795028841971693993751058209749445", true,
         "A decimal place was not found within the first 63 bytes of the file."},
        {10, "3x.14159", false, "Invalid decimal digit in first digits."},
        {16, "3g.243f6a88", false, "Invalid hexadecimal digit in first digits."},
        {10, "3a.14159", false, "Invalid decimal digit in first digits."},
        {8, "3.1103755242", false, "Invalid radix."},
    };
    const Workspace space(0, 8192);
    for (const Bad& b : cases) {
        SCOPED_TRACE(b.first);
        FirstDigitsOnly reader(b.radix, b.first);
        test::CapturingSink sink;
        EventLog log;
        const auto run = [&] {
            read_check(&sink, &log, reader, 1000, DigitStats(10), shared_parallelizer(), 1, space.view());
        };
        if (b.string_exception) {
            const auto e = expect_throw<StringException>(run);
            ASSERT_TRUE(e);
            EXPECT_EQ(e->get_typename(), std::string("StringException"));
            EXPECT_EQ(e->function, "read_check()");
            EXPECT_EQ(e->message, b.message);
        } else {
            const auto e = expect_throw<InvalidParametersException>(run);
            ASSERT_TRUE(e);
            EXPECT_EQ(e->function, "read_check()");
            EXPECT_EQ(e->message, b.message);
        }
        // The failure has to come before the section opens: nothing read, no title shown and
        // nothing logged.
        EXPECT_EQ(reader.reads, 0);
        EXPECT_TRUE(sink.titles.empty());
        EXPECT_TRUE(log.text().empty());
    }
}

TEST(ReadCheck, AWorkspaceWithNothingPastItsBoundaryRaises) {
    FirstDigitsOnly reader(10, "3.14159");
    for (const uint64_t offset : {64ull, 4032ull}) {
        // Ends exactly on the boundary, whatever the offset, so no byte is left for digits once
        // the start has been aligned.
        const Workspace space(offset, 4096 - offset);
        const auto e = expect_throw<BufferTooSmallException>([&] {
            read_check(nullptr, nullptr, reader, 1000, DigitStats(10), shared_parallelizer(), 1, space.view());
        });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->function, "AlignedBufferC::extract_aligned()");
        EXPECT_EQ(e->buffer_size, 4096 - offset);
    }
    EXPECT_EQ(reader.reads, 0);
    // One byte past the boundary is a block of one digit.
    const Workspace space(64, 4096 - 64 + 1);
    // The reader adds nothing to the stats, so they keep the residue 3 from the integer part of
    // "3.14159" and zero counts, and this expected value lets the check pass.
    DigitStats expected(10, 3);
    read_check(nullptr, nullptr, reader, 5, expected, shared_parallelizer(), 1, space.view());
    // Five digits in blocks of one digit make five reads.
    EXPECT_EQ(reader.reads, 5);
}


// ---------------------------------------------------------------------------
// The checks inside the whole stage: Pi into text files with verification
// on; faults injected through the stage's hooks reach the check that guards
// against them.

class VerifiedStage {
public:
    // Declared before writer, which is constructed with it; in the same way fraction needs writer,
    // x needs fraction and block needs writer.
    TextDigitOutput text;
    FloatWriterB writer;
    uint64_t fraction;
    std::vector<uint64_t> x;
    EventLog log;
    test::CapturingSink sink;
    RunContext context;
    DigitOutputResults results;
    test::AlignedBlock block;

    // The fraction has to be deep enough for both outputs, so it takes the greater need plus eight
    // words. The block holds the converted words followed by one area shared by conversion and
    // text, sized for the larger: for 3205 digits the text side is 3264 + 8192 bytes.
    VerifiedStage(uint64_t dec, uint64_t hex)
        : text("", false),
          writer("Pi", "Checked", text, true, 0, dec + 100, dec, hex, 2),
          fraction(std::max(writer.L + 8, hex / 16 + 8)),
          x(test::pi_fraction(fraction)),
          block(8 * writer.L8 + std::max(writer.workspace_bytes, (std::max(dec, hex) + 63) / 64 * 64 + 8192)) {
        x.push_back(3);
        context.compute = test::newton_context(2, 2 * 16384 * 64);
        // The context keeps pointers to this object's own log and sink, so the object has to stay
        // where it is while the stage runs.
        context.compute.event_log = &log;
        context.sink = &sink;
    }
    // The hooks are shared by all stages and may hold lambdas that refer to a test's locals, so
    // they are cleared before the next stage could call them.
    ~VerifiedStage() { output_stage_hooks() = {}; }

    void run() { write_output_digits(writer, context, results, view_of(x, fraction), block.view()); }
    // The file being written: until its check has passed it lies beside its
    // name, as "<name>.unfinished-<pid>-<n>".
    std::string path(const char* kind) const {
        const std::string name = std::string("Pi - ") + kind + " - Checked.txt";
        // An empty prefix is searched as ".", since an empty path cannot be iterated; the name
        // returned still begins with the prefix as it is.
        for (const auto& entry : std::filesystem::directory_iterator(text.path.empty() ? "." : text.path)) {
            const std::string found = entry.path().filename();
            // The ending after the prefix differs from run to run, so the file is found by the
            // start of its name. If there is none, the final name is returned.
            if (found.rfind(name + ".unfinished-", 0) == 0) return text.path + found;
        }
        return text.path + name;
    }
};

// Rewrites one digit of a text file in place.
void change_digit(const std::string& path, uint64_t offset) {
    // The length stays the same and exactly one character changes. The offset counts bytes from
    // the start of the file, so the integer part and the point are included.
    std::string bytes = test::read_whole_file(path);
    bytes[offset] = bytes[offset] == '1' ? '2' : '1';
    test::write_whole_file(path, bytes);
}

TEST(OutputStageChecks, AllFourPassAfterThePasses) {
    VerifiedStage stage(1000, 16 * 200 + 5);
    test::ConsoleCapture console;
    stage.run();
    // The order is part of the expectation: the passes that write come first, and the checks start
    // once both files have been written.
    const std::vector<std::string> titles = {
        "Writing Hexadecimal Digits", "Base Converting",         "Writing Decimal Digits",
        "Verifying Base Conversion",  "Verifying Binary Output", "Verifying Decimal Output",
        "Verifying Hexadecimal Output"};
    EXPECT_EQ(test::log_lines(stage.log), titles);
    // Guards the loop below, which indexes the sink's titles by the length of the expected list.
    ASSERT_EQ(stage.sink.titles.size(), titles.size());
    for (size_t i = 0; i < titles.size(); i++) EXPECT_EQ(stage.sink.titles[i], titles[i] + ":");
    EXPECT_EQ(stage.sink.ended, static_cast<int>(titles.size()));
}

TEST(OutputStageChecks, EachFaultIsCaughtByItsCheck) {
    struct Fault {
        const char* what;
        const char* message;
    };
    const Fault faults[] = {
        {"last converted word two units off", "Base Conversion Failed: Checksum Mismatch"},
        {"binary word below the conversion changed", "Checksum Mismatch"},
        {"decimal file changed", "Digit output failed. Metadata cross-check doesn't match."},
        {"hexadecimal file changed", "Digit output failed. Metadata cross-check doesn't match."},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        VerifiedStage stage(1000, 16 * 200 + 5);
        const std::string what = f.what;
        // Computed before the hooks run, from words that are still unchanged.
        const uint64_t exact = gmp_last_word(stage.x, stage.fraction, stage.writer.L);
        // Runs between conversion and decimal output. By then the hexadecimal pass is over, so a
        // binary word changed here no longer matches the residue taken from it.
        output_stage_hooks().after_convert = [&](uint64_t* words, uint64_t) {
            // Set from the exact value and not added to what the conversion left, which may be one
            // unit low: two more would then be one unit off and would pass.
            if (what == "last converted word two units off") words[0] = exact + 2;
            // Deeper than the conversion reads, within the hexadecimal digits.
            if (what == "binary word below the conversion changed") stage.x[stage.fraction - 150] ^= 1;
        };
        // Called once a file has been written but before it is read back, while it still has its
        // unfinished name, which path() resolves.
        output_stage_hooks().after_write = [&](uint8_t radix) {
            if (what == "decimal file changed" && radix == 10) change_digit(stage.path("Dec"), 700);
            if (what == "hexadecimal file changed" && radix == 16) change_digit(stage.path("Hex"), 3000);
        };
        test::ConsoleCapture console;
        const auto e = expect_throw<AlgorithmFailedException>([&] { stage.run(); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->message, f.message);
        // Whichever check raises, the sections opened up to that point must all have been closed.
        EXPECT_EQ(stage.sink.ended, static_cast<int>(stage.sink.titles.size()));
    }
    // One unit off passes.
    VerifiedStage stage(1000, 16 * 200 + 5);
    const uint64_t exact = gmp_last_word(stage.x, stage.fraction, stage.writer.L);
    // The counterpart to the first fault above, with the same stage and the same word: a deviation
    // of one unit is tolerated through the whole run, so run() must return without raising.
    output_stage_hooks().after_convert = [&](uint64_t* words, uint64_t) { words[0] = exact + 1; };
    test::ConsoleCapture console;
    stage.run();
}

}  // namespace
}  // namespace kvp
