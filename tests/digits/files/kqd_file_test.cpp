// Compressed digit files: the header bytes and its reading rules, the word
// packing of both radixes, stores in any order, every refusal, the part
// checksums and the header's own checksum against every edit, the staged
// name until publishing, and digits of Pi written and read back against
// their text.
#include "digits/files/kqd_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/exceptions.h"
#include "digits/files/digit_stats.h"
#include "digits/files/kqd_set.h"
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

uint64_t words_of(uint8_t radix, uint64_t digits) {
    const uint64_t w = radix == 10 ? 19 : 16;
    return (digits + w - 1) / w;
}

// The fields a writer states for a file of `block` digits (file k of an
// output of `total`), its part checksums those of `count` words.
KqdFields fields_for(uint8_t radix, const std::string& first, uint64_t total, uint64_t block, uint64_t k,
                     const char* words, uint64_t count) {
    KqdFields f;
    f.radix = radix;
    f.first_digits = first;
    f.total = total;
    f.block_digits = block;
    f.file_number = k;
    f.part_words = kqd_part_words(count);
    f.parts = kqd_part_checksums(words, count, f.part_words);
    return f;
}

std::string sealed_header_of(uint8_t radix, const std::string& first, uint64_t total, uint64_t block, uint64_t k,
                             const char* words, uint64_t count) {
    return kqd_sealed_header(fields_for(radix, first, total, block, k, words, count));
}

// The header length of a sealed file of these fields: its words are those
// of the file's own digits.
uint64_t sealed_size(uint8_t radix, const std::string& first, uint64_t total, uint64_t block, uint64_t k) {
    uint64_t digits = block;
    if (total != 0) digits = std::min(block, total - k * block);
    const std::vector<char> zeros(8 * words_of(radix, digits), '\0');
    return sealed_header_of(radix, first, total, block, k, zeros.data(), words_of(radix, digits)).size();
}

