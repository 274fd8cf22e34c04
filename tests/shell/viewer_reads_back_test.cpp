// The digit viewer through the whole program (mode "digitviewer", answers on
// standard input) opens what it writes: an extraction from a later digit,
// which holds digits only, shows the digits and GMP's hash and counts of
// them. A set opened from its first file learns its length only from its
// last: statistics or a subset past that end are asked again, and the run
// goes on to its end with nothing made by the refused answers.
#include <gmp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "digits/files/digit_io.h"
#include "digits/files/kqd_set.h"
#include "platform/files/file_test_util.h"
#include "platform/parallel/parallel_framework.h"
#include "shell/program_child.h"
#include "shell/program_output.h"
#include "shell/run_modes.h"

namespace kvp::viewer_reads_back_test {
namespace {

namespace fs = std::filesystem;
using test::ChildResult;
using test::contains;
using test::padded;
using test::with_separators;

constexpr uint64_t kMillion = 1000000;

// n digit characters of the radix that differ from place to place.
std::string digit_text(int radix, uint64_t n) {
    std::string text(n, '0');
    uint64_t x = 99;
    for (uint64_t i = 0; i < n; i++) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        text[i] = "0123456789abcdef"[(x >> 33) % radix];
    }
    return text;
}

// The statistics row after every digit of `digits` counted from digit 1 of a
// file that holds them alone: the position, GMP's hash of them as an
// integer, their counts.
std::string digits_only_row(const std::string& digits, int radix) {
    mpz_t z;
    mpz_init_set_str(z, digits.c_str(), radix);
    const unsigned long hash = mpz_fdiv_ui(z, (1ul << 61) - 1);
    mpz_clear(z);
    uint64_t counts[16] = {};
    for (char c : digits) counts[c <= '9' ? c - '0' : c - 'a' + 10]++;
    std::string list = "{";
    for (int v = 0; v < radix; v++) list += (v ? "," : "") + std::to_string(counts[v]);
    return padded(with_separators(digits.size()), 20) + padded(std::to_string(hash), 21) + list + "}\n";
}

// The viewer over `source`, answering `answers` after the path.
ChildResult viewer(const std::string& source, const std::string& answers) {
    return test::program_in_child({"pause:-2", "digitviewer"}, source + "\n" + answers);
}

bool viewer_missing() { return !mode_runners().digit_viewer; }

TEST(ViewerReadsBack, AnExtractionFromALaterDigitOpensInTheViewer) {
    if (viewer_missing()) GTEST_SKIP() << "the digit viewer (mode \"digitviewer\") is not built yet";
    for (int radix : {10, 16}) {
        SCOPED_TRACE(radix);
        const std::string digits = digit_text(radix, kMillion + 20);
        test::write_whole_file("source.txt", "3." + digits);
        const ChildResult extract = viewer("source.txt", "2\n5\n1000005\nlater\n");
        ASSERT_EQ(extract.exit_code, 0) << extract.output;
        const std::string later = digits.substr(4, kMillion + 1);
        ASSERT_TRUE(test::read_whole_file("later.txt") == later) << "the extraction holds other bytes";

        const ChildResult view = viewer("later.txt", "0\n1\n20\n");
        EXPECT_EQ(view.exit_code, 0) << view.output;
        EXPECT_TRUE(contains(view.output, "Digits after Decimal Place: 1,000,001\n")) << view.output;
        EXPECT_TRUE(contains(view.output, "Digits to View: \n" + later.substr(0, 10) + " " + later.substr(10, 10) +
                                              " \n\n"))
            << view.output;
        const ChildResult stats = viewer("later.txt", "1\n1\n1000001\n");
        EXPECT_EQ(stats.exit_code, 0) << stats.output;
        EXPECT_TRUE(contains(stats.output, digits_only_row(later, radix))) << stats.output;
        fs::remove("later.txt");
    }
}

// The names in the working folder.
std::set<std::string> entries() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) names.insert(entry.path().filename().string());
    return names;
}

TEST(ViewerReadsBack, PastTheEndOfASetThatLearnsItsLengthIsAskedAgain) {
    if (viewer_missing()) GTEST_SKIP() << "the digit viewer (mode \"digitviewer\") is not built yet";
    // 2,500,000 digits in files of 1,000,000: only the last, number 2, knows
    // the count.
    const std::string digits = digit_text(10, 2500000);
    std::string values = digits;
    for (char& c : values) c = static_cast<char>(c - '0');
    {
        std::unique_ptr<char, void (*)(void*)> scratch(static_cast<char*>(std::aligned_alloc(4096, 1 << 20)),
                                                       std::free);
        SequentialParallelizer sequential;
        fs::create_directory("src");
        BasicKqdSetWriter writer("src", "pi", "3.", 10, kMillion, 2500000, false);
        writer.store_digits(values.data(), 0, values.size(), {scratch.get(), 1 << 20}, sequential, 1);
    }
    const std::string source = "src/pi/pi - 0.kqd";
    const std::string end = "There are only 2,500,000 digits after the decimal place.\n";

    const ChildResult stats = viewer(source, "1\n2000001\n3000000\n2000001\n2500000\n");
    EXPECT_EQ(stats.exit_code, 0) << stats.output;
    EXPECT_TRUE(contains(stats.output, end)) << stats.output;
    EXPECT_TRUE(contains(stats.output, "\n2,500,000 ")) << stats.output;

    // File 3 lies past the end: asked again, then files 2 to 3 clipped to it.
    const std::set<std::string> before = entries();
    const ChildResult subset = viewer(source, "4\n1000000\n3\n3\n1000000\n2\n3\npart\n\n");
    EXPECT_EQ(subset.exit_code, 0) << subset.output;
    EXPECT_TRUE(contains(subset.output, end)) << subset.output;
    EXPECT_FALSE(contains(subset.output, "missing")) << subset.output;
    std::set<std::string> made = before;
    made.insert("part");
    EXPECT_EQ(entries(), made);
    EXPECT_FALSE(fs::exists("part/part - 3.kqd"));
    BasicKqdSetReader part("part/part - 2.kqd", false);
    EXPECT_EQ(part.get_digits(), 2500000u);
    std::string back(500000, '\0');
    std::unique_ptr<char, void (*)(void*)> scratch(static_cast<char*>(std::aligned_alloc(4096, 1 << 20)), std::free);
    SequentialParallelizer sequential;
    part.load_digits(back.data(), nullptr, 2000000, 500000, {scratch.get(), 1 << 20}, sequential, 1);
    EXPECT_TRUE(back == values.substr(2000000)) << "the subset holds other digits";
}

}  // namespace
}  // namespace kvp::viewer_reads_back_test
