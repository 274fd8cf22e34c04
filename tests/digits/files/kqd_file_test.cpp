// Compressed digit files: the header bytes and its reading rules, the word
// packing of both radixes, stores in any order, every refusal, and digits of
// Pi written and read back against their text.
#include "digits/files/kqd_file.h"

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
#include "digits/files/digit_stats.h"
#include "digits/text/pi_text.h"
#include "platform/files/file_test_util.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/shared_parallelizer.h"
#include "support/console_capture.h"

namespace kvp {
namespace kqd_file_test {

using test::read_whole_file;
using test::write_whole_file;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// A 4096-aligned scratch of `size` bytes (plus `offset` bytes in front).
struct KqdScratch {
    std::unique_ptr<char[], FreeDeleter> memory;
    uint64_t bytes;
    uint64_t offset;
    explicit KqdScratch(uint64_t size, uint64_t offset = 0)
        : memory(static_cast<char*>(std::aligned_alloc(4096, (size + offset + 4095) / 4096 * 4096))),
          bytes(size),
          offset(offset) {}
    DigitScratch view() const { return {memory.get() + offset, bytes}; }
};

SequentialParallelizer kqd_sequential;

std::vector<char> digit_values(const std::string& text) {
    std::vector<char> values;
    for (char c : text) values.push_back(static_cast<char>(c <= '9' ? c - '0' : c - 'a' + 10));
    return values;
}

// Digits 0, 1, ... radix - 1, 0, 1, ... : every place tells its position.
std::vector<char> counting_digits(uint8_t radix, uint64_t n, uint64_t from = 0) {
    std::vector<char> d(n);
    for (uint64_t i = 0; i < n; i++) d[i] = static_cast<char>((from + i) % radix);
    return d;
}

uint64_t word_at(const std::string& file, uint64_t offset) {
    uint64_t w = 0;
    std::memcpy(&w, file.data() + offset, 8);
    return w;
}

struct Store {
    uint64_t start;
    uint64_t count;
};

// Writes `stores` of the digits into file `name` (B = block, T = total,
// file k) and returns its bytes.
std::string write_file(const std::string& name, uint8_t radix, uint64_t block, uint64_t total, uint64_t k,
                       const std::vector<Store>& stores, const std::vector<char>& digits,
                       const std::string& first_digits = "3.14") {
    {
        BasicKqdFileWriter writer(name, first_digits, radix, block, total, k, false);
        KqdScratch scratch(8192);
        for (const Store& s : stores) {
            writer.store_digits(digits.data() + (s.start - k * block), s.start, s.count, scratch.view(),
                                kqd_sequential, 1);
        }
    }
    return read_whole_file(name + ".kqd");
}

// ---------------------------------------------------------------------------

TEST(KqdFormat, HeaderBytes) {
    EXPECT_EQ(kqd_header(10, "3.14159", 0, 100, 0),
              std::string("#Compressed Digit File\r\n\r\nFileVersion:\t1.1.0\r\n\r\nBase:\t10\r\n\r\n"
                          "FirstDigits:\t3.14159\r\n\r\nTotalDigits:\t0\r\n\r\nBlocksize:\t100\r\n"
                          "BlockID:\t0\r\n\r\nEndHeader\r\n\r\n") +
                  '\0');
    EXPECT_EQ(kqd_header(16, "3.243f", 2500, 1000, 2),
              std::string("#Compressed Digit File\r\n\r\nFileVersion:\t1.1.0\r\n\r\nBase:\t16\r\n\r\n"
                          "FirstDigits:\t3.243f\r\n\r\nTotalDigits:\t2500\r\n\r\nBlocksize:\t1000\r\n"
                          "BlockID:\t2\r\n\r\nEndHeader\r\n\r\n") +
                  '\0');
    EXPECT_EQ(kqd_header(10, "3.", 0, 100, 1, 0x0123456789abcdefull),
              std::string("#Compressed Digit File\r\n\r\nFileVersion:\t1.1.0\r\n\r\nBase:\t10\r\n\r\n"
                          "FirstDigits:\t3.\r\n\r\nTotalDigits:\t0\r\n\r\nBlocksize:\t100\r\n"
                          "BlockID:\t1\r\n\r\nChecksum:\t0123456789abcdef\r\n\r\nEndHeader\r\n\r\n") +
                  '\0');
    // Fixed width: the writer patches the value in place.
    EXPECT_EQ(kqd_header(10, "3.", 0, 100, 1, 0).size(), kqd_header(10, "3.", 0, 100, 1, 5).size());
}

TEST(KqdFormat, WriterPutsHeaderThenWords) {
    const std::vector<char> d = counting_digits(10, 100);
    const std::string file = write_file("h", 10, 100, 0, 0, {{0, 100}}, d);
    const uint64_t h = kqd_header(10, "3.14", 0, 100, 0, 0).size();
    ASSERT_GE(file.size(), h + 6 * 8);
    const std::string header = kqd_header(10, "3.14", 0, 100, 0, kqd_words_checksum(file.data() + h, 6, 0));
    EXPECT_EQ(file.substr(0, header.size()), header);
    // The file ends with the block the last word touched, zeros after it.
    EXPECT_EQ(file.size(), (header.size() + 48 + 4095) / 4096 * 4096);
    EXPECT_EQ(file.find_first_not_of('\0', header.size() + 48), std::string::npos);
}

TEST(KqdFormat, WordPackingBothRadixes) {
    struct Case {
        uint8_t radix;
        uint64_t digits;
        uint64_t words;
        // Expected value of the last word.
        uint64_t last;
    };
    // Decimal 100 digits: 6 words, the last holds 95..99 (5,6,7,8,9) in its
    // five leading places; hexadecimal 100: 7 words, the last holds 96..99.
    const Case cases[] = {
        {10, 100, 6, 56789ull * 100000000000000ull},
        {10, 190, 10, 1234567890123456789ull},
        {16, 100, 7, 0x0123ull << 48},
        {16, 160, 10, 0x0123456789abcdefull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.radix) + " / " + std::to_string(c.digits));
        const std::vector<char> d = counting_digits(c.radix, c.digits);
        const std::string file = write_file("p", c.radix, c.digits, 0, 0, {{0, c.digits}}, d);
        const uint64_t h = kqd_header(c.radix, "3.14", 0, c.digits, 0, 0).size();
        EXPECT_EQ(word_at(file, h + 8 * (c.words - 1)), c.last);
        if (c.radix == 10) {
            EXPECT_EQ(word_at(file, h), 123456789012345678ull);
        } else {
            EXPECT_EQ(word_at(file, h), 0x0123456789abcdefull);
        }
        BasicKqdFileReader reader("p.kqd", false);
        EXPECT_EQ(reader.words(), c.words);
        EXPECT_EQ(reader.header_bytes(), h);
    }
}

TEST(KqdFormat, HexWordReadsAsItsNibbles) {
    const std::string header = kqd_header(16, "3.", 0, 100, 0);
    std::string bytes = header;
    const uint64_t w = 0x0123456789abcdefull;
    for (int i = 0; i < 7; i++) bytes.append(reinterpret_cast<const char*>(&w), 8);
    write_whole_file("hex.kqd", bytes);
    BasicKqdFileReader reader("hex.kqd", false);
    KqdScratch scratch(8192);
    std::vector<char> out(16);
    reader.load_digits(out.data(), nullptr, 0, 16, scratch.view(), kqd_sequential, 1);
    EXPECT_EQ(out, counting_digits(16, 16));
}

TEST(KqdFormat, LastFileOfASetCarriesTheTotal) {
    const std::vector<char> d = counting_digits(10, 500, 2000);
    {
        BasicKqdFileWriter writer("set - 2", "3.", 10, 1000, 2500, 2, false);
        EXPECT_EQ(writer.range().s, 2000u);
        EXPECT_EQ(writer.range().e, 2500u);
        KqdScratch scratch(8192);
        writer.store_digits(d.data(), 2000, 500, scratch.view(), kqd_sequential, 1);
    }
    BasicKqdFileReader reader("set - 2.kqd", false);
    EXPECT_EQ(reader.get_digits(), 2500u);
    EXPECT_EQ(reader.begin(), 2000u);
    EXPECT_EQ(reader.end(), 2500u);
    EXPECT_EQ(reader.words(), 27u);
    EXPECT_TRUE(reader.check_range(2000, 500));
    EXPECT_FALSE(reader.check_range(1999, 1));
    EXPECT_FALSE(reader.check_range(2400, 101));
    KqdScratch scratch(8192);
    std::vector<char> out(500);
    reader.load_digits(out.data(), nullptr, 2000, 500, scratch.view(), kqd_sequential, 1);
    EXPECT_TRUE(out == d);

    // A full file of the set carries 0.
    {
        test::ConsoleCapture console({}, false);
        { BasicKqdFileWriter full("set - 0", "3.", 10, 1000, 0, 0, false); }
        EXPECT_EQ(console.take(), "Warning, closing incomplete file: set - 0.kqd\nSparse Region:\n");
    }
    BasicKqdFileReader first("set - 0 (incomplete).kqd", false);
    EXPECT_EQ(first.get_digits(), 0u);
    EXPECT_EQ(first.end(), 1000u);
}

TEST(KqdFormat, HeaderReadingRules) {
    const std::string word(8, '\0');
    struct Case {
        const char* what;
        std::string header;
    };
    const Case cases[] = {
        {"as written", kqd_header(10, "3.14", 0, 200, 1, 0)},
        {"without a checksum", kqd_header(10, "3.14", 0, 200, 1)},
        {"any first line, no empty lines, LF only",
         std::string("garbage\nFileVersion:\t1.0.0\nBase:\t10\nFirstDigits:\t3.14\nTotalDigits:\t0\n"
                     "Blocksize:\t200\nBlockID:\t1\nEndHeader\n") +
             '\0'},
        {"other order, unknown keys, CRs anywhere, repeated key, bytes before the 0",
         std::string("#\r\n\r\n\r\nBlockID:\t1\r\nUnknown:\tx\r\nBl\rocksize:\t7\r\nBase:\t1\r0\r\n"
                     "FileVersion:\t1.1.0\r\nFirstDigits:\t3.14\r\nBlocksize:\t200\r\nNoTab\r\n"
                     "EndHeader\r\nleftover") +
             '\0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = c.header;
        for (int i = 0; i < 11; i++) bytes += word;
        write_whole_file("r.kqd", bytes);
        BasicKqdFileReader reader("r.kqd", false);
        EXPECT_EQ(reader.radix, 10);
        EXPECT_EQ(reader.get_first_digits(), "3.14");
        EXPECT_EQ(reader.block_digits(), 200u);
        EXPECT_EQ(reader.file_number(), 1u);
        EXPECT_EQ(reader.begin(), 200u);
        EXPECT_EQ(reader.end(), 400u);
        EXPECT_EQ(reader.words(), 11u);
        EXPECT_EQ(reader.header_bytes(), c.header.size());
    }
}

TEST(KqdFormat, ReaderRefusesBadHeaders) {
    const std::string later =
        "This .kqd file is of a later format version.\nThis version of the digit viewer is unable to view this file.";
    auto header = [](std::string version, std::string base, uint64_t total, uint64_t block, uint64_t k) {
        std::string h = "#Compressed Digit File\r\n";
        if (!version.empty()) h += "FileVersion:\t" + version + "\r\n";
        h += "Base:\t" + base + "\r\nTotalDigits:\t" + std::to_string(total) + "\r\nBlocksize:\t" +
             std::to_string(block) + "\r\nBlockID:\t" + std::to_string(k) + "\r\nEndHeader\r\n";
        return h + '\0';
    };
    struct Case {
        std::string bytes;
        std::string message;
    };
    const Case cases[] = {
        {header("", "10", 0, 100, 0), "No version # found."},
        {header("1.2.0", "10", 0, 100, 0), later},
        {header("1.1", "10", 0, 100, 0), later},
        {header("1.1.0", "10", 0, 99, 0), "Invalid Digits per File"},
        // Version before block size before range before radix.
        {header("2.0.0", "7", 250, 99, 3), later},
        {header("1.1.0", "7", 250, 99, 3), "Invalid Digits per File"},
        {header("1.1.0", "7", 250, 100, 3),
         "This file is out of range.\nStart:        300\nEnd:          400\nTotal Digits: 250\n"},
        {header("1.1.0", "10", 300, 100, 3),
         "This file is out of range.\nStart:        300\nEnd:          400\nTotal Digits: 300\n"},
        {header("1.1.0", "7", 0, 100, 0), "Unsupported Radix"},
        {header("1.1.0", "", 0, 100, 0), "Unsupported Radix"},
        {header("1.1.0", "10", 0, 100, 0).substr(0, 60), "Unexpected end of file."},
        // EndHeader but no 0 byte after it.
        {header("1.1.0", "10", 0, 100, 0).substr(0, header("1.1.0", "10", 0, 100, 0).size() - 1),
         "Unexpected end of file."},
        {"#\nFileVersion:\t1.1.0\nBase:\t10\nBlocksize:\t99999999999999999999\nEndHeader\n", "Number too large."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        write_whole_file("bad.kqd", c.bytes);
        try {
            BasicKqdFileReader reader("bad.kqd", false);
            ADD_FAILURE() << "opened";
        } catch (const FileIO::FileException& e) {
            EXPECT_EQ(e.path, "bad.kqd");
            EXPECT_EQ(e.message, c.message);
        }
    }
    // Both known versions read alike.
    for (const char* version : {"1.0.0", "1.1.0"}) {
        write_whole_file("ok.kqd", header(version, "16", 0, 100, 0));
        BasicKqdFileReader reader("ok.kqd", false);
        EXPECT_EQ(reader.version(), version);
        EXPECT_EQ(reader.radix, 16);
    }
}

// ---------------------------------------------------------------------------

TEST(KqdWriter, StoresInAnyOrderOrOverlappingEqualOneStore) {
    for (uint8_t radix : {uint8_t(10), uint8_t(16)}) {
        SCOPED_TRACE(int(radix));
        std::mt19937_64 random(radix);
        std::vector<char> d(100);
        for (char& c : d) c = static_cast<char>(random() % radix);
        const std::string once = write_file("once", radix, 100, 0, 0, {{0, 100}}, d);
        const std::vector<std::vector<Store>> orders = {
            {{0, 50}, {50, 50}},
            {{50, 50}, {0, 50}},
            {{99, 1}, {0, 1}, {1, 98}},
            {{0, 60}, {40, 60}, {10, 30}},
            {{0, 100}, {0, 100}},
            {{37, 2}, {0, 37}, {39, 61}, {5, 90}},
        };
        for (const auto& stores : orders) {
            EXPECT_TRUE(write_file("many", radix, 100, 0, 0, stores, d) == once);
        }
    }
}

TEST(KqdWriter, StoreSpanningBlocksAndSteps) {
    // 20,000 digits from mid-file in one call through the smallest buffer:
    // several steps, each sharing edge blocks and words with the next.
    const uint64_t block = 40000;
    const std::vector<char> d = counting_digits(10, block, 0);
    const std::string once = write_file("big1", 10, block, 0, 0, {{0, block}}, d);
    const std::string pieces =
        write_file("big2", 10, block, 0, 0, {{12345, 20000}, {0, 12345}, {32345, block - 32345}}, d);
    EXPECT_TRUE(pieces == once);
    BasicKqdFileReader reader("big2.kqd", false);
    KqdScratch scratch(8192);
    std::vector<char> out(block);
    reader.load_digits(out.data(), nullptr, 0, block, scratch.view(), kqd_sequential, 1);
    EXPECT_TRUE(out == d);
}

TEST(KqdWriter, Refusals) {
    test::ConsoleCapture console({}, false);
    KqdScratch good(8192);
    const std::vector<char> d = counting_digits(10, 200);
    BasicKqdFileWriter writer("refuse", "3.", 10, 100, 0, 1, false);
    struct Case {
        const char* what;
        uint64_t start;
        uint64_t count;
        DigitScratch buffer;
        std::string message;
    };
    KqdScratch small(4096);
    KqdScratch shifted(8192, 64);
    const Case cases[] = {
        {"one before", 99, 10, good.view(),
         "BasicKqdFileWriter::start_access()\nWrite out of bounds.\nRequested Range: 99 - 109\n"
         "Available Range: 100 - 200"},
        {"one past", 150, 51, good.view(),
         "BasicKqdFileWriter::start_access()\nWrite out of bounds.\nRequested Range: 150 - 201\n"
         "Available Range: 100 - 200"},
        {"wrapping", 150, ~uint64_t(0) - 100, good.view(), ""},
        {"misaligned", 100, 10, shifted.view(), "Buffer is misaligned."},
        {"small", 100, 10, small.view(), "8192"},
        {"small, not rounded up", 100, 10, DigitScratch{good.view().data, 8191}, "8192"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            writer.store_digits(d.data(), c.start, c.count, c.buffer, kqd_sequential, 1);
            ADD_FAILURE() << "stored";
        } catch (const FileIO::FileException& e) {
            EXPECT_EQ(e.path, "refuse (incomplete).kqd");
            if (!c.message.empty()) {
                EXPECT_EQ(e.message, c.message);
            }
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, "BasicKqdFileWriter::start_access()");
            EXPECT_EQ(e.message, c.message);
        } catch (const BufferTooSmallException& e) {
            EXPECT_EQ(std::to_string(e.required_size), c.message);
        }
    }
    // Nothing stored: the file is the header block alone.
    EXPECT_EQ(read_whole_file("refuse (incomplete).kqd").size(), 4096u);
}

TEST(KqdWriter, InvalidDigitLeavesTheFileUnchanged) {
    for (uint8_t radix : {uint8_t(10), uint8_t(16)}) {
        SCOPED_TRACE(int(radix));
        BasicKqdFileWriter writer("digit", "3.", radix, 1000, 0, 0, false);
        KqdScratch scratch(8192);
        std::vector<char> d = counting_digits(radix, 1000);
        writer.store_digits(d.data(), 0, 1000, scratch.view(), kqd_sequential, 1);
        const std::string before = read_whole_file("digit (incomplete).kqd");
        // A bad digit in a partial first word, a whole word, a partial last word.
        for (uint64_t at : {3u, 40u, 997u}) {
            std::vector<char> bad(d.begin() + 1, d.end() - 1);
            bad[at - 1] = static_cast<char>(radix);
            try {
                writer.store_digits(bad.data(), 1, 998, scratch.view(), kqd_sequential, 1);
                ADD_FAILURE() << "stored";
            } catch (const InvalidParametersException& e) {
                EXPECT_EQ(e.message, "Invalid Digit");
            }
            EXPECT_TRUE(read_whole_file("digit (incomplete).kqd") == before);
        }
    }
}

TEST(KqdWriter, EmptyRangeAndBadRadixAreRefused) {
    try {
        BasicKqdFileWriter writer("past", "3.", 10, 100, 250, 3, false);
        ADD_FAILURE() << "made";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.message, "Invalid Range - Failed: s < e");
    }
    try {
        BasicKqdFileWriter writer("radix", "3.", 8, 100, 0, 0, false);
        ADD_FAILURE() << "made";
    } catch (const FileIO::FileException& e) {
        EXPECT_EQ(e.function, "BasicKqdFileWriter::BasicKqdFileWriter()");
        EXPECT_EQ(e.message, "Unsupported Radix");
    }
    EXPECT_FALSE(std::filesystem::exists("past (incomplete).kqd"));
}

TEST(KqdWriter, FinalNameOnlyWhenEveryDigitIsStored) {
    const std::vector<char> d = counting_digits(10, 100);
    test::ConsoleCapture console({}, false);
    {
        BasicKqdFileWriter writer("done", "3.14", 10, 100, 0, 0, false);
        KqdScratch scratch(8192);
        writer.store_digits(d.data(), 0, 50, scratch.view(), kqd_sequential, 1);
        writer.store_digits(d.data() + 50, 50, 50, scratch.view(), kqd_sequential, 1);
        EXPECT_FALSE(std::filesystem::exists("done.kqd"));
    }
    EXPECT_TRUE(std::filesystem::exists("done.kqd"));
    EXPECT_FALSE(std::filesystem::exists("done (incomplete).kqd"));
    EXPECT_EQ(console.take(), "");
    {
        BasicKqdFileWriter writer("half", "3.", 10, 100, 0, 0, false);
        KqdScratch scratch(8192);
        writer.store_digits(d.data(), 0, 50, scratch.view(), kqd_sequential, 1);
        writer.store_digits(d.data() + 60, 60, 10, scratch.view(), kqd_sequential, 1);
    }
    EXPECT_FALSE(std::filesystem::exists("half.kqd"));
    EXPECT_TRUE(std::filesystem::exists("half (incomplete).kqd"));
    EXPECT_EQ(console.take(),
              "Warning, closing incomplete file: half.kqd\nSparse Region:\n    [0, 50)\n    [60, 70)\n");
    // A finished file replaces an earlier one of its name.
    write_whole_file("done.kqd", "old");
    {
        BasicKqdFileWriter writer("done", "3.14", 10, 100, 0, 0, false);
        KqdScratch scratch(8192);
        writer.store_digits(d.data(), 0, 100, scratch.view(), kqd_sequential, 1);
    }
    const std::string again = write_file("again", 10, 100, 0, 0, {{0, 100}}, d);
    EXPECT_TRUE(read_whole_file("done.kqd") == again);
}

TEST(KqdWriter, SparseRegionMergesTouchingAndOverlappingRanges) {
    struct Case {
        std::vector<Store> adds;  // [start, start + count)
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
    };
    const Case cases[] = {
        {{{10, 10}, {30, 10}, {20, 10}}, {{10, 40}}},
        {{{10, 10}, {30, 10}}, {{10, 20}, {30, 40}}},
        {{{30, 10}, {10, 10}, {5, 50}}, {{5, 55}}},
        {{{10, 10}, {10, 5}}, {{10, 20}}},
        {{{10, 5}, {10, 10}}, {{10, 20}}},
        {{{10, 10}, {15, 10}}, {{10, 25}}},
        {{{10, 10}, {5, 5}}, {{5, 20}}},
        {{{10, 10}, {30, 10}, {50, 10}, {19, 32}}, {{10, 60}}},
        {{{10, 10}, {30, 10}, {50, 10}, {21, 8}}, {{10, 20}, {21, 29}, {30, 40}, {50, 60}}},
    };
    for (const Case& c : cases) {
        SparseRegion region;
        for (const Store& s : c.adds) region.add(Region(s.start, s.start + s.count));
        const std::vector<std::pair<uint64_t, uint64_t>> got(region.ranges().begin(), region.ranges().end());
        EXPECT_EQ(got, c.ranges);
    }
    test::ConsoleCapture console({}, false);
    SparseRegion region;
    region.add(Region(0, 50));
    print_sparse_regions(region.ranges());
    EXPECT_EQ(console.take(), "Sparse Region:\n    [0, 50)\n");
    print_sparse_regions({});
    EXPECT_EQ(console.take(), "Sparse Region:\n");
    print_sparse_regions({{7, 9}, {10, 18446744073709551615ull}});
    EXPECT_EQ(console.take(), "Sparse Region:\n    [7, 9)\n    [10, 18446744073709551615)\n");
    // The current colour is kept.
    console.set_colors(true);
    print_sparse_regions({});
    EXPECT_EQ(console.take(), "Sparse Region:\n");
}

// ---------------------------------------------------------------------------

TEST(KqdReader, Refusals) {
    const std::vector<char> d = counting_digits(16, 300);
    write_file("r", 16, 300, 0, 0, {{0, 300}}, d);
    BasicKqdFileReader reader("r.kqd", false);
    KqdScratch good(8192);
    KqdScratch shifted(8192, 512);
    KqdScratch small(4096);
    std::vector<char> out(400);
    try {
        reader.load_digits(out.data(), nullptr, 250, 51, good.view(), kqd_sequential, 1);
        ADD_FAILURE();
    } catch (const FileIO::FileException& e) {
        EXPECT_EQ(e.message,
                  "BasicKqdFileReader::start_access()\nRead out of bounds.\nRequested Range: 250 - 301\n"
                  "Available Range: 0 - 300");
    }
    try {
        reader.load_digits(out.data(), nullptr, 0, 10, shifted.view(), kqd_sequential, 1);
        ADD_FAILURE();
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "BasicKqdFileReader::start_access()");
        EXPECT_EQ(e.message, "Buffer is misaligned.");
    }
    try {
        DigitStats stats(16);
        reader.load_stats(stats, 0, 10, small.view(), kqd_sequential, 1);
        ADD_FAILURE();
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.required_size, 8192u);
    }
    EXPECT_EQ(reader.get_buffer_size(0, 1 << 20), 0u);
    EXPECT_EQ(reader.get_buffer_size(100, 0), 8192u);
    EXPECT_EQ(reader.get_buffer_size(1000000, 0), 8192u);
    EXPECT_EQ(reader.get_buffer_size(1000000, 1 << 30), 4096u * 124u);
}

