// What ended processes leave staged, and files published together: only
// the exact staged form of a process that no longer exists is removed (never
// a live process's, a link, a folder or a near miss); a journal lists every
// file before the first rename and is gone after the last; a process killed
// at any step of a publication leaves, once the folder is settled, all the
// files under their final names or none; a lost file undoes the rest; a
// journal of a live process, or one that does not read as a journal, is left
// alone; a failed flush or rename takes no name or gives back those taken.
// Publications into one folder take turns on its lock, after what ended runs
// left there is settled.
#include "platform/files/staged_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/exceptions.h"
#include "platform/files/file_calls.h"
#include "platform/files/file_lock.h"
#include "platform/files/file_test_util.h"
#include "platform/files/raw_file.h"
#include "support/child_process.h"
#include "support/console_capture.h"

namespace kvp::staged_files_test {
namespace {

namespace fs = std::filesystem;
using test::read_whole_file;
using test::write_whole_file;

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : " | ") + name;
    return text;
}

// The id of a process that has ended and been reaped.
int64_t ended_pid() {
    const test::ChildResult child = test::run_in_child([] {
        const std::string pid = std::to_string(::getpid());
        if (::write(STDOUT_FILENO, pid.data(), pid.size()) < 0) ::_exit(3);
    });
    EXPECT_EQ(child.exit_code, 0);
    return std::stoll(child.output);
}

std::string staged_name(const std::string& final_name, int64_t pid, uint64_t n) {
    return final_name + ".unfinished-" + std::to_string(pid) + "-" + std::to_string(n);
}

