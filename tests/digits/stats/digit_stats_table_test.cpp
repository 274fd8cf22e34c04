/*
 * Checks the running table of digit statistics and the digest of a digit range, on digits held in
 * memory. A test calls compute_stats(), which prints the header and sets the table up at a start
 * offset; it then loads digits into table.stats, advances table.current and prints a row. The
 * expected rows are rebuilt from the same text with GMP and a plain count. HashedDigits is
 * compared with fixed digests instead.
 */
#include "digits/stats/digit_stats_table.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console_capture.h"
#include "core/text_format.h"
#include "core/exceptions.h"
#include "digits/files/digit_io.h"
#include "digits/text/pi_text.h"
#include "digits/stats/hashed_digits.h"
#include "platform/parallel/parallel_framework.h"

namespace {

using kvp::DigitScratch;
using kvp::DigitStats;
using kvp::test::pi_text;

// Digits held in memory, read whole; the scratch it is given is checked to
// be what it asked for.
class MemoryReader final : public kvp::BasicDigitReader {
public:
    // Stores the digits as values, not characters. '0' to '9' sort before the letters, so one
    // comparison separates them: 'f' becomes 15. Letters must be lower case.
    MemoryReader(uint8_t radix, std::string text) : BasicDigitReader(radix), text_(std::move(text)) {
        const size_t point = text_.find('.');
        // Without a point the text is digits only.
        for (size_t i = point == std::string::npos ? 0 : point + 1; i < text_.size(); i++) {
            const char c = text_[i];
            digits_.push_back(static_cast<char>(c <= '9' ? c - '0' : c - 'a' + 10));
        }
    }

    // The opening text keeps the integer part and the point, which digits_ leaves out.
    std::string get_first_digits() override { return text_.substr(0, 64); }
    uint64_t get_digits() override { return digits_.size(); }
    bool check_range(uint64_t start, uint64_t count) override { return start + count <= digits_.size(); }
    uint64_t get_buffer_size(uint64_t count, uint64_t preferred) override {
        // At least one page, and no more than the count can use. For 10 digits a preference of
        // 65536 gives 8192, as 10 + 4096 rounds up to two pages; a preference of 0 gives 4096.
        return std::min(std::max<uint64_t>(preferred, 4096), kvp::roundup4096(count + 4096));
    }
    void clear_cache() override {}
    void load_stats(DigitStats& stats, uint64_t start, uint64_t count, DigitScratch buffer, kvp::Parallelizer& p,
                    uint64_t tasks) override {
        // The digits need storage of their own, because load_digits() overwrites the scratch.
        std::vector<char> out(count);
        load_digits(out.data(), &stats, start, count, buffer, p, tasks);
    }
    void load_digits(char* out, DigitStats* stats, uint64_t start, uint64_t count, DigitScratch buffer,
                     kvp::Parallelizer&, uint64_t) override {
        // A preference of 0 asks for the smallest size, so a caller may pass more but not less.
        EXPECT_GE(buffer.size, get_buffer_size(count, 0));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data) % 4096, 0u);
        // Writing all of it also exposes a caller that keeps data there or passes a size larger
        // than its memory.
        std::memset(buffer.data, 0x33, buffer.size);  // the whole scratch is the reader's
        std::memcpy(out, digits_.data() + start, count);
        // The statistics are optional, and they are fed digit values from 0 to radix - 1.
        if (stats != nullptr) stats->feed(out, count);
    }

private:
    std::string text_;
    std::vector<char> digits_;
};

// The prime modulus of the hashes in the table.
constexpr uint64_t mersenne61 = (uint64_t(1) << 61) - 1;

// floor(|x| * R^n) mod 2^61-1 of the text, by GMP: its first n fraction
// digits with the integer part, read as one integer.
uint64_t gmp_hash(const std::string& text, int base, uint64_t from, uint64_t n, bool with_integer) {
    const size_t point = text.find('.');
    std::string digits = text.substr(point + 1 + from, n);
    // Joins the integer part directly to the digits, so it makes sense only with from 0. "3.14159"
    // with n 3 gives 3141.
    if (with_integer) digits = text.substr(0, point) + digits;
    // An empty range hashes to 0; GMP would not accept the empty string as a number.
    if (digits.empty()) return 0;
    mpz_t z;
    mpz_init_set_str(z, digits.c_str(), base);
    const uint64_t hash = mpz_fdiv_ui(z, mersenne61);
    mpz_clear(z);
    return hash;
}