TEST(KqdReader, DamagedFilesAreNeverReadAsDigits) {
    const std::vector<char> d = counting_digits(10, 1000);
    const std::string good = write_file("dmg", 10, 1000, 0, 0, {{0, 1000}}, d);
    const uint64_t h = kqd_header(10, "3.14", 0, 1000, 0, 0).size();
    KqdScratch scratch(8192);
    std::vector<char> out(1000);
    {
        // Cut inside word 40 (digits 760..778).
        write_whole_file("short.kqd", good.substr(0, h + 8 * 40 + 3));
        BasicKqdFileReader reader("short.kqd", false);
        reader.load_digits(out.data(), nullptr, 0, 760, scratch.view(), kqd_sequential, 1);
        try {
            reader.load_digits(out.data(), nullptr, 700, 100, scratch.view(), kqd_sequential, 1);
            ADD_FAILURE() << "read";
        } catch (const FileIO::FileException& e) {
            EXPECT_EQ(e.function, "BasicKqdFileReader::read_words()");
            EXPECT_EQ(e.path, "short.kqd");
            EXPECT_EQ(e.message, "Read error.\nThe file ends within digits 684 - 817");
        }
    }
    {
        // Without a checksum (a file written elsewhere) the word itself is
        // refused, by any read that touches it.
        std::string bad = kqd_header(10, "3.14", 0, 1000, 0) + good.substr(h);
        const uint64_t h0 = kqd_header(10, "3.14", 0, 1000, 0).size();
        const uint64_t big = 10000000000000000000ull;
        std::memcpy(&bad[h0 + 8 * 2], &big, 8);
        write_whole_file("word.kqd", bad);
        BasicKqdFileReader reader("word.kqd", false);
        DigitStats stats(10);
        for (int mode = 0; mode < 2; mode++) {
            try {
                if (mode == 0) {
                    reader.load_digits(out.data(), nullptr, 0, 1000, scratch.view(), kqd_sequential, 1);
                } else {
                    reader.load_stats(stats, 40, 1, scratch.view(), kqd_sequential, 1);
                }
                ADD_FAILURE() << "read";
            } catch (const FileIO::FileException& e) {
                EXPECT_EQ(e.path, "word.kqd");
                EXPECT_EQ(e.message, "Invalid word: no digits spell it.\nDigits 38 - 57");
            }
        }
    }
}