TEST(StagedNames, OnlyTheExactFormParses) {
    struct Case {
        const char* name;
        const char* final_name;  // null: not a staged name
        int64_t pid;
    };
    const Case cases[] = {
        {"Pi - Dec - Chudnovsky.txt.unfinished-4242-0", "Pi - Dec - Chudnovsky.txt", 4242},
        {"x.kqd.unfinished-1-17", "x.kqd", 1},
        {"j.publishing-9-0.unfinished-9-3", "j.publishing-9-0", 9},
        {"a.unfinished-2147483647-18446744073709551615", "a", 2147483647},
        {".unfinished-12-0", nullptr, 0},              // no final name
        {"x.txt.unfinished-12", nullptr, 0},           // no counter
        {"x.txt.unfinished-12-", nullptr, 0},
        {"x.txt.unfinished--3", nullptr, 0},
        {"x.txt.unfinished-0-3", nullptr, 0},          // no process 0
        {"x.txt.unfinished-012-3", nullptr, 0},        // leading zero
        {"x.txt.unfinished-12-03", nullptr, 0},
        {"x.txt.unfinished-12-3.bak", nullptr, 0},     // something after it
        {"x.txt.unfinished-12-3 ", nullptr, 0},
        {"x.txt.unfinished-+12-3", nullptr, 0},
        {"x.txt.unfinished-2147483648-3", nullptr, 0}, // past a pid's range
        {"x.txt.unfinished-12-18446744073709551616", nullptr, 0},
        {"x.txt.Unfinished-12-3", nullptr, 0},
        {"../x.txt.unfinished-12-3", nullptr, 0},      // not a name in the folder
        {"x.txt", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string final_name = "unchanged";
        int64_t pid = -7;
        EXPECT_EQ(parse_staged_name(c.name, final_name, pid), c.final_name != nullptr);
        if (c.final_name == nullptr) continue;
        EXPECT_EQ(final_name, c.final_name);
        EXPECT_EQ(pid, c.pid);
    }
}

TEST(StagedNames, AProcessHasEndedOnlyWhenNoneOfItsIdExists) {
    EXPECT_FALSE(process_ended(::getpid()));
    EXPECT_FALSE(process_ended(1));  // another program's, maybe another user's
    EXPECT_TRUE(process_ended(ended_pid()));
    EXPECT_FALSE(process_ended(0));
    EXPECT_FALSE(process_ended(-1));
}

// A killed child's staged files (made as a run makes them) go; everything
// else that looks like one stays: a live process's, an existing process's,
// near misses, a link of the form (and what it points at), a folder.
TEST(EndedStagedFiles, OnlyAnEndedProcesssRegularStagedFilesAreRemoved) {
    fs::create_directory("out");
    const test::ChildResult killed = test::run_in_child([] {
        for (const char* name : {"out/Pi - Dec.txt", "out/Pi - Hex.txt", "here.txt"}) {
            auto* file = new RawFile(0, name, RawFile::Staged{}, false);  // never closed: the kill ends it
            file->store("digits", 0, 6, true);
        }
        const std::string pid = std::to_string(::getpid());
        if (::write(STDOUT_FILENO, pid.data(), pid.size()) < 0) ::_exit(3);
        ::raise(SIGKILL);
    });
    ASSERT_EQ(killed.term_signal, SIGKILL);
    const int64_t dead = std::stoll(killed.output);
    const std::vector<std::string> left_by_kill = names_in("out");
    ASSERT_EQ(left_by_kill.size(), 2u) << joined(left_by_kill);

    const std::vector<std::string> kept = {
        staged_name("live.txt", ::getpid(), 5),
        staged_name("init.txt", 1, 0),
        staged_name("near.txt", dead, 0) + ".old",
        "near.txt.unfinished-" + std::to_string(dead) + "-",
        "mine.txt",
    };
    for (const std::string& name : kept) write_whole_file("out/" + name, "keep");
    write_whole_file("target.txt", "pointed at");
    const std::string link = staged_name("link.txt", dead, 7);
    fs::create_symlink(fs::absolute("target.txt"), "out/" + link);
    const std::string folder = staged_name("folder.txt", dead, 8);
    fs::create_directory("out/" + folder);

    test::ConsoleCapture console({}, false);
    remove_ended_staged_files("out");
    remove_ended_staged_files("");
    const std::string said = console.take();

    std::vector<std::string> want = kept;
    want.push_back(link);
    want.push_back(folder);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(joined(names_in("out")), joined(want));
    for (const std::string& name : kept) EXPECT_EQ(read_whole_file("out/" + name), "keep") << name;
    EXPECT_EQ(read_whole_file("target.txt"), "pointed at");
    for (const std::string& name : names_in(".")) EXPECT_EQ(name.rfind("here.txt", 0), std::string::npos) << name;
    for (const std::string& name : left_by_kill) {
        EXPECT_NE(said.find("Removed the unfinished file of an ended run: out/" + name), std::string::npos) << said;
    }
}

// A leftover that cannot be deleted is named and stays; the others go.
TEST(EndedStagedFiles, AFileThatCannotBeDeletedIsWarnedAboutAndTheRestGo) {
    fs::create_directory("ro");
    const int64_t dead = ended_pid();
    write_whole_file("ro/" + staged_name("a.txt", dead, 0), "a");
    write_whole_file("ro/" + staged_name("b.txt", dead, 1), "b");
    test::RefusedCall refused(test::RefusedCall::remove_call, {EACCES}, "a.txt");
    test::ConsoleCapture console({}, false);
    {
        test::ScopedFileCalls scoped(refused);
        remove_ended_staged_files("ro/");
    }
    EXPECT_EQ(refused.refused, 1);
    EXPECT_EQ(joined(names_in("ro")), staged_name("a.txt", dead, 0));
    EXPECT_NE(console.take().find("Unable to delete file: ro/" + staged_name("a.txt", dead, 0)), std::string::npos);
    // A folder that is not there is nothing to clean.
    EXPECT_NO_THROW(remove_ended_staged_files("not-there"));
}

// Three staged files of one folder, "<folder>/x - <k>.kqd", each holding
// its own text; the first name held an earlier file.
struct StagedSet {
    std::vector<std::unique_ptr<RawFile>> files;
    explicit StagedSet(const std::string& folder) {
        fs::create_directories(folder);
        write_whole_file(folder + "/x - 0.kqd", "earlier");
        for (int k = 0; k < 3; k++) {
            files.push_back(std::make_unique<RawFile>(0, folder + "/x - " + std::to_string(k) + ".kqd",
                                                      RawFile::Staged{}, false));
            const std::string text = "file " + std::to_string(k);
            files.back()->store(text.data(), 0, text.size(), true);
        }
    }
    std::vector<RawFile*> raw() const {
        std::vector<RawFile*> list;
        for (const auto& file : files) list.push_back(file.get());
        return list;
    }
    void publish() {
        publish_staged_together(raw(), [this](size_t i) { files[i]->publish(); });
    }
};

bool is_journal(const std::string& name) {
    return name.find(".publishing-") != std::string::npos && name.find(".unfinished-") == std::string::npos;
}

// Every member's rename happens while the journal, in place under its own
// name, lists every member; afterwards only the final names are left.
TEST(PublishTogether, AJournalListsEveryFileWhileTheyAreRenamed) {
    struct Watch final : FileSystemCalls {
        std::vector<std::string> journals;  // the journal's text at each member rename
        int rename(const char* from, const char* to) override {
            if (std::string(from).find(".kqd.unfinished-") != std::string::npos) {
                std::string text;
                for (const std::string& name : names_in("set")) {
                    if (is_journal(name)) text += read_whole_file("set/" + name);
                }
                journals.push_back(text);
            }
            return FileSystemCalls::rename(from, to);
        }
    } watch;
    StagedSet set("set");
    std::vector<std::string> staged;
    for (const auto& file : set.files) staged.push_back(fs::path(file->path()).filename().string());
    {
        test::ScopedFileCalls scoped(watch);
        set.publish();
    }
    ASSERT_EQ(watch.journals.size(), 3u);
    for (const std::string& text : watch.journals) {
        EXPECT_EQ(text.rfind("Kalvenor Staged Publication\n", 0), 0u) << text;
        for (const std::string& name : staged) EXPECT_NE(text.find(" " + name + "\n"), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.size() - 4), "End\n");
    }
    EXPECT_EQ(joined(names_in("set")), "x - 0.kqd | x - 1.kqd | x - 2.kqd");
    for (int k = 0; k < 3; k++) EXPECT_EQ(read_whole_file("set/x - " + std::to_string(k) + ".kqd"), "file " + std::to_string(k));
}

