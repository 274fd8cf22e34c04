/*
 * Drives RawFile, which moves aligned blocks between memory and a file, through creation,
 * transfer, renaming, publishing and closing, and checks the exceptions, the console warnings and
 * the files left on disk. Failures are produced by structs derived from FileSystemCalls that a
 * ScopedFileCalls puts in force. Where that scope begins and ends matters: an object made before
 * it and destroyed after it is created and closed by the real calls. Much of the file is about who
 * owns a name: temporary files go with their object, kept files replace an older one at closing,
 * and staged files take their name when published. Warnings given once per run are checked in a
 * fresh process, since an earlier test could have used them up.
 */
#include "platform/files/raw_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "console_capture.h"
#include "core/exceptions.h"
#include "file_test_util.h"

namespace kvp {
namespace {

using test::ConsoleCapture;
using test::count_of;
using test::read_whole_file;
using test::ScopedFileCalls;
using test::write_whole_file;

constexpr uint64_t kGiB = uint64_t(1) << 30;

// A 4096-byte aligned buffer.
struct Block {
    alignas(4096) unsigned char bytes[4 * 4096];
};

// Looks at the name itself without following a link, so a dangling link counts as there. This lets
// a test tell a surviving link from a target created through it.
bool file_there(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// Follows links and throws when the file is missing, so a size check also proves that the file
// exists.
uint64_t size_of(const std::string& path) { return std::filesystem::file_size(path); }

// Transfers that touch no memory and no disk: each call's size is recorded
// and reported as done in full.
struct RecordingTransfers : FileSystemCalls {
    std::vector<uint64_t> reads, writes;
    int64_t read(int, void*, size_t bytes) override {
        reads.push_back(bytes);
        return static_cast<int64_t>(bytes);
    }
    int64_t write(int, const void*, size_t bytes) override {
        writes.push_back(bytes);
        return static_cast<int64_t>(bytes);
    }
};

// Linux moves at most 0x7ffff000 bytes in one read or write, so a larger request made in a single
// call would come back short. The remainder goes in a last, smaller call: 1 GiB + 4096 becomes
// calls of 1 GiB and 4096.
TEST(RawFile, LargeTransfersAreSplitIntoCallsOfAtMost2To30Bytes) {
    struct Case {
        uint64_t bytes;
        std::vector<uint64_t> calls;
    } cases[] = {
        {3 * kGiB, {kGiB, kGiB, kGiB}},
        {kGiB + 4096, {kGiB, 4096}},
        {kGiB, {kGiB}},
    };
    // Address space only: the fake calls never touch it.
    void* reserved = mmap(nullptr, 3 * kGiB, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // The mapping starts on a page boundary, so the address passes the alignment check that store
    // and load make.
    ASSERT_NE(reserved, MAP_FAILED);

    // Created and closed by the real calls. The fake covers the transfers alone, and a new one for
    // each case starts with empty lists.
    RawFile file(12, "split.bin", RawFile::mode_create, false, false);
    for (const Case& c : cases) {
        RecordingTransfers fake;
        ScopedFileCalls scope(fake);
        EXPECT_EQ(file.store(reserved, 4096, c.bytes, true), c.bytes);
        EXPECT_EQ(file.load(reserved, 4096, c.bytes, true), c.bytes);
        EXPECT_EQ(fake.writes, c.calls) << c.bytes;
        EXPECT_EQ(fake.reads, c.calls) << c.bytes;
    }
    munmap(reserved, 3 * kGiB);
}

// When buffer and offset are both wrong, as in the second case, the buffer is the one reported. A
// length of zero does not excuse a misaligned buffer (shift 8, offset 0, 0 bytes), but with an
// aligned buffer and offset it is accepted.
TEST(RawFile, AlignmentIsCheckedOnEveryTransferBufferFirst) {
    struct Case {
        size_t buffer_shift;
        uint64_t offset;
        uint64_t bytes;
        const char* message;  // null: accepted
    } cases[] = {
        {0, 4096 + 1, 4096, "Offset is misaligned."},
        {1, 4096 + 1, 4096, "Buffer is misaligned."},
        {0, 4096, 100, "Length is misaligned."},
        {8, 0, 0, "Buffer is misaligned."},
        {0, 4096, 0, nullptr},
        {0, 0, 4096, nullptr},
    };
    Block block{};
    RawFile file(12, "aligned.bin", RawFile::mode_create, false, false);
    for (const Case& c : cases) {
        for (bool loading : {false, true}) {
            unsigned char* buffer = block.bytes + c.buffer_shift;
            try {
                uint64_t done = loading ? file.load(buffer, c.offset, c.bytes, false)
                                        : file.store(buffer, c.offset, c.bytes, true);
                EXPECT_EQ(c.message, nullptr) << "accepted " << c.offset << " " << c.bytes;
                // The load is called with false as its last argument and may return fewer bytes
                // than asked, so the full count is demanded of the store alone.
                if (!loading) {
                    EXPECT_EQ(done, c.bytes);
                }
            } catch (const InvalidParametersException& e) {
                ASSERT_NE(c.message, nullptr) << e.message;
                EXPECT_EQ(e.function, "AlignedAccessFile::check_alignment()");
                EXPECT_EQ(e.message, c.message);
            }
        }
    }
}

TEST(RawFile, ZeroBytesReturnZeroWithoutSeeking) {
    struct CountingSeeks : FileSystemCalls {
        int seeks = 0;
        int64_t seek(int fd, int64_t offset) override {
            seeks++;
            return FileSystemCalls::seek(fd, offset);
        }
    } fake;
    Block block{};
    RawFile file(12, "zero.bin", RawFile::mode_create, false, false);
    ScopedFileCalls scope(fake);
    // Offset 8192 lies past the end of the empty file and the full count is demanded, yet nothing
    // was asked for, so the transfer is complete and neither call throws.
    EXPECT_EQ(file.store(block.bytes, 8192, 0, true), 0u);
    EXPECT_EQ(file.load(block.bytes, 8192, 0, true), 0u);
    EXPECT_EQ(fake.seeks, 0);
}

TEST(RawFile, StoredBlocksReadBackAndShortReadsReportTheCount) {
    Block out{}, in{};
    for (size_t i = 0; i < sizeof out.bytes; i++) out.bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    RawFile file(12, "roundtrip.bin", RawFile::mode_create, false, false);
    // Storing from offset 4096 leaves block 0 as a hole, so the file ends at 4096 + 8192 = 12288
    // bytes, the short count that the loads from offset 0 report below.
    EXPECT_EQ(file.store(out.bytes, 4096, 2 * 4096, true), 2u * 4096);
    EXPECT_EQ(file.load(in.bytes, 4096, 2 * 4096, true), 2u * 4096);
    EXPECT_EQ(std::memcmp(out.bytes, in.bytes, 2 * 4096), 0);

    // The file holds 3 blocks; asking for 4 from offset 0 reaches its end.
    EXPECT_EQ(file.load(in.bytes, 0, 4 * 4096, false), 3u * 4096);

    errno = EACCES;  // stale: must not show up in the report
    try {
        file.load(in.bytes, 0, 4 * 4096, true);
        FAIL() << "no exception";
    } catch (const FileIO::FileException& e) {
        EXPECT_EQ(e.function, "RawFile::load()");
        EXPECT_EQ(e.path, "roundtrip.bin");
        // Reaching the end of the file sets no errno, so the second paragraph gives the counts and
        // error_code is 0. With false as the last argument the same short read returned 12288 and
        // did not throw.
        EXPECT_EQ(e.message, "Incomplete Read: 12288 / 16384\n\nRead 12288 of 16384 bytes.");
        EXPECT_EQ(e.error_code, 0);
    }
}

// A short count is explained by errno when the call set one (2048 with ENOSPC gives "Disk is
// Full") and by the two counts when it did not. A negative result gets a message of its own.
// Telling these apart needs errno cleared before the write, otherwise the stale EACCES set below
// would be reported as the cause.
TEST(RawFile, ShortAndFailedWritesReportWhatHappened) {
    struct Case {
        int64_t result;      // what write returns
        int error;           // errno the call sets, 0 for none
        const char* message;
        int error_code;
    } cases[] = {
        {2048, 0, "Incomplete Write: 2048 / 4096\n\nWrote 2048 of 4096 bytes.", 0},
        {0, 0, "Incomplete Write: 0 / 4096\n\nWrote 0 of 4096 bytes.", 0},
        {2048, ENOSPC, "Incomplete Write: 2048 / 4096\n\nDisk is Full", ENOSPC},
        {-1, EIO, "write() failed.\n\nHardware Error", EIO},
    };
    Block block{};
    RawFile file(12, "short.bin", RawFile::mode_create, false, false);
    for (const Case& c : cases) {
        struct ShortWrite : FileSystemCalls {
            const Case* c;
            int64_t write(int, const void*, size_t) override {
                // A case without an error leaves errno alone, so a value left over from before the
                // call would show up in the report.
                if (c->error != 0) errno = c->error;
                return c->result;
            }
        } fake;
        fake.c = &c;
        ScopedFileCalls scope(fake);
        errno = EACCES;  // stale
        try {
            file.store(block.bytes, 0, 4096, true);
            FAIL() << "no exception for " << c.message;
        } catch (const FileIO::FileException& e) {
            EXPECT_EQ(e.function, "RawFile::store()");
            EXPECT_EQ(e.message, c.message);
            EXPECT_EQ(e.error_code, c.error_code);
        }
        // With false as the last argument a short write hands its count back, 0 included. The
        // failing case is left out because -1 is no count.
        if (c.result >= 0) {
            EXPECT_EQ(file.store(block.bytes, 0, 4096, false), static_cast<uint64_t>(c.result));
        }
    }
}

// Closing empties the path, and from then on the transfers and set_size refuse with
// InvalidParametersException. rename raises a FileException instead and names the target, since
// the object has no path of its own left to report.
TEST(RawFile, ClosedFileRefusesEveryOperation) {
    Block block{};
    RawFile file(12, "closed.bin", RawFile::mode_create, true, false);
    file.close(true);
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(file.path(), "");
    auto expect_not_open = [](auto&& operation, const char* function) {
        try {
            operation();
            ADD_FAILURE() << function;
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, function);
            EXPECT_EQ(e.message, "File isn't open.");
        }
    };
    expect_not_open([&] { file.store(block.bytes, 0, 4096, true); }, "RawFile::store()");
    expect_not_open([&] { file.load(block.bytes, 0, 4096, true); }, "RawFile::load()");
    expect_not_open([&] { file.set_size(4096); }, "RawFile::set_size()");
    try {
        file.rename("elsewhere.bin", false);
        ADD_FAILURE() << "rename";
    } catch (const FileIO::FileException& e) {
        EXPECT_EQ(e.function, "RawFile::rename()");
        EXPECT_EQ(e.path, "elsewhere.bin");
        EXPECT_EQ(e.message, "File isn't open.");
    }
    // The earlier close(true) settled that the file stays. A later close(false) must not delete
    // it, and the object no longer knows its name.
    file.close(false);  // nothing happens
    file.close_and_set_size(10);
    EXPECT_TRUE(file_there("closed.bin"));
}

// Two constructors are in play: one takes a size before the path and creates a file of that size,
// the other takes a mode after the path and creates or opens. In both, the argument before the
// last is the keep flag, which the destructor obeys.
TEST(RawFile, KeepFlagDecidesWhetherTheFileOutlivesTheObject) {
    {
        RawFile temporary(12, 8192, "temporary.bin", false, false);
        RawFile kept(12, 8192, "kept.bin", true, false);
        EXPECT_EQ(size_of("temporary.bin"), 8192u);
        EXPECT_EQ(size_of("kept.bin"), 8192u);
    }
    EXPECT_FALSE(file_there("temporary.bin"));
    EXPECT_TRUE(file_there("kept.bin"));

    // Opened by name, a temporary file (a swap file taken over from an earlier
    // run) belongs to the object as well.
    for (int32_t mode : {RawFile::mode_read_only, RawFile::mode_read_write}) {
        { RawFile reopened(12, "kept.bin", mode, true, false); }
        EXPECT_TRUE(file_there("kept.bin"));
    }
    { RawFile taken_over(12, "kept.bin", RawFile::mode_read_only, false, false); }
    // The mode does not matter for ownership: opened read-only but with keep false, the file is
    // still deleted with the object.
    EXPECT_FALSE(file_there("kept.bin"));

    // A temporary file is removed also when an exception leaves its scope.
    try {
        RawFile temporary(12, "unwound.bin", RawFile::mode_create, false, false);
        throw 1;
    } catch (int) {
    }
    EXPECT_FALSE(file_there("unwound.bin"));
}

// The files of the folder whose names start with `name`, sorted.
std::vector<std::string> files_named(const std::string& name) {
    std::vector<std::string> names;
    // The iterator gives entries in no set order, hence the sort before the names are returned and
    // compared.
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string file = entry.path().filename();
        if (file.rfind(name, 0) == 0) names.push_back(file);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// While the object is open, the old file stays whole under its name and the new content grows in a
// sibling. Keeping the file moves the sibling over the name; close(false) deletes the sibling.
// Since "replaced.bin.new" is taken here, the object goes on to "replaced.bin.new1" and leaves the
// other file as it was.
TEST(RawFile, AKeptFileOfAnExistingNameReplacesItOnlyWhenClosedAndKept) {
    write_whole_file("replaced.bin", "hello");
    write_whole_file("replaced.bin.new", "left by another run");
    {
        RawFile file(12, "replaced.bin", RawFile::mode_create, true, false);
        // Written beside the name, past a sibling that is not the object's.
        EXPECT_EQ(file.path(), "replaced.bin.new1");
        EXPECT_EQ(file.replaces(), "replaced.bin");
        EXPECT_EQ(read_whole_file("replaced.bin"), "hello");
        file.close(false);
    }
    EXPECT_EQ(read_whole_file("replaced.bin"), "hello");
    EXPECT_EQ(read_whole_file("replaced.bin.new"), "left by another run");
    EXPECT_FALSE(file_there("replaced.bin.new1"));

    // Kept: by close(true), by close_and_set_size and by the destructor.
    for (int how = 0; how < 3; how++) {
        {
            RawFile file(12, 4096, "replaced.bin", true, false);
            std::vector<char> block(4096, 'a' + how);
            // store demands a 4096-byte aligned buffer, which the memory of a vector does not
            // promise, so the block is copied into an aligned array.
            alignas(4096) static char aligned[4096];
            std::memcpy(aligned, block.data(), 4096);
            file.store(aligned, 0, 4096, true);
            if (how == 0) file.close(true);
            if (how == 1) file.close_and_set_size(3);
        }
        // The passes write 'a', 'b' and 'c'. The second is cut to 3 bytes, giving "bbb"; the third
        // closes nothing itself and relies on the destructor. It leaves 4096 times 'c', which the
        // checks further down take as the old content.
        EXPECT_EQ(read_whole_file("replaced.bin"), std::string(how == 1 ? 3 : 4096, 'a' + how)) << how;
        EXPECT_EQ(files_named("replaced.bin"), (std::vector<std::string>{"replaced.bin", "replaced.bin.new"})) << how;
    }

    // Given up by an exception, the replacing file goes and the old one stays.
    try {
        // The destructor tells unwinding from a normal end of scope: the last pass above also just
        // left its scope and did replace the file, while here the throw makes the object drop its
        // sibling.
        RawFile file(12, "replaced.bin", RawFile::mode_create, true, false);
        EXPECT_FALSE(file.abandoned());
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(read_whole_file("replaced.bin"), std::string(4096, 'c'));
    EXPECT_EQ(files_named("replaced.bin"), (std::vector<std::string>{"replaced.bin", "replaced.bin.new"}));

    // Renamed elsewhere, it leaves the name it was to replace alone.
    {
        RawFile file(12, 4096, "replaced.bin", true, false);
        file.rename("moved.bin", true);
        // After a rename the object has no name left to replace, so its end must not touch
        // replaced.bin, and the sibling has become moved.bin.
        EXPECT_TRUE(file.replaces().empty());
    }
    EXPECT_EQ(read_whole_file("replaced.bin"), std::string(4096, 'c'));
    EXPECT_EQ(size_of("moved.bin"), 4096u);
    EXPECT_EQ(files_named("replaced.bin"), (std::vector<std::string>{"replaced.bin", "replaced.bin.new"}));

    // A new name is written in place and kept, also when unwound.
    try {
        RawFile file(12, "fresh-kept.bin", RawFile::mode_create, true, false);
        EXPECT_EQ(file.path(), "fresh-kept.bin");
        EXPECT_TRUE(file.replaces().empty());
        throw 1;
    } catch (int) {
    }
    EXPECT_TRUE(file_there("fresh-kept.bin"));
}

TEST(RawFile, AKeptFileReplacesASymbolicLinkWithoutFollowingIt) {
    write_whole_file("kept-link-target.bin", "link target");
    std::filesystem::create_symlink("kept-link-target.bin", "kept-link.bin");
    std::filesystem::create_symlink("kept-absent-target.bin", "kept-dangling.bin");
    for (const char* path : {"kept-link.bin", "kept-dangling.bin"}) {
        // The object ends with the loop body, and at that moment the new file takes the name. A
        // rename acts on a link itself and not on its target, so the target keeps its content. A
        // dangling link also counts as an existing name, which is why replaces() is set for it.
        RawFile file(12, 4096, path, true, false);
        EXPECT_EQ(file.replaces(), path);
    }
    EXPECT_EQ(read_whole_file("kept-link-target.bin"), "link target");
    EXPECT_FALSE(file_there("kept-absent-target.bin"));
    for (const char* path : {"kept-link.bin", "kept-dangling.bin"}) {
        EXPECT_FALSE(std::filesystem::is_symlink(path)) << path;
        EXPECT_EQ(size_of(path), 4096u) << path;
    }

    // A directory of the name fails as it always did.
    std::filesystem::create_directory("folder.bin");
    try {
        RawFile file(12, "folder.bin", RawFile::mode_create, true, false);
        ADD_FAILURE() << "created over a folder";
    } catch (const FileIO::FileException& e) {
        EXPECT_EQ(e.error_code, EISDIR);
        EXPECT_EQ(e.path, "folder.bin");
    }
    // The refusal leaves no sibling behind either.
    EXPECT_FALSE(file_there("folder.bin.new"));
}

// A temporary file is deleted with its object, so taking over an existing name would in the end
// destroy what was there. Creation therefore refuses a file, a link and a dangling link alike,
// with both constructors, and leaves them as they were.
TEST(RawFile, TemporaryFilesAreNeverCreatedOverOrThroughExistingPaths) {
    write_whole_file("taken.bin", "user data");
    write_whole_file("target.bin", "link target");
    std::filesystem::create_symlink("target.bin", "link.bin");
    std::filesystem::create_symlink("absent-target.bin", "dangling.bin");
    for (const char* path : {"taken.bin", "link.bin", "dangling.bin"}) {
        for (bool with_size : {false, true}) {
            try {
                if (with_size) {
                    RawFile file(12, 4096, path, false, false);
                } else {
                    RawFile file(12, path, RawFile::mode_create, false, false);
                }
                ADD_FAILURE() << "created over " << path;
            } catch (const FileIO::FileException& e) {
                EXPECT_EQ(e.function, "RawFile()");
                EXPECT_EQ(e.path, path);
                EXPECT_EQ(e.message, "Unable to create file.\n\nA file of that name already exists.");
                EXPECT_EQ(e.error_code, EEXIST);
            }
        }
    }
    EXPECT_EQ(read_whole_file("taken.bin"), "user data");
    EXPECT_EQ(read_whole_file("target.bin"), "link target");
    EXPECT_TRUE(file_there("link.bin"));
    EXPECT_FALSE(file_there("absent-target.bin"));
}

// Sizing fails after the file has been created, so the constructor has something to clean up. For
// preexisting.bin that is the sibling preexisting.bin.new, and for fresh.bin it is the name
// itself. Both go although keep is true, and the older file keeps its content.
TEST(RawFile, FailedSizingDeletesOnlyAFileTheObjectCreated) {
    struct FailingTruncate : FileSystemCalls {
        int ftruncate(int, int64_t) override {
            errno = EIO;
            return -1;
        }
    } fake;
    write_whole_file("preexisting.bin", "keep me");
    {
        ScopedFileCalls scope(fake);
        for (const char* path : {"preexisting.bin", "fresh.bin"}) {
            try {
                RawFile file(12, path, RawFile::mode_create, true, false);
                ADD_FAILURE() << path;
            } catch (const SystemException& e) {
                EXPECT_EQ(e.function, "RawFile::set_size()");
                // Creating without a size also passes through set_size, with 0, so this failure
                // reaches both constructors.
                EXPECT_EQ(e.message, "ftruncate() failed. Size: 0 ( 0 bytes)");
                EXPECT_EQ(e.error_code, EIO);
            }
        }
        // A constructor that throws hands the caller no object to close, so the file has to be
        // gone by the time the exception is out.
        EXPECT_THROW(RawFile(12, 4096, "failed-sizing.bin", false, false), SystemException);
    }
    EXPECT_EQ(read_whole_file("preexisting.bin"), "keep me");
    EXPECT_FALSE(file_there("fresh.bin"));
    EXPECT_FALSE(file_there("failed-sizing.bin"));
    EXPECT_FALSE(file_there("preexisting.bin.new"));
}

// Creation and opening differ in the first sentence alone; the explanation comes from the errno.
// For a create, ENOENT means that the folder is missing.
TEST(RawFile, OpenFailuresExplainTheErrno) {
    struct Case {
        int32_t mode;
        const char* path;
        const char* message;
    } cases[] = {
        {RawFile::mode_read_only, "missing.bin", "Unable to open file.\n\nPath does not exist."},
        {RawFile::mode_read_write, "missing.bin", "Unable to open file.\n\nPath does not exist."},
        {RawFile::mode_create, "no-folder/new.bin", "Unable to create file.\n\nPath does not exist."},
    };
    for (const Case& c : cases) {
        try {
            RawFile file(12, c.path, c.mode, true, false);
            ADD_FAILURE() << c.path;
        } catch (const FileIO::FileException& e) {
            EXPECT_EQ(e.function, "RawFile()");
            EXPECT_EQ(e.path, c.path);
            EXPECT_EQ(e.message, c.message);
            EXPECT_EQ(e.error_code, ENOENT);
        }
    }
}

// EEXIST has no words in this table. The "already exists" text seen when a temporary file is
// refused is therefore not the explanation given here. An errno of 0 gets the same general text as
// an unlisted one.
TEST(RawFile, ErrnoExplanations) {
    struct Case {
        int error;
        const char* text;
    } cases[] = {
        {ENOENT, "Path does not exist."},
        {EIO, "Hardware Error"},
        {ENOMEM, "Not Enough Memory"},
        {EACCES, "Access Denied"},
        {EINVAL, "Invalid parameter. This can happen if the sector alignment is too small."},
        {EMFILE, "Too many open files. Try increasing the ulimit for file handles."},
        {ENOSPC, "Disk is Full"},
        {EEXIST, "Unknown POSIX or C/C++ Error"},
        {0, "Unknown POSIX or C/C++ Error"},
    };
    for (const Case& c : cases) {
        try {
            FileIO::throw_path_error(c.error, "op()", "p", "Failed.");
        } catch (const FileIO::FileException& e) {
            EXPECT_EQ(e.message, std::string("Failed.\n\n") + c.text);
            EXPECT_EQ(e.error_code, c.error);
            EXPECT_EQ(e.function, "op()");
            EXPECT_EQ(e.path, "p");
        }
    }
}

// The file is created with keep false, yet it stays on disk: close_and_set_size settles that it is
// kept. Growing from 4096 to 4196 bytes adds 100 bytes that read as zeros.
TEST(RawFile, CloseAndSetSizeExtendsWithZerosAndLeavesTheObjectClosed) {
    Block block;
    std::memset(block.bytes, 0xAB, sizeof block.bytes);
    RawFile file(12, "final.bin", RawFile::mode_create, false, false);
    file.store(block.bytes, 0, 4096, true);
    file.close_and_set_size(4096 + 100);
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(file.path(), "");
    std::string bytes = read_whole_file("final.bin");
    ASSERT_EQ(bytes.size(), 4096u + 100);
    EXPECT_EQ(bytes.substr(0, 4096), std::string(4096, '\xAB'));
    EXPECT_EQ(bytes.substr(4096), std::string(100, '\0'));
}

TEST(RawFile, RenameReplacesAnExistingFileAndReopensAsAsked) {
    Block block;
    std::memset(block.bytes, 0x5C, sizeof block.bytes);
    write_whole_file("renamed.bin", "old content");
    RawFile file(12, "original.bin", RawFile::mode_create, false, false);
    file.store(block.bytes, 0, 4096, true);

    // The second argument asks for a read-only handle after the rename. The old content of the
    // target is replaced, the object follows its file to the new name, and loads go on working
    // while stores fail.
    file.rename("renamed.bin", true);
    EXPECT_EQ(file.path(), "renamed.bin");
    EXPECT_FALSE(file_there("original.bin"));
    // The access mode is a small field and O_RDONLY is 0 on Linux, so it cannot be tested as a
    // single bit; O_ACCMODE masks out the field for the comparison.
    EXPECT_EQ((fcntl(file.descriptor(), F_GETFL) & O_ACCMODE), O_RDONLY);
    EXPECT_THROW(file.store(block.bytes, 0, 4096, true), FileIO::FileException);
    Block in{};
    EXPECT_EQ(file.load(in.bytes, 0, 4096, true), 4096u);
    EXPECT_EQ(std::memcmp(in.bytes, block.bytes, 4096), 0);

    file.rename("writable.bin", false);
    EXPECT_EQ((fcntl(file.descriptor(), F_GETFL) & O_ACCMODE), O_RDWR);
    EXPECT_EQ(file.store(block.bytes, 4096, 4096, true), 4096u);

    // Still the object's own temporary file under its new name.
    file.close(false);
    EXPECT_FALSE(file_there("writable.bin"));
}

// After a failed rename the object is closed, whatever the keep flag says, and a caller cannot go
// on using it. The flag decides what becomes of the file: the temporary one is deleted, the kept
// one stays under its old name. The report gives that old name and not the target.
TEST(RawFile, FailedRenameRemovesATemporaryFileButNotAKeptOne) {
    for (bool keep : {false, true}) {
        std::string path = keep ? "kept-rename.bin" : "temp-rename.bin";
        RawFile file(12, 4096, path, keep, false);
        try {
            file.rename("no-folder/" + path, false);
            ADD_FAILURE() << path;
        } catch (const FileIO::FileException& e) {
            EXPECT_EQ(e.function, "RawFile::rename()");
            EXPECT_EQ(e.path, path);
            EXPECT_EQ(e.message, "Unable to rename file.\n\nPath does not exist.");
            EXPECT_EQ(e.error_code, ENOENT);
        }
        EXPECT_FALSE(file.is_open());
        EXPECT_EQ(file.path(), "");
        EXPECT_EQ(file_there(path), keep) << path;
    }
}

TEST(RawFile, RenameOntoAFileThatCannotBeDeletedFails) {
    // A system whose rename reports EEXIST for an existing target.
    struct NoReplace : FileSystemCalls {
        // Fails as long as the target exists. Once the target has been removed, a second attempt
        // passes through to the real rename and succeeds.
        int rename(const char* from, const char* to) override {
            if (std::filesystem::exists(to)) {
                errno = EEXIST;
                return -1;
            }
            return FileSystemCalls::rename(from, to);
        }
        int remove(const char* path) override {
            if (std::string(path) == "guarded.bin") {
                errno = EACCES;
                return -1;
            }
            return FileSystemCalls::remove(path);
        }
    } fake;
    ScopedFileCalls scope(fake);
    write_whole_file("replaceable.bin", "old");
    write_whole_file("guarded.bin", "guarded");

    RawFile file(12, 4096, "moving.bin", true, false);
    // This takes the whole detour: rename reports EEXIST, the old replaceable.bin is deleted, and
    // the rename is tried again. The new size of 4096 proves that the old content is gone.
    file.rename("replaceable.bin", false);
    EXPECT_EQ(size_of("replaceable.bin"), 4096u);
    try {
        file.rename("guarded.bin", false);
        ADD_FAILURE();
    } catch (const FileIO::FileException& e) {
        // The first rename succeeded, so replaceable.bin is the object's own name by now. The
        // failed rename closes the object, and since the file is a kept one, it remains there.
        EXPECT_EQ(e.path, "replaceable.bin");
        EXPECT_EQ(e.message, "Unable to rename file because the existing one can't be deleted.\n\nAccess Denied");
        EXPECT_EQ(e.error_code, EACCES);
    }
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(read_whole_file("guarded.bin"), "guarded");
    EXPECT_TRUE(file_there("replaceable.bin"));
}

TEST(RawFile, ClosingFailuresAreWarningsOnly) {
    struct FailingClose : FileSystemCalls {
        int fsync(int) override {
            errno = EIO;
            return -1;
        }
        int close(int fd) override {
            // The real descriptor is closed before the failure is reported; otherwise each pass
            // would leave one open.
            FileSystemCalls::close(fd);
            errno = EIO;
            return -1;
        }
        int remove(const char*) override {
            errno = EACCES;
            return -1;
        }
    } fake;
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "deleted");
        ConsoleCapture capture("", false);
        {
            // Created before the fake is in force, so that closing is the part that fails.
            RawFile file(12, "closing.bin", RawFile::mode_create, false, false);
            ScopedFileCalls scope(fake);
            // The argument of close overrides the keep flag of the constructor: created as
            // temporary, the file is still flushed and not deleted when keep is true here. Each
            // failing step gives its own warning, and the steps after it are still carried out.
            file.close(keep);
            EXPECT_FALSE(file.is_open());
        }
        std::string output = capture.output();
        // A file about to be deleted is not synced first.
        EXPECT_EQ(output.find("RawFile::close(): Unable to flush file.") != std::string::npos, keep) << output;
        EXPECT_NE(output.find("RawFile::close(): Unable to close file."), std::string::npos) << output;
        EXPECT_EQ(output.find("RawFile::close(): Unable to delete file.") != std::string::npos, !keep) << output;
        // The faked remove deleted nothing, so the file is still there. Left in place, it would
        // make the next pass fail, since a temporary file is not created over an existing name.
        std::remove("closing.bin");
    }
}

// fallocate that fails with a chosen errno; the ftruncate after it may fail too.
struct FailingFallocate : FileSystemCalls {
    int error = EOPNOTSUPP;
    bool fail_second_truncate = false;
    // Counted only while fail_second_truncate is set. For two files made with a size there are
    // four calls, of which the second and the fourth fail.
    int truncates = 0;
    int fallocate(int, int64_t, int64_t) override {
        errno = error;
        return -1;
    }
    int ftruncate(int fd, int64_t length) override {
        // Every creation truncates twice: set_size, then the fallback.
        if (fail_second_truncate && ++truncates % 2 == 0) {
            errno = EIO;
            return -1;
        }
        return FileSystemCalls::ftruncate(fd, length);
    }
};

// Reserving space is a help and not a condition: when it fails, a truncate still gives the file
// its size of 8192. Unlike the unsupported case, these failures are reported for each file,
// without a note on suppressed messages.
TEST(RawFile, FallocateDiskFullAndOtherFailuresWarnEveryTime) {
    struct Case {
        int error;
        const char* text;
    } cases[] = {
        {ENOSPC, "fallocate() has failed. Disk is full."},
        {EIO, "fallocate() has failed. (errno = 5)  Expect performance degradation."},
    };
    for (const Case& c : cases) {
        FailingFallocate fake;
        fake.error = c.error;
        ConsoleCapture capture("", false);
        ScopedFileCalls scope(fake);
        for (const char* path : {"full-1.bin", "full-2.bin"}) {
            RawFile file(12, 8192, path, false, false);
            EXPECT_EQ(size_of(path), 8192u);  // the file stays usable
        }
        std::string output = capture.output();
        EXPECT_EQ(count_of(output, c.text), 2u) << output;
        EXPECT_EQ(count_of(output, "Path: full-1.bin"), 1u) << output;
        EXPECT_EQ(count_of(output, "Path: full-2.bin"), 1u) << output;
        EXPECT_EQ(count_of(output, "suppressed"), 0u) << output;
    }
}

TEST(RawFile, FallocateUnsupportedWarnsOncePerRun) {
    // Whether the warning has been given is remembered for the life of the process, so a fresh one
    // is needed to see the first warning and the silence after it. The body returns a text that
    // says what went wrong.
    KVP_EXPECT_IN_FRESH_PROCESS([]() -> std::string {
        FailingFallocate fake;
        ConsoleCapture capture("", false);
        ScopedFileCalls scope(fake);
        for (const char* path : {"nofalloc-1.bin", "nofalloc-2.bin"}) {
            RawFile file(12, 8192, path, false, false);
            if (size_of(path) != 8192) return "file not sized";
        }
        std::string output = capture.output();
        // The first file is named in the warning and the second not at all, and the note on
        // suppression comes with the first warning.
        if (count_of(output, "fallocate() is not supported on this volume. Expect performance degradation.") != 1 ||
            count_of(output, "Path: nofalloc-1.bin") != 1 || count_of(output, "nofalloc-2.bin") != 0 ||
            count_of(output, "Further messages for this warning will be suppressed.") != 1)
            return output;
        return "";
    });
}

TEST(RawFile, FtruncateAfterFailedFallocateWarnsOncePerRun) {
    KVP_EXPECT_IN_FRESH_PROCESS([]() -> std::string {
        FailingFallocate fake;
        fake.error = EIO;
        fake.fail_second_truncate = true;
        ConsoleCapture capture("", false);
        ScopedFileCalls scope(fake);
        for (const char* path : {"notrunc-1.bin", "notrunc-2.bin"}) {
            RawFile file(12, 8192, path, false, false);
            if (!file.is_open()) return "file not open";
        }
        std::string output = capture.output();
        // set_size has already given the file its length, so a failure of the truncate after
        // fallocate costs no more than a warning and the file stays open. The two warnings are
        // counted apart: the one for fallocate comes for both files, the one for ftruncate once.
        if (count_of(output, "ftruncate() has failed. Expect performance degradation.") != 1 ||
            count_of(output, "fallocate() has failed. (errno = 5)") != 2)
            return output;
        return "";
    });
}

TEST(RawFile, DirectIoRefusedFallsBackAndWarnsOncePerRun) {
    KVP_EXPECT_IN_FRESH_PROCESS([]() -> std::string {
        // A volume without O_DIRECT: such opens fail with EINVAL.
        struct NoDirect : FileSystemCalls {
            int open(const char* path, int flags, unsigned mode) override {
                // Refused before the real open is reached, so no file has been made, and a second
                // attempt without the flag can still create the name as a new one.
                if (flags & O_DIRECT) {
                    errno = EINVAL;
                    return -1;
                }
                return FileSystemCalls::open(path, flags, mode);
            }
        } fake;
        ConsoleCapture capture("", false);
        ScopedFileCalls scope(fake);
        Block out, in{};
        std::memset(out.bytes, 0x3E, sizeof out.bytes);
        RawFile first(12, "direct-1.bin", RawFile::mode_create, false, true);
        RawFile second(12, 8192, "direct-2.bin", false, true);
        for (RawFile* file : {&first, &second}) {
            // direct() stays true after the fallback: it tells what was asked for and not how the
            // descriptor was opened in the end.
            if (!file->direct()) return "direct flag changed";
            if (file->store(out.bytes, 4096, 4096, true) != 4096) return "store";
            if (file->load(in.bytes, 4096, 4096, true) != 4096) return "load";
            if (std::memcmp(in.bytes, out.bytes, 4096) != 0) return "data";
        }
        std::string output = capture.output();
        if (count_of(output, "O_DIRECT has failed. Expect performance degradation.") != 1 ||
            count_of(output, "If the file system has journaling enabled, try disabling it.") != 1 ||
            count_of(output, "Path: direct-1.bin") != 1 || count_of(output, "direct-2.bin") != 0 ||
            count_of(output, "Further messages for this warning will be suppressed.") != 1)
            return output;
        return "";
    });
}

// A staged file lies beside its final name under a name of its own process
// and takes the final name only by publish, through its open handle; until
// then nothing of it outlives the object.
TEST(RawFile, AStagedFileTakesItsNameOnlyWhenPublished) {
    std::filesystem::create_directory("staged");
    const std::string name = "staged/result.txt";
    // The staged name is the final name with this process's id and a further part, which sets
    // apart two objects that stage the same name in one process, as the later check of both paths
    // shows.
    const std::string prefix = name + ".unfinished-" + std::to_string(getpid()) + "-";
    Block block;
    std::memset(block.bytes, 'a', 4096);
    {
        RawFile file(12, name, RawFile::Staged{}, false);
        EXPECT_EQ(file.path().rfind(prefix, 0), 0u) << file.path();
        EXPECT_EQ(file.final_path(), name);
        file.store(block.bytes, 0, 4096, true);
        EXPECT_FALSE(file_there(name));
        file.close(true);  // closing, even "kept", is no publishing
    }
    {
        RawFile file(12, name, RawFile::Staged{}, false);
        file.store(block.bytes, 0, 4096, true);
    }
    // Both ways out without publishing, close(true) and the destructor, have removed their staged
    // file.
    EXPECT_TRUE(std::filesystem::is_empty("staged"));

    write_whole_file(name, "earlier");
    RawFile file(12, name, RawFile::Staged{}, false);
    RawFile other(12, name, RawFile::Staged{}, false);
    EXPECT_NE(file.path(), other.path());
    file.store(block.bytes, 0, 4096, true);
    // The store wrote a full block of 4096 bytes. Cutting it to 10 gives the "aaaaaaaaaa" read
    // back after publishing.
    file.set_size(10);
    EXPECT_EQ(read_whole_file(name), "earlier");
    // Up to here readers of the name see "earlier". Publishing replaces that content, makes the
    // final name the object's path and empties final_path, as there is nothing left to publish.
    file.publish();
    EXPECT_EQ(file.path(), name);
    EXPECT_EQ(file.final_path(), "");
    EXPECT_EQ(read_whole_file(name), "aaaaaaaaaa");
    // The handle that wrote it still reads it.
    std::memset(block.bytes, 0, 4096);
    // The request stays a whole block, as the alignment rule demands, although the file has 10
    // bytes. False as the last argument accepts the short count.
    EXPECT_EQ(file.load(block.bytes, 0, 4096, false), 10u);
    EXPECT_EQ(block.bytes[9], 'a');
    file.close(true);
    // The second object was not published, so its file is removed and the result of the first
    // stays. The count of one entry below confirms it.
    other.close(true);
    EXPECT_EQ(read_whole_file(name), "aaaaaaaaaa");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("staged"), std::filesystem::directory_iterator()), 1);

