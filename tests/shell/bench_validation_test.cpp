// A whole benchmark through the program leaves its validation file beside
// its digits, and what the file states about the digits is what an
// independent computation of them gives.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/fatal.h"
#include "core/options.h"
#include "platform/files/sha.h"
#include "session/validation_seal.h"
#include "shell/entry.h"
#include "shell/program_child.h"
#include "shell/program_output.h"
#include "support/child_process.h"
#include "support/digit_oracle.h"

namespace kvp::bench_validation_test {
namespace {

using test::contains;

// Binary mode keeps the CR LF line ends and the byte order mark, which the offsets and the seal
// check below depend on. A file that cannot be opened reads as an empty string, so the later size
// and section checks report it.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The value of the line that starts with `label`, up to its CR LF.
std::string value_of(const std::string& text, const std::string& label) {
    // The label must follow a line end, so the same words in the middle of a line do not count,
    // and neither does the file's very first line.
    const size_t at = text.find("\r\n" + label);
    // The marker takes the place of a value, so a comparison fails with the name of the label that
    // was not there.
    if (at == std::string::npos) return "<missing " + label + ">";
    const size_t begin = at + 2 + label.size();
    // Without a closing CR LF the length becomes huge and substr cuts it to the end of the text.
    return text.substr(begin, text.find("\r\n", begin) - begin);
}

// The benchmark runs in a child process, and the parent then judges only what it printed and the
// files it left. ASSERT is used where the steps after it would index into data that is not there.
TEST(BenchValidation, OneMillionDigitsOfPi) {
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::create_directories("bench-validation");
    const test::ChildResult result = test::run_in_child([] {
        // The directory changes in the child alone, so the parent's relative paths still start at
        // the test's folder.
        if (chdir("bench-validation") != 0) end_program(3);
        Console::color_enabled = false;
        pause_level = -2;
        pause_on_exit = false;
        skip_warnings = true;
        const char* argv[] = {"kalvenor", "pause:-2", "priority:0", "bench", "1M"};
        end_program(run_program(5, argv));
    });
    ASSERT_EQ(result.exit_code, 0) << result.output;

    // The digits and the file named after the constant and the local time.
    std::string name;
    // regex_match needs the whole file name to fit, so the digit file "Pi - Dec - Chudnovsky.txt"
    // is passed over.
    const std::regex stamp_name(R"(Pi - \d{8}-\d{6}\.txt)");
    for (const auto& entry : std::filesystem::directory_iterator(home / "bench-validation")) {
        const std::string file = entry.path().filename();
        if (std::regex_match(file, stamp_name)) name = file;
    }
    ASSERT_FALSE(name.empty()) << result.output;
    EXPECT_TRUE(contains(result.output, "Validation File: " + name + "\n")) << result.output;
    const std::string text = read_all("bench-validation/" + name);
    const std::string digit_file = read_all("bench-validation/Pi - Dec - Chudnovsky.txt");
    // "3." and 1,048,576 decimals make 1,048,578 bytes, with no line end after them.
    ASSERT_EQ(digit_file.size(), 1048578u);

    // The sections in their order.
    const char* sections[] = {
        "\xEF\xBB\xBF" "Benchmark Validation File - DO NOT MODIFY!", "\r\nValidation Version:    1.3\r\n",
        "\r\nUser:                  ",  "\r\nOperating System:",       "\r\nConstant:              Pi\r\n",
        "\r\nAlgorithm:             ", "\r\nDecimal Digits:        1,048,576\r\n",
        "\r\nHexadecimal Digits:    Disabled\r\n", "\r\nComputation Mode:      Ram Only\r\n",
        "\r\nThreading Mode:        Push Pool", "\r\nWorking Memory:        ", "\r\nTotal Memory:          ",
        "\r\n\r\nConfiguration Dump:\r\n{\r\n", "\r\nStart Date:            ", "\r\nTotal Computation Time:    ",
        "\r\nCPU Utilization:           ", "\r\nLast Decimal Digits:\r\n", "\r\nSHA256-dec(",
        "\r\nDec Counts: {", "\r\nDec Hash: ", "\r\nSpot Check:                 ",
        "\r\nTimer Sanity Check:         ", "\r\nColors:                     No\r\n",
        "\r\nEvent Log:\r\n", "End Computation\r\n\r\n----\r\n\r\nChecksum0: ",
    };
    size_t at = 0;
    for (const char* section : sections) {
        // Each search starts where the last match ended, which is what proves the order. A match
        // that ends in CR LF gives those two bytes back, since the next section's text may begin
        // with the same line end.
        const size_t found = text.find(section, at);
        ASSERT_NE(found, std::string::npos) << section << "\n" << text;
        // The line end may open the next section.
        at = found + std::string(section).size() - (std::string(section).ends_with("\r\n") ? 2 : 0);
    }
    EXPECT_FALSE(contains(text, "Hex Counts:"));
    EXPECT_FALSE(contains(text, "Logical Largest Checkpoint:"));

    // The seal binds the text as written.
    const size_t end = text.rfind("----");
    ASSERT_NE(end, std::string::npos);
    // The trailer is computed over everything up to and including the four hyphens, and compared
    // with all that follows, so extra bytes at the end fail too.
    EXPECT_EQ(text.substr(end + 4), validation_trailer(text.substr(0, end + 4)));

    // The last digits are the digit file's: 1,048,576 = 50 x 20,971 + 26.
    const std::string tail = digit_file.substr(digit_file.size() - 76);
    // A space follows every tenth digit, even the last of a full row: 50 digits end in a space,
    // while 26 give two groups of ten and a bare six.
    auto grouped = [](const std::string& digits) {
        std::string out;
        for (size_t i = 0; i < digits.size(); ++i) {
            out += digits[i];
            if (i % 10 == 9) out += ' ';
        }
        return out;
    };
    EXPECT_TRUE(contains(text, "Last Decimal Digits:\r\n" + grouped(tail.substr(0, 50)) + " :  1,048,550\r\n" +
                                   grouped(tail.substr(50)) + "\r\n\r\n"))
        << text;

    // Hash, counts and the digest of the extra digits from MPFR's digits.
    const std::string sha_line = value_of(text, "SHA256-dec(");
    // The match holds iterators into sha_line, which must stay alive and unchanged while range is
    // read.
    std::smatch range;
    ASSERT_TRUE(std::regex_match(sha_line, range, std::regex(R"(([\d,]+) - ([\d,]+)\): ([0-9a-f]{64}))"))) << sha_line;
    // stoull stops at the first comma and would read "1,048,577" as 1.
    auto number = [](std::string s) {
        std::erase(s, ',');
        return std::stoull(s);
    };
    const uint64_t first = number(range[1]);
    const uint64_t last = number(range[2]);
    // Positions count from 1 after the point, so the hashed digits begin right behind the last one
    // in the digit file.
    ASSERT_EQ(first, 1048577u);
    ASSERT_GE(last, first);
    const std::string pi = test::oracle_text([](mpfr_ptr x) { mpfr_const_pi(x, MPFR_RNDN); }, 10, last);
    ASSERT_EQ(digit_file, pi.substr(0, 1048578));

    Sha256 sha;
    // Two characters skip "3." and the minus one turns a position into an index: position
    // 1,048,577 is at index 1,048,578. Both ends belong to the range, hence the plus one in the
    // length.
    sha.update(pi.data() + 2 + first - 1, last - first + 1);
    sha.finish();
    EXPECT_EQ(range[3].str(), digest_to_hex(sha.state));

    uint64_t counts[10] = {};
    // Counting starts behind "3.", so the integer part is not among the counts.
    for (size_t i = 2; i < 2 + 1048576; ++i) counts[pi[i] - '0']++;
    std::string expected_counts = "{";
    for (int d = 0; d < 10; ++d) expected_counts += std::to_string(counts[d]) + (d < 9 ? "," : "}");
    EXPECT_EQ(value_of(text, "Dec Counts: "), expected_counts);

    // Here the leading 3 does belong, as the hash is of the whole number scaled by a power of ten.
    EXPECT_EQ(value_of(text, "Dec Hash: Floor(|x| * 10^dec) mod (2^61 - 1) = "),
              std::to_string(test::oracle_hash(pi.substr(0, 1048578), 10)));

    // The program's own validator takes the file as written, and a changed
    // digit of it no more.
    const std::string path = "bench-validation/" + name;
    // The path is given as the answer on standard input, and the file is read anew at each call,
    // so the same lambda serves before and after the change.
    auto validate = [&path] { return test::program_in_child({"pause:-2", "validate"}, path + "\n"); };
    const test::ChildResult passed = validate();
    EXPECT_EQ(passed.exit_code, 0) << passed.output;
    EXPECT_TRUE(contains(passed.output, "Validation Passed!")) << passed.output;
    std::string changed = text;
    // 22 is the length of the label with its CR LF, so this is the first digit of the full row.
    const size_t digit = changed.find("Last Decimal Digits:\r\n") + 22;
    // The new digit differs whatever the old one was, and the length stays the same.
    changed[digit] = changed[digit] == '0' ? '1' : '0';
    {
        // The inner block closes the stream, so the whole text is on disk before the validator
        // opens it.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << changed;
    }
    const test::ChildResult failed = validate();
    EXPECT_EQ(failed.exit_code, 1) << failed.output;
    EXPECT_FALSE(contains(failed.output, "Validation Passed!")) << failed.output;
}

}  // namespace
}  // namespace kvp::bench_validation_test