// ---------------------------------------------------------------------------

// The checksum against an independent evaluation of its definition.
TEST(KqdChecksum, IsTheWordsEvaluatedAtTheFixedPoint) {
    const uint64_t p = (uint64_t(1) << 61) - 1;
    auto mulmod = [&](uint64_t a, uint64_t b) { return uint64_t((unsigned __int128)a * b % p); };
    // x is the checksum of the single word 1 at position 1.
    const uint64_t one = 1;
    const uint64_t x = kqd_words_checksum(reinterpret_cast<const char*>(&one), 1, 1);
    EXPECT_EQ(x % 2, 1u);
    EXPECT_LT(x, p);
    std::mt19937_64 random(5);
    std::vector<uint64_t> words(300);
    for (uint64_t& w : words) w = random();
    words[7] = ~uint64_t(0);
    words[8] = p;
    for (uint64_t first : {uint64_t(0), uint64_t(1), uint64_t(123456789)}) {
        uint64_t expected = 0;
        uint64_t power = 1;
        for (uint64_t e = first, b = x; e != 0; e >>= 1, b = mulmod(b, b)) {
            if (e & 1) power = mulmod(power, b);
        }
        for (uint64_t w : words) {
            expected = (expected + mulmod(w % p, power)) % p;
            power = mulmod(power, x);
        }
        // Unaligned words give the same.
        std::string bytes(1 + 8 * words.size(), '\0');
        std::memcpy(&bytes[1], words.data(), 8 * words.size());
        EXPECT_EQ(kqd_words_checksum(bytes.data() + 1, words.size(), first), expected) << first;
    }
    EXPECT_EQ(kqd_words_checksum(nullptr, 0, 9), 0u);
}

