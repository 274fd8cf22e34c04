// Block-wise header reading and writing, and the retrying rename.
#include "digits/files/buffered_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "core/exceptions.h"
#include "platform/files/file_test_util.h"
#include "platform/files/raw_file.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

using test::read_whole_file;
using test::write_whole_file;

RawFile open_for_reading(const std::string& path) { return RawFile(12, path, RawFile::mode_read_only, true, false); }

// The first line and its CR LF fill exactly 4096 bytes, "bc\r\r\n" adds 5 to reach 4101, and the
// NUL makes 4102. The unread "tail" is not counted, so the position tells what was consumed and
// not what was loaded.
TEST(BufferedReader, PositionCountsEveryByteConsumed) {
    // Lines cross the first block's end; dropped CRs still count.
    std::string bytes = std::string(4094, 'a') + "\r\nbc\r\r\n";
    bytes += '\0';
    bytes += "tail";
    write_whole_file("pos.txt", bytes);
    RawFile file = open_for_reading("pos.txt");
    BufferedReader reader(file);
    EXPECT_EQ(reader.position(), 0u);
    EXPECT_EQ(reader.read_line('\n').size(), 4094u);
    EXPECT_EQ(reader.position(), 4096u);
    EXPECT_EQ(reader.read_line('\n'), "bc");
    EXPECT_EQ(reader.position(), 4101u);
    EXPECT_EQ(reader.read_line('\0'), "");
    EXPECT_EQ(reader.position(), 4102u);
}

// A CR is dropped anywhere in a line, not just before the LF, so "x\ry" comes back as "xy". Once
// the last line is read, a further call throws instead of returning an empty line, which would
// look like the real empty third line.
TEST(BufferedReader, LinesDropCarriageReturnsAndTheirDelimiter) {
    write_whole_file("lines.txt", std::string("ab\r\ncd\n\r\nx\ry\n"));
    RawFile file = open_for_reading("lines.txt");
    BufferedReader reader(file);
    EXPECT_EQ(reader.read_line('\n'), "ab");
    EXPECT_EQ(reader.read_line('\n'), "cd");
    EXPECT_EQ(reader.read_line('\n'), "");
    EXPECT_EQ(reader.read_line('\n'), "xy");
    try {
        reader.read_line('\n');
        ADD_FAILURE() << "read past the end";
    } catch (const FileIO::FileException& e) {
        EXPECT_EQ(e.function, "BufferedReader()");
        EXPECT_EQ(e.path, "lines.txt");
        EXPECT_EQ(e.message, "Unexpected end of file.");
    }
}

TEST(BufferedReader, LinesRunAcrossBlocks) {
    // A line that starts in block 0 and ends in block 2, then one that ends
    // exactly at the end of a full last block.
    const std::string first(9000, 'q');
    // The two lines and their delimiters add up to three whole blocks: 9000 + 1 + 3286 + 1 =
    // 12288.
    const std::string second(3 * 4096 - first.size() - 2, 'r');
    write_whole_file("long.txt", first + ":" + second + ":");
    RawFile file = open_for_reading("long.txt");
    BufferedReader reader(file);
    EXPECT_EQ(reader.read_line(':'), first);
    EXPECT_EQ(reader.read_line(':'), second);
    // The last read was a whole block; the next one comes back empty.
    EXPECT_THROW(reader.read_line(':'), FileIO::FileException);
}

TEST(BufferedReader, EmptyFileEndsAtOnce) {
    write_whole_file("empty.txt", "");
    RawFile file = open_for_reading("empty.txt");
    BufferedReader reader(file);
    // Opening the file and making the reader both succeed on an empty file; the missing data is
    // reported by the first refill.
    EXPECT_THROW(reader.refill(), FileIO::FileException);
}

TEST(BufferedWriter, WritesWholeZeroPaddedBlocks) {
    struct Case {
        uint64_t bytes;
        uint64_t file_bytes;
    };
    // Sizes round up to whole blocks, but a writer given no bytes leaves the file empty and does
    // not write a block of zeros.
    const Case cases[] = {{0, 0}, {5, 4096}, {4096, 4096}, {4097, 8192}, {10000, 12288}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes");
        std::string bytes(c.bytes, '\0');
        // The pattern repeats every 26 bytes, which does not divide 4096, so blocks written in the
        // wrong order or place would not match.
        for (uint64_t i = 0; i < c.bytes; i++) bytes[i] = char('a' + i % 26);
        {
            // The inner scope matters: nothing flushes explicitly, so the last partial block is in
            // the file only once the writer is gone. The writer is declared after the file and is
            // therefore destroyed first, while the file is still open.
            RawFile file(12, "header.bin", RawFile::mode_create, true, false);
            BufferedWriter writer(file);
            // In uneven pieces, one byte among them.
            uint64_t at = 0;
            // Pieces grow as 1, 4, 13, 40 and so on. For 10000 bytes, the piece of 3280 starts at
            // 1636 and crosses the first block's end, and the last piece of 5084 is longer than a
            // block.
            for (uint64_t piece = 1; at < c.bytes; piece = piece * 3 + 1) {
                uint64_t n = std::min(piece, c.bytes - at);
                writer.put(bytes.data() + at, n);
                at += n;
            }
        }
        std::string expected = bytes + std::string(c.file_bytes - c.bytes, '\0');
        EXPECT_EQ(read_whole_file("header.bin"), expected);
    }
}

