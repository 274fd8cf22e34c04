#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
#include "checkpoint/toy_far_number.h"
#include "core/exceptions.h"
#include "platform/files/sha.h"
#include "support/child_process.h"
#include "support/console_capture.h"

namespace {

using namespace kvp;

const std::string slashes79(79, '/');

using CheckpointFile = test::CheckpointFolderTest;

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_whole(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A checkpoint as a new computation writes it: one frame with one value.
void write_small_checkpoint(const std::string& version) {
    KeyValueManager manager(version, "");
    manager.set_item(-2, "{\r\n    Constant : \"pi\"\r\n}\r\n");
    auto frame = manager.function_begin("Test::run()", 2);
    frame->begin_step(1);
    int64_t value = 123456789;
    frame->process_sL("value:", value);
    frame->commit_checkpoint();
}

TEST_F(CheckpointFile, AHeaderOnlyCheckpointRendersByteExact) {
    KeyValueManager manager("Kalvenor v1.0 (x64 AVX2)", "");
    manager.write_header_item("abc");
    const std::string expected = std::string("\xEF\xBB\xBF") + "Kalvenor Checkpoint File - DO NOT EDIT!!!\r\n" +
                                 "\r\n" + slashes79 + "\r\n//  -3\r\n" + "\r\n" +
                                 "Program Version: \tKalvenor v1.0 (x64 AVX2)\r\n" + "Sequence Number: \t0\r\n" +
                                 "Largest Checkpoint: \t0\r\n" + "\r\n" + "Hash: \tabc\r\n" + "\r\n";
    Checkpoint::Items items{{-3, manager.get_item(-3)}};
    EXPECT_EQ(write_checkpoint_header(items), expected);
}

TEST_F(CheckpointFile, TheHashIsTheDigestOfTheConstantAndTheTextWithAnEmptyHash) {
    KeyValueManager manager("v", "");
    manager.set_item(0, "Frame:\tf\r\nStep:\t1\r\n");
    const std::string hash = manager.compute_hash();
    ASSERT_EQ(hash.size(), 64u);
    // The text digested is the one with "Hash: " TAB CR LF; the digest of the
    // text alone (without the program's constant) differs from it.
    Checkpoint::Items items{{-3, manager.get_item(-3)}, {0, "Frame:\tf\r\nStep:\t1\r\n"}};
    const std::string rendered = write_checkpoint_header(items);
    EXPECT_NE(rendered.find("Hash: \t\r\n"), std::string::npos);
    EXPECT_EQ(checkpoint_hash(rendered), hash);
    Sha256 plain;
    plain.update(rendered.data(), rendered.size());
    plain.finish();
    EXPECT_NE(digest_to_hex(plain.state), hash);
}

TEST_F(CheckpointFile, ItemMapsRoundTripThroughTheFile) {
    Checkpoint written;
    written.items = {{-3, "\r\nProgram Version: \tv\r\n"},
                     {-2, ""},
                     {-1, "seed\t-5\r\n"},
                     {0, "no line end"},
                     {1, "\r\n"},
                     {7, "Frame:\tx\r\nStep:\t3\r\nvalue\t-9\r\n"},
                     {2147483647, "log line one\r\nlog line two\r\n"}};
    written.write_file("round.txt");
    Checkpoint read;
    read.load_file("round.txt");
    EXPECT_EQ(read.items, written.items);
    EXPECT_STREQ(read.find_item(-2), "");
    EXPECT_STREQ(read.find_item(0), "no line end");
    EXPECT_EQ(read.find_item(5), nullptr);
}

TEST_F(CheckpointFile, AKeyLineReadsItsNumberAndTheItemBeginsOnTheNextLine) {
    Checkpoint::Items items;
    parse_checkpoint_text("ignored\r\n\r\n" + slashes79 + "\r\n//  7 trailing text\r\nbody\r\n", items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.at(7), "body\r\n");
}

TEST_F(CheckpointFile, AValidCheckpointVerifiesAndContinuesItsSequence) {
    write_small_checkpoint("v1");
    KeyValueManager resumed(KeyValueManager::Resume{}, "v1");
    EXPECT_EQ(resumed.sequence_number(), 1u);
    ASSERT_NE(resumed.get_item(-2), nullptr);
    EXPECT_STREQ(resumed.get_item(-2), "{\r\n    Constant : \"pi\"\r\n}\r\n");
}

TEST_F(CheckpointFile, EditsOutsideTheItemsPassVerification) {
    write_small_checkpoint("v1");
    std::string text = read_whole(checkpoint_file_name);
    text.replace(text.find("DO NOT EDIT"), 11, "do not edit");
    const size_t key = text.find("//  0\r\n");
    ASSERT_NE(key, std::string::npos);
    text.insert(key + 5, " text after the key");
    write_whole(checkpoint_file_name, text);
    KeyValueManager resumed(KeyValueManager::Resume{}, "v1");
    EXPECT_EQ(resumed.sequence_number(), 1u);
}

// Ends the child with the fatal message of a damaged or foreign checkpoint.
void expect_resume_fatal(const std::string& version, const std::string& message) {
    const test::ChildResult result = test::run_in_child([&] { KeyValueManager resumed(KeyValueManager::Resume{}, version); });
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.output.find(message), std::string::npos) << result.output;
}

TEST_F(CheckpointFile, AChangedItemByteIsAChecksumMismatch) {
    write_small_checkpoint("v1");
    const std::string original = read_whole(checkpoint_file_name);
    // A digit of a value, a label, a blank of the configuration item, the
    // header's sequence number (its labels are written afresh for the hash).
    struct Edit {
        std::string find;
        size_t offset;
        char to;
    };
    const Edit edits[] = {{"123456789", 4, '0'}, {"value:", 0, 'V'}, {"    Constant", 1, '\t'},
                          {"Sequence Number: \t0", 19, '5'}};
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.find);
        std::string text = original;
        const size_t at = text.find(edit.find);
        ASSERT_NE(at, std::string::npos);
        text[at + edit.offset] = edit.to;
        write_whole(checkpoint_file_name, text);
        expect_resume_fatal("v1", "Checksum Mismatch. Checkpoint file is corrupted.");
    }
}

