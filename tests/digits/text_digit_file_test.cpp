// Text digit files: the header search and radix detection of the reader,
// out-of-order and concurrent stores of the writer, and digits of Pi from
// MPFR written and read back with their statistics.
#include "digits/files/text_digit_file.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/exceptions.h"
#include "digits/digit_output.h"
#include "digits/files/digit_stats.h"
#include "digits/text/pi_text.h"
#include "platform/files/file_test_util.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/shared_parallelizer.h"

namespace kvp {
namespace {

using test::pi_text;
using test::read_whole_file;
using test::write_whole_file;

// Scratch memory comes from std::aligned_alloc, so it must go back through std::free; the default
// delete[] would be undefined behaviour.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// A caller's scratch: aligned to 4096 as the digit files want it.
struct Scratch {
    std::unique_ptr<char[], FreeDeleter> memory;
    uint64_t bytes;
    // The size is rounded up because aligned_alloc wants a multiple of the alignment: 5000 becomes
    // 8192. The bytes field keeps the size asked for, so view() still reports 5000.
    explicit Scratch(uint64_t size)
        : memory(static_cast<char*>(std::aligned_alloc(4096, (size + 4095) / 4096 * 4096))), bytes(size) {}
    char* data() const { return memory.get(); }
    // The view does not own the memory, so the Scratch has to outlive the call that uses it.
    DigitScratch view() const { return {memory.get(), bytes}; }
};

// Maps '0'-'9' to 0-9 and 'a'-'f' to 10-15, relying on digits sorting before letters in ASCII.
// Nothing is checked: a point would become -2, so callers cut the "3." off first.
std::vector<char> values_of(const std::string& text) {
    std::vector<char> values;
    for (char c : text) values.push_back(static_cast<char>(c <= '9' ? c - '0' : c - 'a' + 10));
    return values;
}

// The digits as an integer in their radix modulo 2^61 - 1, by GMP.
uint64_t gmp_hash(const std::string& digits, int radix) {
    // Computed without the project's own arithmetic, which makes it an independent check of
    // DigitStats::reduced_hash(). The whole string is one number with the first digit most
    // significant, so the order of the digits matters.
    mpz_t z;
    mpz_init_set_str(z, digits.c_str(), radix);
    const uint64_t hash = mpz_fdiv_ui(z, (uint64_t(1) << 61) - 1);
    mpz_clear(z);
    return hash;
}

// Runs the work of the single-task calls. The test that stores from several threads gives each
// thread its own instance instead.
SequentialParallelizer sequential;

// ---------------------------------------------------------------------------
// Opening a reader.

TEST(TextDigitReader, FindsHeaderAndRadix) {
    struct Case {
        std::string bytes;
        // 0 asks the reader to find the radix itself; 10 or 16 tells it.
        uint8_t radix_given;
        uint8_t radix;
        // Bytes up to and including the point: 2 for "3.14159", 1 for ".5".
        uint64_t header;
    };
    // With 63 ones in front, the point is at index 63, the last of the 64 bytes scanned, and the
    // header is 64 bytes long.
    const std::string sixty_three(63, '1');
    const Case cases[] = {
        {"3.14159", 0, 10, 2},
        {"3.243f6a88", 0, 16, 2},
        {".5", 0, 10, 1},
        {"3.14159", 10, 10, 2},
        {"3.243f6a88", 16, 16, 2},
        // A later point replaces an earlier one while the scan runs.
        {"3.1.4", 0, 10, 4},
        // A letter before any point: the first point after it.
        {"12a.5.", 0, 16, 4},
        // Past a letter nothing is checked.
        {"3.a\n.", 0, 16, 2},
        {sixty_three + ".", 0, 10, 64},
        // The first 64 bytes are scanned; later bytes are not.
        {sixty_three + ".x", 10, 10, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        write_whole_file("digits.txt", c.bytes);
        BasicTextReader reader("digits.txt", c.radix_given, false);
        EXPECT_EQ(reader.radix, c.radix);
        EXPECT_EQ(reader.header_bytes(), c.header);
        // Whatever follows the header counts as digits, valid or not: the row ending in ".x" has
        // 65 bytes and a header of 64, so it reports one digit.
        EXPECT_EQ(reader.get_digits(), c.bytes.size() - c.header);
        // These are raw bytes of the file, header included, and the whole file when it is shorter
        // than 64 bytes.
        EXPECT_EQ(reader.get_first_digits(), c.bytes.substr(0, 64));
    }
}

TEST(TextDigitReader, RefusesFilesItCannotRead) {
    const std::string no_point = "A decimal place was not found within the first 63 bytes of the file.";
    struct Case {
        std::string bytes;
        uint8_t radix_given;
        std::string message;
    };
    // The rows with 64 ones put the point at index 64, one past the scan, and are refused whether
    // or not the radix is given. The upper-case A row shows that only lower-case letters count as
    // digits.
    const Case cases[] = {
        {"", 0, no_point},
        {"", 10, no_point},
        {"314159", 0, no_point},
        {"314159", 16, no_point},
        {"abc", 0, no_point},
        {std::string(64, '1') + ".", 0, no_point},
        {std::string(64, '1') + ".", 10, no_point},
        {"3.14\n15", 0, "Invalid Digit"},
        {"3 .14", 0, "Invalid Digit"},
        {"3.14\r", 0, "Invalid Digit"},
        {"3.14A", 0, "Invalid Digit"},
        {"3.14", 7, "Invalid Radix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes + " / radix " + std::to_string(c.radix_given));
        write_whole_file("bad.txt", c.bytes);
        // A row fixes only the message; the type that arrives decides which function name is
        // expected with it. An exception of another type passes these handlers and fails the test.
        try {
            BasicTextReader reader("bad.txt", c.radix_given, false);
            ADD_FAILURE() << "opened";
        } catch (const FileIO::FileException& e) {
            EXPECT_EQ(e.function, "BasicTextReader::BasicTextReader()");
            EXPECT_EQ(e.path, "bad.txt");
            EXPECT_EQ(e.message, c.message);
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, "BasicTextReader::BasicTextReader()");
            EXPECT_EQ(e.message, c.message);
        } catch (const StringException& e) {
            EXPECT_EQ(e.function, "TextReader::BasicTextReader()");
            EXPECT_EQ(e.message, c.message);
        }
    }
}

// A file of digits only, as an extraction from a later digit writes it:
// opened when asked for, or for "either" when no point is within the first
// 64 bytes; its radix from the first block.
TEST(TextDigitReader, OpensAFileOfDigitsOnly) {
    struct Case {
        const char* what;
        std::string bytes;
        TextLayout layout;
        uint8_t radix_given;
        uint8_t radix;
        uint64_t header;
        // False when the radix is only assumed: ten decimal digits without a letter are taken as
        // radix 10, but could as well be the start of a hexadecimal file.
        bool radix_known;
    };
    // Skips the "3." and keeps 4096 digits, exactly one block, the amount that settles radix 10
    // when no letter turns up.
    const std::string block = pi_text(10, 4096).substr(2, 4096);
    // The letter is at index 4000, well past the header scan but inside the first block. The file
    // is shorter than a block, yet its radix is known because a letter proves 16.
    const std::string hex_late = std::string(4000, '7') + "c";
    const Case cases[] = {
        {"a header, either", "3.14159", TextLayout::either, 0, 10, 2, true},
        {"a hexadecimal header, either", "3.243f6a88", TextLayout::either, 0, 16, 2, true},
        {"a whole block of decimal digits", block, TextLayout::either, 0, 10, 0, true},
        {"more than a block", block + "123", TextLayout::either, 0, 10, 0, true},
        // A letter anywhere in the first block, past the first 64 bytes too.
        {"a letter late in the block", hex_late, TextLayout::either, 0, 16, 0, true},
        {"too few to tell", "1415926535", TextLayout::either, 0, 10, 0, false},
        {"told", "1415926535", TextLayout::digits_only, 16, 16, 0, true},
        {"digits only, asked for", "0123456789abcdef", TextLayout::digits_only, 0, 16, 0, true},
    };
    Scratch scratch(8192);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_whole_file("digits.txt", c.bytes);
        BasicTextReader reader("digits.txt", c.radix_given, false, c.layout);
        EXPECT_EQ(reader.radix, c.radix);
        EXPECT_EQ(reader.header_bytes(), c.header);
        EXPECT_EQ(reader.radix_known(), c.radix_known);
        // With a header of 0 bytes the entire file is digits, so the count equals the file size.
        EXPECT_EQ(reader.get_digits(), c.bytes.size() - c.header);
        EXPECT_EQ(reader.get_first_digits(), c.bytes.substr(0, 64));
    }
    // Digit 1 is the first byte; statistics are those of the digits alone.
    write_whole_file("digits.txt", block);
    BasicTextReader reader("digits.txt", 0, false, TextLayout::either);
    std::vector<char> out(4096);
    DigitStats stats(10, 0);
    reader.load_digits(out.data(), &stats, 0, 4096, scratch.view(), sequential, 1);
    EXPECT_TRUE(out == values_of(block));
    // Ties the statistics of a headerless file to GMP's value for the same 4096 digits, so a
    // reader that skipped or added a byte at the front would show up here.
    EXPECT_EQ(stats.reduced_hash(), gmp_hash(block, 10));
}

// The limits of the layout argument: "either" still refuses an empty file and foreign bytes,
// "digits_only" treats a point as a foreign byte, and "header" insists on a point.
TEST(TextDigitReader, RefusesFilesNeitherWithAHeaderNorOfDigitsOnly) {
    const std::string no_point = "A decimal place was not found within the first 63 bytes of the file.";
    struct Case {
        std::string bytes;
        TextLayout layout;
        std::string message;
    };
    const Case cases[] = {
        {"", TextLayout::either, no_point},
        // An integer part too long for the header search is no file of digits.
        {std::string(64, '1') + ".5", TextLayout::either, no_point},
        {"3141 5926", TextLayout::either, "Invalid Digit"},
        {std::string(100, '1') + "\n", TextLayout::either, "Invalid Digit"},
        {"3.14", TextLayout::digits_only, "Invalid Digit"},
        // Without being asked, a file of digits only is refused as before.
        {std::string(100, '1'), TextLayout::header, no_point},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 10));
        write_whole_file("bad.txt", c.bytes);
        try {
            BasicTextReader reader("bad.txt", 0, false, c.layout);
            ADD_FAILURE() << "opened";
        } catch (const FileIO::FileException& e) {
            // Only the message is compared here; the function names are checked in the header test
            // above.
            EXPECT_EQ(e.message, c.message);
        } catch (const StringException& e) {
            EXPECT_EQ(e.message, c.message);
        }
    }
}