// Nothing is put into the first two blocks, yet they read back as zeros; the text starts at byte
// 8192 and its block is padded with 4094 zeros.
TEST(BufferedWriter, StartsAtItsBlockOffset) {
    {
        RawFile file(12, "offset.bin", RawFile::mode_create, true, false);
        BufferedWriter writer(file, 8192);
        writer.put(std::string("3."));
    }
    EXPECT_EQ(read_whole_file("offset.bin"), std::string(8192, '\0') + "3." + std::string(4094, '\0'));
}

// Refuses the given number of renames and passes later ones to the real call. Both counters
// include calls that fail, so tests can tell how many attempts were made.
class RefusedRenames final : public FileSystemCalls {
public:
    explicit RefusedRenames(int refusals) : refusals_(refusals) {}
    int rename(const char* from, const char* to) override {
        renames++;
        if (refusals_ > 0) {
            refusals_--;
            // rename_file_retry reports this value as the exception's error_code, so it has to be
            // set before the failure is returned.
            errno = EACCES;
            return -1;
        }
        return FileSystemCalls::rename(from, to);
    }
    int remove(const char* path) override {
        removes++;
        return FileSystemCalls::remove(path);
    }
    int renames = 0;
    int removes = 0;

private:
    int refusals_;
};

TEST(RenameFileRetry, ReplacesAFileOrAnEmptyFolder) {
    write_whole_file("new.txt", "new");
    write_whole_file("old.txt", "old");
    rename_file_retry("new.txt", "old.txt");
    EXPECT_EQ(read_whole_file("old.txt"), "new");
    EXPECT_FALSE(std::filesystem::exists("new.txt"));

    // A plain rename cannot put a file over a folder, so this succeeds only if the empty folder is
    // removed on the way.
    std::filesystem::create_directory("folder");
    rename_file_retry("old.txt", "folder");
    EXPECT_TRUE(std::filesystem::is_regular_file("folder"));
    EXPECT_EQ(read_whole_file("folder"), "new");
}

TEST(RenameFileRetry, AsksTheUserUntilTheRenameWorks) {
    write_whole_file("source.txt", "digits");
    // A round makes up to two renames and one remove. Three refusals use up the first round and
    // half of the second, whose second rename works: 4 renames, 2 removes and one question.
    RefusedRenames calls(3);
    test::ScopedFileCalls scope(calls);
    test::ConsoleCapture console("\n\n\n");
    int answers = 0;
    test::UserAtKeyboard user(console, [&] { answers++; });
    rename_file_retry("source.txt", "final.txt");
    // Two refusals in the first round, one in the second.
    EXPECT_EQ(calls.renames, 4);
    EXPECT_EQ(calls.removes, 2);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(read_whole_file("final.txt"), "digits");
    const std::string out = console.output();
    EXPECT_EQ(test::count_of(out, "Unable to rename file.\n"), 1u);
    // The console names the target of the rename, while the exception in the next test carries the
    // source path.
    EXPECT_NE(out.find("Unable to rename file.\nfinal.txt\n\nRe-attempting...\n"), std::string::npos) << out;
}

TEST(RenameFileRetry, NobodyToAskRaises) {
    write_whole_file("source.txt", "digits");
    // With so many refusals no retry could succeed, so the call returns only because it gives up
    // after one round when there is no input to answer it.
    RefusedRenames calls(1000);
    test::ScopedFileCalls scope(calls);
    test::ConsoleCapture console;
    try {
        rename_file_retry("source.txt", "final.txt");
        ADD_FAILURE() << "rename reported success";
    } catch (const FileIO::FileException& e) {
        EXPECT_EQ(e.function, "rename_file_retry()");
        EXPECT_EQ(e.path, "source.txt");
        EXPECT_EQ(e.message, "Unable to rename file.");
        EXPECT_EQ(e.error_code, EACCES);
    }
    EXPECT_EQ(calls.renames, 2);
    // The source must outlive the failure, since it still holds the only copy of the digits.
    EXPECT_EQ(read_whole_file("source.txt"), "digits");
}

}  // namespace
}  // namespace kvp
