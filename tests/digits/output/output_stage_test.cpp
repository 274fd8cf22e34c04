// The in-memory output stage: its sizing, and Pi from MPFR through the
// whole stage into text digit files, against MPFR's digit text and GMP's
// residues of that text.
#include "digits/output/output_stage.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "console_capture.h"
#include "core/exceptions.h"
#include "digits/digit_output.h"
#include "digits/output/float_reader.h"
#include "digits/text/pi_text.h"
#include "digits/radix/radix_oracle.h"
#include "functions/capturing_sink.h"
#include "functions/newton/newton_fixture.h"
#include "platform/files/file_calls.h"
#include "platform/files/file_test_util.h"
#include "platform/files/sha.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/event_log.h"
#include "platform/system/stopwatch.h"

namespace kvp {
namespace {

using test::Mpz;

// Goes into the digit file names, so the tests look for "Pi - Dec - Test Formula.txt" and "Pi -
// Hex - Test Formula.txt".
constexpr const char* algorithm_name = "Test Formula";

// The digits (text) after an integer part, read as one integer in the radix,
// modulo 2^61-1.
uint64_t gmp_residue(const std::string& integer, const std::string& digits, int radix) {
    // The integer part is simply put in front of the digits, so "3" and "14" in radix 10 give 314:
    // the point is dropped and the value is that of the whole digit string.
    Mpz value, modulus;
    mpz_set_str(value.v, (integer + digits).c_str(), radix);
    // The modulus is built by shifting 1 left by 61 bits and taking 1 away.
    mpz_set_ui(modulus.v, 1);
    mpz_mul_2exp(modulus.v, modulus.v, 61);
    mpz_sub_ui(modulus.v, modulus.v, 1);
    mpz_mod(value.v, value.v, modulus.v);
    // The remainder is below 2^61, so it fits the unsigned long that GMP returns and nothing is
    // cut off.
    return mpz_get_ui(value.v);
}

// Spells the digit counts as "{n0,n1,...}" with one entry for each digit value of the radix, zeros
// included, to match the counts' own to_string(). For "1415" in radix 10 that is
// "{0,2,0,0,1,1,0,0,0,0}".
std::string counts_of(const std::string& digits, int radix) {
    std::vector<uint64_t> counts(radix, 0);
    // Hexadecimal letters must be lower case; an upper-case one would give a negative index.
    for (char c : digits) counts[c <= '9' ? c - '0' : c - 'a' + 10]++;
    std::string text = "{";
    for (int d = 0; d < radix; d++) text += (d ? "," : "") + std::to_string(counts[d]);
    return text + "}";
}

// The last digits as LastDigits keeps them, straight from the text.
std::string last_of(const std::string& digits, uint64_t& first) {
    // Up to 100 digits are kept whole. Beyond that the start is a multiple of 50 that leaves
    // between 51 and 100 digits: 101 digits start at 50 and leave 51, 150 also start at 50 and
    // leave 100, and 151 start at 100 and leave 51.
    const uint64_t n = digits.size();
    first = n <= 100 ? 0 : (n - 51) / 50 * 50;
    return digits.substr(first);
}

// Hexadecimal SHA-256 of the text, in the form in which the stage reports the digest of the extra
// digits. The state is the digest only after finish() has run.
std::string sha256_text(const std::string& text) {
    Sha256 sha;
    sha.update(text.data(), text.size());
    sha.finish();
    return digest_to_hex(sha.state);
}

// A folder of the test's own, ending in "/": the tests of a program share
// its working folder.
std::string own_folder() {
    // Only the test's name is used, not its suite's, so test names have to differ across suites
    // that run in the same working folder.
    const std::string folder = ::testing::UnitTest::GetInstance()->current_test_info()->name() + std::string("/");
    std::filesystem::create_directories(folder);
    return folder;
}

// Reads the file as bytes, with no translation. A file that cannot be opened gives an empty
// string, so a comparison with the expected digits fails rather than throws.
std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Pi with `fraction` words below the point and 3 above (or without it).
struct PiNumber {
    // Lowest word first. The number points into this vector, so the two must stay together: a
    // copied PiNumber would still point at the words of its source. StageRun therefore holds it
    // through a unique_ptr.
    std::vector<uint64_t> words;
    BigFloat<uint64_t> number;

    PiNumber(uint64_t fraction, bool integer_part = true) : words(test::pi_fraction(fraction)) {
        // The integer word goes on top, at the end of the vector. This has to happen before the
        // pointers below are taken, since push_back may move the words.
        if (integer_part) words.push_back(3);
        // The exponent counts words: with -fraction, the lowest `fraction` words lie below the
        // point and a word after them has weight 1. The 1 after the exponent is the sign of a
        // number that is not negative.
        number = {words.data(), words.size(), -static_cast<int64_t>(fraction), 1, words.data(), words.size()};
    }
};

// One run of the stage over Pi. Its workspace is what the writer asks for,
// or at least what a digit file pass needs (the digits and a file block
// from a block boundary): below some 5,000 digits the conversion's own
// figure is the smaller, and a session's workspace is larger anyway.
struct StageRun {
    // Members are destroyed from last to first, so the reader goes before the block that holds the
    // words it reads, and the log, sink and stopwatch outlive the context that points to them.
    EventLog log;
    test::CapturingSink sink;
    Stopwatch stopwatch;
    RunContext context;
    DigitOutputResults results;
    std::unique_ptr<PiNumber> pi;
    std::unique_ptr<FloatWriterB> writer;
    std::unique_ptr<test::AlignedBlock> block;
    std::unique_ptr<FloatReaderB> reader;