// In a child, the publication is killed (SIGKILL) right before the given
// call; the folder is then settled as the next run settles it.
struct KillAt final : FileSystemCalls {
    enum Step { journal_rename, member_rename_0, member_rename_1, member_rename_2, journal_removal };
    Step step;
    int members = 0;
    explicit KillAt(Step step) : step(step) {}
    int rename(const char* from, const char* to) override {
        const std::string path = from;
        if (path.find(".publishing-") != std::string::npos && step == journal_rename) ::raise(SIGKILL);
        if (path.find(".kqd.unfinished-") != std::string::npos && step == member_rename_0 + members++) ::raise(SIGKILL);
        return FileSystemCalls::rename(from, to);
    }
    int remove(const char* path) override {
        if (is_journal(fs::path(path).filename().string()) && step == journal_removal) ::raise(SIGKILL);
        return FileSystemCalls::remove(path);
    }
};

TEST(PublishTogether, AKillAtAnyStepLeavesAllOrNoneOnceTheFolderIsSettled) {
    struct Case {
        KillAt::Step step;
        const char* left_by_kill;  // final names under them after the kill
        bool all;                  // the settled folder: every file published, else none
    };
    const Case cases[] = {
        {KillAt::journal_rename, "x - 0.kqd", false},
        {KillAt::member_rename_0, "x - 0.kqd", true},
        {KillAt::member_rename_1, "x - 0.kqd", true},
        {KillAt::member_rename_2, "x - 0.kqd | x - 1.kqd", true},
        {KillAt::journal_removal, "x - 0.kqd | x - 1.kqd | x - 2.kqd", true},
    };
    for (const Case& c : cases) {
        const std::string folder = "kill-" + std::to_string(c.step);
        SCOPED_TRACE(folder);
        const test::ChildResult child = test::run_in_child([&] {
            static StagedSet* set = new StagedSet(folder);
            static KillAt calls(c.step);
            set_file_calls(&calls);
            set->publish();
        });
        ASSERT_EQ(child.term_signal, SIGKILL) << child.output;
        std::vector<std::string> finals;
        for (const std::string& name : names_in(folder)) {
            if (name.find(".unfinished-") == std::string::npos && !is_journal(name)) finals.push_back(name);
        }
        EXPECT_EQ(joined(finals), c.left_by_kill);

        test::ConsoleCapture console({}, false);
        remove_ended_staged_files(folder);
        const std::string said = console.take();
        if (c.all) {
            EXPECT_EQ(joined(names_in(folder)), "x - 0.kqd | x - 1.kqd | x - 2.kqd");
            for (int k = 0; k < 3; k++) {
                EXPECT_EQ(read_whole_file(folder + "/x - " + std::to_string(k) + ".kqd"), "file " + std::to_string(k));
            }
            if (c.step != KillAt::journal_removal) {
                EXPECT_NE(said.find("Finished publishing the 3 files of an ended run: " + folder + "/x - 0.kqd"),
                          std::string::npos)
                    << said;
            }
        } else {
            // Nothing of the set took a name: the earlier file is as it was.
            EXPECT_EQ(joined(names_in(folder)), "x - 0.kqd");
            EXPECT_EQ(read_whole_file(folder + "/x - 0.kqd"), "earlier");
        }
    }
}

