// The digit output kinds on the menus: their description lines, their
// settings rows and the output sizes those rows show; the files the kinds
// write, and the disk bytes the free-space check holds them to; the folders
// cleared of what killed runs left staged before a run writes.
#include "digits/digit_output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "core/console.h"
#include "core/exceptions.h"
#include "digits/files/digit_io.h"
#include "digits/files/kqd_set.h"
#include "platform/parallel/parallel_framework.h"
#include "support/child_process.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

std::string seq(char color) { return std::string(Console::color_sequence(color)); }

TEST(DigitOutputMenus, DescriptionLines) {
    struct Case {
        std::unique_ptr<DigitOutput> kind;
        std::string line;
    };
    Case cases[] = {
        {std::make_unique<NoDigitOutput>(), seq('t') + "Digit Output Disabled\n"},
        {std::make_unique<TextDigitOutput>(), seq('T') + "Plain Text File (.txt)\n"},
        {std::make_unique<KqdDigitOutput>("out/", 5000000, false), seq('T') + "Compressed KQD (.kqd)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind->name());
        test::ConsoleCapture console("", true);
        c.kind->print_description();
        EXPECT_EQ(console.output(), c.line + seq('w'));
    }
}

TEST(DigitOutputMenus, SizesOfABillionDigits) {
    const uint64_t billion = 1000000000;
    EXPECT_EQ(TextDigitOutput().estimate_bytes(billion, 0), 1000000000u);
    EXPECT_EQ(KqdDigitOutput().estimate_bytes(billion, 0), 421052624u);
    EXPECT_EQ(KqdDigitOutput().estimate_bytes(18, 1), 0u);
    EXPECT_EQ(KqdDigitOutput().estimate_bytes(19, 3), 9u);
    EXPECT_EQ(NoDigitOutput().estimate_bytes(billion, billion), 0u);
}

TEST(DigitOutputMenus, RowsOfNoOutputAndText) {
    test::ConsoleCapture console("", false);
    EXPECT_EQ(NoDigitOutput().print_settings(3, 100, 100), 4u);
    EXPECT_EQ(console.take(), "   3    Output Path:    <Default Path>\n\n");

    EXPECT_EQ(TextDigitOutput("/data/pi/", false).print_settings(7, 1000000000, 0), 9u);
    EXPECT_EQ(console.take(),
              "   7    Output Path:    /data/pi/\n"
              "\n"
              "        Total Output Size:   954 MiB\n"
              "\n"
              "   8    Raw I/O:            Disabled\n"
              "\n");

    console.set_colors(true);
    EXPECT_EQ(TextDigitOutput().print_settings(1, 1 << 20, 1 << 20), 3u);
    EXPECT_EQ(console.take(), seq('w') + "   1" + seq('w') + "    Output Path:    " + seq('T') + "<Default Path>" +
                                  seq('w') + "\n\n" + seq('w') + "        Total Output Size:  " + seq('Y') +
                                  "2.00 MiB" + seq('w') + "\n\n" + seq('w') + "   2" + seq('w') +
                                  "    Raw I/O:            " + seq('G') + "Enabled" + seq('w') + "\n\n");
}

TEST(DigitOutputMenus, RowsOfCompressedOutput) {
    test::ConsoleCapture console("", false);
    // 8 x floor(10^6 / 19) = 421,048 bytes.
    EXPECT_EQ(KqdDigitOutput().estimate_bytes(1000000, 0), 421048u);
    EXPECT_EQ(KqdDigitOutput().print_settings(2, 1000000, 0), 5u);
    EXPECT_EQ(console.take(),
              "   2    Output Path:    <Default Path>\n"
              "   3    Split Output:   Do not split. Write all digits to a single file.\n"
              "\n"
              "        Total Output Size:   411 KiB\n"
              "\n"
              "   4    Raw I/O:            Enabled\n"
              "\n");
    EXPECT_EQ(KqdDigitOutput("out/", 1000000000, false).print_settings(10, 0, 2000), 13u);
    EXPECT_EQ(console.take(),
              "  10    Output Path:    out/\n"
              "  11    Split Output:   Split into 1,000,000,000 digits per file.\n"
              "\n"
              "        Total Output Size:  0.98 KiB\n"
              "\n"
              "  12    Raw I/O:            Disabled\n"
              "\n");

    console.set_colors(true);
    EXPECT_EQ(KqdDigitOutput("", 5000000, true).print_settings(1, 0, 0), 4u);
    EXPECT_EQ(console.take(), seq('w') + "   1" + seq('w') + "    Output Path:    " + seq('T') + "<Default Path>" +
                                  seq('w') + "\n" + seq('w') + "   2" + seq('w') + "    Split Output:   " + seq('T') +
                                  "Split into " + seq('Y') + "5,000,000" + seq('T') + " digits per file.\n\n" +
                                  seq('w') + "        Total Output Size:  " + seq('Y') + " 0 bytes" + seq('w') +
                                  "\n\n" + seq('w') + "   3" + seq('w') + "    Raw I/O:            " + seq('G') +
                                  "Enabled" + seq('w') + "\n" + seq('w') + "\n");
}


// The compressed kind writes a set (or one file for 0 digits per file) that
// reads back as what was stored, under the names the checks before a run look at.
TEST(DigitOutputWriters, CompressedKindWritesReadableFilesUnderTheNamesItChecks) {
    struct Case {
        uint64_t per_file;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {0, {"out/Pi - Dec - X - 0.kqd"}},
        {1000000, {"out/Pi - Dec - X/Pi - Dec - X - 0.kqd", "out/Pi - Dec - X/Pi - Dec - X - 1.kqd"}},
    };
    const uint64_t n = 1500000;
    std::vector<char> digits(n);
    for (uint64_t i = 0; i < n; i++) digits[i] = static_cast<char>((i * 7 + i / 13) % 10);
    struct FreeDeleter {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<char, FreeDeleter> memory(static_cast<char*>(std::aligned_alloc(4096, 1 << 20)));
    const DigitScratch scratch{memory.get(), 1 << 20};
    SequentialParallelizer sequential;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.per_file);
        std::filesystem::remove_all("out");
        std::filesystem::create_directories("out");
        const KqdDigitOutput kind("out/", c.per_file, false);
        ASSERT_EQ(kind.file_paths("Pi - Dec - X").front(), c.files.front());
        std::unique_ptr<BasicDigitWriter> writer = kind.make_writer(10, "3.", n, "Pi - Dec - X");
        ASSERT_NE(writer, nullptr);
        writer->store_digits(digits.data(), 0, n, scratch, sequential, 1);
        std::unique_ptr<BasicDigitReader> reader = writer->close_and_get_basic_reader();
        writer->publish();
        for (const std::string& file : c.files) EXPECT_TRUE(std::filesystem::exists(file)) << file;
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->get_first_digits(), "3.");
        std::vector<char> back(n);
        reader->load_digits(back.data(), nullptr, 0, n, scratch, sequential, 1);
        EXPECT_EQ(back, digits);
    }
}