// The header's checksum as a number.
uint64_t header_checksum_of(const std::string& file) {
    const size_t at = file.find("Checksum:\t");
    EXPECT_NE(at, std::string::npos);
    return std::stoull(file.substr(at + 10, 16), nullptr, 16);
}

// Stores that rewrite what earlier stores wrote (other digits first, then
// the right ones, overlapping and in random order) give the bytes and the
// checksum of one store, also when a rewritten word lies between the edge
// blocks of a big store.
TEST(KqdChecksum, RewritingStoresKeepTheChecksumExact) {
    for (uint8_t radix : {uint8_t(10), uint8_t(16)}) {
        SCOPED_TRACE(int(radix));
        const uint64_t n = 20000;
        std::mt19937_64 random(radix + 1);
        std::vector<char> d(n), junk(n);
        for (char& c : d) c = static_cast<char>(random() % radix);
        for (char& c : junk) c = static_cast<char>(random() % radix);
        const std::string once = write_file("once", radix, n, 0, 1, {{n, n}}, d);
        const uint64_t h = kqd_header(radix, "3.14", 0, n, 1, 0).size();
        const uint64_t words = (n + (radix == 10 ? 18 : 15)) / (radix == 10 ? 19 : 16);
        EXPECT_EQ(header_checksum_of(once), kqd_words_checksum(once.data() + h, words, 0));
        for (int round = 0; round < 3; round++) {
            SCOPED_TRACE(round);
            {
                BasicKqdFileWriter writer("many", "3.14", radix, n, 0, 1, false);
                KqdScratch small(8192);
                KqdScratch big(writer.get_buffer_size(n, 1 << 20));
                auto store = [&](const std::vector<char>& from, uint64_t s, uint64_t c, const KqdScratch& buf) {
                    writer.store_digits(from.data() + s, n + s, c, buf.view(), kqd_sequential, 1);
                };
                // Junk in random pieces, some overlapping.
                for (int i = 0; i < 12; i++) {
                    const uint64_t s = random() % n;
                    store(junk, s, 1 + random() % (n - s), small);
                }
                if (round == 0) {
                    store(d, 0, n, big);  // middle words rewritten in one span
                } else {
                    // The right digits in random overlapping pieces that
                    // together cover the file, last pieces over earlier ones.
                    std::vector<Store> pieces;
                    for (uint64_t at = 0; at < n;) {
                        const uint64_t c = std::min<uint64_t>(n - at, 1 + random() % 3000);
                        pieces.push_back({at, c});
                        at += c;
                    }
                    for (int i = 0; i < 6; i++) {
                        const uint64_t s = random() % n;
                        pieces.push_back({s, 1 + random() % (n - s)});
                    }
                    std::shuffle(pieces.begin(), pieces.end(), random);
                    for (const Store& piece : pieces) store(d, piece.start, piece.count, round == 1 ? small : big);
                }
            }
            EXPECT_TRUE(read_whole_file("many.kqd") == once);
        }
    }
}

