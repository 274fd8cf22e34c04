// System calls of the file layer failing in the middle of a real use, through
// the file-call seam: each failure reaches the caller as a clear error (or,
// where the caller cannot act on it, a warning), no file that was there before
// is damaged, and no result takes its name after a failed write.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "console_capture.h"
#include "core/exceptions.h"
#include "file_test_util.h"
#include "platform/files/base_file.h"
#include "platform/files/checksummed_file.h"
#include "platform/files/file_calls.h"
#include "platform/files/file_lock.h"
#include "platform/files/raw_file.h"

namespace kvp {
namespace {

namespace fs = std::filesystem;

using test::ConsoleCapture;
using test::read_whole_file;
using test::RefusedCall;
using test::ScopedFileCalls;
using test::write_whole_file;

constexpr const char* kAbsent = "<absent>";

struct alignas(4096) Page {
    unsigned char bytes[4096];
};

// What a failed operation threw: "<function>|<message>|<errno>", or "" when
// it returned.
std::string outcome_of(const std::function<void()>& act) {
    try {
        act();
    } catch (const FileIO::FileException& e) {
        return e.function + "|" + e.message + "|" + std::to_string(e.error_code);
    } catch (const SystemException& e) {
        return e.function + "|" + e.message + "|" + std::to_string(e.error_code);
    }
    return "";
}

std::string bytes_or_absent(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 ? read_whole_file(path) : std::string(kAbsent);
}

// The names in the current folder that begin with `stem`.
std::vector<std::string> names_from(const std::string& stem) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) {
        std::string name = entry.path().filename().string();
        if (name.rfind(stem, 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct FailureCase {
    const char* name;
    RefusedCall refusal;
    // Runs with the refusal installed; may make files before and after.
    std::function<void()> act;
    std::string thrown;
    std::string warning;  // "" when none is expected
    // Every file whose name begins with the case's name, with its bytes.
    std::vector<std::pair<std::string, std::string>> files;
};

void run_case(const FailureCase& c) {
    SCOPED_TRACE(c.name);
    ConsoleCapture console("", false);
    RefusedCall refusal = c.refusal;
    std::string thrown;
    {
        ScopedFileCalls scope(refusal);
        thrown = outcome_of(c.act);
    }
    EXPECT_EQ(thrown, c.thrown);
    EXPECT_GT(refusal.refused, 0) << "the call was never refused";
    if (!c.warning.empty()) {
        EXPECT_NE(console.output().find(c.warning), std::string::npos) << console.output();
    }
    std::vector<std::string> expected_names;
    for (const auto& [path, bytes] : c.files) {
        EXPECT_EQ(bytes_or_absent(path), bytes) << path;
        if (bytes != kAbsent) expected_names.push_back(path);
    }
    std::sort(expected_names.begin(), expected_names.end());
    EXPECT_EQ(names_from(c.name), expected_names);
}

void fill_and_store(RawFile& file, char letter) {
    Page page;
    std::memset(page.bytes, letter, sizeof page.bytes);
    file.store(page.bytes, 0, sizeof page.bytes, true);
}

// A staged result (a digit file) whose data may not have reached the disk
// must not take its name: the earlier file stays, the staged one goes. The
// system reports a failed write-back once, so a failure at an earlier flush
// counts as much as one at the publishing.
TEST(FileFailures, AStagedFileWhoseSyncFailedIsNotPublished) {
    for (bool earlier_flush : {false, true}) {
        SCOPED_TRACE(earlier_flush ? "refused at an earlier flush" : "refused at the publishing");
        run_case({"staged.txt", RefusedCall(RefusedCall::fsync_call, {EIO}),
                  [earlier_flush] {
                      write_whole_file("staged.txt", "earlier");
                      RawFile file(12, "staged.txt", RawFile::Staged{}, false);
                      fill_and_store(file, 'a');
                      file.set_size(10);
                      if (earlier_flush) file.flush();
                      file.publish();
                  },
                  "RawFile::publish()|Unable to flush file.\n\nHardware Error|5", "", {{"staged.txt", "earlier"}}});
    }
}

// Raw files: closing, sizing, renaming and seeking.
TEST(FileFailures, RawFileCallsThatFailLeaveEveryFileWhole) {
    const std::string page_c(4096, 'c');
    const FailureCase cases[] = {
        // A replacing file that cannot take the name stays beside it.
        {"replacing.bin", RefusedCall(RefusedCall::rename_call, {EIO}),
         [] {
             write_whole_file("replacing.bin", "earlier");
             RawFile file(12, "replacing.bin", RawFile::mode_create, true, false);
             fill_and_store(file, 'b');
             file.set_size(5);
             file.close(true);
         },
         "", "RawFile::close(): Unable to rename file.",
         {{"replacing.bin", "earlier"}, {"replacing.bin.new", "bbbbb"}}},
        // The first ftruncate is the creation's own sizing to zero.
        {"sizing.bin", RefusedCall(RefusedCall::ftruncate_call, {EIO}, "", 1),
         [] {
             write_whole_file("sizing.bin", "earlier");
             RawFile file(12, "sizing.bin", RawFile::mode_create, true, false);
             fill_and_store(file, 'c');
             file.close_and_set_size(5);
         },
         "RawFile::close_and_set_size()|ftruncate() failed.|5", "",
         {{"sizing.bin", "earlier"}, {"sizing.bin.new", page_c}}},
        {"sized.bin", RefusedCall(RefusedCall::rename_call, {EIO}),
         [] {
             write_whole_file("sized.bin", "earlier");
             RawFile file(12, "sized.bin", RawFile::mode_create, true, false);
             fill_and_store(file, 'c');
             file.close_and_set_size(5);
         },
         "RawFile::close_and_set_size()|Unable to rename file.\n\nHardware Error|5", "",
         {{"sized.bin", "earlier"}, {"sized.bin.new", "ccccc"}}},
        // A system whose rename refuses an existing target (Linux replaces
        // it): a temporary file that then cannot move goes.
        {"moving.tmp", RefusedCall(RefusedCall::rename_call, {EEXIST}),
         [] {
             RawFile file(12, 4096, "moving.tmp", false, false);
             file.rename("moving.tmp.target", false);
         },
         "RawFile::rename()|Unable to rename file because the existing one can't be deleted.\n\nPath does not "
         "exist.|2",
         "", {{"moving.tmp", kAbsent}, {"moving.tmp.target", kAbsent}}},
        // ... and when that clean-up fails too, it is said.
        {"stuck.tmp", RefusedCall(RefusedCall::remove_call, {EACCES, EACCES}, "stuck.tmp"),
         [] {
             RawFile file(12, 4096, "stuck.tmp", false, false);
             file.rename("no-folder/stuck.tmp", false);
         },
         "RawFile::rename()|Unable to rename file.\n\nPath does not exist.|2",
         "RawFile::close(): Unable to delete file.", {{"stuck.tmp", std::string(4096, '\0')}}},
        // Moved but not to be opened again: a temporary file goes.
        {"reopened.tmp", RefusedCall(RefusedCall::open_call, {EACCES}, "reopened.tmp.moved"),
         [] {
             RawFile file(12, 4096, "reopened.tmp", false, false);
             file.rename("reopened.tmp.moved", true);
         },
         "RawFile()|Unable to open file.\n\nAccess Denied|13", "",
         {{"reopened.tmp", kAbsent}, {"reopened.tmp.moved", kAbsent}}},
        {"seek-store.bin", RefusedCall(RefusedCall::seek_call, {EIO}),
         [] {
             RawFile file(12, "seek-store.bin", RawFile::mode_create, true, false);
             fill_and_store(file, 'd');
         },
         "RawFile::store()|lseek64() failed.\n\nHardware Error|5", "", {{"seek-store.bin", ""}}},
        {"seek-load.bin", RefusedCall(RefusedCall::seek_call, {EINVAL}, "", 1),
         [] {
             RawFile file(12, "seek-load.bin", RawFile::mode_create, true, false);
             fill_and_store(file, 'e');
             Page page;
             file.load(page.bytes, 0, sizeof page.bytes, true);
         },
         "RawFile::load()|lseek64() failed.\n\nInvalid parameter. This can happen if the sector alignment is too "
         "small.|22",
         "", {{"seek-load.bin", std::string(4096, 'e')}}},
    };
    for (const FailureCase& c : cases) run_case(c);
}

// Stream files and the checksummed files built on them.
TEST(FileFailures, StreamFileCallsThatFailLeaveEveryFileWhole) {
    uint32_t scratch[1024];
    const FailureCase cases[] = {
        {"size.txt", RefusedCall(RefusedCall::fstat_call, {EIO}),
         [] {
             BaseFile file = create_new_file("size.txt", "test");
             file.size();
         },
         "BaseFile::size()|Unable to get file size.|5", "", {{"size.txt", ""}}},
        {"denied.txt", RefusedCall(RefusedCall::open_call, {EACCES}),
         [] { create_new_file("denied.txt", "test"); }, "test|Unable to create file.\n\nAccess Denied|13", "",
         {{"denied.txt", kAbsent}}},
        // A system whose rename refuses an existing target.
        {"guarded.txt", RefusedCall(RefusedCall::remove_call, {EACCES}, "guarded.txt.target"),
         [] {
             write_whole_file("guarded.txt", "moving");
             write_whole_file("guarded.txt.target", "earlier");
             struct RefuseExisting final : FileSystemCalls {
                 FileSystemCalls* below;
                 int rename(const char*, const char*) override {
                     errno = EEXIST;
                     return -1;
                 }
                 int remove(const char* path) override { return below->remove(path); }
             } existing;
             existing.below = &file_calls();
             ScopedFileCalls scope(existing);
             BaseFile file;
             file.open_read("guarded.txt");
             file.rename("guarded.txt.target");
         },
         "BaseFile::rename()|Unable to rename file because the existing one can't be deleted.|13", "",
         {{"guarded.txt", "moving"}, {"guarded.txt.target", "earlier"}}},
        {"renamed.txt", RefusedCall(RefusedCall::rename_call, {EIO}),
         [] {
             write_whole_file("renamed.txt", "moving");
             BaseFile file;
             file.open_read("renamed.txt");
             file.rename("renamed.txt.moved");
         },
         "BaseFile::rename()|Unable to rename file.|5", "", {{"renamed.txt", "moving"}}},
        // Moved but not to be opened again: the file is kept under its new name.
        {"reread.txt", RefusedCall(RefusedCall::open_call, {EACCES}, "reread.txt.moved"),
         [] {
             write_whole_file("reread.txt", "moving");
             BaseFile file;
             file.open_read("reread.txt");
             file.rename("reread.txt.moved");
         },
         "BaseFile::rename()|Unable to reopen file.|0", "", {{"reread.txt.moved", "moving"}}},
        // The checksum file of a swap file cannot be made: the data file goes too.
        {"swap.bin", RefusedCall(RefusedCall::open_call, {EACCES}, ".checksums"),
         [&scratch] { ChecksummedFile file(12, 4096, "swap.bin", false, ChecksumOwner{1, 4096, 0}, scratch, sizeof scratch); },
         "ChecksummedFile()|Unable to create file.\n\nAccess Denied|13", "", {}},
        // The checksum file cannot follow its data file: neither outlives the object.
        {"follow.bin", RefusedCall(RefusedCall::rename_call, {EIO}, ".checksums"),
         [&scratch] {
             ChecksummedFile file(12, 4096, "follow.bin", false, ChecksumOwner{1, 4096, 0}, scratch, sizeof scratch);
             file.rename("follow.bin.moved", false);
         },
         "BaseFile::rename()|Unable to rename file.|5", "", {}},
    };
    for (const FailureCase& c : cases) run_case(c);
}


// Every way a file is created says why it could not be: a folder that is
// there but makes no files is named as such after "Path does not exist.";
// a folder that is missing is only that.
TEST(FileFailures, ACreateRefusedInAFolderThatIsThereSaysSo) {
    fs::create_directory("procfs");
    using Create = void (*)(const std::string& path);
    struct Creator {
        const char* name;
        Create create;
    };
    const Creator creators[] = {
        {"kept raw file", [](const std::string& path) { RawFile(12, path, RawFile::mode_create, true, false); }},
        {"sized raw file", [](const std::string& path) { RawFile(12, 4096, path, false, false); }},
        {"staged raw file", [](const std::string& path) { RawFile(12, path, RawFile::Staged{}, false); }},
        {"new stream file", [](const std::string& path) { create_new_file(path, "test"); }},
        {"locked file", [](const std::string& path) { lock_named_file(path, "test", file_calls()); }},
    };
    struct Case {
        const char* path;
        const char* explanation;  // after "Unable to create file.\n\n"
    };
    const Case cases[] = {
        {"procfs/x.bin",
         "Path does not exist.\nThe folder \"procfs\" exists, but it cannot be written: no file can be created in it."},
        {"alone.bin",
         "Path does not exist.\nThe working folder exists, but it cannot be written: no file can be created in it."},
        {"absent/x.bin", "Path does not exist."},
    };
    test::NoNewFilesIn no_new_files({"procfs/", "alone.bin"});
    ScopedFileCalls scope(no_new_files);
    ConsoleCapture console("", false);
    for (const Creator& creator : creators) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(creator.name) + ", " + c.path);
            try {
                creator.create(c.path);
                ADD_FAILURE() << "created";
            } catch (const FileIO::FileException& e) {
                EXPECT_EQ(e.error_code, ENOENT);
                EXPECT_TRUE(e.message.starts_with("Unable to create file.\n\n")) << e.message;
                EXPECT_TRUE(e.message.ends_with(std::string("\n\n") + c.explanation)) << e.message;
            }
        }
    }
    EXPECT_TRUE(fs::is_empty("procfs"));
    EXPECT_FALSE(fs::exists("absent"));
}

}  // namespace
}  // namespace kvp