// Opening succeeds because the radix is given and the scan does not check digits then; a line feed
// after the point with radix 0 is refused at opening, as tested above.
TEST(TextDigitReader, ForeignBytesFailWhenReadNotWhenOpened) {
    write_whole_file("gap.txt", "3.1415\n9265");
    BasicTextReader reader("gap.txt", 10, false);
    // The line feed is counted as a digit position: four digits, the line feed at offset 4, four
    // more digits.
    EXPECT_EQ(reader.get_digits(), 9u);
    Scratch scratch(4096);
    std::vector<char> out(9);
    reader.load_digits(out.data(), nullptr, 0, 4, scratch.view(), sequential, 1);
    // Loaded digits are values 0 to 9, not characters, hence the octal escapes.
    EXPECT_EQ(std::string(out.data(), 4), std::string("\1\4\1\5"));
    // Offsets 5 to 8 lie just behind the line feed, so the read succeeds although both
    // neighbouring digits share its block.
    reader.load_digits(out.data(), nullptr, 5, 4, scratch.view(), sequential, 1);
    // The ranges run to the end of the file and have the line feed at their fifth, second and
    // first position.
    for (uint64_t start : {0u, 3u, 4u}) {
        try {
            reader.load_digits(out.data(), nullptr, start, 9 - start, scratch.view(), sequential, 1);
            ADD_FAILURE() << "read the line feed from " << start;
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, "BasicTextReader::process_txt()");
            EXPECT_EQ(e.message, "Invalid Digit");
        }
    }
}