// A listed file gone since the kill: the publication cannot be finished, so
// the files already under their final names go too.
TEST(PublishTogether, AFileLostAfterTheKillUndoesThePublication) {
    const test::ChildResult child = test::run_in_child([] {
        static StagedSet* set = new StagedSet("lost");
        static KillAt calls(KillAt::member_rename_1);
        set_file_calls(&calls);
        set->publish();
    });
    ASSERT_EQ(child.term_signal, SIGKILL);
    for (const std::string& name : names_in("lost")) {
        if (name.rfind("x - 2.kqd.unfinished-", 0) == 0) fs::remove("lost/" + name);
    }
    write_whole_file("lost/x - 2.kqd", "someone else's");  // a name taken since: not the listed file
    test::ConsoleCapture console({}, false);
    remove_ended_staged_files("lost");
    EXPECT_NE(console.take().find("A file of an ended run's publication is missing: its 3 files are removed"),
              std::string::npos);
    EXPECT_EQ(joined(names_in("lost")), "x - 2.kqd");
    EXPECT_EQ(read_whole_file("lost/x - 2.kqd"), "someone else's");
}

// The journal text of files of process `pid`.
std::string journal_of(int64_t pid, const std::vector<std::string>& staged) {
    std::string text = "Kalvenor Staged Publication\n";
    for (const std::string& name : staged) text += "1 1 " + name + "\n";
    return text + "End\n";
}