// Counts each digit value in n digits after the point, written as the table prints it. Four digits
// of "3.1415" in base 10 give {0,2,0,0,1,1,0,0,0,0}. The text must hold from + n fraction digits.
std::string counts_of(const std::string& text, uint64_t from, uint64_t n, int base) {
    std::vector<uint64_t> counts(base, 0);
    const size_t point = text.find('.');
    for (uint64_t i = 0; i < n; i++) {
        const char c = text[point + 1 + from + i];
        counts[c <= '9' ? c - '0' : c - 'a' + 10]++;
    }
    std::string result = "{";
    for (int v = 0; v < base; v++) result += (v ? "," : "") + std::to_string(counts[v]);
    return result + "}";
}

// Fills with spaces on the right and never cuts: a text longer than the width stays whole.
std::string pad(std::string text, size_t width) {
    text.resize(std::max(width, text.size()), ' ');
    return text;
}

TEST(DigitStatsTable, RowsShowTheHashesOfPi) {
    for (int base : {10, 16}) {
        const std::string text = pi_text(base, 3000);
        MemoryReader reader(static_cast<uint8_t>(base), text);
        kvp::SequentialParallelizer sequential;
        // Page-aligned because the reader checks the address, and static to keep 64 KiB off the
        // stack.
        alignas(4096) static char scratch[1 << 16];
        // From the first digit the whole number's hash has its own column.
        for (uint64_t start : {uint64_t(0), uint64_t(17)}) {
            kvp::test::ConsoleCapture capture({}, true);
            kvp::DigitStatsTable table;
            kvp::compute_stats(table, reader, start);
            // Labels count digits from 1 while offsets count from 0, so start 17 is shown as 18.
            const std::string from = std::to_string(start + 1);
            std::string header = pad("Current Offset", 20);
            if (start == 0) header += pad("Hash(start - current)", 23);
            header += pad("Hash(" + from + " - current)  ", 21) + "Digit Counts (" + from + " - current)\n";
            EXPECT_EQ(capture.take(), header);
            // The column is 21 wide until its label needs more. "Hash(18 - current)  " has 20
            // characters, and a four-digit position makes 22.
            EXPECT_EQ(table.label_width, std::max<size_t>(21, ("Hash(" + from + " - current)  ").size()));

            // The step of 0 prints a row before any digit is read. The steps add up to 1735, so
            // even from 17 the last offset is 1752, within the 3000 digits.
            for (uint64_t step : {uint64_t(0), uint64_t(1), uint64_t(500), uint64_t(1234)}) {
                reader.load_stats(table.stats, table.current, step, {scratch, sizeof(scratch)}, sequential, 1);
                // Loading updates only the statistics. The offset has to be advanced by hand
                // before the row is printed, or the next load would read the same digits again.
                table.current += step;
                table.print_row();
                const uint64_t n = table.current - start;
                std::string row = pad(kvp::to_string_commas(table.current), 20);
                // This hash covers the integer 3 and every digit up to the current offset; the
                // next one leaves the integer part out.
                if (start == 0) row += pad(std::to_string(gmp_hash(text, base, 0, table.current, true)), 23);
                row += pad(std::to_string(gmp_hash(text, base, start, n, false)), table.label_width);
                row += counts_of(text, start, n, base) + "\n";
                EXPECT_EQ(capture.take(), row) << base << " " << start;
            }
        }
    }
}

TEST(DigitStatsTable, FirstRowOfTheWholeNumberIsItsIntegerPart) {
    MemoryReader reader(10, "1234.5");
    kvp::test::ConsoleCapture capture;
    kvp::DigitStatsTable table;
    kvp::compute_stats(table, reader, 0);
    // Drops the header, so that only the row is compared.
    capture.clear();
    table.print_row();
    // With no digit read the whole number is 1234, while the hash of the digits and all counts are
    // still 0.
    EXPECT_EQ(capture.output(), pad("0", 20) + pad("1234", 23) + pad("0", 21) + "{0,0,0,0,0,0,0,0,0,0}\n");
}