// A sealed file of the words, as another program of this format would make it.
std::string sealed_file(uint8_t radix, const std::string& first, uint64_t total, uint64_t block, uint64_t k,
                        const std::string& words) {
    return sealed_header_of(radix, first, total, block, k, words.data(), words.size() / 8) + words;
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

// The names in the working folder, sorted.
std::vector<std::string> names_here() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `action`, which must raise FileException; returns "path: message".
std::string refusal(const std::function<void()>& action) {
    try {
        action();
    } catch (const FileIO::FileException& e) {
        return e.path + ": " + e.message;
    }
    ADD_FAILURE() << "no refusal";
    return {};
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
    KqdFields f;
    f.radix = 10;
    f.first_digits = "3.";
    f.block_digits = 100;
    f.file_number = 1;
    f.part_words = 65536;
    f.parts = {0x0123456789abcdefull, 5};
    const uint64_t checksum = kqd_header_checksum(f);
    std::string hex(16, '0');
    for (int i = 0; i < 16; i++) hex[15 - i] = "0123456789abcdef"[(checksum >> (4 * i)) & 15];
    EXPECT_EQ(kqd_sealed_header(f),
              std::string("#Compressed Digit File\r\n\r\nFileVersion:\t1.1.0\r\n\r\nBase:\t10\r\n\r\n"
                          "FirstDigits:\t3.\r\n\r\nTotalDigits:\t0\r\n\r\nBlocksize:\t100\r\n"
                          "BlockID:\t1\r\n\r\nChecksumWords:\t65536\r\n"
                          "PartChecksums:\t0123456789abcdef0000000000000005\r\n\r\n"
                          "Checksum:\t" + hex + "\r\n\r\nEndHeader\r\n\r\n") +
                  '\0');
    // Fixed width: the writer seals the header in place.
    KqdFields g = f;
    g.parts = {0, 0};
    EXPECT_EQ(kqd_sealed_header(f).size(), kqd_sealed_header(g).size());
    // Every field moves the checksum.
    std::vector<std::function<void(KqdFields&)>> edits = {
        [](KqdFields& x) { x.version = "1.0.0"; },       [](KqdFields& x) { x.radix = 16; },
        [](KqdFields& x) { x.first_digits = "3.1"; },    [](KqdFields& x) { x.total = 150; },
        [](KqdFields& x) { x.block_digits = 101; },      [](KqdFields& x) { x.file_number = 0; },
        [](KqdFields& x) { x.part_words = 65537; },      [](KqdFields& x) { x.parts[1] = 6; },
        [](KqdFields& x) { x.parts.pop_back(); },
    };
    for (size_t i = 0; i < edits.size(); i++) {
        KqdFields e = f;
        edits[i](e);
        EXPECT_NE(kqd_header_checksum(e), checksum) << i;
    }
}

TEST(KqdFormat, WriterPutsHeaderThenWords) {
    const std::vector<char> d = counting_digits(10, 100);
    const std::string file = write_file("h", 10, 100, 0, 0, {{0, 100}}, d);
    const uint64_t h = sealed_size(10, "3.14", 0, 100, 0);
    ASSERT_GE(file.size(), h + 6 * 8);
    const std::string header = sealed_header_of(10, "3.14", 0, 100, 0, file.data() + h, 6);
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
        const uint64_t h = sealed_size(c.radix, "3.14", 0, c.digits, 0);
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
    std::string words;
    const uint64_t w = 0x0123456789abcdefull;
    for (int i = 0; i < 7; i++) words.append(reinterpret_cast<const char*>(&w), 8);
    write_whole_file("hex.kqd", sealed_file(16, "3.", 0, 100, 0, words));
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
    const std::vector<char> full = counting_digits(10, 1000);
    write_file("set - 0", 10, 1000, 0, 0, {{0, 1000}}, full, "3.");
    BasicKqdFileReader first("set - 0.kqd", false);
    EXPECT_EQ(first.get_digits(), 0u);
    EXPECT_EQ(first.end(), 1000u);
}

// The fields of the header, written in other forms the format allows: the
// same fields, so the same checksum lines seal them.
TEST(KqdFormat, HeaderReadingRules) {
    const std::string word(8, '\0');
    std::string words;
    for (int i = 0; i < 11; i++) words += word;
    auto seal = [&](const std::string& version, const std::string& eol) {
        KqdFields f = fields_for(10, "3.14", 0, 200, 1, words.data(), 11);
        f.version = version;
        const std::string sealed = kqd_sealed_header(f);
        // The three checksum lines of the sealed header, in this form.
        std::string lines = sealed.substr(sealed.find("ChecksumWords:"));
        lines = lines.substr(0, lines.find("EndHeader"));
        std::string out;
        for (char c : lines) {
            if (c == '\r') continue;
            if (c == '\n') {
                if (!out.empty() && out.back() != '\n') out += eol;
                continue;
            }
            out += c;
        }
        return out;
    };
    struct Case {
        const char* what;
        std::string header;
    };
    const Case cases[] = {
        {"as written", sealed_header_of(10, "3.14", 0, 200, 1, words.data(), 11)},
        {"any first line, no empty lines, LF only",
         std::string("garbage\nFileVersion:\t1.0.0\nBase:\t10\nFirstDigits:\t3.14\nTotalDigits:\t0\n"
                     "Blocksize:\t200\nBlockID:\t1\n") +
             seal("1.0.0", "\n") + "EndHeader\n" + '\0'},
        {"other order, unknown keys, CRs anywhere, repeated key, bytes before the 0",
         std::string("#\r\n\r\n\r\n") + seal("1.1.0", "\r\n") +
             "BlockID:\t1\r\nUnknown:\tx\r\nBl\rocksize:\t7\r\nBase:\t1\r0\r\n"
             "FileVersion:\t1.1.0\r\nFirstDigits:\t3.14\r\nBlocksize:\t200\r\nNoTab\r\n"
             "EndHeader\r\nleftover" +
             '\0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_whole_file("r.kqd", c.header + words);
        BasicKqdFileReader reader("r.kqd", false);
        EXPECT_EQ(reader.radix, 10);
        EXPECT_EQ(reader.get_first_digits(), "3.14");
        EXPECT_EQ(reader.block_digits(), 200u);
        EXPECT_EQ(reader.file_number(), 1u);
        EXPECT_EQ(reader.begin(), 200u);
        EXPECT_EQ(reader.end(), 400u);
        EXPECT_EQ(reader.words(), 11u);
        EXPECT_EQ(reader.header_bytes(), c.header.size());
        KqdScratch scratch(8192);
        std::vector<char> out(200, 1);
        reader.load_digits(out.data(), nullptr, 200, 200, scratch.view(), kqd_sequential, 1);
        EXPECT_EQ(out, std::vector<char>(200, 0));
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
        // Version before block size before range before radix before checksum.
        {header("2.0.0", "7", 250, 99, 3), later},
        {header("1.1.0", "7", 250, 99, 3), "Invalid Digits per File"},
        {header("1.1.0", "7", 250, 100, 3),
         "This file is out of range.\nStart:        300\nEnd:          400\nTotal Digits: 250\n"},
        {header("1.1.0", "10", 300, 100, 3),
         "This file is out of range.\nStart:        300\nEnd:          400\nTotal Digits: 300\n"},
        {header("1.1.0", "7", 0, 100, 0), "Unsupported Radix"},
        {header("1.1.0", "", 0, 100, 0), "Unsupported Radix"},
        {header("1.1.0", "10", 0, 100, 0), "No checksum found."},
        {header("1.1.0", "10", 0, 100, 0).substr(0, 60), "Unexpected end of file."},
        // EndHeader but no 0 byte after it.
        {header("1.1.0", "10", 0, 100, 0).substr(0, header("1.1.0", "10", 0, 100, 0).size() - 1),
         "Unexpected end of file."},
        {"#\nFileVersion:\t1.1.0\nBase:\t10\nBlocksize:\t99999999999999999999\nEndHeader\n", "Number too large."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        write_whole_file("bad.kqd", c.bytes);
        EXPECT_EQ(refusal([] { BasicKqdFileReader reader("bad.kqd", false); }), "bad.kqd: " + c.message);
    }
    // Both known versions read alike.
    const std::string words(7 * 8, '\0');
    for (const char* version : {"1.0.0", "1.1.0"}) {
        KqdFields f = fields_for(16, "3.", 0, 100, 0, words.data(), 7);
        f.version = version;
        write_whole_file("ok.kqd", kqd_sealed_header(f) + words);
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
            EXPECT_EQ(e.path, "refuse.kqd");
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
    EXPECT_EQ(read_whole_file(writer.current_path()).size(), 4096u);
}

TEST(KqdWriter, InvalidDigitLeavesTheFileUnchanged) {
    test::ConsoleCapture console({}, false);
    for (uint8_t radix : {uint8_t(10), uint8_t(16)}) {
        SCOPED_TRACE(int(radix));
        BasicKqdFileWriter writer("digit", "3.", radix, 1000, 0, 0, false);
        KqdScratch scratch(8192);
        std::vector<char> d = counting_digits(radix, 1000);
        writer.store_digits(d.data(), 0, 1000, scratch.view(), kqd_sequential, 1);
        const std::string before = read_whole_file(writer.current_path());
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
            EXPECT_TRUE(read_whole_file(writer.current_path()) == before);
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
    EXPECT_EQ(names_here(), std::vector<std::string>{});
}

// While written and until published, the file lies beside its final name
// as "<name>.kqd.unfinished-<pid>-<n>", which no reader takes for a digit
// file; a reader from the writer reads it there and goes on reading it
// under its final name. A file not every digit of which was stored says so
// and is deleted. A published file replaces an earlier one of its name.
TEST(KqdWriter, FinalNameOnlyWhenPublishedAndEveryDigitIsStored) {
    const std::vector<char> d = counting_digits(10, 100);
    const std::string staged_prefix = "done.kqd.unfinished-" + std::to_string(getpid()) + "-";
    test::ConsoleCapture console({}, false);
    KqdScratch scratch(8192);
    {
        BasicKqdFileWriter writer("done", "3.14", 10, 100, 0, 0, false);
        EXPECT_EQ(writer.current_path().rfind(staged_prefix, 0), 0u) << writer.current_path();
        writer.store_digits(d.data(), 0, 50, scratch.view(), kqd_sequential, 1);
        writer.store_digits(d.data() + 50, 50, 50, scratch.view(), kqd_sequential, 1);
        std::unique_ptr<BasicDigitReader> reader = writer.close_and_get_basic_reader();
        ASSERT_TRUE(reader);
        EXPECT_EQ(names_here(), std::vector<std::string>{writer.current_path()});
        std::vector<char> out(100);
        reader->load_digits(out.data(), nullptr, 0, 100, scratch.view(), kqd_sequential, 1);
        EXPECT_EQ(out, d);
        writer.publish();
        EXPECT_EQ(names_here(), std::vector<std::string>{"done.kqd"});
        EXPECT_EQ(writer.current_path(), "done.kqd");
        reader->load_digits(out.data(), nullptr, 0, 100, scratch.view(), kqd_sequential, 1);
        EXPECT_EQ(out, d);
    }
    EXPECT_EQ(names_here(), std::vector<std::string>{"done.kqd"});
    EXPECT_EQ(console.take(), "");
    std::filesystem::remove("done.kqd");
    {
        BasicKqdFileWriter writer("half", "3.", 10, 100, 0, 0, false);
        writer.store_digits(d.data(), 0, 50, scratch.view(), kqd_sequential, 1);
        writer.store_digits(d.data() + 60, 60, 10, scratch.view(), kqd_sequential, 1);
    }
    EXPECT_EQ(names_here(), std::vector<std::string>{});
    EXPECT_EQ(console.take(),
              "Warning, closing incomplete file: half.kqd\nSparse Region:\n    [0, 50)\n    [60, 70)\n");
    {
        BasicKqdFileWriter writer("half", "3.", 10, 100, 0, 0, false);
        writer.store_digits(d.data(), 0, 99, scratch.view(), kqd_sequential, 1);
        EXPECT_EQ(writer.close_and_get_basic_reader(), nullptr);
        EXPECT_EQ(names_here(), std::vector<std::string>{});
    }
    console.clear();
    write_whole_file("done.kqd", "old");
    {
        BasicKqdFileWriter writer("done", "3.14", 10, 100, 0, 0, false);
        writer.store_digits(d.data(), 0, 100, scratch.view(), kqd_sequential, 1);
        EXPECT_EQ(read_whole_file("done.kqd"), "old");
    }
    const std::string again = write_file("again", 10, 100, 0, 0, {{0, 100}}, d);
    EXPECT_TRUE(read_whole_file("done.kqd") == again);
}

// Publishing ends writing: a later store is refused; nothing to store
// changes nothing, even with no buffer.
TEST(KqdWriter, PublishEndsWriting) {
    const std::vector<char> d = counting_digits(10, 100);
    KqdScratch scratch(8192);
    BasicKqdFileWriter writer("early", "3.", 10, 100, 0, 0, false);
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
    // A reader over the published file.
    std::unique_ptr<BasicDigitReader> reader = writer.close_and_get_basic_reader();
    ASSERT_TRUE(reader);
    std::vector<char> out(100);
    reader->load_digits(out.data(), nullptr, 0, 100, scratch.view(), kqd_sequential, 1);
    EXPECT_EQ(out, d);
}

// A writer given up by an exception, a disk that fills while it writes, and
// a discard after closing all leave no file of it; an earlier file of the
// name stays as it was. A discard after publishing keeps the file.
TEST(KqdWriter, GivenUpOrDiscardedLeavesNoFile) {
    const std::vector<char> d = counting_digits(16, 30000);
    KqdScratch scratch(8192);
    write_whole_file("gone.kqd", "earlier");
    try {
        BasicKqdFileWriter writer("gone", "3.", 16, 30000, 0, 0, false);
        writer.store_digits(d.data(), 0, 30000, scratch.view(), kqd_sequential, 1);
        throw std::runtime_error("given up");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(names_here(), std::vector<std::string>{"gone.kqd"});
    EXPECT_EQ(read_whole_file("gone.kqd"), "earlier");

    // The disk fills in the middle of the digits: the store fails and the
    // writer, left by the exception, deletes what it wrote.
    struct DiskFull final : FileSystemCalls {
        int writes = 0;
        int64_t write(int fd, const void* buffer, size_t bytes) override {
            if (++writes > 3) {
                errno = ENOSPC;
                return -1;
            }
            return FileSystemCalls::write(fd, buffer, bytes);
        }
    } full;
    try {
        test::ScopedFileCalls scoped(full);
        BasicKqdFileWriter writer("full", "3.", 16, 30000, 0, 0, false);
        writer.store_digits(d.data(), 0, 30000, scratch.view(), kqd_sequential, 1);
        ADD_FAILURE() << "stored";
    } catch (const FileIO::FileException& e) {
        EXPECT_NE(e.message.find("Disk is Full"), std::string::npos) << e.message;
    }
    EXPECT_EQ(names_here(), std::vector<std::string>{"gone.kqd"});

    for (bool publish : {false, true}) {
        SCOPED_TRACE(publish);
        BasicKqdFileWriter writer("kept", "3.", 16, 30000, 0, 0, false);
        writer.store_digits(d.data(), 0, 30000, scratch.view(), kqd_sequential, 1);
        std::unique_ptr<BasicDigitReader> reader = writer.close_and_get_basic_reader();
        if (publish) writer.publish();
        writer.discard();
        writer.discard();
        EXPECT_EQ(std::filesystem::exists("kept.kqd"), publish);
        EXPECT_EQ(names_here().size(), publish ? 2u : 1u);
        EXPECT_TRUE(writer.published() == publish);
    }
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

// A file cut short, or holding a decimal word no digits spell, is refused
// naming the file and the digits, by any read of the part they lie in.
TEST(KqdReader, DamagedFilesAreNeverReadAsDigits) {
    const std::vector<char> d = counting_digits(10, 1000);
    const std::string good = write_file("dmg", 10, 1000, 0, 0, {{0, 1000}}, d);
    const uint64_t h = sealed_size(10, "3.14", 0, 1000, 0);
    KqdScratch scratch(8192);
    std::vector<char> out(1000);
    {
        // Cut inside word 40 (digits 760..778).
        write_whole_file("short.kqd", good.substr(0, h + 8 * 40 + 3));
        BasicKqdFileReader reader("short.kqd", false);
        for (uint64_t start : {0u, 700u}) {
            try {
                reader.load_digits(out.data(), nullptr, start, 100, scratch.view(), kqd_sequential, 1);
                ADD_FAILURE() << "read";
            } catch (const FileIO::FileException& e) {
                EXPECT_EQ(e.function, "BasicKqdFileReader::read_words()");
                EXPECT_EQ(e.path, "short.kqd");
                EXPECT_EQ(e.message, "Read error.\nThe file ends within digits 0 - 1000");
            }
        }
    }
    {
        // A word above 10^19 - 1 with a checksum that agrees (another program
        // wrote it so): the word itself is refused.
        std::string words = good.substr(h, 8 * 53);
        const uint64_t big = 10000000000000000000ull;
        std::memcpy(&words[8 * 2], &big, 8);
        write_whole_file("word.kqd", sealed_file(10, "3.14", 0, 1000, 0, words));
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

// Bytes past the block the last word ends in are not in the format: refused
// naming the file, by the file reader and the set reader. The title and the
// padding before that end carry nothing, so a file changed there or cut
// after its last word still reads its digits.
TEST(KqdReader, BytesPastTheLastBlockAreRefused) {
    const std::vector<char> d = counting_digits(10, 1000);
    const std::string good = write_file("pad", 10, 1000, 0, 0, {{0, 1000}}, d);
    const uint64_t data = sealed_size(10, "3.14", 0, 1000, 0) + 8 * 53;
    ASSERT_EQ(good.size(), (data + 4095) / 4096 * 4096);
    const std::string longer = "The file goes on past the block its last word ends in: the file is damaged.";
    for (const std::string& bytes : {good + std::string(1, '\0'), good + std::string(4096, '\0')}) {
        write_whole_file("pad - 0.kqd", bytes);
        EXPECT_EQ(refusal([] { BasicKqdFileReader reader("pad - 0.kqd", false); }), "pad - 0.kqd: " + longer);
        EXPECT_EQ(refusal([] { BasicKqdSetReader reader("pad - 0.kqd", false); }), "pad - 0.kqd: " + longer);
    }
    std::string retitled = good;
    retitled[1] = 'c';
    std::string padded = good;
    padded[good.size() - 1] = char(0x80);
    for (const std::string& bytes : {good, good.substr(0, data), retitled, padded}) {
        write_whole_file("pad - 0.kqd", bytes);
        BasicKqdFileReader reader("pad - 0.kqd", false);
        KqdScratch scratch(8192);
        std::vector<char> out(1000);
        reader.load_digits(out.data(), nullptr, 0, 1000, scratch.view(), kqd_sequential, 1);
        EXPECT_TRUE(out == d);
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

TEST(KqdChecksum, PartsOfAFileAndItsPartWords) {
    EXPECT_EQ(kqd_part_words(1), 65536u);
    EXPECT_EQ(kqd_part_words(uint64_t(1) << 32), 65536u);
    EXPECT_EQ(kqd_part_words((uint64_t(1) << 32) + 1), 131072u);
    EXPECT_EQ(kqd_part_words(uint64_t(1) << 40), uint64_t(1) << 24);
    // A part's checksum is the words' own, numbered from the file's start.
    std::mt19937_64 random(3);
    std::vector<uint64_t> words(300);
    for (uint64_t& w : words) w = random();
    const char* bytes = reinterpret_cast<const char*>(words.data());
    const std::vector<uint64_t> parts = kqd_part_checksums(bytes, 300, 128);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], kqd_words_checksum(bytes, 128, 0));
    EXPECT_EQ(parts[1], kqd_words_checksum(bytes + 8 * 128, 128, 128));
    EXPECT_EQ(parts[2], kqd_words_checksum(bytes + 8 * 256, 44, 256));
}

// Stores that rewrite what earlier stores wrote (other digits first, then
// the right ones, overlapping and in random order) give the bytes and the
// part checksums of one store, also when a rewritten word lies between the
// edge blocks of a big store, and in a file of two parts.
TEST(KqdChecksum, RewritingStoresKeepTheChecksumsExact) {
    struct Size {
        uint8_t radix;
        uint64_t n;
    };
    for (const Size size : {Size{10, 20000}, Size{16, 20000}, Size{10, 1400000}}) {
        const uint8_t radix = size.radix;
        const uint64_t n = size.n;
        SCOPED_TRACE(std::to_string(radix) + " / " + std::to_string(n));
        std::mt19937_64 random(radix + 1);
        std::vector<char> d(n), junk(n);
        for (char& c : d) c = static_cast<char>(random() % radix);
        for (char& c : junk) c = static_cast<char>(random() % radix);
        const std::string once = write_file("once", radix, n, 0, 1, {{n, n}}, d);
        const uint64_t words = words_of(radix, n);
        ASSERT_EQ(kqd_part_words(words), 65536u);
        const uint64_t h = sealed_size(radix, "3.14", 0, n, 1);
        EXPECT_EQ(once.substr(0, h), sealed_header_of(radix, "3.14", 0, n, 1, once.data() + h, words));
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

// A file of three parts with one byte changed in its middle part: every
// read that touches that part is refused naming the part's digits (a whole
// read, statistics over part of the part, a few digits at either end of
// it, a read from the part before into it), in one call or sequential
// calls, with one task or several; reads of the other parts pass.
TEST(KqdChecksum, ChangedByteIsRefusedByEveryReadOfItsPart) {
    for (uint8_t radix : {uint8_t(10), uint8_t(16)}) {
        SCOPED_TRACE(int(radix));
        const uint64_t w = radix == 10 ? 19 : 16;
        const uint64_t part = 65536 * w;  // digits of a part
        const uint64_t n = 2 * part + 5000;
        const std::vector<char> d = counting_digits(radix, n, 7);
        const std::string good = write_file("good", radix, n, 0, 2, {{2 * n, n}}, d);
        const uint64_t h = sealed_size(radix, "3.14", 0, n, 2);
        const std::string message = "Checksum mismatch: digits " + std::to_string(2 * n + part) + " to " +
                                    std::to_string(2 * n + 2 * part - 1) + " are damaged.";
        std::string bad = good;
        bad[h + 8 * (65536 + 1234) + 5] ^= 0x10;
        write_whole_file("bad.kqd", bad);
        Parallelizer& parallelizer = shared_parallelizer();
        KqdScratch small(8192);
        KqdScratch big(1 << 22);
        struct Read {
            const char* what;
            uint64_t start;  // relative to the file
            uint64_t count;
            bool stats;
            bool refused;
        };
        const Read reads[] = {
            {"whole", 0, n, false, true},
            {"statistics of the whole", 0, n, true, true},
            {"statistics over part of the part", part + 100000, 1000, true, true},
            {"first digits of the part", part, 5, false, true},
            {"last digit of the part", 2 * part - 1, 1, false, true},
            {"across into the part", part - 10, 20, false, true},
            {"the part before", 0, part, false, false},
            {"a few digits before", part - 10, 10, true, false},
            {"the part after", 2 * part, n - 2 * part, true, false},
        };
        for (const Read& r : reads) {
            for (int form = 0; form < 3; form++) {
                SCOPED_TRACE(std::string(r.what) + " / " + std::to_string(form));
                BasicKqdFileReader reader("bad.kqd", false);
                const DigitScratch scratch = form == 0 ? small.view() : big.view();
                const uint64_t tasks = form == 2 ? 8 : 1;
                std::vector<char> out(r.count);
                auto read = [&] {
                    // Form 1 in three sequential calls.
                    const uint64_t pieces = form == 1 ? 3 : 1;
                    for (uint64_t i = 0; i < pieces; i++) {
                        const uint64_t s = r.count * i / pieces;
                        const uint64_t e = r.count * (i + 1) / pieces;
                        DigitStats stats(radix);
                        if (r.stats) {
                            reader.load_stats(stats, 2 * n + r.start + s, e - s, scratch, parallelizer, tasks);
                        } else {
                            reader.load_digits(out.data() + s, nullptr, 2 * n + r.start + s, e - s, scratch,
                                               parallelizer, tasks);
                        }
                    }
                };
                if (r.refused) {
                    EXPECT_EQ(refusal(read), "bad.kqd: " + message);
                    // Found damaged, the part stays refused.
                    EXPECT_EQ(refusal(read), "bad.kqd: " + message);
                } else {
                    read();
                    if (!r.stats) {
                        EXPECT_TRUE(std::equal(out.begin(), out.end(), d.begin() + r.start));
                    }
                }
            }
        }
    }
}

// The header against every edit of its fields and its checksum lines: each
// is refused naming the file, before any digit is read; the writer's own
// file reads.
TEST(KqdChecksum, EveryHeaderEditIsRefused) {
    const std::vector<char> d = counting_digits(10, 2000);
    const std::string good = write_file("k", 10, 1000, 2500, 1, {{1000, 1000}}, d, "3.14159");
    const uint64_t h = sealed_size(10, "3.14159", 2500, 1000, 1);
    const std::string header = good.substr(0, h);
    const std::string words = good.substr(h);
    auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = header.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        std::string edited = header;
        edited.replace(at, from.size(), to);
        return edited + words;
    };
    const size_t sum_at = header.find("Checksum:\t") + 10;
    const std::string sum = header.substr(sum_at, 16);
    const size_t parts_at = header.find("PartChecksums:\t") + 15;
    const std::string parts = header.substr(parts_at, 16);
    std::string flipped_sum = sum;
    flipped_sum[3] = flipped_sum[3] == '0' ? '1' : '0';
    std::string flipped_part = parts;
    flipped_part[15] = flipped_part[15] == '0' ? '1' : '0';
    const std::string damaged = "Checksum mismatch: the header is damaged.";
    const std::string invalid = "Invalid Checksum";
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    const Case cases[] = {
        {"Blocksize raised", replace("Blocksize:\t1000", "Blocksize:\t1010"), damaged},
        {"Blocksize lowered", replace("Blocksize:\t1000", "Blocksize:\t990"), damaged},
        {"Blocksize doubled", replace("Blocksize:\t1000", "Blocksize:\t2000"), damaged},
        {"FirstDigits of another number", replace("FirstDigits:\t3.14159", "FirstDigits:\t2.71828"), damaged},
        {"FirstDigits shortened", replace("FirstDigits:\t3.14159", "FirstDigits:\t3.1415"), damaged},
        {"radix", replace("Base:\t10", "Base:\t16"), damaged},
        {"total raised", replace("TotalDigits:\t2500", "TotalDigits:\t2600"), damaged},
        {"total dropped", replace("TotalDigits:\t2500", "TotalDigits:\t0"), damaged},
        {"file number", replace("BlockID:\t1", "BlockID:\t0"), damaged},
        {"version", replace("FileVersion:\t1.1.0", "FileVersion:\t1.0.0"), damaged},
        {"a field repeated after the checksum",
         replace("EndHeader", "Blocksize:\t1010\r\nEndHeader"), damaged},
        {"part words", replace("ChecksumWords:\t65536", "ChecksumWords:\t65535"), damaged},
        {"a part checksum changed", replace(parts, flipped_part), damaged},
        {"the checksum changed", replace("Checksum:\t" + sum, "Checksum:\t" + flipped_sum), damaged},
        {"the checksum line deleted", replace("Checksum:\t" + sum + "\r\n", ""), "No checksum found."},
        {"the checksum key misspelt", replace("Checksum:\t", "Checksun:\t"), "No checksum found."},
        {"the checksum in capitals",
         replace(sum, std::string(sum.size(), 'A')), invalid},
        {"the checksum short", replace(sum + "\r\n", sum.substr(1) + "\r\n"), invalid},
        {"the part checksums deleted", replace("PartChecksums:\t" + parts, "Other:\t"), invalid},
        {"a part checksum not reduced", replace(parts, "1fffffffffffffff"), invalid},
        {"the part words deleted", replace("ChecksumWords:\t65536", "Other:\t"), invalid},
        {"the part words zero", replace("ChecksumWords:\t65536", "ChecksumWords:\t0"), invalid},
        {"both part lines deleted (an earlier version's form)",
         replace(header.substr(header.find("ChecksumWords:"), sum_at - 10 - header.find("ChecksumWords:")), ""),
         "Its checksum does not cover the header: the file is of an earlier version, or its header was edited."},
        {"never sealed", replace(sum, "----------------"),
         "The file was never finished: its checksum was not written."},
    };
    KqdScratch scratch(8192);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_whole_file("m.kqd", c.bytes);
        EXPECT_EQ(refusal([] { BasicKqdFileReader reader("m.kqd", false); }), "m.kqd: " + c.message);
        EXPECT_EQ(refusal([] { BasicKqdSetReader reader("m.kqd", false); }), "m.kqd: " + c.message);
    }
    // An earlier version's file: its checksum of the words alone is present,
    // and right, but does not cover the header.
    const uint64_t earlier = kqd_words_checksum(words.data(), 53, 0);
    std::string old = kqd_header(10, "3.14159", 2500, 1000, 1);
    std::string hex(16, '0');
    for (int i = 0; i < 16; i++) hex[15 - i] = "0123456789abcdef"[(earlier >> (4 * i)) & 15];
    old.insert(old.find("EndHeader"), "Checksum:\t" + hex + "\r\n\r\n");
    write_whole_file("old.kqd", old + words);
    EXPECT_EQ(refusal([] { BasicKqdFileReader reader("old.kqd", false); }),
              "old.kqd: Its checksum does not cover the header: the file is of an earlier version, or its header "
              "was edited.");

    write_whole_file("m.kqd", good);
    BasicKqdFileReader reader("m.kqd", false);
    std::vector<char> out(1000);
    reader.load_digits(out.data(), nullptr, 1000, 1000, scratch.view(), kqd_sequential, 1);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), d.begin()));
}

// A store that fails part-way (half its bytes written) and is stored again
// leaves the part checksums of what the file holds.
TEST(KqdChecksum, AFailedWriteStillSealsTheRightChecksums) {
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

TEST(KqdWriter, FirstDigitsThatWouldEndAHeaderLineAreRefused) {
    for (const std::string& text : {std::string("3.1\n4"), std::string("3.1\r4"), std::string("3.1\0" "4", 5)}) {
        try {
            BasicKqdFileWriter writer("line", text, 10, 100, 0, 0, false);
            ADD_FAILURE() << "made";
        } catch (const FileIO::FileException& e) {
            EXPECT_EQ(e.message, "Invalid first digits.");
        }
    }
    EXPECT_EQ(names_here(), std::vector<std::string>{});
}

}  // namespace kqd_file_test
}  // namespace kvp