TEST(TextDigitReader, RangesAndBuffersAreChecked) {
    write_whole_file("range.txt", "3.14159");
    BasicTextReader reader("range.txt", 0, false);
    Scratch scratch(4096);
    char out[8];
    // The file has five digits, offsets 0 to 4, so offset 4 is the last one that can be read.
    EXPECT_TRUE(reader.check_range(4, 1));
    EXPECT_FALSE(reader.check_range(5, 1));
    reader.load_digits(out, nullptr, 4, 1, scratch.view(), sequential, 1);
    EXPECT_EQ(out[0], 9);
    // A read of no digits at the very end is in range and must not throw.
    reader.load_digits(out, nullptr, 5, 0, scratch.view(), sequential, 1);

    DigitStats stats(10);
    // Start 5 is the first offset past the end; start 6 lies beyond even the empty range accepted
    // above.
    for (uint64_t start : {5u, 6u}) {
        try {
            reader.load_digits(out, nullptr, start, 1, scratch.view(), sequential, 1);
            ADD_FAILURE() << "read past the end";
        } catch (const StringException& e) {
            EXPECT_EQ(e.function, "BasicTextReader::load_digits()");
            EXPECT_EQ(e.message, "Out of range.");
        }
    }
    // Only one digit too many is asked for, yet the call must refuse the range as a whole; the
    // check at the end of the test sees that the five valid digits were not counted.
    try {
        reader.load_stats(stats, 0, 6, scratch.view(), sequential, 1);
        ADD_FAILURE() << "read past the end";
    } catch (const StringException& e) {
        EXPECT_EQ(e.function, "BasicTextReader::load_stats()");
        EXPECT_EQ(e.message, "Out of range.");
    }
    // The usable buffer is the size rounded down to whole blocks.
    try {
        reader.load_stats(stats, 0, 5, DigitScratch{scratch.data(), 4095}, sequential, 1);
        ADD_FAILURE() << "short buffer taken";
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "BasicTextReader::load_stats()");
        // 4095 rounds down to no whole block, so the reported size is 0 and not the size passed
        // in.
        EXPECT_EQ(e.buffer_size, 0u);
        EXPECT_EQ(e.required_size, 4096u);
    }
    // Both refused load_stats() calls left the counts alone, so the checks come before any digit
    // is fed.
    EXPECT_EQ(stats.counts.to_string(), "{0,0,0,0,0,0,0,0,0,0}");
}