// One byte changed anywhere in the words is refused by every read that
// covers the file, in one call or several; reads that cover only part of
// it are not checked.
TEST(KqdChecksum, ChangedByteIsRefusedNamingTheFileAndRange) {
    for (uint8_t radix : {uint8_t(10), uint8_t(16)}) {
        SCOPED_TRACE(int(radix));
        const uint64_t n = 30000;
        const std::vector<char> d = counting_digits(radix, n, 7);
        const std::string good = write_file("good", radix, n, 0, 2, {{2 * n, n}}, d);
        const uint64_t h = kqd_header(radix, "3.14", 0, n, 2, 0).size();
        const uint64_t words = (n + (radix == 10 ? 18 : 15)) / (radix == 10 ? 19 : 16);
        const std::string message = "Checksum mismatch: digits 60000 to 89999 are damaged.";
        KqdScratch scratch(8192);  // several steps per whole-file read
        {
            BasicKqdFileReader reader("good.kqd", false);
            std::vector<char> out(n);
            reader.load_digits(out.data(), nullptr, 2 * n, n, scratch.view(), kqd_sequential, 1);
            EXPECT_TRUE(out == d);
        }
        // Low bit of the first word, a middle word's top byte, the last word.
        for (uint64_t at : {h, h + 8 * (words / 2) + 7, h + 8 * (words - 1) + 3}) {
            SCOPED_TRACE(at);
            std::string bad = good;
            bad[at] = static_cast<char>(bad[at] ^ (at == h + 8 * (words / 2) + 7 ? 0x02 : 0x01));
            write_whole_file("bad.kqd", bad);
            for (int mode = 0; mode < 3; mode++) {
                SCOPED_TRACE(mode);
                BasicKqdFileReader reader("bad.kqd", false);
                std::vector<char> out(n);
                DigitStats stats(radix);
                try {
                    if (mode == 0) {
                        reader.load_digits(out.data(), nullptr, 2 * n, n, scratch.view(), kqd_sequential, 1);
                    } else if (mode == 1) {
                        reader.load_stats(stats, 2 * n, n, scratch.view(), kqd_sequential, 1);
                    } else {
                        // Sequential chunks, and one chunk read twice: only
                        // the chunk that completes the file fires.
                        for (uint64_t s = 0; s < n; s += 7000) {
                            const uint64_t c = std::min<uint64_t>(7000, n - s);
                            reader.load_digits(out.data() + s, nullptr, 2 * n + s, c, scratch.view(),
                                               kqd_sequential, 1);
                            if (s == 7000) {
                                reader.load_digits(out.data() + s, nullptr, 2 * n + s, c, scratch.view(),
                                                   kqd_sequential, 1);
                            }
                        }
                    }
                    ADD_FAILURE() << "read";
                } catch (const FileIO::FileException& e) {
                    EXPECT_EQ(e.path, "bad.kqd");
                    EXPECT_EQ(e.message, message);
                }
                // Found damaged, it refuses even a small read.
                EXPECT_THROW(reader.load_digits(out.data(), nullptr, 2 * n, 5, scratch.view(), kqd_sequential, 1),
                             FileIO::FileException);
            }
        }
        // Chunked reads of the sound file pass, also in parallel tasks.
        BasicKqdFileReader reader("good.kqd", false);
        std::vector<char> out(n);
        Parallelizer& parallelizer = shared_parallelizer();
        KqdScratch big(reader.get_buffer_size(n, 1 << 20));
        reader.load_digits(out.data(), nullptr, 2 * n + 100, n - 100, big.view(), parallelizer, 4);
        reader.load_digits(out.data(), nullptr, 2 * n, 100, big.view(), parallelizer, 4);
    }
}