// A journal is settled only when its process has ended and it reads as one
// of that process: a live one's, and one that lists what is not its
// process's staged files in the folder, are left as they are.
TEST(PublishTogether, OnlyAJournalOfAnEndedProcessThatReadsAsOneIsSettled) {
    const int64_t dead = ended_pid();
    const int64_t live = ::getpid();
    struct Case {
        const char* label;
        int64_t journal_pid;
        std::string text;
    };
    const Case cases[] = {
        {"live", live, journal_of(live, {staged_name("x - 1.kqd", live, 0)})},
        {"other process", dead, journal_of(dead, {staged_name("x - 1.kqd", live, 0)})},
        {"outside the folder", dead, journal_of(dead, {"../" + staged_name("x - 1.kqd", dead, 0)})},
        {"no end", dead, "Kalvenor Staged Publication\n1 1 " + staged_name("x - 1.kqd", dead, 0) + "\n"},
        {"no head", dead, "1 1 " + staged_name("x - 1.kqd", dead, 0) + "\nEnd\n"},
        {"bad number", dead, "Kalvenor Staged Publication\n1x 1 " + staged_name("x - 1.kqd", dead, 0) + "\nEnd\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string folder = "journal-" + std::to_string(n++);
        fs::create_directory(folder);
        const std::string journal = "x - 0.kqd.publishing-" + std::to_string(c.journal_pid) + "-0";
        write_whole_file(folder + "/" + journal, c.text);
        write_whole_file(folder + "/x - 0.kqd", "earlier");
        test::ConsoleCapture console({}, false);
        remove_ended_staged_files(folder);
        EXPECT_EQ(joined(names_in(folder)), "x - 0.kqd | " + journal);
        EXPECT_EQ(read_whole_file(folder + "/" + journal), c.text);
        EXPECT_EQ(read_whole_file(folder + "/x - 0.kqd"), "earlier");
        const bool warned = console.take().find("A publication journal that cannot be read is left as it is") !=
                            std::string::npos;
        EXPECT_EQ(warned, c.journal_pid == dead);
    }
}

// A flush that failed takes no name and writes no journal; a rename that
// fails halfway gives back the names already taken, removes the journal and
// leaves the rest staged with their owners, the error passed on.
TEST(PublishTogether, AFailureTakesNoNameOrGivesBackThoseTaken) {
    struct Case {
        test::RefusedCall::Kind kind;
        int pass_first;
        const char* message;
    };
    const Case cases[] = {
        {test::RefusedCall::fsync_call, 1, "Unable to flush file."},
        {test::RefusedCall::rename_call, 1, "Unable to rename file."},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string folder = "fail-" + std::to_string(n++);
        SCOPED_TRACE(folder);
        StagedSet set(folder);
        fs::remove(folder + "/x - 0.kqd");
        test::RefusedCall refused(c.kind, {EIO}, c.kind == test::RefusedCall::rename_call ? ".kqd.unfinished-" : "",
                                  c.pass_first);
        test::ConsoleCapture console({}, false);
        try {
            test::ScopedFileCalls scoped(refused);
            set.publish();
            ADD_FAILURE() << "published";
        } catch (const FileIO::FileException& e) {
            EXPECT_NE(e.message.find(c.message), std::string::npos) << e.message;
        }
        EXPECT_EQ(refused.refused, 1);
        for (const std::string& name : names_in(folder)) {
            EXPECT_NE(name.find(".kqd.unfinished-"), std::string::npos) << name;
        }
        EXPECT_EQ(names_in(folder).size(), c.kind == test::RefusedCall::rename_call ? 2u : 3u);
        set.files.clear();
        EXPECT_TRUE(fs::is_empty(folder)) << joined(names_in(folder));
    }
}

// One file is renamed on its own: no journal is needed for one rename.
TEST(PublishTogether, OneFileIsRenamedWithoutAJournal) {
    struct Count final : FileSystemCalls {
        int renames = 0;
        int rename(const char* from, const char* to) override {
            renames++;
            return FileSystemCalls::rename(from, to);
        }
    } count;
    fs::create_directory("one");
    RawFile file(0, "one/x - 0.kqd", RawFile::Staged{}, false);
    file.store("only", 0, 4, true);
    {
        test::ScopedFileCalls scoped(count);
        publish_staged_together({&file}, [&](size_t) { file.publish(); });
    }
    EXPECT_EQ(count.renames, 1);
    EXPECT_EQ(joined(names_in("one")), "x - 0.kqd");
}

// Publications into one folder take turns on its lock: a second holder,
// from another thread as from another run, waits until the first lets go,
// saying so once. A file system that cannot lock a folder is warned of,
// once a run, and the publication goes on unlocked; a folder that is not
// there is not locked, without a word.
TEST(FolderLock, ASecondHolderWaitsForTheFirstSayingSo) {
    test::LockWaitWatch watch;
    fs::create_directory("lk");
    test::ConsoleCapture console({}, false);
    std::atomic<bool> second_holds{false};
    {
        test::ScopedFileCalls scoped(watch);
        std::thread second;
        {
            const FolderLock held("lk/");
            second = std::thread([&] {
                {
                    const FolderLock lock("lk/");
                    second_holds = true;
                }
                watch.mark_done();
            });
            watch.await_other();
            EXPECT_TRUE(watch.other_waits);
            EXPECT_FALSE(second_holds);
        }
        second.join();
    }
    EXPECT_TRUE(second_holds);
    const std::string said = console.take();
    EXPECT_EQ(test::count_of(said, "Waiting for another run to finish publishing into: lk/\n"), 1u) << said;
    EXPECT_EQ(said.find("cannot be locked"), std::string::npos) << said;
}

TEST(FolderLock, AFolderThatCannotBeLockedIsWarnedOfOnceARun) {
    fs::create_directories("nl-1");
    fs::create_directories("nl-2");
    KVP_EXPECT_IN_FRESH_PROCESS([]() -> std::string {
        struct NoLocks final : FileSystemCalls {
            int flock(int, int) override {
                errno = ENOLCK;
                return -1;
            }
        } no_locks;
        test::ConsoleCapture console({}, false);
        test::ScopedFileCalls scoped(no_locks);
        for (const char* folder : {"nl-1", "nl-2", "not-there"}) {
            const FolderLock unlocked(folder);
        }
        const std::string said = console.output();
        if (test::count_of(said, "The folder cannot be locked: a run publishing into it at the same time could mix "
                                 "its files with these.") != 1 ||
            test::count_of(said, "Path: nl-1\n") != 1 || test::count_of(said, "nl-2") != 0 ||
            test::count_of(said, "Further messages for this warning will be suppressed.") != 1) {
            return said;
        }
        return "";
    });
}

// A journal of an ended run is settled only when no live run holds the
// folder (its settling would finish an old publication over the live
// one's); the staged files of ended runs alone go without waiting.
TEST(FolderLock, OnlyAnEndedRunsJournalWaitsForTheFolder) {
    for (const bool journal : {true, false}) {
        const std::string folder = journal ? "wait-journal" : "wait-staged";
        SCOPED_TRACE(folder);
        const test::ChildResult child = test::run_in_child([&] {
            static StagedSet* set = new StagedSet(folder);
            static KillAt calls(journal ? KillAt::member_rename_1 : KillAt::journal_rename);
            set_file_calls(&calls);
            set->publish();
        });
        ASSERT_EQ(child.term_signal, SIGKILL);
        if (!journal) {
            for (const std::string& name : names_in(folder)) {
                if (is_journal(name)) fs::remove(folder + "/" + name);
            }
        }
        test::LockWaitWatch watch;
        test::ConsoleCapture console({}, false);
        test::ScopedFileCalls scoped(watch);
        std::thread settling;
        {
            const FolderLock held(folder);
            settling = std::thread([&] {
                remove_ended_staged_files(folder);
                watch.mark_done();
            });
            watch.await_other();
            EXPECT_EQ(watch.other_waits, journal);
            // Not settled while the folder is held.
            if (journal) {
                EXPECT_FALSE(fs::exists(folder + "/x - 1.kqd"));
            }
        }
        settling.join();
        const std::string settled = journal ? "x - 0.kqd | x - 1.kqd | x - 2.kqd" : "x - 0.kqd";
        EXPECT_EQ(joined(names_in(folder)), settled);
    }
}

// Under the folder's lock, what an ended run left there goes before
// anything of the publication does, and what a set removes of an earlier
// one goes only once every file's data is on the disk: a failed flush
// removes nothing and takes no name.
TEST(PublishInTurn, EndedRunsAreSettledAndTheFilesFlushedBeforeAnythingGoes) {
    const int64_t dead = ended_pid();
    const std::string left = "turn/" + staged_name("x - 5.kqd", dead, 0);
    StagedSet set("turn");
    write_whole_file(left, "left by an ended run");
    bool ran = false;
    {
        test::ConsoleCapture console({}, false);
        publish_staged_in_turn(
            set.raw(), [&](size_t i) { set.files[i]->publish(); },
            [&] {
                ran = true;
                EXPECT_FALSE(fs::exists(left));
                EXPECT_EQ(read_whole_file("turn/x - 0.kqd"), "earlier");
            });
    }
    EXPECT_TRUE(ran);
    EXPECT_EQ(joined(names_in("turn")), "x - 0.kqd | x - 1.kqd | x - 2.kqd");

    StagedSet unflushed("unflushed");
    test::RefusedCall refused(test::RefusedCall::fsync_call, {EIO});
    test::ConsoleCapture console({}, false);
    try {
        test::ScopedFileCalls scoped(refused);
        publish_staged_in_turn(
            unflushed.raw(), [&](size_t i) { unflushed.files[i]->publish(); }, [] { ADD_FAILURE() << "removed"; });
        ADD_FAILURE() << "published";
    } catch (const FileIO::FileException& e) {
        EXPECT_NE(e.message.find("Unable to flush file."), std::string::npos) << e.message;
    }
    EXPECT_EQ(read_whole_file("unflushed/x - 0.kqd"), "earlier");
}

}  // namespace
}  // namespace kvp::staged_files_test