TEST(TextDigitFiles, BufferSizes) {
    struct Case {
        uint64_t count;
        uint64_t preferred;
        uint64_t bytes;
    };
    // The rows fit the blocks needed plus one, capped at the preferred size and never below 4096.
    // The extra block serves a range that starts inside a block: 100000 digits need 25 blocks, and
    // 26 times 4096 is 106496. A preferred 5000 is returned as it is, not rounded to blocks.
    const Case cases[] = {{0, 0, 4096}, {0, 1 << 20, 4096}, {1, 0, 4096},         {4096, 1 << 20, 8192},
                          {100000, 1 << 20, 106496},     {1000000, 8192, 8192}, {1000000, 5000, 5000}};
    write_whole_file("sizes.txt", "3.1");
    BasicTextReader reader("sizes.txt", 0, false);
    BasicTextWriter writer("sizes_out.txt", "3.", 10, false);
    for (const Case& c : cases) {
        EXPECT_EQ(reader.get_buffer_size(c.count, c.preferred), c.bytes) << c.count << ", " << c.preferred;
        // Reader and writer must agree on the size, since callers may choose one buffer for both
        // directions.
        EXPECT_EQ(writer.get_buffer_size(c.count, c.preferred), c.bytes) << c.count << ", " << c.preferred;
    }
}

// ---------------------------------------------------------------------------
// Writing.

TEST(TextDigitWriter, OrderOfStoresDoesNotMatter) {
    const std::vector<char> digits = values_of("14159265358979323846");
    Scratch scratch(4096);
    {
        // The inner scope matters: with no explicit publish(), destroying the writer is what puts
        // the file under its name, and the file is read only after that.
        BasicTextWriter writer("later_first.txt", "3.14", 10, false);
        // The second ten digits go in first, so the writer has to leave room for offsets 0 to 9
        // and keep these digits when the gap is filled.
        writer.store_digits(digits.data() + 10, 10, 10, scratch.view(), sequential, 1);
        // Storing nothing, even far out, changes nothing.
        writer.store_digits(digits.data(), 5000, 0, scratch.view(), sequential, 1);
        writer.store_digits(digits.data(), 0, 10, scratch.view(), sequential, 1);
    }
    {
        BasicTextWriter writer("in_order.txt", "3.14", 10, false);
        writer.store_digits(digits.data(), 0, 20, scratch.view(), sequential, 1);
        // Closing hands out a reader over the finished digits once; the second call below gets
        // null.
        std::unique_ptr<BasicDigitReader> reader = writer.close_and_get_basic_reader();
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->get_digits(), 20u);
        EXPECT_EQ(reader->radix, 10);
        EXPECT_EQ(writer.close_and_get_basic_reader(), nullptr);
    }
    // The "14" passed with the header does not appear twice: only the part up to the point is
    // taken from there, the digits come from the stores.
    EXPECT_EQ(read_whole_file("later_first.txt"), "3.14159265358979323846");
    EXPECT_EQ(read_whole_file("in_order.txt"), "3.14159265358979323846");
}

