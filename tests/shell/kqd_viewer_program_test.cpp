// Pi's digits through the whole program: written as a text file, as one
// compressed file and as a set of compressed files, then opened with the
// digit viewer (mode "digitviewer", answers on standard input). Every form
// extracts to the text run's bytes, views and statistics show the text
// file's digits and GMP's figures, and a damaged set gives an error naming
// the file and shows none of the damaged digits.
#include <gmp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "digits/files/digit_io.h"
#include "digits/files/digit_stats.h"
#include "digits/files/kqd_set.h"
#include "platform/parallel/parallel_framework.h"
#include "shell/program_child.h"
#include "shell/program_output.h"
#include "shell/run_modes.h"
#include "support/child_process.h"

namespace kvp::kqd_viewer_program_test {
namespace {

namespace fs = std::filesystem;
using test::ChildResult;
using test::contains;
using test::padded;
using test::with_separators;
using test::program_in_child;

// Sets of four files of the fewest digits per file the program writes; the
// hexadecimal digits of the decimal run, fewer, end in a partial fourth.
constexpr uint64_t kPerFile = 1000000;
constexpr uint64_t kFiles = 4;
constexpr uint64_t kDigits = kFiles * kPerFile;

// The output option of the sets: kPerFile digits per file.
const std::string set_option = "-C:" + std::to_string(kPerFile);

struct Radix {
    int radix;
    std::string size_option;  // the digits asked for in this radix
    const char* stem;         // the output name of this radix's digits
};

const Radix decimal{10, "-dec:" + std::to_string(kDigits), "Pi - Dec - Chudnovsky"};
const Radix hexadecimal{16, "-hex:" + std::to_string(kDigits), "Pi - Hex - Chudnovsky"};

// The name of a set's file by its number.
std::string set_file_name(const std::string& stem, uint64_t file) {
    return stem + " - " + std::to_string(file) + ".kqd";
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The whole program in a child working in `folder`.
ChildResult run_in(const std::string& folder, std::vector<const char*> argv, const std::string& input = "") {
    return program_in_child(std::move(argv), input, [&] {
        if (chdir(folder.c_str()) != 0) _exit(3);
    });
}

// The folder of one computation of the program, made once per test folder:
// `custom <constant> <size> [output]` with the output options given. Each
// test works in its own folder, removed after it, so a cached run counts only
// while its folder is still there.
const std::string& computed(const std::string& constant, const std::string& size, const std::string& output) {
    static std::map<std::string, std::string> folders;
    static uint64_t runs = 0;
    const std::string key = constant + " " + size + " " + output;
    auto it = folders.find(key);
    if (it != folders.end() && fs::exists(it->second)) return it->second;
    if (it != folders.end()) folders.erase(it);
    const std::string folder = fs::absolute("runs/" + std::to_string(runs++)).string();
    fs::create_directories(folder);
    std::vector<const char*> argv{"pause:-2", "priority:0", "custom", constant.c_str(), size.c_str()};
    if (!output.empty()) argv.push_back(output.c_str());
    const ChildResult result = run_in(folder, argv);
    EXPECT_EQ(result.exit_code, 0) << key << "\n" << result.output;
    return folders.emplace(key, folder).first->second;
}

std::string text_run(const Radix& r) { return computed("pi", r.size_option, "") + "/" + r.stem + ".txt"; }
std::string single_run(const Radix& r) {
    return computed("pi", r.size_option, "-C:-1") + "/" + r.stem + " - 0.kqd";
}
std::string set_folder(const Radix& r) { return computed("pi", r.size_option, set_option) + "/" + r.stem; }
std::string set_run(const Radix& r) { return set_folder(r) + "/" + r.stem + " - 0.kqd"; }

// The viewer over `source`, answering `answers` after the path.
ChildResult viewer(const std::string& folder, const std::string& source, const std::string& answers) {
    return run_in(folder, {"pause:-2", "digitviewer"}, source + "\n" + answers);
}

// What the digit viewer shows for the digits `text` from 0-based offset a:
// lines of 50 places in groups of ten, the line's last position after it.
std::string view_layout(uint64_t a, const std::string& text) {
    std::string out;
    uint64_t p = a / 50 * 50;
    int tens = 0;
    int fifties = 0;
    auto put = [&](char c) {
        tens++;
        fifties++;
        p++;
        out += c;
        if (tens == 10) {
            tens = 0;
            out += ' ';
        }
        if (fifties == 50) {
            fifties = 0;
            out += " :  " + with_separators(p) + "\n";
        }
    };
    for (uint64_t blanks = a - p; blanks > 0; blanks--) put(' ');
    for (char c : text) put(c);
    out += p > 49 ? "\n" : "\n\n";
    return out;
}

// The statistics row the viewer prints after counting digits 1 to the end
// of a text file: whole number's hash, the digits' hash, their counts.
std::string whole_stats_row(const std::string& text_file, int radix) {
    const size_t point = text_file.find('.');
    const std::string digits = text_file.substr(point + 1);
    const unsigned long prime = (1ul << 61) - 1;
    mpz_t z;
    mpz_init(z);
    mpz_set_str(z, digits.c_str(), radix);
    const unsigned long range_hash = mpz_fdiv_ui(z, prime);
    mpz_set_str(z, (text_file.substr(0, point) + digits).c_str(), radix);
    const unsigned long whole_hash = mpz_fdiv_ui(z, prime);
    mpz_clear(z);
    uint64_t counts[16] = {};
    for (char c : digits) counts[c <= '9' ? c - '0' : c - 'a' + 10]++;
    std::string list = "{";
    for (int v = 0; v < radix; v++) list += (v ? "," : "") + std::to_string(counts[v]);
    list += "}";
    return padded(with_separators(digits.size()), 20) + padded(std::to_string(whole_hash), 23) +
           padded(std::to_string(range_hash), 21) + list + "\n";
}

bool viewer_missing() { return !mode_runners().digit_viewer; }

// Extracts every digit of `source` into folder/name and returns the bytes.
std::string extract_all(const std::string& folder, const std::string& source, const std::string& name) {
    const std::string answers = "2\n1\n" + std::to_string(kDigits) + "\n" + name + "\n";
    const ChildResult result = viewer(folder, source, answers);
    EXPECT_EQ(result.exit_code, 0) << source << "\n" << result.output;
    EXPECT_TRUE(contains(result.output, "Processing " + with_separators(kDigits) + " digits...")) << result.output;
    return read_file(folder + "/" + name);
}

// Views at the digits 1, 49, 3,999,951 (the last line) and the last 100, and
// statistics over every digit, all against the text file.
void expect_views_and_stats(const std::string& folder, const std::string& source, const std::string& text,
                            int radix) {
    const std::string digits = text.substr(text.find('.') + 1);
    ASSERT_EQ(digits.size(), kDigits);
    struct View {
        uint64_t start;  // 1-based
        uint64_t count;
    };
    for (const View v : {View{1, 100}, View{49, 100}, View{kDigits - 49, 50}, View{kDigits - 99, 100}}) {
        SCOPED_TRACE(v.start);
        const std::string answers = "0\n" + std::to_string(v.start) + "\n" + std::to_string(v.count) + "\n";
        const ChildResult result = viewer(folder, source, answers);
        EXPECT_EQ(result.exit_code, 0) << result.output;
        EXPECT_TRUE(contains(result.output, view_layout(v.start - 1, digits.substr(v.start - 1, v.count))))
            << result.output;
    }
    const ChildResult stats = viewer(folder, source, "1\n1\n" + std::to_string(kDigits) + "\n");
    EXPECT_EQ(stats.exit_code, 0) << stats.output;
    EXPECT_TRUE(contains(stats.output, "Hash(A - B) are the digits from A - B as an integer modulo (2^61 - 1)."))
        << stats.output;
    EXPECT_TRUE(contains(stats.output, whole_stats_row(text, radix))) << stats.output;
}

// The program's compressed output read back through the set reader: the
// text run's digits, its first digits, and the count the files know.
void expect_reads_as_text(const std::string& source, const std::string& text, int radix, bool single) {
    const std::string digits = text.substr(2);
    BasicKqdSetReader reader(source, false);
    EXPECT_EQ(reader.radix, radix);
    EXPECT_EQ(reader.get_first_digits().substr(0, 10), text.substr(0, 10));
    // A last file that is full carries no total, so neither form knows it.
    EXPECT_EQ(reader.get_digits(), 0u);
    EXPECT_EQ(reader.block_digits(), single ? kDigits : kPerFile);
    const uint64_t size = reader.get_buffer_size(kDigits, uint64_t(1) << 24);
    std::unique_ptr<char[], void (*)(void*)> buffer(static_cast<char*>(std::aligned_alloc(4096, roundup4096(size))),
                                                     std::free);
    std::string out(kDigits, '\0');
    SequentialParallelizer sequential;
    reader.load_digits(out.data(), nullptr, 0, kDigits, {buffer.get(), roundup4096(size)}, sequential, 1);
    for (char& c : out) c = static_cast<char>(c < 10 ? '0' + c : 'a' + c - 10);
    EXPECT_TRUE(out == digits);
}

// One radix and one compressed form (the single file of -C:-1 or the set
// of -C:1000000): extraction to the text run's bytes, the text file
// compressed in the same form and extracted again, views and statistics.
void check_compressed_form(const Radix& r, bool single) {
    const std::string text = read_file(text_run(r));
    ASSERT_EQ(text.size(), kDigits + 2);
    const std::string source = single ? single_run(r) : set_run(r);
    ASSERT_TRUE(fs::exists(source)) << source;
    expect_reads_as_text(source, text, r.radix, single);
    if (viewer_missing()) GTEST_SKIP() << "the digit viewer (mode \"digitviewer\") is not built yet";
    const std::string folder = fs::absolute(single ? "single" : "set").string();
    fs::create_directories(folder + "/cmp");

    EXPECT_TRUE(extract_all(folder, source, "from_kqd.txt") == text) << "the extraction differs from the text run";

    // Digits per file 0 asks for one file; the blank path is the working folder.
    const std::string per_file = single ? "0" : std::to_string(kPerFile);
    const std::string path = single ? " " : "cmp";
    const ChildResult compressed =
        viewer(folder, text_run(r), "3\n" + std::to_string(kDigits) + "\n" + per_file + "\nagain\n" + path + "\n");
    EXPECT_EQ(compressed.exit_code, 0) << compressed.output;
    // Even one file of all the digits lies in a folder of the name.
    const std::string again_folder = single ? folder + "/again/" : folder + "/cmp/again/";
    const std::string again = again_folder + "again - 0.kqd";
    ASSERT_TRUE(fs::exists(again)) << compressed.output;
    EXPECT_EQ(fs::exists(again_folder + "again - 1.kqd"), !single);
    EXPECT_EQ(fs::exists(again_folder + set_file_name("again", kFiles - 1)), !single);
    EXPECT_FALSE(fs::exists(again_folder + set_file_name("again", kFiles)));
    EXPECT_TRUE(extract_all(folder, again, "from_again.txt") == text) << "the second extraction differs";

    expect_views_and_stats(folder, source, text, r.radix);
    if (single) expect_views_and_stats(folder, text_run(r), text, r.radix);
}

TEST(KqdViewerProgram, DecimalSingleFile) { check_compressed_form(decimal, true); }
TEST(KqdViewerProgram, DecimalFileSet) { check_compressed_form(decimal, false); }
TEST(KqdViewerProgram, HexadecimalSingleFile) { check_compressed_form(hexadecimal, true); }
TEST(KqdViewerProgram, HexadecimalFileSet) { check_compressed_form(hexadecimal, false); }

// The decimal runs also write hexadecimal digits, fewer than 4,000,000
// (3,321,928): their set's last file, number 3, is partial and carries the
// total, which the viewer shows and which bounds an extraction of every
// digit.
TEST(KqdViewerProgram, SetWithAPartialLastFileKnowsItsCount) {
    if (viewer_missing()) GTEST_SKIP() << "the digit viewer (mode \"digitviewer\") is not built yet";
    const std::string text = read_file(computed("pi", decimal.size_option, "") + "/" + hexadecimal.stem + ".txt");
    const std::string set = computed("pi", decimal.size_option, set_option) + "/" + hexadecimal.stem;
    const uint64_t n = text.size() - 2;
    ASSERT_GT(n, (kFiles - 1) * kPerFile);
    ASSERT_LT(n, kDigits);
    EXPECT_TRUE(fs::exists(set + "/" + set_file_name(hexadecimal.stem, kFiles - 1)));
    EXPECT_FALSE(fs::exists(set + "/" + set_file_name(hexadecimal.stem, kFiles)));
    const std::string source = set + "/" + set_file_name(hexadecimal.stem, kFiles - 1);
    const std::string folder = fs::absolute("partial").string();
    fs::create_directories(folder);

    const ChildResult extract = viewer(folder, source, "2\n1\n" + std::to_string(n) + "\nall.txt\n");
    EXPECT_EQ(extract.exit_code, 0) << extract.output;
    EXPECT_TRUE(contains(extract.output, "Digits after Decimal Place: " + with_separators(n) + "\n")) << extract.output;
    EXPECT_TRUE(read_file(folder + "/all.txt") == text) << "the extraction differs from the text run";

    // The last ten digits: a count above what is left is asked again.
    const ChildResult view = viewer(folder, source, "0\n" + std::to_string(n - 9) + "\n11\n10\n");
    EXPECT_EQ(view.exit_code, 0) << view.output;
    EXPECT_TRUE(contains(view.output, view_layout(n - 10, text.substr(text.size() - 10)))) << view.output;
}

// Offset of the first word of a compressed file: after "EndHeader" and the
// 0 byte that follows it.
size_t first_word(const std::string& file) {
    const size_t end = file.find("EndHeader");
    return file.find('\0', end) + 1;
}

struct Damage {
    const char* what;
    // Damages file kDamagedFile of the set (its path given).
    std::function<void(const std::string& path)> apply;
    // A view that finds the file missing or not of the set says the range is
    // not accessible; one that reads a damaged file names the damage. Both fail.
    bool view_fails;
};

// The damaged file, between the first and the last: number 2 (digits
// 2,000,001 to 3,000,000); its word 1000 holds digits 2,019,001 on
// (2,016,001 in hexadecimal), where the view looks.
constexpr uint64_t kDamagedFile = 2;
constexpr uint64_t kDamagedWord = 1000;

void change_word_byte(const std::string& path, int radix) {
    std::string bytes = read_file(path);
    const size_t at = first_word(bytes) + 8 * kDamagedWord + (radix == 10 ? 0 : 5);
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    write_file(path, bytes);
}

// Each case on a fresh copy of the -C:1000000 set: a view inside the
// damaged file, statistics over it and an extraction of every digit name
// the file and show or write none of its digits; the statistics and the
// extraction end the program with 1.
void check_damage(const Radix& r, const std::vector<Damage>& cases) {
    const std::string text = read_file(text_run(r));
    ASSERT_EQ(text.size(), kDigits + 2);
    const uint64_t view_start = kDamagedFile * kPerFile + kDamagedWord * (r.radix == 10 ? 19 : 16) + 1;
    const std::string view_digits = text.substr(2 + view_start - 1, 100);
    const std::string file_name = set_file_name(r.stem, kDamagedFile);
    const std::string good = set_folder(r);
    static int n = 0;
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        const std::string folder = fs::absolute("damage-" + std::to_string(n++)).string();
        fs::create_directories(folder);
        fs::copy(good, folder + "/set");
        d.apply(folder + "/set/" + file_name);
        const std::string source = folder + "/set/" + std::string(r.stem) + " - 0.kqd";

        const ChildResult view = viewer(folder, source, "0\n" + std::to_string(view_start) + "\n100\n");
        EXPECT_EQ(view.exit_code, 1) << view.output;
        if (!d.view_fails) {
            EXPECT_TRUE(contains(view.output, "This range of digits is not accessible.")) << view.output;
        }
        EXPECT_TRUE(contains(view.output, file_name)) << view.output;
        EXPECT_FALSE(contains(view.output, view_digits.substr(0, 10))) << view.output;
        EXPECT_FALSE(contains(view.output, " :  " + with_separators(view_start + 49))) << view.output;

        const uint64_t file_start = kDamagedFile * kPerFile + 1;
        const uint64_t file_end = (kDamagedFile + 1) * kPerFile;
        const ChildResult stats =
            viewer(folder, source, "1\n" + std::to_string(file_start) + "\n" + std::to_string(file_end) + "\n");
        EXPECT_EQ(stats.exit_code, 1) << stats.output;
        EXPECT_TRUE(contains(stats.output, file_name)) << stats.output;
        EXPECT_FALSE(contains(stats.output, "\n" + with_separators(file_end) + " ")) << stats.output;

        const ChildResult extract = viewer(folder, source, "2\n1\n" + std::to_string(kDigits) + "\nout.txt\n");
        EXPECT_EQ(extract.exit_code, 1) << extract.output;
        EXPECT_TRUE(contains(extract.output, file_name)) << extract.output;
        EXPECT_FALSE(fs::exists(folder + "/out.txt"));
        fs::remove_all(folder);
    }
}

std::vector<Damage> damages(const Radix& r) {
    // The file's words end before its last block does: a cut counts from there.
    const uint64_t words = (kPerFile + (r.radix == 10 ? 18 : 15)) / (r.radix == 10 ? 19 : 16);
    auto cut = [words](uint64_t bytes) {
        return [words, bytes](const std::string& p) {
            fs::resize_file(p, first_word(read_file(p)) + 8 * words - bytes);
        };
    };
    // The single file of -C:-1 holds all digits: another digits per file.
    const std::string other_size = single_run(r);
    std::vector<Damage> cases = {
        {"cut by 1 byte", cut(1), true},
        {"cut by 4096 bytes", cut(4096), true},
        {"one byte of a word changed", [radix = r.radix](const std::string& p) { change_word_byte(p, radix); }, true},
        {"deleted", [](const std::string& p) { fs::remove(p); }, false},
        {"a file of a run of another size",
         [other_size](const std::string& p) { fs::copy_file(other_size, p, fs::copy_options::overwrite_existing); },
         false},
    };
    if (r.radix == 10) {
        cases.push_back({"a word above 10^19 - 1",
                         [](const std::string& p) {
                             std::string bytes = read_file(p);
                             std::memset(&bytes[first_word(bytes) + 8 * kDamagedWord], 0xff, 8);
                             write_file(p, bytes);
                         },
                         true});
    }
    return cases;
}

TEST(KqdViewerProgram, DamagedDecimalSetIsRefusedNamingTheFile) {
    if (viewer_missing()) GTEST_SKIP() << "the digit viewer (mode \"digitviewer\") is not built yet";
    check_damage(decimal, damages(decimal));
}

TEST(KqdViewerProgram, DamagedHexadecimalSetIsRefusedNamingTheFile) {
    if (viewer_missing()) GTEST_SKIP() << "the digit viewer (mode \"digitviewer\") is not built yet";
    check_damage(hexadecimal, damages(hexadecimal));
}

// File kDamagedFile of e's set of the same digits per file, its last, put in
// place of Pi's: its
// header agrees in every field but the first digits, and its checksum is
// right, so only those keep its digits from being read as Pi's.
TEST(KqdViewerProgram, FileOfAnotherConstantInASetIsRefused) {
    for (const Radix* r : {&decimal, &hexadecimal}) {
        const bool dec = r->radix == 10;
        const std::string stem = dec ? "e - Dec - exp(1)" : "e - Hex - exp(1)";
        const std::string e_size = (dec ? "-dec:" : "-hex:") + std::to_string((kDamagedFile + 1) * kPerFile);
        const std::string e_file =
            computed("e", e_size, set_option) + "/" + stem + "/" + set_file_name(stem, kDamagedFile);
        check_damage(*r, {{"a file of another constant's run",
                           [e_file](const std::string& p) {
                               fs::copy_file(e_file, p, fs::copy_options::overwrite_existing);
                           },
                           false}});
    }
}

// The way back from a damaged file: compressing only that file again from the
// text file (option 4) into the set's folder makes the set whole.
TEST(KqdViewerProgram, DamagedFileRewrittenFromTheTextFileMakesTheSetWhole) {
    if (viewer_missing()) GTEST_SKIP() << "the digit viewer (mode \"digitviewer\") is not built yet";
    const std::string text = read_file(text_run(decimal));
    ASSERT_EQ(text.size(), kDigits + 2);
    const std::string folder = fs::absolute("rewrite").string();
    fs::create_directories(folder);
    const std::string set = folder + "/" + decimal.stem + "/";
    fs::copy(set_folder(decimal), set);
    std::map<uint64_t, fs::file_time_type> other_times;
    for (uint64_t file = 0; file < kFiles; file++) {
        if (file != kDamagedFile) other_times[file] = fs::last_write_time(set + set_file_name(decimal.stem, file));
    }
    change_word_byte(set + set_file_name(decimal.stem, kDamagedFile), 10);
    const std::string source = set + set_file_name(decimal.stem, 0);
    EXPECT_EQ(viewer(folder, source, "2\n1\n" + std::to_string(kDigits) + "\nbefore.txt\n").exit_code, 1);

    const std::string id = std::to_string(kDamagedFile);
    const std::string answers =
        "4\n" + std::to_string(kPerFile) + "\n" + id + "\n" + id + "\n" + decimal.stem + "\n.\n";
    const ChildResult rewrite = viewer(folder, text_run(decimal), answers);
    EXPECT_EQ(rewrite.exit_code, 0) << rewrite.output;
    EXPECT_TRUE(contains(rewrite.output, "Processing " + with_separators(kPerFile) + " digits...")) << rewrite.output;
    EXPECT_TRUE(contains(rewrite.output, "    From: " + with_separators(kDamagedFile * kPerFile + 1) + "\n    To  : " +
                                             with_separators((kDamagedFile + 1) * kPerFile) + "\n"))
        << rewrite.output;
    // Only the damaged file was written.
    for (const auto& [file, time] : other_times) {
        EXPECT_EQ(fs::last_write_time(set + set_file_name(decimal.stem, file)), time) << file;
    }
    EXPECT_TRUE(extract_all(folder, source, "after.txt") == text) << "the mended set differs from the text run";
}

}  // namespace
}  // namespace kvp::kqd_viewer_program_test