    StageRun(const DigitOutput& output, uint64_t dec, uint64_t compute, uint64_t hex, uint64_t tasks = 4,
             bool verify = false) {
        // The writer comes first because the sizes of both Pi and the block are taken from it.
        writer = std::make_unique<FloatWriterB>("Pi", algorithm_name, output, verify, 0, compute, dec, hex, tasks);
        // Enough binary words for both passes. A radix-10^19 word holds less than a 64-bit word,
        // so L binary words cover L decimal ones, and a 64-bit word gives 16 hexadecimal digits.
        // For 1,100 computed and 1,000 hexadecimal digits this is max(60 + 8, 62 + 8) = 70 words
        // below the point.
        pi = std::make_unique<PiNumber>(std::max(writer->L + 8, hex / 16 + 8));
        context.compute = test::newton_context(tasks, 2 * 16384 * 64);
        context.compute.event_log = &log;
        context.sink = &sink;
        context.stopwatch = &stopwatch;
        // The block starts with room for the converted words, 8 bytes for each of L8, and the
        // writer's workspace follows. The tests of short blocks cut into one part or the other.
        block = std::make_unique<test::AlignedBlock>(8 * writer->L8 + writer->workspace_bytes);
    }
    // The returned reader is kept because it reads the converted words in the block, so a test can
    // query it after the run.
    void run() { reader = write_output_digits(*writer, context, results, pi->number, block->view()); }
};

// Checks one pass against values worked out from the digit text alone. `digits` are those after
// the point: the residue takes in the integer part "3", while the counts and the last digits leave
// it out.
void expect_pass(const DigitOutputResult& pass, int radix, const std::string& digits, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(pass.stats.radix, radix);
    EXPECT_EQ(pass.stats.hash, gmp_residue("3", digits, radix));
    EXPECT_EQ(pass.stats.counts.to_string(), counts_of(digits, radix));
    uint64_t first = 0;
    EXPECT_EQ(pass.last.digits, last_of(digits, first));
    EXPECT_EQ(pass.last.first, first);
    EXPECT_EQ(pass.last.radix, radix);
}

// The expected L fits compute / 19 + 3 in whole numbers, and L8 is L rounded up to a multiple of
// 8. For 1,100 digits that is 57 + 3 = 60 and then 64; for 19 digits it is 1 + 3 = 4 and then 8.
// The output digits play no part, as the case with none shows.
TEST(FloatWriterBSizing, RadixWordsAndMemoryFollowTheDigitCounts) {
    const NoDigitOutput none;
    struct Case {
        uint64_t compute, dec;
        uint64_t L, L8;
    };
    for (const Case& c : {Case{100000, 100000, 5266, 5272}, Case{100100, 100000, 5271, 5272},
                          Case{1100, 1000, 60, 64}, Case{19, 0, 4, 8}}) {
        const FloatWriterB writer("Pi", algorithm_name, none, true, 0, c.compute, c.dec, c.dec, 2);
        EXPECT_EQ(writer.L, c.L) << c.compute;
        EXPECT_EQ(writer.L8, c.L8) << c.compute;
        EXPECT_EQ(writer.conversion_bytes, writer.converter.total_bytes);
        EXPECT_EQ(writer.verify_bytes, writer.verifier.total_bytes);
        // Conversion and verification share one workspace, so the larger need counts and not the
        // sum.
        EXPECT_EQ(writer.workspace_bytes, std::max(writer.conversion_bytes, writer.verify_bytes));
        // The memory for a run adds the number's own words to the converted ones, the former
        // rounded up to a multiple of 8: 13 words count as 16, the same as 16 do.
        EXPECT_EQ(writer.memory_bytes(13), writer.workspace_bytes + 8 * (16 + c.L8));
        EXPECT_EQ(writer.memory_bytes(16), writer.workspace_bytes + 8 * (16 + c.L8));
    }
}

TEST(FloatWriterBSizing, WithoutVerificationOnlyTheConversionCounts) {
    const NoDigitOutput none;
    const FloatWriterB writer("Pi", algorithm_name, none, false, 0, 100100, 100000, 0, 4);
    EXPECT_EQ(writer.verify_bytes, 0u);
    EXPECT_EQ(writer.workspace_bytes, writer.conversion_bytes);
}

// The workspace is the larger of what the conversion needs and what a digit file pass needs, and
// the two runs fall on either side: with about 1,000 digits the file pass decides, with 100,000
// the conversion does.
TEST(FloatWriterBSizing, AFileOutputHasRoomForItsDigitsAndAnAlignedBlock) {
    const TextDigitOutput txt;
    const FloatWriterB small("Pi", algorithm_name, txt, false, 0, 1100, 1000, 840, 4);
    EXPECT_GT(small.file_pass_bytes(), small.conversion_bytes);
    // The longer output counts, here 1,000 decimal digits against 840 hexadecimal ones. At one
    // byte each they are rounded up to 1,024 bytes, and a file block of 8,192 follows.
    EXPECT_EQ(small.workspace_bytes, 1024u + 8192u);
    const FloatWriterB large("Pi", algorithm_name, txt, false, 0, 100100, 100000, 83048, 4);
    EXPECT_EQ(large.workspace_bytes, large.conversion_bytes);
}

// Covers both sides of the limit: 999 computed digits cannot give 1,000 for output, while 1,000
// can.
TEST(FloatWriterBSizing, MoreOutputThanComputedDigitsIsRefused) {
    const NoDigitOutput none;
    try {
        FloatWriterB("Pi", algorithm_name, none, false, 0, 999, 1000, 0, 1);
        FAIL() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "FloatWriterB()");
        EXPECT_EQ(e.message, "compute < output");
    }
    EXPECT_NO_THROW(FloatWriterB("Pi", algorithm_name, none, false, 0, 1000, 1000, 0, 1));
}

// The first case has 1,001 hexadecimal digits, 62 whole words and 9 digits of the next, so that
// pass ends inside a word.
TEST(WriteOutputDigits, PiGoesToTextFilesWithItsCountsResiduesAndLastDigits) {
    const TextDigitOutput text(own_folder(), false);
    struct Case {
        uint64_t dec, compute, hex, tasks;
    };
    for (const Case& c : {Case{1000, 1100, 1001, 1}, Case{100000, 100100, 100000, 4}}) {
        SCOPED_TRACE(c.dec);
        StageRun run(text, c.dec, c.compute, c.hex, c.tasks);
        run.run();
        // One text of all computed digits serves both checks: its first c.dec digits are the
        // file's, and the rest are the extra digits. substr(2) drops the leading "3.".
        const std::string dec = test::pi_text(10, c.compute).substr(2);
        const std::string hex = test::pi_text(16, c.hex).substr(2);

        EXPECT_EQ(file_text(text.path + "Pi - Dec - Test Formula.txt"), "3." + dec.substr(0, c.dec));
        EXPECT_EQ(file_text(text.path + "Pi - Hex - Test Formula.txt"), "3." + hex);
        ASSERT_TRUE(run.results.dec && run.results.hex);
        expect_pass(*run.results.dec, 10, dec.substr(0, c.dec), "decimal");
        expect_pass(*run.results.hex, 16, hex, "hexadecimal");

        // Computed digits past the output are not written to the file. The stage reports where
        // they start, how many there are and their SHA-256: for 1,100 computed and 1,000 output
        // digits, 100 digits from position 1,000. The hexadecimal pass has none.
        ASSERT_TRUE(run.results.dec->extra);
        EXPECT_EQ(run.results.dec->extra->start, c.dec);
        EXPECT_EQ(run.results.dec->extra->length, c.compute - c.dec);
        EXPECT_EQ(run.results.dec->extra->digest, sha256_text(dec.substr(c.dec)));
        EXPECT_FALSE(run.results.hex->extra);

        // The readers over the files and over the converted words.
        ASSERT_TRUE(run.results.dec->file_reader && run.results.hex->file_reader);
        EXPECT_EQ(run.results.dec->file_reader->get_first_digits().substr(0, 7), "3.14159");
        EXPECT_EQ(run.results.hex->file_reader->get_first_digits().substr(0, 7), "3.243f6");
        // A file reader needs a scratch for its last digits.
        for (auto [pass, n] : {std::pair{run.results.dec.get(), c.dec}, std::pair{run.results.hex.get(), c.hex}}) {
            EXPECT_GT(pass->file_reader->get_buffer_size(100, uint64_t(1) << 30), 0u);
            LastDigits from_file;
            from_file.set(n, *pass->file_reader);
            EXPECT_EQ(from_file.digits, pass->last.digits);
            EXPECT_EQ(from_file.first, pass->last.first);
        }
        ASSERT_TRUE(run.reader);
        // The reader covers the converted words in full, 19 digits each, which is more than was
        // asked for: 60 words give 1,140 digits for 1,100 computed.
        EXPECT_EQ(run.reader->get_digits(), 19 * run.writer->L);
        // Twenty digits reach one past the first 19-digit word, so the join between two words is
        // checked too.
        EXPECT_EQ(run.reader->get_first_digits().substr(0, 22), "3." + dec.substr(0, 20));
    }
}

// With no output chosen, both passes still run for their statistics and last digits, and the extra
// digits are still hashed. There is no file, hence no file reader, and the log says "Processing"
// where it would say "Writing".
TEST(WriteOutputDigits, WithoutDigitOutputThePassesOnlyCountAndHash) {
    const NoDigitOutput none(own_folder());
    StageRun run(none, 1000, 1100, 1000);
    run.run();
    const std::string dec = test::pi_text(10, 1000).substr(2);
    const std::string hex = test::pi_text(16, 1000).substr(2);
    ASSERT_TRUE(run.results.dec && run.results.hex);
    expect_pass(*run.results.dec, 10, dec, "decimal");
    expect_pass(*run.results.hex, 16, hex, "hexadecimal");
    EXPECT_TRUE(run.results.dec->extra);
    EXPECT_FALSE(run.results.dec->file_reader);
    EXPECT_FALSE(run.results.hex->file_reader);
    EXPECT_TRUE(std::filesystem::is_empty(none.path));
    // The hexadecimal pass comes before the conversion and the decimal pass after it: the first
    // works on the binary number, the last on the converted words.
    EXPECT_EQ(test::log_lines(run.log), (std::vector<std::string>{"Processing Hexadecimal Digits", "Base Converting",
                                                                  "Processing Decimal Digits"}));
}

TEST(WriteOutputDigits, NoHexadecimalDigitsSkipTheHexadecimalPass) {
    const TextDigitOutput text(own_folder(), false);
    StageRun run(text, 1000, 1100, 0);
    run.run();
    EXPECT_FALSE(run.results.hex);
    ASSERT_TRUE(run.results.dec);
    expect_pass(*run.results.dec, 10, test::pi_text(10, 1000).substr(2), "decimal");
    EXPECT_FALSE(std::filesystem::exists(text.path + "Pi - Hex - Test Formula.txt"));
    EXPECT_EQ(test::log_lines(run.log), (std::vector<std::string>{"Base Converting", "Writing Decimal Digits"}));
}

TEST(WriteOutputDigits, AllComputedDigitsOutputLeaveNoExtraDigits) {
    const NoDigitOutput none;
    StageRun run(none, 1000, 1000, 0);
    run.run();
    ASSERT_TRUE(run.results.dec);
    EXPECT_FALSE(run.results.dec->extra);
    expect_pass(*run.results.dec, 10, test::pi_text(10, 1000).substr(2), "decimal");
}

TEST(WriteOutputDigits, PhasesReachTheLogTheSinkAndTheHooksInOrder) {
    const TextDigitOutput text(own_folder(), false);
    StageRun run(text, 1000, 1100, 1000);
    struct ClearHooks {
        // The hooks are global and the lambdas below hold references to this test's locals, so
        // they must be gone before the next test runs, however this one ends.
        ~ClearHooks() { output_stage_hooks() = {}; }
    } clear;
    std::vector<std::string> seen;
    output_stage_hooks().after_convert = [&](uint64_t* words, uint64_t count) {
        EXPECT_EQ(count, run.writer->L);
        // The words run from lowest to highest, so the last one holds the first 19 digits after
        // the point. The integer part 3 is not among them, and the count is exactly L.
        EXPECT_EQ(words[count - 1], 1415926535897932384ull);
        seen.push_back("convert");
    };
    output_stage_hooks().after_write = [&](uint8_t radix) {
        seen.push_back("write " + std::to_string(radix));
        // Without verification a file already has its final name when this hook runs. With
        // verification it does not, as AFileTakesItsNameOnlyAfterItsCheck shows.
        EXPECT_TRUE(std::filesystem::exists(radix == 10 ? text.path + "Pi - Dec - Test Formula.txt"
                                                        : text.path + "Pi - Hex - Test Formula.txt"));
    };
    run.run();

    EXPECT_EQ(seen, (std::vector<std::string>{"write 16", "convert", "write 10"}));
    EXPECT_EQ(test::log_lines(run.log),
              (std::vector<std::string>{"Writing Hexadecimal Digits", "Base Converting", "Writing Decimal Digits"}));
    EXPECT_EQ(run.sink.titles, (std::vector<std::string>{"Writing Hexadecimal Digits:", "Base Converting:",
                                                         "Writing Decimal Digits:"}));
    // One end for each of the three titles: no phase is left open in the sink.
    EXPECT_EQ(run.sink.ended, 3);
    EXPECT_GT(run.context.conversion_start, 0.0);
    EXPECT_FALSE(run.stopwatch.running());
    EXPECT_GT(run.stopwatch.totals().wall, 0.0);
}

TEST(WriteOutputDigits, AFractionWithoutIntegerPartStartsWithZero) {
    const NoDigitOutput none;
    StageRun run(none, 1000, 1100, 1000);
    // Replaces the run's Pi by one without the word 3. Its 60 + 8 words hold 1,088 hexadecimal
    // digits, enough for the 1,000 of the first pass.
    run.pi = std::make_unique<PiNumber>(run.writer->L + 8, false);
    run.run();
    const std::string dec = test::pi_text(10, 1000).substr(2);
    const std::string hex = test::pi_text(16, 1000).substr(2);
    ASSERT_TRUE(run.results.dec && run.results.hex);
    EXPECT_EQ(run.results.dec->stats.hash, gmp_residue("0", dec, 10));
    EXPECT_EQ(run.results.hex->stats.hash, gmp_residue("0", hex, 16));
    EXPECT_EQ(run.reader->get_first_digits().substr(0, 7), "0.14159");
}

TEST(WriteOutputDigits, ANegativeResultGivesTheDigitsOfItsMagnitude) {
    const NoDigitOutput none;
    StageRun run(none, 1000, 1100, 1000);
    // A sign of 0 marks the number as negative; the words stay the same, so the digits expected
    // below are those of Pi itself.
    run.pi->number.sign = 0;
    test::ConsoleCapture console("", false);
    run.run();
    // Once before the hexadecimal pass, once before the conversion.
    const std::string shown = console.output();
    EXPECT_NE(shown.find("cannot handle negative numbers"), std::string::npos);
    // Searches again from one character past the first find, which proves that the message appears
    // twice.
    EXPECT_NE(shown.find("cannot handle negative numbers", shown.find("cannot handle negative numbers") + 1),
              std::string::npos);
    ASSERT_TRUE(run.results.dec && run.results.hex);
    expect_pass(*run.results.dec, 10, test::pi_text(10, 1000).substr(2), "decimal");
    expect_pass(*run.results.hex, 16, test::pi_text(16, 1000).substr(2), "hexadecimal");
}

TEST(WriteOutputDigits, ResultsOutOfRangeAreRefusedBeforeAnyPass) {
    const NoDigitOutput none;
    // Run with and without hexadecimal digits: even when that pass would come first, the range is
    // checked before it, so neither result may exist afterwards.
    for (uint64_t hex : {0, 1000}) {
        // The value only selects the case and is not itself the exponent used: 0 makes the number
        // zero, the other makes it too large.
        for (int64_t exponent : {int64_t(0), int64_t(-100)}) {
            SCOPED_TRACE(hex);
            StageRun run(none, 1000, 1100, hex);
            // Zero, or a number of two integer words.
            if (exponent == 0)
                run.pi->number.length = 0;
            else
                run.pi->number.exponent = -static_cast<int64_t>(run.pi->number.length) + 2;
            test::ConsoleCapture console("", false);
            try {
                run.run();
                FAIL() << "no exception";
            } catch (const InvalidParametersException& e) {
                EXPECT_EQ(e.function, "words_to_dec()");
            }
            // The number is shown when it is too large.
            EXPECT_EQ(console.output().find("buffer_size") != std::string::npos, exponent != 0);
            EXPECT_FALSE(run.results.hex);
            EXPECT_FALSE(run.results.dec);
        }
    }
}

TEST(WriteOutputDigits, AShortWorkspaceIsRefusedBeforeTheConversion) {
    const NoDigitOutput none;
    {
        StageRun run(none, 1000, 1100, 1000);
        // 64 bytes too few for the converted words themselves: L8 is 64 for 1,100 digits, so 448
        // bytes are offered where 512 are needed. The refusal comes when the words are taken from
        // the block, after the hexadecimal pass.
        run.block = std::make_unique<test::AlignedBlock>(8 * run.writer->L8 - 64);
        try {
            run.run();
            FAIL() << "no exception";
        } catch (const BufferTooSmallException& e) {
            EXPECT_EQ(e.function, "AlignedBufferC::spawn_words()");
            EXPECT_EQ(e.buffer_size, 8 * run.writer->L8 - 64);
            EXPECT_EQ(e.required_size, 8 * run.writer->L8);
        }
        // The hexadecimal pass that went before stays.
        EXPECT_TRUE(run.results.hex);
        EXPECT_FALSE(run.results.dec);
    }
    {
        StageRun run(none, 1000, 1100, 0);
        // Here the converted words fit and the workspace after them is 64 bytes short, so the
        // refusal comes from the conversion and its sizes no longer include the 8 * L8 bytes in
        // front.
        run.block = std::make_unique<test::AlignedBlock>(8 * run.writer->L8 + run.writer->conversion_bytes - 64);
        try {
            run.run();
            FAIL() << "no exception";
        } catch (const BufferTooSmallException& e) {
            EXPECT_EQ(e.function, "FloatWriterB::convert()");
            EXPECT_EQ(e.buffer_size, run.writer->conversion_bytes - 64);
            EXPECT_EQ(e.required_size, run.writer->conversion_bytes);
        }
    }
}

TEST(WriteOutputDigits, ATextFileNeedsRoomForItsDigitsInTheWorkspace) {
    const TextDigitOutput text(own_folder(), false);
    // Hexadecimal digits beyond what the workspace holds.
    StageRun run(text, 1000, 1100, 0);
    run.block = std::make_unique<test::AlignedBlock>(8 * run.writer->L8 + run.writer->workspace_bytes);
    // Set after construction, because a writer built with this count would have asked for a
    // workspace to match. At one byte a digit, the count is one more than all the bytes of the
    // block.
    run.writer->hex_digits = run.writer->workspace_bytes + 8 * run.writer->L8 + 1;
    // The first Pi was sized for no hexadecimal digits and would be too short for this count.
    run.pi = std::make_unique<PiNumber>(run.writer->hex_digits / 16 + 8);
    try {
        run.run();
        FAIL() << "no exception";
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "AlignedBufferC::spawn_words()");
    }
    EXPECT_FALSE(std::filesystem::exists(text.path + "Pi - Hex - Test Formula.txt"));
}