// Digits only, without an integer part: no column of the whole number, the
// hash and counts of the digits as from any other start.
TEST(DigitStatsTable, DigitsOnlyHaveNoWholeNumberColumn) {
    MemoryReader reader(10, "31415926");
    kvp::test::ConsoleCapture capture({}, true);
    kvp::DigitStatsTable table;
    // With IntegerPart::none a text without a point is accepted; the default call refuses one, as
    // the Refusals test shows.
    kvp::compute_stats(table, reader, 0, kvp::IntegerPart::none);
    EXPECT_EQ(capture.take(), pad("Current Offset", 20) + pad("Hash(1 - current)  ", 21) +
                                  "Digit Counts (1 - current)\n");
    kvp::SequentialParallelizer sequential;
    alignas(4096) static char scratch[1 << 13];
    reader.load_stats(table.stats, 0, 8, {scratch, sizeof(scratch)}, sequential, 1);
    table.current = 8;
    table.print_row();
    // 31415926 is below 2^61-1, so the hash is the number itself. The digit 1 occurs twice, and 0,
    // 7 and 8 do not occur.
    EXPECT_EQ(capture.take(), pad("8", 20) + pad("31415926", 21) + "{0,2,1,1,1,1,1,0,0,1}\n");
}

// Each case gives the reader's radix and text, then the function and message the exception must
// carry. The reader itself accepts both, so the refusal comes from compute_stats() or from what it
// calls.
TEST(DigitStatsTable, Refusals) {
    struct Case {
        uint8_t radix;
        const char* first;
        const char* function;
        const char* message;
    };
    const Case cases[] = {
        {10, "31415", "compute_stats()", "No decimal place found."},
        {8, "3.14", "top_hash()", "Invalid radix."},
    };
    for (const Case& c : cases) {
        MemoryReader reader(c.radix, c.first);
        kvp::DigitStatsTable table;
        try {
            kvp::compute_stats(table, reader, 0);
            ADD_FAILURE() << c.first;
        } catch (const kvp::InvalidParametersException& e) {
            EXPECT_EQ(e.function, c.function);
            EXPECT_EQ(e.message, c.message);
        }
    }
}

TEST(HashedDigits, DigestOfTheDigitText) {
    // Published-tool digests of the texts "1415926535", "243f6a8885" and "".
    MemoryReader decimal(10, pi_text(10, 100));
    // The arguments are the first digit after the point, counted from 0, and the number of digits.
    // The integer 3 is not part of the digest.
    EXPECT_EQ(kvp::HashedDigits(decimal, 0, 10).digest,
              "66181a051b887271f036c64620bce3225af7d38f9e3f4a16dfc55de7d351f44b");
    MemoryReader hex(16, pi_text(16, 100));
    const kvp::HashedDigits h(hex, 0, 10);
    // The digest is taken over characters and not digit values, with the hexadecimal letters in
    // lower case.
    EXPECT_EQ(h.digest, "4c52639b9abbcc9c55bebd9c8ed9862c389f118c50403927e1db826f4dc9d607");
    EXPECT_EQ(h.start, 0u);
    EXPECT_EQ(h.length, 10u);
    // A length of 0 digests the empty text, so the start of 50 has no influence.
    EXPECT_EQ(kvp::HashedDigits(decimal, 50, 0).digest,
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    MemoryReader octal(8, "3.1");
    try {
        // The constructor refuses the radix although the reader does hold the digit asked for.
        kvp::HashedDigits bad(octal, 0, 1);
        ADD_FAILURE() << "radix 8 accepted";
    } catch (const kvp::InvalidParametersException& e) {
        EXPECT_EQ(e.function, "HashedDigits()");
        EXPECT_EQ(e.message, "Invalid Radix.");
    }
}

}  // namespace
