// FloatReaderB and FloatReaderS over Pi: the hexadecimal digits of MPFR's
// binary fraction and the decimal digits of its radix conversion, in memory
// and in far memory, read in pieces through scratches of several sizes,
// sequentially and in parallel chunks, against MPFR's digit text and GMP's
// residues.
#include "digits/output/float_reader.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "digits/files/digit_stats.h"
#include "digits/text/pi_text.h"
#include "digits/radix/conversion_runs.h"
#include "digits/text/digit_kernels.h"
#include "farmemory/in_memory_far.h"
#include "numbers/number_views.h"
#include "numbers/swap_float.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/shared_parallelizer.h"

namespace kvp {
namespace {

using test::InMemoryFarArray;

using test::Mpz;

// "3" and the digits (text) read as an integer in the radix, modulo 2^61-1.
uint64_t gmp_residue(const std::string& digits, int radix) {
    Mpz value, modulus;
    // The prepended 3 stands for the integer part, matching the 3 that the tests hand to
    // DigitStats. Digits "14" in radix 10 thus give 314, so leading zeros of the fraction count as
    // places.
    mpz_set_str(value.v, ("3" + digits).c_str(), radix);
    mpz_set_ui(modulus.v, 1);
    mpz_mul_2exp(modulus.v, modulus.v, 61);
    mpz_sub_ui(modulus.v, modulus.v, 1);
    mpz_mod(value.v, value.v, modulus.v);
    // The remainder is below 2^61, so mpz_get_ui returns it whole wherever unsigned long has 64
    // bits.
    return mpz_get_ui(value.v);
}

std::string text_of(std::string values, int radix) {
    // Takes digit values, one per byte, in a string passed by value. The kernels convert that copy
    // in place, and the caller's string keeps its raw values.
    if (radix == 16)
        digits_to_ascii_hex(values.data(), values.data(), values.size());
    else
        digits_to_ascii_dec(values.data(), values.data(), values.size());
    return values;
}

// Pi as both readers see it: its binary words with the integer word 3 on
// top, and the radix-10^19 words of their conversion.
struct PiSource {
    static constexpr uint64_t hex_words = 4000;  // 64000 hexadecimal digits
    static constexpr uint64_t dec_digits = 70000;
    // Rounded up to whole words plus two to spare: (70000 + 18) / 19 = 3685, so 3687 words holding
    // 70053 digits. Comparisons against the 70000 digits therefore stop short of the lowest words.
    static constexpr uint64_t dec_words = (dec_digits + 18) / 19 + 2;
    std::vector<uint64_t> binary;  // fraction words, then 3
    std::vector<uint64_t> decimal;

    PiSource() {
        // Binary precision that covers the decimal words: 3687 x 19 digits need about 232711 bits,
        // or 3637 words of 64 bits when rounded up, and two guard words make 3639.
        const uint64_t from_binary =
            static_cast<uint64_t>(std::ceil(static_cast<double>(dec_words) * 19 * std::log2(10.0) / 64)) + 2;
        decimal = test::direct_convert(test::pi_fraction(from_binary), dec_words, 1);
        binary = test::pi_fraction(hex_words);
        binary.push_back(3);
    }
    BigFloat<uint64_t> number() {
        // The exponent counts words: -4000 puts word 0 at weight 2^(-64 x 4000), so word 4000, the
        // 3, lies just above the point. The result points into `binary` and is valid only while
        // this object lives and the vector isn't resized.
        return {binary.data(), binary.size(), -static_cast<int64_t>(hex_words), 1, binary.data(), binary.size()};
    }
};

// The words in a far array behind `lead` bytes of something else.
std::unique_ptr<InMemoryFarArray> far_copy(const std::vector<uint64_t>& words, uint64_t lead) {
    // `lead` is in bytes, and the words follow it directly. A reader over the result has to be
    // given the same byte offset, or it would start in the wrong word.
    auto far = std::make_unique<InMemoryFarArray>(lead + 8 * words.size());
    far->store(words.data(), lead, 8 * words.size());
    return far;
}

PiSource& pi() {
    // Built on the first call and shared by the cases after it, so the costly conversion runs once
    // per process. It also keeps the words alive that the in-memory readers point to.
    static PiSource source;
    return source;
}

struct PiCase {
    int radix;
    uint64_t digits;  // those MPFR's text is compared with
    bool far;
};

void PrintTo(const PiCase& c, std::ostream* os) {
    *os << "radix " << c.radix << ", " << c.digits << " digits" << (c.far ? ", far" : "");
}

class PiReader : public ::testing::TestWithParam<PiCase> {
protected:
    // Held by the fixture and not by make(), so the array outlives the readers that the test
    // bodies keep in local variables. A second make() for a far case would replace the array under
    // the first reader.
    std::unique_ptr<InMemoryFarArray> far_;