    // A folder of the final name is refused when the file is made.
    std::filesystem::create_directory("staged/folder.txt");
    try {
        // A file cannot be renamed onto a folder, so without this early refusal the failure would
        // come at publishing, after the content had been written.
        RawFile refused(12, "staged/folder.txt", RawFile::Staged{}, false);
        ADD_FAILURE() << "created beside a folder";
    } catch (const FileIO::FileException& e) {
        EXPECT_EQ(e.error_code, EISDIR);
        EXPECT_EQ(e.path, "staged/folder.txt");
    }
}

// A run ended by an interrupt, a termination or a hang-up leaves no staged
// file, and still ends by that signal; a published file stays.
TEST(RawFile, AnEndingSignalRemovesStagedFilesOnly) {
    struct Case {
        int signal_number;
        bool hang_up_ignored;  // before the first staged file
    };
    const Case cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGTERM, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal_number));
        std::filesystem::remove_all("signal");
        std::filesystem::create_directory("signal");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // Set before the first staged file exists, so that an ignored hang-up, as under nohup,
            // has to stay ignored and may not be overridden by a handler for removing staged
            // files.
            if (c.hang_up_ignored) std::signal(SIGHUP, SIG_IGN);
            Block block;
            std::memset(block.bytes, 'a', 4096);
            RawFile kept(12, "signal/kept.txt", RawFile::Staged{}, false);
            kept.store(block.bytes, 0, 4096, true);
            kept.publish();
            RawFile first(12, "signal/first.txt", RawFile::Staged{}, false);
            RawFile second(12, "signal/second.txt", RawFile::Staged{}, false);
            first.store(block.bytes, 0, 4096, true);
            // Sent when one file is published and two are staged, so the parent's signal cannot
            // arrive too early. _exit leaves at once, without running the test program's own end
            // in the child.
            if (::write(ready[1], "r", 1) != 1) ::_exit(3);
            // pause returns after a handled signal, so the loop makes sure that the child ends by
            // a signal and in no other way.
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        // The parent has closed its own write end, so if the child dies early this read returns 0
        // and does not wait for ever.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        if (c.hang_up_ignored) {
            ASSERT_EQ(::kill(child, SIGHUP), 0);
            int status = 0;
            // With WNOHANG a result of 0 means that the child has not ended. Should the hang-up
            // end it a moment later, the check of the ending signal below would find SIGHUP
            // instead of SIGTERM.
            EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "an ignored hang-up ended the child";
        }
        ASSERT_EQ(::kill(child, c.signal_number), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Removing the files must not turn the end into a normal exit: whoever waits for the
        // process still has to see that this signal ended it.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << status;
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator("signal")) {
            left.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(left, std::vector<std::string>{"kept.txt"});
    }
}

}  // namespace
}  // namespace kvp