// A file where a set's folder would go is refused before anything is computed.
TEST(DigitOutputWriters, CompressedSetRefusesAFileWhereItsFolderGoes) {
    std::filesystem::create_directories("refused");
    std::ofstream("refused/Pi - Dec - X") << "x";
    try {
        KqdDigitOutput("refused/", 1000000, false).check_before_writing({"Pi - Dec - X"});
        FAIL() << "no error";
    } catch (const FileIO::FileException& e) {
        EXPECT_NE(e.message.find("A file of that name exists."), std::string::npos) << e.message;
    }
    // The single file goes beside it, so nothing is in its way.
    EXPECT_NO_THROW(KqdDigitOutput("refused/", 0, false).check_before_writing({"Pi - Dec - X"}));
}

// What a kind's writers leave on disk, in whole blocks, is within the bytes
// the free-space check asks for, and those ask for at most a block a file
// more (the longest first digits the header could hold).
TEST(DigitOutputWriters, DiskBytesHoldWhatTheWritersWrite) {
    struct Case {
        const char* name;
        std::unique_ptr<DigitOutput> kind;
        uint64_t decimal;
        uint64_t hex;
        uint64_t files;
    };
    Case cases[] = {
        {"text", std::make_unique<TextDigitOutput>("db/", false), 1234567, 1000001, 2},
        {"text_no_hex", std::make_unique<TextDigitOutput>("db/", false), 4096 - 21, 0, 1},
        {"kqd_single", std::make_unique<KqdDigitOutput>("db/", 0, false), 1234567, 1000001, 2},
        // Three full files and a short fourth; one full hexadecimal file.
        {"kqd_split", std::make_unique<KqdDigitOutput>("db/", 1000000, false), 3000019, 1000000, 5},
    };
    // The longest beginning a result has: a whole integer word, the point
    // and 50 digits.
    const std::string first = "18446744073709551615." + std::string(50, '7');
    struct FreeDeleter {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<char, FreeDeleter> memory(static_cast<char*>(std::aligned_alloc(4096, 1 << 20)));
    const DigitScratch scratch{memory.get(), 1 << 20};
    SequentialParallelizer sequential;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all("db");
        std::filesystem::create_directories("db");
        for (const auto& [radix, n] : {std::pair<uint8_t, uint64_t>{10, c.decimal}, {16, c.hex}}) {
            if (n == 0) continue;
            std::vector<char> digits(n);
            for (uint64_t i = 0; i < n; i++) digits[i] = static_cast<char>((i * 7 + i / 13) % radix);
            std::unique_ptr<BasicDigitWriter> writer =
                c.kind->make_writer(radix, first, n, radix == 10 ? "Dec" : "Hex");
            writer->store_digits(digits.data(), 0, n, scratch, sequential, 1);
            writer->publish();
        }
        uint64_t on_disk = 0;
        uint64_t files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator("db")) {
            if (!entry.is_regular_file()) continue;
            on_disk += roundup4096(entry.file_size());
            files++;
        }
        EXPECT_EQ(files, c.files);
        const uint64_t asked = c.kind->disk_bytes(c.decimal, c.hex);
        EXPECT_LE(on_disk, asked);
        EXPECT_LE(asked, on_disk + 4096 * files);
        // The figure the menus show stays the plain estimate.
        EXPECT_LE(c.kind->estimate_bytes(c.decimal, c.hex), asked);
    }
    EXPECT_EQ(NoDigitOutput().disk_bytes(1000000, 1000000), 0u);
}