TEST_F(CheckpointFile, AVersionWithATrailingBlankDoesNotMatch) {
    write_small_checkpoint("v1 ");
    expect_resume_fatal("v1", "Cannot resume computation. The version does not match.");
    write_small_checkpoint("v1");
    expect_resume_fatal("v1 ", "Cannot resume computation. The version does not match.");
}

// Every checkpoint names its format. One of another format is named as
// such, also where its hash may be another's, and may be resumed by the
// build that wrote it; one without the item (an earlier build's) is of the
// format its objects' side files hold once its hash shows it whole: naming
// no object, it resumes (checkpoint_format_test.cpp has the side files). An
// edit of the item that leaves the format alone is still caught by the hash.
TEST_F(CheckpointFile, TheFormatIsCheckedAndAnotherFormatIsNamedNeverDamaged) {
    write_small_checkpoint("v1");
    const std::string written = read_whole(checkpoint_file_name);
    EXPECT_NE(written.find("//  -6\r\nFormat:\t2\r\n"), std::string::npos);
    const std::string mismatch = "Cannot resume computation. The version does not match.\n\n";
    const std::string reads =
        "; this build reads format 2 only.\nNothing was opened or changed: the build that wrote them can resume them.";
    const std::string other = mismatch + "The checkpoint and its objects' files were written in checkpoint format ";
    struct Case {
        const char* what;
        const char* item;  // null: none
        bool rehashed;
        std::string problem;
        bool may_resume;
    };
    const Case cases[] = {
        {"an earlier build's, without the item, naming no object", nullptr, true, "", false},
        {"the item removed by hand", nullptr, false, "Checksum Mismatch. Checkpoint file is corrupted.", false},
        {"a later format", "Format:\t3\r\n", false, other + "3" + reads, true},
        {"an unreadable format", "Format 2\r\n", false, other + "(unreadable)" + reads, true},
        {"the format's line edited", "Format :\t2\r\n", false, "Checksum Mismatch. Checkpoint file is corrupted.",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Checkpoint edited;
        parse_checkpoint_text(written, edited.items);
        if (c.item == nullptr) {
            edited.items.erase(checkpoint_key_format);
        } else {
            edited.items[checkpoint_key_format] = c.item;
        }
        if (c.rehashed) {
            test::rewrite_checkpoint(edited, "v1");
        } else {
            edited.write_file(checkpoint_file_name);
        }
        const ResumeProblem problem = KeyValueManager::file_problem("v1");
        EXPECT_EQ(problem.text, c.problem);
        EXPECT_EQ(problem.may_resume, c.may_resume);
        if (c.problem.empty()) {
            if (!problem.text.empty()) continue;
            KeyValueManager resumed(KeyValueManager::Resume{}, "v1");
            EXPECT_EQ(resumed.sequence_number(), 1u);
            continue;
        }
        // Resumed anyway, it stops with the same words.
        expect_resume_fatal("v1", c.problem);
    }
}

TEST_F(CheckpointFile, AFileWithoutHeaderHasNoHeader) {
    Checkpoint only_frame;
    only_frame.items = {{0, "Frame:\tf\r\nStep:\t1\r\n"}};
    only_frame.write_file(checkpoint_file_name);
    expect_resume_fatal("v1", "Header not found.");
}

TEST_F(CheckpointFile, TwoItemsOfOneKeyAreADuplicateKey) {
    const std::string separator = "\r\n" + slashes79 + "\r\n//  ";
    write_whole(checkpoint_file_name, "title" + separator + "4\r\na\r\n" + separator + "+4\r\nb\r\n");
    const test::ChildResult result = test::run_in_child([] {
        Checkpoint checkpoint;
        checkpoint.load_file(checkpoint_file_name);
    });
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.output.find("Duplicate Key"), std::string::npos);
}