// A file from elsewhere has no checksum and reads as before; a checksum
// that is not 16 lowercase hex digits of a reduced value is refused.
TEST(KqdChecksum, MissingKeyReadsAndMalformedKeyIsRefused) {
    const std::vector<char> d = counting_digits(10, 1000);
    const std::string good = write_file("k", 10, 1000, 0, 0, {{0, 1000}}, d);
    const uint64_t h = kqd_header(10, "3.14", 0, 1000, 0, 0).size();
    const std::string words = good.substr(h);
    KqdScratch scratch(8192);
    {
        // Without the key even changed words read (nothing to compare).
        std::string plain = kqd_header(10, "3.14", 0, 1000, 0) + words;
        plain[plain.size() - words.size()] ^= 1;
        write_whole_file("plain.kqd", plain);
        BasicKqdFileReader reader("plain.kqd", false);
        std::vector<char> out(1000);
        reader.load_digits(out.data(), nullptr, 0, 1000, scratch.view(), kqd_sequential, 1);
        EXPECT_EQ(out[18], d[18] ^ 1);
    }
    const std::string start = good.substr(0, good.find("Checksum:\t") + 10);
    const std::string rest = "\r\n\r\nEndHeader\r\n\r\n" + std::string(1, '\0') + words;
    struct Case {
        std::string value;
        bool valid;
    };
    const Case cases[] = {
        {"", false},
        {"0123", false},
        {"0123456789ABCDEF", false},
        {"00000000000000000", false},
        {"000000000000000g", false},
        {" 000000000000000", false},
        {"1fffffffffffffff", false},  // the modulus itself
        {"ffffffffffffffff", false},
        {"1ffffffffffffffe", true},   // largest reduced value: reads, mismatches
        {good.substr(start.size(), 16), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        write_whole_file("m.kqd", start + c.value + rest);
        if (!c.valid) {
            try {
                BasicKqdFileReader reader("m.kqd", false);
                ADD_FAILURE() << "opened";
            } catch (const FileIO::FileException& e) {
                EXPECT_EQ(e.path, "m.kqd");
                EXPECT_EQ(e.message, "Invalid Checksum");
            }
            continue;
        }
        BasicKqdFileReader reader("m.kqd", false);
        std::vector<char> out(1000);
        const bool right = c.value == good.substr(start.size(), 16);
        if (right) {
            reader.load_digits(out.data(), nullptr, 0, 1000, scratch.view(), kqd_sequential, 1);
            EXPECT_TRUE(out == d);
        } else {
            EXPECT_THROW(reader.load_digits(out.data(), nullptr, 0, 1000, scratch.view(), kqd_sequential, 1),
                         FileIO::FileException);
        }
    }
}

// A file closed incomplete carries the checksum of what it holds (the rest
// zeros), so it reads whole; so does one whose store failed part-way and
// was stored again.
TEST(KqdChecksum, IncompleteAndFailedWritesStillCarryTheRightChecksum) {
    const std::vector<char> d = counting_digits(16, 1000);
    {
        test::ConsoleCapture console({}, false);
        write_file("part", 16, 1000, 0, 0, {{100, 200}}, d);
    }
    BasicKqdFileReader reader("part (incomplete).kqd", false);
    KqdScratch scratch(8192);
    std::vector<char> out(1000);
    reader.load_digits(out.data(), nullptr, 0, 1000, scratch.view(), kqd_sequential, 1);
    EXPECT_TRUE(std::equal(out.begin() + 100, out.begin() + 300, d.begin() + 100));
    EXPECT_EQ(out[99], 0);

    // A write that gets half its bytes out, then fails.
    struct HalfWrite final : FileSystemCalls {
        bool armed = false;
        int64_t write(int fd, const void* buffer, size_t bytes) override {
            if (!armed) return FileSystemCalls::write(fd, buffer, bytes);
            armed = false;
            return FileSystemCalls::write(fd, buffer, bytes / 2);
        }
    } calls;
    const std::vector<char> right = counting_digits(16, 30000, 3);
    const std::vector<char> junk = counting_digits(16, 30000, 5);
    {
        BasicKqdFileWriter writer("retry", "3.", 16, 30000, 0, 0, false);
        KqdScratch big(writer.get_buffer_size(30000, 1 << 20));
        writer.store_digits(junk.data(), 0, 30000, big.view(), kqd_sequential, 1);
        {
            test::ScopedFileCalls scoped(calls);
            calls.armed = true;
            EXPECT_THROW(writer.store_digits(right.data(), 0, 30000, big.view(), kqd_sequential, 1),
                         FileIO::FileException);
        }
        writer.store_digits(right.data(), 0, 30000, big.view(), kqd_sequential, 1);
    }
    const std::string once = write_file("retry_once", 16, 30000, 0, 0, {{0, 30000}}, right, "3.");
    EXPECT_TRUE(read_whole_file("retry.kqd") == once);
}

TEST(KqdRoundTrip, PiDigitsBothRadixes) {
    const uint64_t count = 100000;
    Parallelizer& parallelizer = shared_parallelizer();
    for (int radix : {10, 16}) {
        SCOPED_TRACE(radix);
        const std::string text = test::pi_text(radix, count);
        const std::string fraction = text.substr(2);
        ASSERT_EQ(fraction.size(), count);
        const std::vector<char> digits = digit_values(fraction);
        DigitStats expected(static_cast<uint8_t>(radix));
        expected.feed(digits.data(), count);

        // Pieces in shuffled order, from several threads at once.
        std::vector<Store> pieces;
        std::mt19937_64 random(radix);
        for (uint64_t at = 0; at < count;) {
            const uint64_t n = std::min<uint64_t>(count - at, 1 + random() % 7000);
            pieces.push_back({at, n});
            at += n;
        }
        std::shuffle(pieces.begin(), pieces.end(), random);
        {
            BasicKqdFileWriter writer("pi", text.substr(0, 20), static_cast<uint8_t>(radix), count, 0, 0, false);
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; t++) {
                threads.emplace_back([&, t] {
                    KqdScratch scratch(writer.get_buffer_size(7000, 16384));
                    for (size_t i = t; i < pieces.size(); i += 4) {
                        writer.store_digits(digits.data() + pieces[i].start, pieces[i].start, pieces[i].count,
                                            scratch.view(), parallelizer, 4);
                    }
                });
            }
            for (auto& th : threads) th.join();
        }
        const std::string once =
            write_file("pi_once", static_cast<uint8_t>(radix), count, 0, 0, {{0, count}}, digits, text.substr(0, 20));
        EXPECT_TRUE(read_whole_file("pi.kqd") == once);
        {
            // One store, its words packed in parallel chunks.
            BasicKqdFileWriter writer("pi_bulk", text.substr(0, 20), static_cast<uint8_t>(radix), count, 0, 0, false);
            KqdScratch scratch(writer.get_buffer_size(count, 1 << 20));
            writer.store_digits(digits.data(), 0, count, scratch.view(), parallelizer, 8);
        }
        EXPECT_TRUE(read_whole_file("pi_bulk.kqd") == once);

        BasicKqdFileReader reader("pi.kqd", false);
        EXPECT_EQ(reader.get_first_digits(), text.substr(0, 20));
        for (uint64_t tasks : {uint64_t(1), uint64_t(8)}) {
            SCOPED_TRACE(tasks);
            KqdScratch scratch(reader.get_buffer_size(count, 1 << 20));
            std::vector<char> out(count);
            DigitStats stats(static_cast<uint8_t>(radix));
            reader.load_digits(out.data(), &stats, 0, count, scratch.view(), parallelizer, tasks);
            EXPECT_TRUE(out == digits);
            EXPECT_EQ(stats.reduced_hash(), expected.reduced_hash());
            EXPECT_EQ(stats.counts.to_string(), expected.counts.to_string());

            DigitStats only(static_cast<uint8_t>(radix));
            reader.load_stats(only, 0, count, scratch.view(), parallelizer, tasks);
            EXPECT_EQ(only.reduced_hash(), expected.reduced_hash());
            EXPECT_EQ(only.counts.to_string(), expected.counts.to_string());

            // A range starting and ending inside words, in small steps.
            KqdScratch little(8192);
            std::vector<char> part(54321);
            DigitStats part_stats(static_cast<uint8_t>(radix));
            reader.load_digits(part.data(), &part_stats, 1234, part.size(), little.view(), parallelizer, tasks);
            EXPECT_TRUE(std::equal(part.begin(), part.end(), digits.begin() + 1234));
            DigitStats part_expected(static_cast<uint8_t>(radix));
            part_expected.feed(digits.data() + 1234, part.size());
            EXPECT_EQ(part_stats.reduced_hash(), part_expected.reduced_hash());
        }
    }
}

}  // namespace kqd_file_test
}  // namespace kvp

