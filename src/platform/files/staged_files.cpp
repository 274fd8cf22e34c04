/*
 * Removes staged files when a stop signal ends the process, and publishes groups of files so that
 * a later run can complete or undo what was cut short. Live staged paths sit in a fixed slot
 * table, which the signal handler walks to unlink them. A group's renames are covered by a journal
 * that is written and synced first and removed last. Later runs recognise staged files and
 * journals by the process id in their names, settle the journals first and then remove the
 * remaining staged files of ended processes.
 */
#include "platform/files/staged_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

#include "core/console.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "platform/files/file_calls.h"
#include "platform/files/file_lock.h"
#include "platform/files/raw_file.h"
#include "platform/files/stop_notice.h"

namespace kvp {

namespace {

constexpr int kSlots = 64;
constexpr size_t kPathBytes = 4096;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A signal handler may read a slot while another thread changes it: the
// version is odd while the path is live, and a path whose version moved
// while it was copied is not removed.
struct Slot {
    std::atomic<bool> claimed{false};
    // 0 on a fresh slot, 1 once registered, 2 after the release, 3 on the next use.
    std::atomic<uint64_t> version{0};
    char path[kPathBytes];
};

Slot slots[kSlots];
struct sigaction previous[NSIG];

// Returns to the run when the stop is deferred; otherwise it unlinks the live staged paths and
// lets the signal take its earlier effect. It uses the static table and a stack buffer, as a
// signal handler must neither allocate nor wait for a lock.
void stop_handler(int signal_number) {
    const int saved_errno = errno;
    const StopDeferral deferral = defer_stop_signal(signal_number);
    if (deferral == StopDeferral::deferred) {
        // The run goes on to its end and removes what it staged itself.
        write_stop_notice(signal_number);
        errno = saved_errno;
        return;
    }
    char path[kPathBytes];
    for (Slot& slot : slots) {
        const uint64_t before = slot.version.load(std::memory_order_acquire);
        if (before % 2 == 0) continue;
        std::memcpy(path, slot.path, kPathBytes);
        // Keeps the copy ahead of the second version read; otherwise a path replaced meanwhile
        // could pass as unchanged and the wrong file be removed.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.version.load(std::memory_order_relaxed) != before) continue;
        path[kPathBytes - 1] = '\0';
        ::unlink(path);
    }
    if (deferral == StopDeferral::again) {
        write_stop_signal_line(signal_number);
    } else {
        write_stop_notice(signal_number);
    }
    // The signal ends the process as it would have without this handler: it
    // is pending until the handler returns, then meets the earlier action.
    ::sigaction(signal_number, &previous[signal_number], nullptr);
    ::raise(signal_number);
    // The earlier action may be a handler that returns, and the interrupted code must then find
    // its errno unchanged.
    errno = saved_errno;
}

void install_handlers() {
    for (int signal_number : kSignals) {
        struct sigaction current {};
        if (::sigaction(signal_number, nullptr, &current) != 0) continue;
        // A signal ignored from the start, such as SIGHUP under nohup, stays ignored.
        if (current.sa_handler == SIG_IGN) continue;
        previous[signal_number] = current;
        struct sigaction action {};
        action.sa_handler = stop_handler;
        sigemptyset(&action.sa_mask);
        for (int other : kSignals) sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal_number, &action, nullptr);
    }
}

}  // namespace

void install_stop_handlers() {
    // A second pass would save stop_handler itself as the earlier action, and its raise would lead
    // back to it instead of ending the process.
    static std::once_flag installed;
    std::call_once(installed, install_handlers);
}