    // Chooses among four readers by radix and place. The decimal ones get their integer part, 3,
    // as an argument, while the hexadecimal ones find it in the top word of the number.
    std::unique_ptr<BasicDigitReader> make() {
        const bool hex = GetParam().radix == 16;
        if (!GetParam().far) {
            if (hex) return std::make_unique<FloatReaderB>(pi().number());
            return std::make_unique<FloatReaderB>(pi().decimal.data(), pi().decimal.size(), 3);
        }
        // Three words' worth of bytes in front, so a reader that ignored its offset would return
        // wrong digits.
        constexpr uint64_t lead = 24;
        far_ = far_copy(hex ? pi().binary : pi().decimal, lead);
        if (!hex) return std::make_unique<FloatReaderS>(*far_, lead, pi().decimal.size(), 3);
        SwapFloat<uint64_t> x;
        x.data = far_.get();
        x.T = lead;
        x.L = pi().binary.size();
        x.exp = -static_cast<int64_t>(PiSource::hex_words);
        return std::make_unique<FloatReaderS>(x);
    }
};

TEST_P(PiReader, FirstDigitsAndLengthComeFromTheWords) {
    const PiCase c = GetParam();
    const std::unique_ptr<BasicDigitReader> reader = make();
    EXPECT_EQ(reader->radix, c.radix);
    EXPECT_EQ(reader->get_first_digits(), test::pi_text(c.radix, 50));
    // The reader's length counts whole words, not the digits compared: 16 x 4000 = 64000 in
    // hexadecimal and 19 x 3687 = 70053 in decimal.
    const uint64_t length = c.radix == 16 ? 16 * PiSource::hex_words : 19 * PiSource::dec_words;
    EXPECT_EQ(reader->get_digits(), length);
    EXPECT_TRUE(reader->check_range(length - 10, 10));
    // A range may end exactly at the last digit, but not one past it.
    EXPECT_FALSE(reader->check_range(length - 10, 11));
    // The in-memory reader asks for no scratch. The far one returns the preferred 4096 bytes here,
    // since a million digits would have use for more.
    EXPECT_EQ(reader->get_buffer_size(1000000, 4096), c.far ? 4096u : 0u);
}

// Every digit, then uneven pieces read on one and on eight tasks through
// scratches from the smallest up, each piece folded into one running
// DigitStats: MPFR's digits and GMP's residue.
TEST_P(PiReader, PiecesReadOnAnyTaskCountGiveMpfrsDigitsAndGmpsResidue) {
    const PiCase c = GetParam();
    const std::unique_ptr<BasicDigitReader> reader = make();
    const std::string mpfr = test::pi_text(c.radix, c.digits).substr(2);
    uint64_t counts[16] = {};
    for (const char ch : mpfr) counts[ch <= '9' ? ch - '0' : ch - 'a' + 10]++;
    SequentialParallelizer sequential;
    struct Run {
        Parallelizer* parallelizer;
        uint64_t tasks;
        std::vector<uint64_t> pieces;  // lengths; the rest ends the read
        uint64_t scratch;              // bytes; 0: what the reader asks for
    };
    const Run runs[] = {{&sequential, 1, {}, 0},
                        {&shared_parallelizer(), 8, {}, 0},
                        {&shared_parallelizer(), 8, {7, 30011, 5, 9999, 10000}, 4096},
                        {&shared_parallelizer(), 3, {1, 18, 19, 20000, 3}, 80},
                        {&sequential, 4, {13, 40000}, 1000}};
    for (const Run& run : runs) {
        SCOPED_TRACE("tasks " + std::to_string(run.tasks) + ", pieces " + std::to_string(run.pieces.size()));
        // 0x7f is no digit value in either radix, so a position that the read skipped doesn't
        // already look like a digit.
        std::string values(c.digits, '\x7f');
        // One object collects all pieces of a run. The residue is that of the integer written by 3
        // and the digits, so it depends on order and the pieces have to arrive front to back
        // without gaps.
        DigitStats stats(static_cast<uint8_t>(c.radix), 3);
        DigitStats loaded_only(static_cast<uint8_t>(c.radix), 3);
        uint64_t at = 0;
        for (uint64_t i = 0; at < c.digits; i++) {
            // The listed lengths come first, then one piece takes what is left. In the third run 7
            // + 30011 + 5 + 9999 + 10000 = 50022 digits are listed, which leaves 19978 of the
            // 70000 decimal ones.
            const uint64_t n = i < run.pieces.size() ? run.pieces[i] : c.digits - at;
            // Allocated as 64-bit words, which aligns the scratch for them. At least one word is
            // taken, so the pointer isn't null even for the in-memory reader, which asks for 0
            // bytes.
            std::vector<uint64_t> scratch(std::max<uint64_t>(
                1, (run.scratch != 0 ? run.scratch : reader->get_buffer_size(n, uint64_t(1) << 20)) / 8));
            const DigitScratch buffer{reinterpret_cast<char*>(scratch.data()), 8 * scratch.size()};
            reader->load_digits(values.data() + at, &stats, at, n, buffer, *run.parallelizer, run.tasks);
            reader->load_stats(loaded_only, at, n, buffer, *run.parallelizer, run.tasks);
            at += n;
        }
        // Compared inside EXPECT_TRUE, so a mismatch doesn't print two texts of 64000 digits or
        // more.
        EXPECT_TRUE(text_of(values, c.radix) == mpfr);
        EXPECT_EQ(stats.reduced_hash(), gmp_residue(mpfr, c.radix));
        EXPECT_EQ(loaded_only.reduced_hash(), stats.reduced_hash());
        for (int d = 0; d < c.radix; d++) {
            EXPECT_EQ(stats.counts.counts[d], counts[d]) << "digit " << d;
            EXPECT_EQ(loaded_only.counts.counts[d], counts[d]) << "digit " << d;
        }
    }
}

// Digits without statistics, from a start inside a word, in parallel.
TEST_P(PiReader, DigitsAloneFromInsideAWord) {
    const PiCase c = GetParam();
    const std::unique_ptr<BasicDigitReader> reader = make();
    const std::string mpfr = test::pi_text(c.radix, c.digits).substr(2);
    // Skipping 11 digits starts the read inside the first word, whose digits number 16 or 19, so
    // the top word has to be split.
    std::string values(c.digits - 11, '\0');
    std::vector<char> scratch(reader->get_buffer_size(values.size(), 8192));
    reader->load_digits(values.data(), nullptr, 11, values.size(), {scratch.data(), scratch.size()},
                        shared_parallelizer(), 8);
    EXPECT_TRUE(text_of(values, c.radix) == mpfr.substr(11));
}

INSTANTIATE_TEST_SUITE_P(
    HexAndDecimal, PiReader,
    ::testing::Values(PiCase{16, 16 * PiSource::hex_words, false}, PiCase{10, PiSource::dec_digits, false},
                      PiCase{16, 16 * PiSource::hex_words, true}, PiCase{10, PiSource::dec_digits, true}),
    [](const auto& info) {
        // The suffix comes from radix and place alone. Another case with the same two values would
        // need a longer name, since GoogleTest demands unique ones.
        return std::string(info.param.radix == 16 ? "Hex" : "Decimal") + (info.param.far ? "Far" : "");
    });

TEST(FloatReaderB, BinaryNumberWithoutIntegerWordStartsAtZero) {
    std::vector<uint64_t> words = {0x1111111111111111ull, 0x0123456789abcdefull, 0xfedcba9876543210ull};
    // Three words with exponent -3 end right at the point. Words are stored least significant
    // first, so the text begins with the last one, and the missing integer word reads as 0.
    const BigFloat<uint64_t> x{words.data(), 3, -3, 1, words.data(), 3};
    FloatReaderB reader(x);
    EXPECT_EQ(reader.get_first_digits(), "0.fedcba98765432100123456789abcdef1111111111111111");
    EXPECT_EQ(reader.get_digits(), 48u);
}

TEST(FloatReaderB, BinaryNumberOutOfRangeIsRejected) {
    std::vector<uint64_t> words = {1, 2, 3};
    struct Shape {
        uint64_t length;
        int64_t exponent;
    };
    // Exponent 1 puts the lowest word above the point, length 0 has no words, and length 3 with
    // exponent -4 leaves a gap of one word below the point.
    for (const Shape s : {Shape{3, 1}, Shape{0, 0}, Shape{3, -4}}) {
        const BigFloat<uint64_t> x{words.data(), s.length, s.exponent, 1, words.data(), 3};
        try {
            FloatReaderB reader(x);
            ADD_FAILURE() << "length " << s.length << ", exponent " << s.exponent;
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, "FloatReaderB::FloatReaderB()");
            EXPECT_EQ(e.message, "Object is out of range.");
        }
    }
}

TEST(FloatReaderS, BinaryNumberShapesAsInMemory) {
    const std::vector<uint64_t> words = {0x1111111111111111ull, 0x0123456789abcdefull, 0xfedcba9876543210ull, 0xa};
    const std::unique_ptr<InMemoryFarArray> far = far_copy(words, 8);
    struct Shape {
        uint64_t length;
        int64_t exponent;
        const char* first;  // null: out of range
    };
    // The length cuts words off at the top: 3 leaves out the 0xa that 4 includes. With exponent -1
    // the integer part is word 1, printed without its leading zero, and just one word of 16 digits
    // follows the point.
    for (const Shape s : {Shape{3, -3, "0.fedcba98765432100123456789abcdef1111111111111111"},
                          Shape{4, -3, "a.fedcba98765432100123456789abcdef1111111111111111"},
                          Shape{4, -1, "123456789abcdef.1111111111111111"}, Shape{3, 1, nullptr}, Shape{0, 0, nullptr},
                          Shape{3, -4, nullptr}}) {
        SwapFloat<uint64_t> x;
        x.data = far.get();
        x.T = 8;
        x.L = s.length;
        x.exp = s.exponent;
        try {
            FloatReaderS reader(x);
            EXPECT_EQ(reader.get_first_digits(), s.first);
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(s.first, nullptr) << "length " << s.length << ", exponent " << s.exponent;
            EXPECT_EQ(e.function, "FloatReaderS::FloatReaderS()");
            EXPECT_EQ(e.message, "Object is out of range.");
        }
    }
}

TEST(FloatReaderS, ScratchSizesAndShortScratch) {
    const std::vector<uint64_t> words(10, 1234567890123456789ull);
    const std::unique_ptr<InMemoryFarArray> far = far_copy(words, 0);
    FloatReaderS reader(*far, 0, words.size(), 7);
    EXPECT_EQ(reader.get_first_digits(), "7.12345678901234567891234567890123456789123456789012");
    struct Size {
        uint64_t count, preferred, bytes;
    };
    // Ten words, 80 bytes, are the least for a nonempty read, even if 0 is preferred. The last
    // entry has 19 x 20 + 1 = 381 digits and gets 184 bytes, or 23 words, although a megabyte is
    // preferred.
    for (const Size s : {Size{0, 4096, 0}, Size{1, 0, 80}, Size{20, 4096, 80}, Size{1000000, 4096, 4096},
                         Size{19 * 20 + 1, 1 << 20, 8 * 20 + 24}})
        EXPECT_EQ(reader.get_buffer_size(s.count, s.preferred), s.bytes) << s.count << ", " << s.preferred;

    SequentialParallelizer sequential;
    char scratch[80];
    char out[40];
    DigitStats stats(10);
    // An empty read is accepted with a scratch of no bytes; the minimum applies once digits are
    // wanted.
    reader.load_digits(out, &stats, 0, 0, {scratch, 0}, sequential, 1);
    for (const bool digits : {true, false}) {
        try {
            if (digits)
                reader.load_digits(out, &stats, 0, 40, {scratch, 79}, sequential, 1);
            else
                reader.load_stats(stats, 0, 40, {scratch, 79}, sequential, 1);
            ADD_FAILURE() << "79 bytes accepted";
        } catch (const BufferTooSmallException& e) {
            EXPECT_EQ(e.function, digits ? "FloatReaderS::load_digits()" : "FloatReaderS::load_stats()");
            // The exception counts whole words, not bytes: 79 / 8 = 9 held against 10 required.
            EXPECT_EQ(e.buffer_size, 9u);
            EXPECT_EQ(e.required_size, 10u);
        }
    }
}

TEST(FloatReaderS, WordsPastTheEndAreZerosAndWordsAboveThePointDoNotExist) {
    const std::vector<uint64_t> words = {11, 22, 33};  // 33 is just below the point
    const std::unique_ptr<InMemoryFarArray> far = far_copy(words, 16);
    FloatReaderS reader(*far, 16, 3, 0);
    uint64_t got[5];
    // The second argument is the distance below the point of the lowest word wanted, the third the
    // number of words going up. Distance 5 and count 5 cover places -5 to -1, of which the array
    // holds the top three.
    reader.load_words(got, 5, 5);
    EXPECT_EQ(std::vector<uint64_t>(got, got + 5), (std::vector<uint64_t>{0, 0, 11, 22, 33}));
    reader.load_words(got, 2, 1);
    EXPECT_EQ(got[0], 22u);
    reader.load_words(got, 6, 2);
    EXPECT_EQ(std::vector<uint64_t>(got, got + 2), (std::vector<uint64_t>{0, 0}));
    try {
        // Distance 1 and count 2 would reach place 0, above the point, where the reader holds an
        // integer part but no word.
        reader.load_words(got, 1, 2);
        ADD_FAILURE() << "a word above the point was read";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "FloatReaderS::load_words()");
        EXPECT_EQ(e.message, "Attempted to read in front of decimal place.");
    }
    // Digits past the last word read as zeros.
    char scratch[80];
    std::string digits(3 * 19 + 30, '\x7f');
    SequentialParallelizer sequential;
    reader.load_digits(digits.data(), nullptr, 0, digits.size(), {scratch, 80}, sequential, 1);
    EXPECT_EQ(digits.substr(57), std::string(30, '\0'));
    // The word 33 is seventeen zeros and then 33, so digit 18, the last of the first word, is 3.
    EXPECT_EQ(digits[18], 3);
}