// An earlier file of the output name survives a writer that fails; a
// symbolic link there is replaced, never written through. Only publishing
// replaces it.
TEST(TextDigitWriter, AnExistingOutputNameIsReplacedOnlyByAGoodClose) {
    const std::vector<char> digits = values_of("14159265358979323846");
    Scratch scratch(4096);
    write_whole_file("earlier.txt", "3.1415");
    write_whole_file("elsewhere.txt", "not digits of this run");
    std::filesystem::create_symlink("elsewhere.txt", "linked.txt");
    for (const char* name : {"earlier.txt", "linked.txt"}) {
        SCOPED_TRACE(name);
        // The exception leaves the block with the writer still open, so its destructor runs during
        // unwinding and must discard the output instead of publishing it.
        try {
            BasicTextWriter writer(name, "3.", 10, false);
            writer.store_digits(digits.data(), 0, 20, scratch.view(), sequential, 1);
            // 12 is no decimal digit. Twenty valid digits were stored before it, so the discarded
            // file already had content.
            const std::vector<char> bad = {12};
            writer.store_digits(bad.data(), 20, 1, scratch.view(), sequential, 1);
            ADD_FAILURE() << "stored an invalid digit";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.message, "Invalid Digit");
        }
        // Until it is published the output lives beside the target under the name with ".new"
        // added; a failed writer must not leave that behind.
        EXPECT_FALSE(std::filesystem::exists(std::string(name) + ".new"));
    }
    EXPECT_EQ(read_whole_file("earlier.txt"), "3.1415");
    EXPECT_TRUE(std::filesystem::is_symlink("linked.txt"));
    EXPECT_EQ(read_whole_file("elsewhere.txt"), "not digits of this run");

    // The same two names again, now with a good run, so the files that survived the failure are
    // the ones replaced here.
    for (const char* name : {"earlier.txt", "linked.txt"}) {
        SCOPED_TRACE(name);
        BasicTextWriter writer(name, "3.", 10, false);
        writer.store_digits(digits.data(), 0, 20, scratch.view(), sequential, 1);
        std::unique_ptr<BasicDigitReader> reader = writer.close_and_get_basic_reader();
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->get_digits(), 20u);
        // Closed, read back and not yet found right, it has not replaced it.
        EXPECT_NE(read_whole_file(name), "3.14159265358979323846");
        // Closing alone leaves the old file in place, which lets a caller verify the digits
        // through the reader first. This call makes the new file take the name.
        writer.publish();
        EXPECT_EQ(read_whole_file(name), "3.14159265358979323846");
        EXPECT_FALSE(std::filesystem::exists(std::string(name) + ".new"));
    }
    // The link itself gave way to a regular file, and the file it pointed to was not touched.
    EXPECT_FALSE(std::filesystem::is_symlink("linked.txt"));
    EXPECT_EQ(read_whole_file("elsewhere.txt"), "not digits of this run");
}

TEST(TextDigitWriter, HeaderOnlyAndHeaderless) {
    struct Case {
        std::string first_digits;
        std::string file;
    };
    // The header is cut after the point, so "-12.5" leaves "-12."; digits after it are expected
    // from stores. Empty first digits give a file without a header.
    const Case cases[] = {{"3.", "3."}, {"3.1415", "3."}, {"-12.5", "-12."}, {"", ""}};
    Scratch scratch(4096);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_digits);
        { BasicTextWriter writer("header.txt", c.first_digits, 16, false); }
        EXPECT_EQ(read_whole_file("header.txt"), c.file);
    }
    {
        BasicTextWriter writer("bare.txt", "", 16, false);
        const std::vector<char> digits = {15, 0, 10};
        writer.store_digits(digits.data(), 0, 3, scratch.view(), sequential, 1);
        // Read back as what it is: digits only.
        std::unique_ptr<BasicDigitReader> reader = writer.close_and_get_basic_reader();
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->get_digits(), 3u);
        std::vector<char> back(3);
        reader->load_digits(back.data(), nullptr, 0, 3, scratch.view(), sequential, 1);
        EXPECT_TRUE(back == digits);
    }
    // Read after the scope has ended, because the file gets its name when the writer is destroyed.
    EXPECT_EQ(read_whole_file("bare.txt"), "f0a");
}