// Radix-10^19 words whose digits the test spells itself.
struct DecimalWords {
    // Lowest word first, as the reader takes them, while the text begins with the highest word.
    std::vector<uint64_t> words;
    std::string text;

    explicit DecimalWords(uint64_t count) : words(count) {
        uint64_t w = 1234567890123456789ull;
        // Goes from the highest word down, so the digits can be appended in reading order.
        for (uint64_t i = count; i-- > 0;) {
            // The product wraps modulo 2^64, and the remainder keeps each word below 10^19, the
            // largest range that 19 digits can spell.
            w = (w * 6364136223846793005ull + 1442695040888963407ull) % 10000000000000000000ull;
            words[i] = w;
            char digits[24];
            // Padded to 19 digits: without the leading zeros, a word below 10^18 would shift the
            // digits after it. The buffer of 24 has room for the 19 and the closing null.
            std::snprintf(digits, sizeof digits, "%019" PRIu64, w);
            text += digits;
        }
    }
};

// The cases sit on both sides of each step of the rule, at 100 and 101 and at 150 and 151, with
// zero digits and a long run besides. For 1,000,000 digits the start is 999,949 / 50 * 50 =
// 999,900. The source holds more digits than any case asks for, so the end must follow n and not
// the reader's length.
TEST(LastDigits, KeepFromAMultipleOfFiftyWhenMoreThanAHundred) {
    const DecimalWords source(52632);  // 1,000,008 digits
    FloatReaderB reader(source.words.data(), source.words.size(), 7);
    struct Case {
        uint64_t n, first;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{100, 0}, Case{101, 50}, Case{150, 50}, Case{151, 100},
                          Case{1000000, 999900}}) {
        LastDigits last;
        last.set(c.n, reader);
        EXPECT_EQ(last.first, c.first) << c.n;
        EXPECT_EQ(last.radix, 10);
        EXPECT_EQ(last.digits, source.text.substr(c.first, c.n - c.first)) << c.n;
    }
    // Two words below the point and a 3 above it. The first 20 hexadecimal digits are the 16 of
    // the upper fraction word and then "0123", the first four of the lower one.
    std::vector<uint64_t> binary = {0x0123456789abcdefull, 0xfedcba9876543210ull, 3};
    const BigFloat<uint64_t> x{binary.data(), 3, -2, 1, binary.data(), 3};
    FloatReaderB hex(x);
    LastDigits last;
    last.set(20, hex);
    EXPECT_EQ(last.radix, 16);
    EXPECT_EQ(last.digits, "fedcba98765432100123");
}