namespace kvp {
namespace kqd_file_test {

TEST(KqdWriter, DiscardDeletesAndPublishFinishesEarly) {
    const std::vector<char> d = counting_digits(10, 100);
    KqdScratch scratch(8192);
    {
        BasicKqdFileWriter writer("gone", "3.", 10, 100, 0, 0, false);
        writer.store_digits(d.data(), 0, 100, scratch.view(), kqd_sequential, 1);
        writer.discard();
        EXPECT_FALSE(std::filesystem::exists("gone (incomplete).kqd"));
    }
    EXPECT_FALSE(std::filesystem::exists("gone.kqd"));
    {
        BasicKqdFileWriter writer("early", "3.", 10, 100, 0, 0, false);
        // Nothing to store changes nothing, even with no buffer.
        writer.store_digits(d.data(), 0, 0, DigitScratch{}, kqd_sequential, 1);
        writer.store_digits(d.data(), 0, 100, scratch.view(), kqd_sequential, 1);
        EXPECT_EQ(writer.get_buffer_size(0, 1 << 20), 0u);
        writer.publish();
        EXPECT_TRUE(std::filesystem::exists("early.kqd"));
        try {
            writer.store_digits(d.data(), 0, 10, scratch.view(), kqd_sequential, 1);
            ADD_FAILURE() << "stored after publishing";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.message, "File is closed.");
        }
        EXPECT_EQ(writer.close_and_get_basic_reader(), nullptr);
    }
    EXPECT_TRUE(std::filesystem::exists("early.kqd"));
}

// A file already finished (renamed or left incomplete) is removed by a
// later discard; a second discard does nothing.
TEST(KqdWriter, DiscardAfterFinishRemovesTheFile) {
    const std::vector<char> d = counting_digits(10, 100);
    KqdScratch scratch(8192);
    test::ConsoleCapture console({}, false);
    for (uint64_t stored : {uint64_t(100), uint64_t(40)}) {
        SCOPED_TRACE(stored);
        const std::string path = stored == 100 ? "after.kqd" : "after (incomplete).kqd";
        BasicKqdFileWriter writer("after", "3.", 10, 100, 0, 0, false);
        writer.store_digits(d.data(), 0, stored, scratch.view(), kqd_sequential, 1);
        writer.publish();
        EXPECT_TRUE(std::filesystem::exists(path));
        writer.discard();
        EXPECT_FALSE(std::filesystem::exists(path));
        write_whole_file(path, "another file by that name");
        writer.discard();
        EXPECT_TRUE(std::filesystem::exists(path));
        std::filesystem::remove(path);
    }
}

TEST(KqdWriter, FirstDigitsThatWouldEndAHeaderLineAreRefused) {
    for (const std::string& text : {std::string("3.1\n4"), std::string("3.1\r4"), std::string("3.1\0" "4", 5)}) {
        try {
            BasicKqdFileWriter writer("line", text, 10, 100, 0, 0, false);
            ADD_FAILURE() << "made";
        } catch (const FileIO::FileException& e) {
            EXPECT_EQ(e.message, "Invalid first digits.");
        }
    }
    EXPECT_FALSE(std::filesystem::exists("line (incomplete).kqd"));
}

}  // namespace kqd_file_test
}  // namespace kvp