TEST(TextDigitWriter, RefusesBadArgumentsAndDigits) {
    try {
        BasicTextWriter writer("radix.txt", "3.", 8, false);
        ADD_FAILURE() << "radix 8 taken";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "BasicTextWriter::BasicTextWriter()");
        EXPECT_EQ(e.message, "Invalid radix.");
    }
    try {
        // First digits that are not empty must contain a point; only the empty string asks for a
        // headerless file.
        BasicTextWriter writer("point.txt", "314", 10, false);
        ADD_FAILURE() << "header without a point taken";
    } catch (const FileIO::FileException& e) {
        EXPECT_EQ(e.function, "TextWriter::TextWriter()");
        EXPECT_EQ(e.path, "point.txt");
        EXPECT_EQ(e.message, "No decimal place was found.");
    }

    Scratch scratch(4096);
    BasicTextWriter writer("digits.txt", "3.", 10, false);
    const std::vector<char> good = values_of("1415");
    // Fills offsets 0 to 3. The stores refused below all start at offset 4, so the file should end
    // up with just these digits.
    writer.store_digits(good.data(), 0, 4, scratch.view(), sequential, 1);
    // A bad digit anywhere, also deep in a parallel chunk, stops the piece.
    std::vector<char> many(30000, 7);
    for (uint64_t bad_at : {0u, 3u, 29999u}) {
        // 10 is the smallest value that is no digit in radix 10. The positions tried are the
        // first, the fourth and the last of 30000, split over four tasks.
        many[bad_at] = 10;
        Scratch big(1 << 16);
        try {
            writer.store_digits(many.data(), 4, many.size(), big.view(), shared_parallelizer(), 4);
            ADD_FAILURE() << "digit value 10 stored";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, "BasicTextWriter::store_digits()");
            EXPECT_EQ(e.message, "Invalid Digit");
        }
        // Restored so that the next round again has a single bad digit, at its own position.
        many[bad_at] = 7;
    }
    try {
        writer.store_digits(good.data(), 4, 4, DigitScratch{scratch.data(), 4095}, sequential, 1);
        ADD_FAILURE() << "short buffer taken";
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "BasicTextWriter::store_digits()");
        // The writer reports the size it was given, 4095, whereas the reader reports it rounded
        // down to blocks.
        EXPECT_EQ(e.buffer_size, 4095u);
        EXPECT_EQ(e.required_size, 4096u);
    }
    std::unique_ptr<BasicDigitReader> reader = writer.close_and_get_basic_reader();
    // The exceptions were caught while the writer was alive, so it can still be closed and
    // published. Even the store whose 29999 leading sevens were valid must not have lengthened the
    // file.
    writer.publish();
    EXPECT_EQ(read_whole_file("digits.txt"), "3.1415");
    // After closing, a store with valid digits and a large enough buffer must still be refused.
    try {
        writer.store_digits(good.data(), 4, 4, scratch.view(), sequential, 1);
        ADD_FAILURE() << "stored into a closed file";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "BasicTextWriter::store_digits()");
        EXPECT_EQ(e.message, "File is closed.");
    }
}

TEST(TextDigitWriter, TextOutputKindWritesNamedFileInItsFolder) {
    // The folder is created first, and the output kind joins its prefix, the name and ".txt" into
    // the path checked at the end.
    std::filesystem::create_directory("output");
    const TextDigitOutput kind("output/", false);
    std::unique_ptr<BasicDigitWriter> writer = kind.make_writer(16, "3.243f", 1000, "Pi - Hex");
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->radix, 16);
    const std::vector<char> digits = {2, 4, 3, 15};
    Scratch scratch(4096);
    writer->store_digits(digits.data(), 0, 4, scratch.view(), sequential, 1);
    // Destroying the writer publishes the file, so this has to come before the read.
    writer.reset();
    EXPECT_EQ(read_whole_file("output/Pi - Hex.txt"), "3.243f");
}

// ---------------------------------------------------------------------------
// Digits of Pi written in pieces and read back.

struct Piece {
    uint64_t start;
    uint64_t count;
};

// Pieces of uneven sizes that start and end inside blocks, in shuffled order.
std::vector<Piece> shuffled_pieces(uint64_t digits, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<Piece> pieces;
    for (uint64_t start = 0; start < digits;) {
        // Sizes run from 1 to 23000, the last cut to what remains, so the pieces cover every digit
        // once, without gaps or overlaps. The seed comes from the caller, so a run repeats the
        // same pieces.
        const uint64_t count = std::min<uint64_t>(digits - start, 1 + random() % 23000);
        pieces.push_back({start, count});
        start += count;
    }
    std::shuffle(pieces.begin(), pieces.end(), random);
    return pieces;
}