struct FieldCase {
    const char* text;
    bool fails;
    int64_t value;
};

TEST_F(CheckpointFile, TheIntegerReaderTakesASignDigitsAndCarriageReturns) {
    const FieldCase cases[] = {
        {"x\t-0\r\n", false, 0},      {"x\t1\r2\r\n", false, 12},   {"x\t1 2\r\n", true, 0},
        {"x\t\r\n", false, 0},        {"x\t-42\n", false, -42},     {"x\t9223372036854775807\r\n", false, INT64_MAX},
        {"x\t12", true, 0},           {"no tab\r\n", true, 0},      {"x\t1-2\r\n", true, 0},
    };
    for (const FieldCase& c : cases) {
        const char* cursor = c.text;
        if (c.fails) {
            try {
                checkpoint_read_int(cursor);
                ADD_FAILURE() << c.text;
            } catch (const ParseException& e) {
                EXPECT_EQ(e.message, "Unexpected end of string.");
                EXPECT_EQ(e.function, "");
            }
        } else {
            EXPECT_EQ(checkpoint_read_int(cursor), c.value) << c.text;
            EXPECT_EQ(*cursor, '\0');
        }
    }
}

TEST_F(CheckpointFile, TheIntegerReaderRefusesValuesBeyondSixtyFourBitsInsteadOfFoldingThem) {
    const FieldCase cases[] = {
        {"x\t-9223372036854775808\r\n", false, INT64_MIN},
        {"x\t9223372036854775808\r\n", true, 0},
        {"x\t-9223372036854775809\r\n", true, 0},
        {"x\t18446744073709551615\r\n", true, 0},  // would read as -1
        {"x\t36893488147419103233\r\n", true, 0},  // would read as 1
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.text);
        const char* cursor = c.text;
        if (c.fails) {
            try {
                checkpoint_read_int(cursor);
                ADD_FAILURE();
            } catch (const ParseException& e) {
                std::string digits = std::string(c.text).substr(2);
                digits = digits.substr(0, digits.find('\r'));
                EXPECT_EQ(e.message, "Number out of range: " + digits);
            }
        } else {
            EXPECT_EQ(checkpoint_read_int(cursor), c.value);
        }
    }
}

TEST_F(CheckpointFile, TheTextReaderStopsAtAStarAndDropsCarriageReturns) {
    const char* text = "label\tabc*def\r\nnext\ta\rb\r\nend\tlast";
    const char* cursor = text;
    EXPECT_EQ(checkpoint_read_string(cursor), "abc");
    EXPECT_EQ(std::string(cursor), "def\r\nnext\ta\rb\r\nend\tlast");
    checkpoint_skip_line(cursor);
    EXPECT_EQ(checkpoint_read_string(cursor), "ab");
    EXPECT_THROW(checkpoint_read_string(cursor), ParseException);
}

TEST_F(CheckpointFile, DoublesReadBackBitForBit) {
    std::string text;
    for (double x : {0.0, -0.0, 1.5, -3.25e300, 4.9e-324}) {
        const char* label = "d:";
        int64_t bits;
        std::memcpy(&bits, &x, 8);
        text = std::string(label) + "\t" + std::to_string(bits) + "\r\n";
        const char* cursor = text.c_str();
        const double back = checkpoint_read_double(cursor);
        EXPECT_EQ(std::memcmp(&back, &x, 8), 0);
    }
}

TEST_F(CheckpointFile, SkipTabStopsAtTheLineEnd) {
    const char* cursor = "no tab here\r\nnext\tvalue";
    EXPECT_THROW(checkpoint_skip_tab(cursor), ParseException);
    cursor = "a\tb";
    checkpoint_skip_tab(cursor);
    EXPECT_STREQ(cursor, "b");
}

}  // namespace