// Returns the slot to hand to release_staged_file, or -1 if the path with its terminator does not
// fit or no slot is free; the handler then does not know of the file.
int register_staged_file(const std::string& path) {
    install_stop_handlers();
    if (path.size() >= kPathBytes) return -1;
    for (int i = 0; i < kSlots; i++) {
        bool expected = false;
        if (!slots[i].claimed.compare_exchange_strong(expected, true, std::memory_order_acquire)) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        // Turns odd only after the path is complete; the release order makes the whole path
        // visible to a handler that sees the new version.
        slots[i].version.fetch_add(1, std::memory_order_release);
        return i;
    }
    return -1;
}

// Accepts the -1 of a failed registration. A slot is to be released once: another increment would
// make the version odd again and mark a dead path as live.
void release_staged_file(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    // Goes even before the claim is dropped; the other way round, a new owner could write its path
    // into a slot that still looks live.
    slots[slot].version.fetch_add(1, std::memory_order_release);
    slots[slot].claimed.store(false, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Leftovers of ended processes

namespace {

constexpr const char* kStagedMark = ".unfinished-";
constexpr const char* kJournalMark = ".publishing-";
constexpr const char* kJournalHead = "Kalvenor Staged Publication";
constexpr const char* kJournalEnd = "End";
// A journal lists one short line a file; anything longer is not one.
constexpr int64_t kJournalMaxBytes = int64_t(64) << 20;

// Digits [from, to) of `text` as a number of at most `limit`, written as
// the program writes numbers: no sign, no leading zero.
bool read_decimal(const std::string& text, size_t from, size_t to, uint64_t limit, uint64_t& value) {
    if (from >= to || (text[from] == '0' && to - from > 1)) return false;
    value = 0;
    for (size_t i = from; i < to; i++) {
        if (text[i] < '0' || text[i] > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Tests before multiplying, so nothing overflows. With limit 2147483647 and value
        // 214748364, a digit 7 passes, as (limit - 7) / 10 is 214748364; a digit 8 gives 214748363
        // and is refused.
        if (value > (limit - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// "<final><mark><pid>-<n>", the mark's last occurrence.
bool parse_marked_name(const std::string& name, const char* mark, std::string& final_name, int64_t& pid) {
    // "a.bin.unfinished-77-4" with the staged mark gives "a.bin" and 77. final_name and pid are
    // written only on success. A slash is refused, so a parsed name cannot lead out of its folder.
    if (name.find('/') != std::string::npos) return false;
    const size_t at = name.rfind(mark);
    if (at == std::string::npos || at == 0) return false;
    const size_t first = at + std::strlen(mark);
    const size_t dash = name.find('-', first);
    if (dash == std::string::npos) return false;
    uint64_t process = 0;
    uint64_t number = 0;
    if (!read_decimal(name, first, dash, INT_MAX, process) || process == 0) return false;
    // The number must run to the end of the name and is checked for form only. Thus
    // "a.publishing-77-0.unfinished-77-1" is no journal, because "0.unfinished-77-1" is no number.
    if (!read_decimal(name, dash + 1, name.size(), UINT64_MAX, number)) return false;
    final_name = name.substr(0, at);
    pid = static_cast<int64_t>(process);
    return true;
}

std::string in_folder(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The folder part of a path, with its separator; "" for none.
std::string folder_of(const std::string& path) {
    const size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// Renames and removals reach the disk as far as the file system lets a
// folder be synced; one that cannot be is no error.
void sync_folder(const std::string& folder) {
    FileSystemCalls& calls = file_calls();
    const int fd = calls.open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return;
    calls.fsync(fd);
    calls.close(fd);
}

// Both names are relative to the journal's folder. final_name is not written to the journal;
// read_journal derives it from staged. A rename within the folder keeps the inode, so the file can
// be followed from one name to the other.
struct JournalEntry {
    std::string staged;
    std::string final_name;
    uint64_t inode = 0;
    uint64_t size = 0;
};

// Where a listed file is: the inode and size tell it from any other file
// that took one of its names.
enum class Whereabouts { staged, published, lost };

bool is_listed_file(const std::string& path, const JournalEntry& entry) {
    // lstat does not follow a symbolic link, so a link under either name does not match; neither
    // does a name whose lstat fails.
    struct stat info {};
    return file_calls().lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           static_cast<uint64_t>(info.st_ino) == entry.inode && static_cast<uint64_t>(info.st_size) == entry.size;
}

Whereabouts find_listed_file(const std::string& folder, const JournalEntry& entry) {
    if (is_listed_file(in_folder(folder, entry.staged), entry)) return Whereabouts::staged;
    if (is_listed_file(in_folder(folder, entry.final_name), entry)) return Whereabouts::published;
    return Whereabouts::lost;
}

// Removes the listed files found under their final names.
void undo_publication(const std::string& folder, const std::vector<JournalEntry>& entries) {
    for (const JournalEntry& entry : entries) {
        if (find_listed_file(folder, entry) != Whereabouts::published) continue;
        if (file_calls().remove(in_folder(folder, entry.final_name).c_str()) != 0) {
            Console::print_warning("Unable to delete file: " + in_folder(folder, entry.final_name));
        }
    }
    sync_folder(folder);
}

std::string journal_text(const std::vector<JournalEntry>& entries) {
    std::string text = std::string(kJournalHead) + "\n";
    for (const JournalEntry& entry : entries) {
        // For example "12 4096 a.bin.unfinished-77-0". The name goes last so that it may contain
        // spaces.
        text += std::to_string(entry.inode) + " " + std::to_string(entry.size) + " " + entry.staged + "\n";
    }
    return text + kJournalEnd + "\n";
}

// The entries of a journal of process `pid`, each a staged name of that
// process; false for anything else.
bool read_journal(const std::string& path, int64_t pid, std::vector<JournalEntry>& entries) {
    FileSystemCalls& calls = file_calls();
    const int fd = calls.open(path.c_str(), O_RDONLY | O_NOFOLLOW, 0);
    if (fd < 0) return false;
    std::string text;
    struct stat info {};
    bool whole = calls.fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kJournalMaxBytes;
    if (whole) {
        text.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (done < text.size()) {
            const int64_t n = calls.read(fd, text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        whole = done == text.size();
    }
    calls.close(fd);
    if (!whole) return false;

    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) return false;
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    // Demands at least one entry between head and end, which lets settle_journal use
    // entries.front().
    if (lines.size() < 3 || lines.front() != kJournalHead || lines.back() != kJournalEnd) return false;
    entries.clear();
    for (size_t i = 1; i + 1 < lines.size(); i++) {
        const std::string& line = lines[i];
        const size_t a = line.find(' ');
        const size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
        if (b == std::string::npos) return false;
        JournalEntry entry;
        int64_t owner = 0;
        entry.staged = line.substr(b + 1);
        // In "12 4096 a.bin.unfinished-77-0", a is 2 and b is 7. The owner must be the pid from
        // the journal's own name, so a journal cannot list another process's staged files.
        if (!read_decimal(line, 0, a, UINT64_MAX, entry.inode) || !read_decimal(line, a + 1, b, UINT64_MAX, entry.size) ||
            !parse_staged_name(entry.staged, entry.final_name, owner) || owner != pid) {
            return false;
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

// Finishes or undoes the publication a journal of an ended process lists.
// The staged names of a journal that has to stay go into `kept`: its files
// are needed to finish it later.
void settle_journal(const std::string& folder, const std::string& name, int64_t pid, std::set<std::string>& kept) {
    const std::string path = in_folder(folder, name);
    std::vector<JournalEntry> entries;
    if (!read_journal(path, pid, entries)) {
        Console::print_warning("A publication journal that cannot be read is left as it is:");
        Console::print_label_value_line("Path", path, 'Y');
        Console::set_color('w');
        return;
    }
    FileSystemCalls& calls = file_calls();
    bool whole = true;
    // Every file is located before any is renamed. With one of three published and two staged, the
    // two are renamed; with one lost, the set cannot be completed and the published ones are
    // removed again.
    for (const JournalEntry& entry : entries) whole = whole && find_listed_file(folder, entry) != Whereabouts::lost;
    if (whole) {
        for (const JournalEntry& entry : entries) {
            // Files already under their final names need nothing, so an interrupted settlement can
            // be run again.
            if (find_listed_file(folder, entry) != Whereabouts::staged) continue;
            const std::string to = in_folder(folder, entry.final_name);
            if (calls.rename(in_folder(folder, entry.staged).c_str(), to.c_str()) != 0) {
                Console::print_warning("The publication of an ended run cannot be finished now:");
                Console::print_label_value_line("Path", to, 'Y');
                Console::set_color('w');
                // Otherwise the sweep in settle_ended_files would delete these files, and the next
                // attempt would find them lost and undo the rest.
                for (const JournalEntry& listed : entries) kept.insert(listed.staged);
                return;
            }
        }
        // Synced while the journal still exists, so a crash in between can still be settled from
        // it.
        sync_folder(folder);
        Console::println_color("Finished publishing the " + std::to_string(entries.size()) +
                                   " files of an ended run: " + in_folder(folder, entries.front().final_name),
                               'Y');
    } else {
        undo_publication(folder, entries);
        Console::print_warning("A file of an ended run's publication is missing: its " +
                               std::to_string(entries.size()) + " files are removed, from " +
                               in_folder(folder, entries.front().final_name));
    }
    if (calls.remove(path.c_str()) != 0) Console::print_warning("Unable to delete file: " + path);
    sync_folder(folder);
    Console::set_color('w');
}

}  // namespace

bool parse_staged_name(const std::string& name, std::string& final_name, int64_t& pid) {
    return parse_marked_name(name, kStagedMark, final_name, pid);
}

bool process_ended(int64_t pid) {
    if (pid <= 0 || pid > INT_MAX) return false;
    // Signal 0 only tests for existence. ESRCH alone counts as ended: EPERM means the process
    // exists but may not be signalled, and an id in use again keeps the leftover in place.
    return ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

// publish(i) is expected to give files[i] its final name. Several files must be staged by this
// process in one folder; otherwise InvalidParametersException is thrown before the journal is
// written or any name changes. An empty list does nothing.
void publish_staged_together(const std::vector<RawFile*>& files, const std::function<void(size_t)>& publish) {
    const char* function = "publish_staged_together()";
    // A single rename is all or nothing by itself and needs no journal.
    if (files.size() == 1) publish(0);
    if (files.size() <= 1) return;
    // Every file's data is on the disk before any name changes.
    std::vector<JournalEntry> entries;
    std::string folder;
    for (size_t i = 0; i < files.size(); i++) {
        RawFile& file = *files[i];
        file.ensure_flushed();
        const std::string& path = file.path();
        const std::string here = folder_of(path);
        JournalEntry entry;
        entry.staged = path.substr(here.size());
        int64_t owner = 0;
        // The first pass has no folder to compare with yet. The name checks match what
        // read_journal accepts: one line per entry, owned by the journal's process.
        if ((i != 0 && here != folder) || !parse_staged_name(entry.staged, entry.final_name, owner) ||
            owner != ::getpid() || here + entry.final_name != file.final_path() ||
            entry.staged.find('\n') != std::string::npos) {
            throw InvalidParametersException(function, "The files are not staged side by side.");
        }
        folder = here;
        struct stat info {};
        if (file_calls().fstat(file.descriptor(), &info) != 0) {
            FileIO::throw_path_error(errno, function, file.final_path(), "Unable to get file size.");
        }
        entry.inode = static_cast<uint64_t>(info.st_ino);
        entry.size = static_cast<uint64_t>(info.st_size);
        entries.push_back(std::move(entry));
    }
    static std::atomic<uint64_t> counter{0};
    // First final name "a.bin" in process 77 gives "a.bin.publishing-77-0"; the counter keeps
    // several publications of one process apart.
    const std::string journal = in_folder(folder, entries.front().final_name + kJournalMark +
                                                      std::to_string(::getpid()) + "-" +
                                                      std::to_string(counter.fetch_add(1)));
    {
        // Staged itself: a journal never appears torn.
        RawFile out(0, journal, RawFile::Staged{}, false);
        const std::string text = journal_text(entries);
        out.store(text.data(), 0, text.size(), true);
        out.publish();
    }
    // The journal's name has to be on the disk before the first rename; otherwise a crash could
    // leave part of the set published and nothing that lists it.
    sync_folder(folder);
    try {
        for (size_t i = 0; i < files.size(); i++) publish(i);
    } catch (...) {
        // Takes back the files already renamed and leaves those still staged. The journal goes
        // afterwards, so a stop during the undo leaves it for a later run.
        undo_publication(folder, entries);
        file_calls().remove(journal.c_str());
        throw;
    }
    sync_folder(folder);
    if (file_calls().remove(journal.c_str()) != 0) Console::print_warning("Unable to delete file: " + journal);
}

namespace {

// remove_ended_staged_files, the folder's lock held.
void settle_ended_files(const std::string& folder) {
    FileSystemCalls& calls = file_calls();
    std::vector<std::string> names;
    if (calls.list_folder(folder.empty() ? "." : folder.c_str(), names) != 0) return;
    std::set<std::string> kept;
    std::string final_name;
    int64_t pid = 0;
    // Journals come first, because the second loop would delete the staged files they need.
    for (const std::string& name : names) {
        if (!parse_marked_name(name, kJournalMark, final_name, pid) || !process_ended(pid)) continue;
        struct stat info {};
        if (calls.lstat(in_folder(folder, name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        settle_journal(folder, name, pid, kept);
    }
    // The names were listed before the journals were settled; a staged file renamed since then
    // fails lstat and is skipped.
    for (const std::string& name : names) {
        if (kept.count(name) != 0) continue;
        if (!parse_staged_name(name, final_name, pid) || !process_ended(pid)) continue;
        const std::string path = in_folder(folder, name);
        struct stat info {};
        if (calls.lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (calls.remove(path.c_str()) != 0) {
            Console::print_warning("Unable to delete file: " + path);
            continue;
        }
        Console::println_color("Removed the unfinished file of an ended run: " + path, 'Y');
        Console::set_color('w');
    }
}

// Whether the folder holds a journal of an ended process.
bool holds_ended_journal(const std::string& folder) {
    std::vector<std::string> names;
    if (file_calls().list_folder(folder.empty() ? "." : folder.c_str(), names) != 0) return false;
    std::string final_name;
    int64_t pid = 0;
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        return parse_marked_name(name, kJournalMark, final_name, pid) && process_ended(pid);
    });
}

}  // namespace

void remove_ended_staged_files(const std::string& folder) {
    // Finishing an ended run's publication must not meet a live one's; the
    // rest needs no turn.
    std::optional<FolderLock> lock;
    if (holds_ended_journal(folder)) lock.emplace(folder);
    // Lists the folder again, now under the lock if one was taken, as another process may have
    // settled the journal in the meantime.
    settle_ended_files(folder);
}

// files must not be empty, as the folder comes from the first one. The lock is held until the
// function returns or throws.
void publish_staged_in_turn(const std::vector<RawFile*>& files, const std::function<void(size_t)>& publish,
                            const std::function<void()>& before_renames) {
    const std::string folder = folder_of(files.front()->path());
    const FolderLock lock(folder);
    // An old journal settled after this publication could rename its files over the new ones.
    settle_ended_files(folder);
    // What goes before the renames goes only for files that can take them.
    for (RawFile* file : files) file->ensure_flushed();
    before_renames();
    publish_staged_together(files, publish);
}

}  // namespace kvp