// The parameter is the radix, 10 or 16.
class TextDigitPi : public ::testing::TestWithParam<int> {};

TEST_P(TextDigitPi, WrittenOutOfOrderReadsBackWithItsStatistics) {
    const int radix = GetParam();
    const uint64_t count = 100000;
    const std::string text = pi_text(radix, count);
    const std::string fraction = text.substr(2);
    const std::vector<char> digits = values_of(fraction);

    // The statistics as the writing side gathers them, in digit order.
    DigitStats written(static_cast<uint8_t>(radix));
    written.feed(digits.data(), count);
    // All later statistics are compared with these, so they are tied to GMP first; ASSERT ends the
    // test here if they are wrong.
    ASSERT_EQ(written.reduced_hash(), gmp_hash(fraction, radix));

    Parallelizer& parallelizer = shared_parallelizer();
    const std::vector<Piece> pieces = shuffled_pieces(count, static_cast<uint64_t>(radix));
    {
        // One thread, eight tasks per call; a buffer smaller than some pieces.
        BasicTextWriter writer("pi_tasks.txt", text.substr(0, 40), static_cast<uint8_t>(radix), false);
        // The preferred size acts as a cap, so the buffer is 16384 bytes, and a piece of up to
        // 23000 digits takes more than one filling.
        Scratch scratch(writer.get_buffer_size(count, 16384));
        for (const Piece& p : pieces) {
            writer.store_digits(digits.data() + p.start, p.start, p.count, scratch.view(),
                                parallelizer, 8);
        }
        // Declared after the writer, the reader is destroyed first; the writer then publishes the
        // file as the scope ends.
        std::unique_ptr<BasicDigitReader> reader = writer.close_and_get_basic_reader();
        EXPECT_EQ(reader->get_digits(), count);
    }
    {
        // Eight threads storing at once, each with its own buffer; neighbours
        // share blocks.
        BasicTextWriter writer("pi_threads.txt", "3.", static_cast<uint8_t>(radix), false);
        std::vector<std::thread> threads;
        for (uint64_t t = 0; t < 8; t++) {
            // t is captured by value because the loop changes it while earlier threads are
            // running; the rest is shared by reference and outlives the join.
            threads.emplace_back([&, t] {
                SequentialParallelizer own;
                // 32768 bytes hold the largest piece at once: 23000 digits need at most 7 blocks,
                // or 28672 bytes.
                Scratch scratch(1 << 15);
                // Thread t takes pieces t, t + 8, t + 16 and so on, so no digit is stored twice.
                // Only the writer itself can keep two threads from losing each other's bytes in a
                // shared block.
                for (uint64_t i = t; i < pieces.size(); i += 8) {
                    const Piece& p = pieces[i];
                    writer.store_digits(digits.data() + p.start, p.start, p.count, scratch.view(),
                                        own, 1);
                }
            });
        }
        // The threads use the writer, so they must finish before it is destroyed and publishes the
        // file.
        for (std::thread& thread : threads) thread.join();
    }
    // A plain comparison keeps a failure from printing two texts of over 100000 characters.
    EXPECT_TRUE(read_whole_file("pi_tasks.txt") == text);
    EXPECT_TRUE(read_whole_file("pi_threads.txt") == text);

    BasicTextReader reader("pi_tasks.txt", 0, false);
    EXPECT_EQ(reader.radix, radix);
    EXPECT_EQ(reader.get_first_digits(), text.substr(0, 64));
    // Large enough for all the digits in one filling, in contrast to the small buffer further
    // down.
    Scratch scratch(reader.get_buffer_size(count, 1 << 20));

    DigitStats whole(static_cast<uint8_t>(radix));
    reader.load_stats(whole, 0, count, scratch.view(), parallelizer, 8);
    EXPECT_EQ(whole.counts.to_string(), written.counts.to_string());
    EXPECT_EQ(whole.reduced_hash(), written.reduced_hash());

    // Piece by piece with a small buffer, statistics with the digits.
    std::vector<char> back(count);
    DigitStats pieced(static_cast<uint8_t>(radix));
    // Three blocks, far less than one read of 31111 digits, so each of these reads but the last
    // needs several fillings.
    Scratch small(12288);
    for (uint64_t start = 0; start < count;) {
        const uint64_t n = std::min<uint64_t>(count - start, 31111);
        // The ranges must go up without gaps, since the hash depends on digit order. The reads are
        // three of 31111 digits and one of 6667, and the later ones start inside a block.
        reader.load_digits(back.data() + start, &pieced, start, n, small.view(), parallelizer, 8);
        start += n;
    }
    EXPECT_TRUE(back == digits);
    EXPECT_EQ(pieced.counts.to_string(), written.counts.to_string());
    EXPECT_EQ(pieced.reduced_hash(), written.reduced_hash());

    // A range inside the file, without statistics and on one task.
    std::vector<char> middle(12345);
    // Digit 54321 is at byte 54323 of the file, 1075 bytes into a block, and the range crosses
    // several block borders.
    reader.load_digits(middle.data(), nullptr, 54321, middle.size(), scratch.view(), sequential, 1);
    EXPECT_TRUE(std::equal(middle.begin(), middle.end(), digits.begin() + 54321));
}