// A reader of radix 7 on which each call succeeds, so the refusal in the test below can only come
// from the radix. Its digits are the value 1 and not the character.
class OddRadixReader final : public BasicDigitReader {
public:
    OddRadixReader() : BasicDigitReader(7) {}
    std::string get_first_digits() override { return "0."; }
    uint64_t get_digits() override { return 1000; }
    bool check_range(uint64_t, uint64_t) override { return true; }
    uint64_t get_buffer_size(uint64_t, uint64_t) override { return 0; }
    void clear_cache() override {}
    void load_stats(DigitStats&, uint64_t, uint64_t, DigitScratch, Parallelizer&, uint64_t) override {}
    void load_digits(char* out, DigitStats*, uint64_t, uint64_t count, DigitScratch, Parallelizer&,
                     uint64_t) override {
        std::fill(out, out + count, 1);
    }
};

TEST(LastDigits, OtherRadixesAreRefused) {
    OddRadixReader reader;
    LastDigits last;
    try {
        last.set(10, reader);
        FAIL() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "LastDigits::set()");
        EXPECT_EQ(e.message, "Invalid Radix.");
    }
}

// The files are looked for after the loop, when both writers have been destroyed, with nothing
// written by the test itself.
TEST(OpenDigitWriter, NamesTheFileByRadixAndRefusesOtherBases) {
    const TextDigitOutput text(own_folder(), false);
    for (uint8_t radix : {10, 16}) {
        auto writer = open_digit_writer("e", "Taylor", text, radix, "2.7", 10);
        ASSERT_TRUE(writer);
        EXPECT_EQ(writer->radix, radix);
    }
    EXPECT_TRUE(std::filesystem::exists(text.path + "e - Dec - Taylor.txt"));
    EXPECT_TRUE(std::filesystem::exists(text.path + "e - Hex - Taylor.txt"));
    // An output without files gives a null writer, not an error.
    EXPECT_FALSE(open_digit_writer("e", "Taylor", NoDigitOutput(), 10, "2.7", 10));

    // An unknown base ends the process with exit code 1 instead of throwing, so the call is made
    // in a child and judged by its exit code and output.
    const test::ChildResult child = test::run_in_child([&] { open_digit_writer("e", "Taylor", text, 8, "2.7", 10); });
    EXPECT_EQ(child.exit_code, 1);
    EXPECT_NE(child.output.find("Invalid Base"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The digit files reach their final names whole and checked, or not at all.

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // A directory is listed in no fixed order, so sorting makes whole lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// The system's calls, but the first write runs `during` first (once).
struct InterruptedWrite final : FileSystemCalls {
    std::function<void()> during;
    bool done = false;
    int64_t write(int fd, const void* buffer, size_t bytes) override {
        if (!done) {
            // Set before `during` runs: the child process started there inherits these calls, and
            // its own first write would otherwise start yet another child.
            done = true;
            during();
        }
        return FileSystemCalls::write(fd, buffer, bytes);
    }
};

// Installs the calls for a scope and puts the earlier ones back, also when an exception leaves it.
// It does not own the calls, which must be declared before it so that they live longer.
struct InstalledCalls {
    FileSystemCalls* previous;
    explicit InstalledCalls(FileSystemCalls& calls) : previous(set_file_calls(&calls)) {}
    ~InstalledCalls() { set_file_calls(previous); }
};

// Run A is held up in its first write while run B, another process, writes
// the same file name in the same folder from start to end; then A goes on.
// Whatever the order, each run's file is whole when it takes the name, each
// run checks its own file, and the name ends holding the last one published.
TEST(OutputFiles, TwoProcessesWritingOneFolderKeepEachOthersFilesWhole) {
    struct Case {
        uint64_t a, b;
        bool verify;
    };
    // The two lengths differ, and each order is tried, so bytes of one run left in the other's
    // file would show in its length or text.
    for (const Case c : {Case{20000, 1000, false}, Case{20000, 1000, true}, Case{1000, 20000, true}}) {
        SCOPED_TRACE(std::to_string(c.a) + " then " + std::to_string(c.b) + (c.verify ? " checked" : ""));
        // Each case has its own folder, so that the list of names at the end shows only its own
        // files. The first two cases share the length of A and differ by the "v".
        const std::string folder = own_folder() + std::to_string(c.a) + (c.verify ? "v/" : "/");
        std::filesystem::create_directories(folder);
        const TextDigitOutput text(folder, false);
        const std::string name = folder + "Pi - Dec - Test Formula.txt";

        InterruptedWrite calls;
        calls.during = [&] {
            const test::ChildResult b = test::run_in_child([&] {
                // The child has none of the parent's worker threads.
                SequentialParallelizer own;
                StageRun run(text, c.b, c.b + 100, 0, 1, c.verify);
                run.context.compute.parallelizer = &own;
                run.run();
            });
            EXPECT_EQ(b.exit_code, 0) << b.output;
        };
        InstalledCalls installed(calls);
        StageRun a(text, c.a, c.a + 100, 0, 4, c.verify);
        test::ConsoleCapture console;
        EXPECT_NO_THROW(a.run()) << console.output();
        // Without this check the test could pass even if B had never run inside A's write.
        EXPECT_TRUE(calls.done);
        // Run A goes on after B has ended and so publishes last: the name holds A's digits, even
        // where B's file was the longer. Compared inside EXPECT_TRUE so that a failure prints the
        // size and not 20,000 digits.
        EXPECT_TRUE(file_text(name) == test::pi_text(10, c.a)) << file_text(name).size();
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"Pi - Dec - Test Formula.txt"});
    }
}

// The system's calls, but the n-th write (from 1) writes half its bytes, or
// fails with `error`.
struct FailingWrite final : FileSystemCalls {
    int n = 2;
    int error = 0;
    int seen = 0;
    int64_t write(int fd, const void* buffer, size_t bytes) override {
        // Writes are counted from 1, and only the n-th is disturbed; those before and after it
        // reach the system whole.
        if (++seen != n) return FileSystemCalls::write(fd, buffer, bytes);
        if (error != 0) {
            errno = error;
            return -1;
        }
        // Half the bytes really reach the file and the call reports that smaller count, as a short
        // write does: no error is set, so the caller must compare the counts.
        return FileSystemCalls::write(fd, buffer, bytes / 2);
    }
};

// A write that fails midway leaves nothing under the final name (an earlier
// file there stays as it was) and no part of the file beside it.
TEST(OutputFiles, AWriteFailingMidwayLeavesNoFileUnderTheFinalName) {
    struct Case {
        const char* what;
        int n;
        int error;
        const char* message;
        bool earlier;
    };
    // The first write carries the header and the second the digits, so n chooses which part is
    // cut.
    const Case cases[] = {
        {"short header", 1, 0, "Incomplete Write: ", false},
        {"short digits", 2, 0, "Incomplete Write: ", false},
        {"disk full", 2, ENOSPC, "Disk is Full", false},
        {"short digits over an earlier file", 2, 0, "Incomplete Write: ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is numbered by the case's place in the array, which works only because the
        // loop variable is a reference to the element and not a copy.
        const std::string folder = own_folder() + std::to_string(&c - cases) + "/";
        std::filesystem::create_directories(folder);
        const std::string name = folder + "Pi - Dec - Test Formula.txt";
        if (c.earlier) {
            // The temporary stream is closed at the end of this statement, so the earlier file is
            // complete before the run begins.
            std::ofstream(name, std::ios::binary) << "3.14";
        }
        const TextDigitOutput text(folder, false);
        FailingWrite calls;
        calls.n = c.n;
        calls.error = c.error;
        StageRun run(text, 20000, 20100, 0, 4, true);
        {
            InstalledCalls installed(calls);
            try {
                run.run();
                // Not FAIL(), which would return from the test: the checks of the folder and the
                // remaining cases still run.
                ADD_FAILURE() << "no failure";
            } catch (const FileIO::FileException& e) {
                EXPECT_NE(e.message.find(c.message), std::string::npos) << e.message;
            }
        }
        if (c.earlier) {
            EXPECT_EQ(file_text(name), "3.14");
            EXPECT_EQ(names_in(folder), std::vector<std::string>{"Pi - Dec - Test Formula.txt"});
        } else {
            EXPECT_EQ(names_in(folder), std::vector<std::string>{});
        }
    }
}

// Digits the system could not make durable (a failed fsync, reported once)
// fail the run and never take the output's name, whether the file waits for
// its read-back check or not; an earlier file there stays as it was.
TEST(OutputFiles, AFailedSyncFailsTheRunAndLeavesNoFileUnderTheFinalName) {
    struct Case {
        const char* what;
        bool verify;
        bool earlier;
    };
    const Case cases[] = {
        {"unchecked", false, false},
        {"checked", true, false},
        {"checked, over an earlier file", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = own_folder() + std::to_string(&c - cases) + "/";
        std::filesystem::create_directories(folder);
        const std::string name = folder + "Pi - Dec - Test Formula.txt";
        if (c.earlier) std::ofstream(name, std::ios::binary) << "3.14";
        const TextDigitOutput text(folder, false);
        // Refuses fsync with EIO, while the digits themselves are written normally. The failure
        // therefore shows only at publishing.
        test::RefusedCall calls(test::RefusedCall::fsync_call, {EIO});
        StageRun run(text, 20000, 20100, 0, 4, c.verify);
        test::ConsoleCapture console;
        {
            InstalledCalls installed(calls);
            try {
                run.run();
                ADD_FAILURE() << "no failure";
            } catch (const FileIO::FileException& e) {
                EXPECT_EQ(e.function, "RawFile::publish()");
                // The error names the final path that the user knows, not the unfinished file
                // beside it that was being flushed.
                EXPECT_EQ(e.path, name);
                EXPECT_EQ(e.message, "Unable to flush file.\n\nHardware Error");
            }
        }
        if (c.earlier) {
            EXPECT_EQ(file_text(name), "3.14");
            EXPECT_EQ(names_in(folder), std::vector<std::string>{"Pi - Dec - Test Formula.txt"});
        } else {
            EXPECT_EQ(names_in(folder), std::vector<std::string>{});
        }
    }
}

// Until its read-back check has passed, a file is not under its final name
// (a run killed while checking leaves no unchecked file there): it lies
// beside it as "<name>.unfinished-<pid>-<n>".
TEST(OutputFiles, AFileTakesItsNameOnlyAfterItsCheck) {
    const TextDigitOutput text(own_folder(), false);
    const std::string dec = text.path + "Pi - Dec - Test Formula.txt";
    const std::string hex = text.path + "Pi - Hex - Test Formula.txt";
    StageRun run(text, 1000, 1100, 1000, 4, true);
    struct ClearHooks {
        ~ClearHooks() { output_stage_hooks() = {}; }
    } clear;
    int writes = 0;
    output_stage_hooks().after_write = [&](uint8_t) {
        writes++;
        EXPECT_FALSE(std::filesystem::exists(dec));
        EXPECT_FALSE(std::filesystem::exists(hex));
        // Built with this process's id, so only files staged by this run are counted.
        const std::string unfinished = ".unfinished-" + std::to_string(getpid()) + "-";
        int staged = 0;
        for (const std::string& name : names_in(text.path)) staged += name.find(unfinished) != std::string::npos;
        // After the first pass one file is waiting, after the second both are: the hexadecimal
        // file is still under its unfinished name when the decimal one has been written.
        EXPECT_EQ(staged, writes);
    };
    test::ConsoleCapture console;
    run.run();
    EXPECT_EQ(writes, 2);
    EXPECT_TRUE(file_text(dec) == test::pi_text(10, 1000));
    EXPECT_TRUE(file_text(hex) == test::pi_text(16, 1000));
    // Both names and nothing else: the unfinished files became the final ones and none stayed
    // behind.
    EXPECT_EQ(names_in(text.path), (std::vector<std::string>{"Pi - Dec - Test Formula.txt", "Pi - Hex - Test Formula.txt"}));
}

}  // namespace
}  // namespace kvp