// Before a run writes, what a killed process left staged goes from the
// output folder (validation files go there whatever the kind) and from the
// folders of the run's own sets; another set's folder is not the run's.
TEST(DigitOutputWriters, EndedStagedFilesGoFromTheFoldersTheRunWritesInOnly) {
    const test::ChildResult child = test::run_in_child([] {
        const std::string pid = std::to_string(::getpid());
        if (::write(STDOUT_FILENO, pid.data(), pid.size()) < 0) ::_exit(3);
    });
    ASSERT_EQ(child.exit_code, 0);
    const std::string dead = ".unfinished-" + child.output + "-0";
    struct Case {
        const char* label;
        std::unique_ptr<DigitOutput> kind;
        std::vector<std::string> gone;  // of the staged files below, those removed
    };
    const std::vector<std::string> staged = {"Pi - 1.txt" + dead, "Pi - Dec - X/Pi - Dec - X - 1.kqd" + dead,
                                             "Pi - Hex - X/Pi - Hex - X - 1.kqd" + dead,
                                             "Other/Other - 1.kqd" + dead};
    Case cases[] = {
        {"none", std::make_unique<NoDigitOutput>("o-none/"), {staged[0]}},
        {"text", std::make_unique<TextDigitOutput>("o-txt/", false), {staged[0]}},
        {"one file", std::make_unique<KqdDigitOutput>("o-one/", 0, false), {staged[0]}},
        {"sets", std::make_unique<KqdDigitOutput>("o-set/", 1000000, false), {staged[0], staged[1], staged[2]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string& folder = c.kind->path;
        for (const std::string& name : staged) {
            std::filesystem::create_directories(std::filesystem::path(folder + name).parent_path());
            std::ofstream(folder + name) << "left";
        }
        test::ConsoleCapture console({}, false);
        c.kind->remove_ended_staged_files({"Pi - Dec - X", "Pi - Hex - X"});
        for (const std::string& name : staged) {
            const bool gone = std::find(c.gone.begin(), c.gone.end(), name) != c.gone.end();
            EXPECT_EQ(std::filesystem::exists(folder + name), !gone) << name;
        }
    }
}

}  // namespace
}  // namespace kvp