INSTANTIATE_TEST_SUITE_P(Radixes, TextDigitPi, ::testing::Values(10, 16));

// ---------------------------------------------------------------------------
// System calls failing under a digit file, through the file-call seam.

TEST(TextDigitReader, AFileWhoseSizeCannotBeTakenIsRefused) {
    // Written before the refusal is in force, so only the reader meets the failing call.
    write_whole_file("unsized.txt", "3.14159");
    test::RefusedCall refusal(test::RefusedCall::fstat_call, {EIO});
    test::ScopedFileCalls scope(refusal);
    try {
        BasicTextReader reader("unsized.txt", 10, false);
        ADD_FAILURE() << "opened";
    } catch (const FileIO::FileException& e) {
        EXPECT_EQ(e.function, "BasicTextReader::BasicTextReader()");
        EXPECT_EQ(e.path, "unsized.txt");
        EXPECT_EQ(e.message, "Unable to get file size.");
        // The system's error code has to reach the caller along with the message.
        EXPECT_EQ(e.error_code, EIO);
    }
}

// Digits whose file cannot be made durable never take the output's name,
// whether the writer is published or only destroyed; the earlier file stays.
TEST(TextDigitWriter, DigitsThatCannotReachTheDiskAreNotPublished) {
    const std::vector<char> digits = values_of("14159265358979323846");
    Scratch scratch(4096);
    // An explicit publish() can throw to its caller, while the destructor reports the same failure
    // on the console; both ways must leave the old file.
    for (bool explicit_publish : {true, false}) {
        SCOPED_TRACE(explicit_publish ? "published" : "destroyed");
        std::filesystem::create_directory("unsynced");
        write_whole_file("unsynced/pi.txt", "3.1415");
        test::ConsoleCapture console("", false);
        // Refused once, as the system reports a failed write-back once.
        test::RefusedCall refusal(test::RefusedCall::fsync_call, {EIO});
        std::string thrown;
        {
            // Set up outside the try block, so it is still in force when the writer's destructor
            // runs, and gone before the results are read back.
            test::ScopedFileCalls scope(refusal);
            try {
                BasicTextWriter writer("unsynced/pi.txt", "3.", 10, false);
                writer.store_digits(digits.data(), 0, 20, scratch.view(), sequential, 1);
                // If this throws, the destructor follows with the single refusal used up. A second
                // flush would then succeed, so the writer must remember the failure and not
                // publish after all.
                if (explicit_publish) writer.publish();
            } catch (const FileIO::FileException& e) {
                thrown = e.function + ": " + e.message;
            }
        }
        // Destroying the writer must not throw, so the text stays empty in that round.
        EXPECT_EQ(thrown, explicit_publish ? "RawFile::publish(): Unable to flush file.\n\nHardware Error" : "");
        if (!explicit_publish) {
            EXPECT_NE(console.output().find("Unable to flush file."), std::string::npos) << console.output();
        }
        EXPECT_EQ(read_whole_file("unsynced/pi.txt"), "3.1415");
        // The one entry is the earlier pi.txt, so the unpublished ".new" file has been removed.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("unsynced"), std::filesystem::directory_iterator()),
                  1);
        // Clears the folder so that the next round can create it again and count its entries from
        // nothing.
        std::filesystem::remove_all("unsynced");
    }
}

}  // namespace
}  // namespace kvp