TEST(OwningFloatReaderS, ReadsTheFarArrayItTookOver) {
    const std::vector<uint64_t> words = {5000000000000000000ull};
    std::unique_ptr<PersistentMemory> far = far_copy(words, 0);
    OwningFloatReaderS reader(std::move(far), 1, 12);
    // A moved-from unique_ptr is null, which shows that the reader took the array over. Its
    // integer part, 12, may have more than one digit.
    EXPECT_EQ(far, nullptr);
    EXPECT_EQ(reader.get_first_digits(), "12.5000000000000000000");
}

// Records how many chunks a request was split into.
class CountingParallelizer final : public Parallelizer {
public:
    uint64_t chunks = 0;
    // Runs both tasks in order on the calling thread. Pairs don't enter `chunks`, which counts the
    // indices of ranges.
    void run_pair(ParallelTask& a, ParallelTask& b) override {
        a.run(0);
        b.run(0);
    }
    void run_range(ParallelTask& task, uint64_t start, uint64_t end) override {
        chunks += end - start;
        for (uint64_t i = start; i < end; i++) task.run(i);
    }
};

TEST(FloatReaderB, ChunksAreAtLeastTenThousandDigitsOfWholeCacheLinesOfWords) {
    std::vector<uint64_t> words(10000, 1234567890123456789ull);
    FloatReaderB reader(words.data(), words.size(), 0);
    struct Case {
        uint64_t count;
        uint64_t tasks;
        uint64_t chunks;  // 0: read sequentially
    };
    // Chunks are multiples of 64 x 19 = 1216 digits: 10000 -> 10944,
    // 25000 -> 25536, 12500 -> 12768.
    for (const Case c : {Case{9999, 4, 0}, Case{10000, 4, 1}, Case{50000, 1, 0}, Case{100000, 4, 4}, Case{100000, 8, 8},
                         Case{30000, 8, 3}}) {
        CountingParallelizer counting;
        DigitStats stats(10);
        reader.load_stats(stats, 0, c.count, {}, counting, c.tasks);
        EXPECT_EQ(counting.chunks, c.chunks) << c.count << " digits, " << c.tasks << " tasks";
        SequentialParallelizer sequential;
        DigitStats plain(10);
        reader.load_stats(plain, 0, c.count, {}, sequential, 1);
        // However the range was split, the merged chunks have to give the counts and the residue
        // of one sequential pass.
        EXPECT_EQ(stats.counts.to_string(), plain.counts.to_string());
        EXPECT_EQ(stats.reduced_hash(), plain.reduced_hash());
    }
}

}  // namespace
}  // namespace kvp
