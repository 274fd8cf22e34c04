/*
 * Spreads one stream of digits over numbered files of equal capacity and reads such a set back as
 * one stream. The writer cuts each store at the file edges and creates a file when a store first
 * reaches it. It publishes the files only after every one of them has proved complete. The reader
 * starts from an open file, finds the others by name, admits each only after comparing its header
 * with what it knows, and may learn the total only when the last file is opened. Each class guards
 * its file map with a plain mutex, so a method that locks calls only helpers that do not.
 */
#include "digits/files/kqd_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "core/console.h"
#include "core/exceptions.h"
#include "core/sizes.h"
#include "core/text_parse.h"
#include "platform/files/file_calls.h"
#include "platform/files/staged_files.h"

namespace kvp {

namespace {

// Digits a 64-bit word holds: 16 hexadecimal digits fill it exactly, and 19 is the most decimal
// digits that fit, since 10^19 < 2^64 < 10^20.
uint64_t set_words_per(uint8_t radix) { return radix == 16 ? 16 : 19; }

bool set_ends_in_separator(const std::string& s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

// An unreadable file counts as absent, like one that does not exist. Nothing is learnt about the
// contents.
bool can_open(const std::string& path) {
    const int fd = file_calls().open(path.c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    file_calls().close(fd);
    return true;
}

// The first and one-past-last file numbers of [start, start + count).
void file_span(uint64_t block, uint64_t start, uint64_t count, uint64_t& f0, uint64_t& f1) {
    // With 100 digits a file, start 250 and count 100 give f0 = 2 and f1 = 4, files 2 and 3; an
    // end of exactly 400 gives 4 as well. The sum may wrap, so callers test for that themselves. A
    // count of 0 inside a file still selects that file.
    f0 = start / block;
    const uint64_t end = start + count;
    f1 = end / block + (end % block != 0);
}

}  // namespace

// Takes a name apart as the set writer puts it together: name, " - ", number, ".kqd". For the name
// "a", "a - 12.kqd" gives 12.
std::optional<uint64_t> kqd_member_number(const std::string& file_name, const std::string& name) {
    const std::string stem = name + " - ";
    // At least one character must remain for the number, which also keeps the length passed to
    // substr below from wrapping.
    if (file_name.size() <= stem.size() + 4 || file_name.compare(0, stem.size(), stem) != 0) return std::nullopt;
    if (file_name.compare(file_name.size() - 4, 4, ".kqd") != 0) return std::nullopt;
    const std::string number = file_name.substr(stem.size(), file_name.size() - 4 - stem.size());
    const std::optional<uint64_t> k = parse_whole_digits(number);
    // The number must print back as itself: "012" is turned away, because the writer never pads
    // its numbers and such a file is not one it made.
    if (!k || std::to_string(*k) != number) return std::nullopt;
    return k;
}

// A single file is as long as the whole output but never below the least size a reader takes: 40
// digits give a file of 100, which then states its total of 40.
uint64_t kqd_set_block_digits(uint64_t block_digits, uint64_t total) {
    if (block_digits != kqd_single_file) return block_digits;
    return std::max(total, kqd_min_block_digits);
}

// For 250 digits at 100 a file this is two full files, each counted at the size of file 2, plus a
// short file 2 that states its total. A total of 0 gives 0 bytes, so the result says nothing about
// an unbounded output.
uint64_t kqd_set_disk_bytes(uint8_t radix, uint64_t block_digits, uint64_t total) {
    const uint64_t B = kqd_set_block_digits(block_digits, total);
    const uint64_t files = total / B + (total % B != 0);
    // As get_file names them: only a short last file states the total. The
    // full files are bounded by the longest file number.
    const uint64_t full = total % B == 0 ? files : files - 1;
    uint64_t bytes = 0;
    if (full != 0) bytes = saturating_multiply(full, kqd_file_disk_bytes(radix, B, 0, files - 1));
    if (full != files) bytes = saturating_add(bytes, kqd_file_disk_bytes(radix, B, total, files - 1));
    return bytes;
}

BasicKqdSetWriter::BasicKqdSetWriter(std::string path, std::string name, std::string first_digits, uint8_t radix,
                                     uint64_t block_digits, uint64_t total, bool raw_io)
    : BasicDigitWriter(radix),
      name_(std::move(name)),
      first_digits_(std::move(first_digits)),
      block_digits_(block_digits),
      total_(total),
      raw_io_(raw_io),
      exceptions_(std::uncaught_exceptions()) {
    // The count of exceptions in flight was taken above, so that the destructor can tell an
    // ordinary end from one caused by an exception.
    const char* function = "BasicKqdSetWriter::BasicKqdSetWriter()";
    if (radix != 10 && radix != 16) throw InvalidParametersException(function, "Invalid Parameters");
    digits_per_word_ = set_words_per(radix);
    // An empty path stays empty and so means the current folder; adding a slash would turn it into
    // the root.
    if (!path.empty() && !set_ends_in_separator(path)) path += '/';
    if (block_digits == kqd_single_file) {
        if (total == 0) {
            throw InvalidParametersException(function, "Single-file is incompatible with unbounded output.");
        }
        block_digits_ = kqd_set_block_digits(block_digits, total);
        folder_ = path;
    } else {
        // A set of several files gets a folder of its own. made_folder_ is true only when this
        // mkdir created it, so a folder that was there before is never removed by the writer.
        folder_ = path + name_ + "/";
        // A failure here shows when the first file is created.
        made_folder_ = ::mkdir(folder_.c_str(), 0775) == 0;
    }
}

BasicKqdSetWriter::~BasicKqdSetWriter() {
    // The set as a whole, before its files one by one could publish each.
    publish_or_discard(exceptions_);
    std::lock_guard<std::mutex> lock(mutex_);
    // The file writers go before the folder: their destructors may still delete staged files, and
    // rmdir succeeds only once those are gone.
    files_.clear();
    closed_.clear();
    // Only an empty folder goes: one that holds published files (or
    // anything not the writer's) stays.
    if (made_folder_) ::rmdir(folder_.c_str());
}

// Returns the writer of file k, creating it on first use. The lock covers both lookup and
// creation, so two threads cannot stage the same file twice. The reference outlives later
// insertions because the map holds pointers.
BasicKqdFileWriter& BasicKqdSetWriter::get_file(uint64_t k) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(k);
    if (it != files_.end()) return *it->second;
    const uint64_t B = block_digits_;
    // True only for a last file that is not full. With 100 digits a file and a total of 250, file
    // 2 qualifies, as 249 / 100 = 2 and 250 is not 300; with a total of 300 no file does, and
    // every header states 0.
    const bool last = total_ != 0 && (total_ - 1) / B == k && total_ != (k + 1) * B;
    // The writer is built before it enters the map, so when its constructor throws no empty entry
    // is left and a later call tries again.
    auto file = std::make_unique<BasicKqdFileWriter>(folder_ + name_ + " - " + std::to_string(k), first_digits_,
                                                     radix, B, last ? total_ : 0, k, raw_io_);
    return *files_.emplace(k, std::move(file)).first->second;
}

// Cuts [start, start + count) at the file edges, keeping positions absolute as the file writers
// expect. With 100 digits a file, start 250 and count 100 become 50 digits at 250 for file 2 and
// 50 at 300 for file 3, taken from digits + 50. All the files are created before the first digit
// is stored.
std::vector<BasicKqdSetWriter::WriteCommand> BasicKqdSetWriter::make_commands(const char* digits, uint64_t start,
                                                                              uint64_t count) {
    uint64_t f0, f1;
    file_span(block_digits_, start, count, f0, f1);
    // A wrapped end can still select a file; refuse it before any is created.
    if (f0 >= f1 || start + count < start) {
        throw InvalidParametersException("BasicKqdSetWriter::make_commands()", "Internal Overflow");
    }
    std::vector<WriteCommand> commands;
    for (uint64_t k = f0; k < f1; k++) {
        const uint64_t s = std::max(start, k * block_digits_);
        const uint64_t e = std::min((k + 1) * block_digits_, start + count);
        commands.push_back({&get_file(k), s, e - s, digits + (s - start)});
    }
    return commands;
}

uint64_t BasicKqdSetWriter::get_buffer_size(uint64_t count, uint64_t preferred) {
    // Each file store gets the whole buffer, so one file's need is the need.
    return kqd_file_buffer_size(radix, count, preferred);
}

// Finishes every file and hands out readers on the writers' own handles, as the files still lie
// under staged names. The writers move to closed_, where publish() finds them later. A second call
// finds files_ empty and throws.
std::unique_ptr<BasicDigitReader> BasicKqdSetWriter::close_and_get_basic_reader() {
    const char* function = "BasicKqdSetWriter::close_and_get_basic_reader()";
    std::map<uint64_t, std::shared_ptr<BasicKqdFileReader>> readers;
    std::string incomplete;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (files_.empty()) throw InvalidParametersException(function, "No files open.");
        for (auto& [k, file] : files_) {
            const bool complete = file->finish();
            if (complete) {
                readers.emplace(k, std::make_shared<BasicKqdFileReader>(file->handle()));
            } else if (incomplete.empty()) {
                // Only the first incomplete file is named, but the loop goes on so that each file
                // is finished. finish() repeats its first answer, so a later publish() refuses the
                // set too.
                incomplete = file->final_path();
            }
            closed_.push_back(std::move(file));
        }
        files_.clear();
    }
    if (!incomplete.empty()) {
        throw FileIO::FileException(function, incomplete, "Not every digit of the file was stored.");
    }
    return std::make_unique<BasicKqdSetReader>(folder_, name_ + " - ", std::move(readers));
}

// Works in two passes: every file is finished first, and only if all are complete does any take
// its final name. After discard() it does nothing, and files already published are skipped, so it
// can be called again.
void BasicKqdSetWriter::publish() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (discarded_) return;
    std::vector<BasicKqdFileWriter*> members;
    for (auto& file : closed_) members.push_back(file.get());
    for (auto& [k, file] : files_) members.push_back(file.get());
    // A file short of digits is gone: the others take no name either.
    std::string incomplete;
    for (BasicKqdFileWriter* file : members) {
        // finish() stands first in the condition so that it runs for every file, even after one
        // was found incomplete.
        if (!file->finish() && incomplete.empty()) incomplete = file->final_path();
    }
    if (!incomplete.empty()) {
        throw FileIO::FileException("BasicKqdSetWriter::publish()", incomplete,
                                    "Not every digit of the file was stored.");
    }
    // The two lists run in step: staged[i] is the open file of pending[i], which is how the
    // callback below finds the writer to publish.
    std::vector<RawFile*> staged;
    std::vector<BasicKqdFileWriter*> pending;
    for (BasicKqdFileWriter* file : members) {
        if (file->published()) continue;
        staged.push_back(file->handle().get());
        pending.push_back(file);
    }
    if (staged.empty()) return;
    publish_staged_in_turn(
        staged, [&](size_t i) { pending[i]->publish(); }, [&] { remove_files_past_end(); });
}

// Deletes files that a longer earlier set of the same name left in the folder, which a reader
// would otherwise meet after this set's end. It runs from publish() with the mutex held and so
// takes no lock.
void BasicKqdSetWriter::remove_files_past_end() {
    // An open-ended set may own any file number.
    if (total_ == 0) return;
    // The first file number this set does not use: 250 digits at 100 a file give 3, so files 3 and
    // up are candidates.
    const uint64_t end = total_ / block_digits_ + (total_ % block_digits_ != 0);
    FileSystemCalls& calls = file_calls();
    std::vector<std::string> names;
    if (calls.list_folder(folder_.empty() ? "." : folder_.c_str(), names) != 0) return;
    std::vector<std::pair<uint64_t, std::string>> past;
    for (const std::string& name : names) {
        const std::optional<uint64_t> k = kqd_member_number(name, name_);
        if (k && *k >= end) past.emplace_back(*k, folder_ + name);
    }
    // The last first: a run stopped halfway leaves the earlier set's first
    // files, which still read as a set.
    std::sort(past.rbegin(), past.rend());
    uint64_t removed = 0;
    std::string lowest;
    for (const auto& [k, path] : past) {
        struct stat info {};
        // lstat does not follow links, so a symbolic link is passed over, as is anything else that
        // is not a regular file.
        if (calls.lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        bool member = false;
        try {
            // The name alone is not enough to delete a file: its header must read as valid and
            // state the same number. A header that is refused throws, which leaves member false
            // and the file in place.
            member = BasicKqdFileReader(path, false).file_number() == k;
        } catch (const Exception&) {
        }
        if (!member) {
            Console::print_warning(
                "A file named as one of this set's, past its end, does not read as one and is left: " + path);
            continue;
        }
        if (calls.remove(path.c_str()) != 0) {
            Console::print_warning("Unable to delete file: " + path);
            continue;
        }
        removed++;
        // The numbers descend, so the last path kept here is the lowest one removed.
        lowest = path;
    }
    if (removed == 0) return;
    Console::println_color("Removed " + std::to_string(removed) + (removed == 1 ? " file" : " files") +
                               " of an earlier set of this name past this one's end, from: " + lowest,
                           'Y');
    Console::set_color('w');
}

void BasicKqdSetWriter::discard() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set before the files are discarded so that a later publish() returns at once. Files already
    // published stay, and the folder with them.
    discarded_ = true;
    for (auto& [k, file] : files_) file->discard();
    for (auto& file : closed_) file->discard();
    if (made_folder_) ::rmdir(folder_.c_str());
}

void BasicKqdSetWriter::store_digits(const char* digits, uint64_t start, uint64_t count, DigitScratch buffer,
                                     Parallelizer& parallelizer, uint64_t tasks) {
    // Returning here keeps an empty store from creating a file.
    if (count == 0) return;
    // Compared by subtraction, which cannot wrap once start <= total_ is known. Without a total,
    // only the overflow test in make_commands() applies.
    if (total_ != 0 && (start > total_ || count > total_ - start)) {
        throw FileIO::FileException("BasicKqdSetWriter::store_digits()", name_, "Out of range.");
    }
    // The files are written one after another because they share the one buffer; the tasks work
    // within a file.
    for (const WriteCommand& c : make_commands(digits, start, count)) {
        c.file->store_digits(c.digits, c.start, c.count, buffer, parallelizer, tasks);
    }
}

// Runs before the reader is constructed, as the base class needs the radix of the opened file. The
// extension test also assures the delegated constructor that the last four characters hold no
// separator, so its length for the stem cannot go below zero.
std::shared_ptr<BasicKqdFileReader> BasicKqdSetReader::open_first(const std::string& path, bool raw_io) {
    const char* function = "BasicKqdSetReader::BasicKqdSetReader()";
    if (path.size() < 4) throw FileIO::FileException(function, path, "File name is too short.");
    if (path.compare(path.size() - 4, 4, ".kqd") != 0) throw FileIO::FileException(function, path, "Invalid Extension");
    return std::make_shared<BasicKqdFileReader>(path, raw_io);
}

BasicKqdSetReader::BasicKqdSetReader(const std::string& path, bool raw_io)
    : BasicKqdSetReader(path, raw_io, open_first(path, raw_io)) {}

BasicKqdSetReader::BasicKqdSetReader(const std::string& path, bool raw_io, std::shared_ptr<BasicKqdFileReader> file)
    : BasicDigitReader(file->radix), raw_io_(raw_io) {
    // Learns from the path how the set's files are named. "out/a - 007.kqd" gives the folder
    // "out/", the prefix "a - " and a width of 3, so other numbers are looked for with up to that
    // much zero padding.
    const size_t cut = path.find_last_of("/\\");
    const size_t name_at = cut == std::string::npos ? 0 : cut + 1;
    folders_.push_back(path.substr(0, name_at));
    std::string stem = path.substr(name_at, path.size() - 4 - name_at);
    size_t digits_at = stem.size();
    while (digits_at > 0 && stem[digits_at - 1] >= '0' && stem[digits_at - 1] <= '9') digits_at--;
    widest_ = stem.size() - digits_at;
    prefix_ = stem.substr(0, digits_at);

    digits_per_word_ = set_words_per(file->radix);
    first_digits_ = file->get_first_digits();
    total_ = file->get_digits();
    block_digits_ = file->block_digits();
    // Rounded up: 100 decimal digits need (100 + 18) / 19 = 6 words.
    words_per_file_ = (block_digits_ + digits_per_word_ - 1) / digits_per_word_;
    // The key is the number stated in the header, not the one in the name. std::move is only a
    // cast here: the pointer is taken inside emplace, after file_number() has been called.
    files_.emplace(file->file_number(), std::move(file));
}

// Reads over files a writer has just finished. The map must not be empty. With searching_ false no
// file is looked up by name, because these still have staged names.
BasicKqdSetReader::BasicKqdSetReader(std::string folder, std::string prefix,
                                     std::map<uint64_t, std::shared_ptr<BasicKqdFileReader>> files)
    : BasicDigitReader(files.begin()->second->radix), searching_(false) {
    folders_.push_back(std::move(folder));
    prefix_ = std::move(prefix);
    widest_ = 1;
    const BasicKqdFileReader& first = *files.begin()->second;
    digits_per_word_ = set_words_per(first.radix);
    first_digits_ = files.begin()->second->get_first_digits();
    total_ = 0;
    // Full files state 0 and a short last file states the total, so the largest value is the
    // total: 0, 0, 250 give 250. When every file is full it stays 0, meaning unknown.
    for (auto& [k, file] : files) total_ = std::max(total_, file->get_digits());
    block_digits_ = first.block_digits();
    words_per_file_ = (block_digits_ + digits_per_word_ - 1) / digits_per_word_;
    files_ = std::move(files);
}

void BasicKqdSetReader::add_search_folder(std::string folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The folder is put directly in front of the file name, so it must end in a separator. Folders
    // are searched in the order added, after the first file's own.
    folders_.push_back(std::move(folder));
}

size_t BasicKqdSetReader::open_files() {
    std::lock_guard<std::mutex> lock(mutex_);
    return files_.size();
}

// Returns 0 while the end is unknown; opening another file can change that. It locks, so it must
// not be called with the mutex held.
uint64_t BasicKqdSetReader::get_digits() {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
}

void BasicKqdSetReader::print_paths() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& folder : folders_) {
        Console::print("    ");
        Console::print(folder, 'Y');
        Console::println();
    }
}

// Call with the mutex held. Tries each folder with growing zero padding: for k = 7 and a widest
// number of 3 digits, "7", "07", then "007". The first file that opens wins, whatever it contains;
// an empty result means none did.
std::string BasicKqdSetReader::locate(uint64_t k) const {
    if (!searching_) return {};
    const std::string number = std::to_string(k);
    const uint64_t width = std::max<uint64_t>(widest_, number.size());
    for (const std::string& folder : folders_) {
        for (uint64_t w = number.size(); w <= width; w++) {
            const std::string path = folder + prefix_ + std::string(w - number.size(), '0') + number + ".kqd";
            if (can_open(path)) return path;
        }
    }
    return {};
}

std::string BasicKqdSetReader::file_path(uint64_t k) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(k);
    if (it != files_.end()) return it->second->path();
    return locate(k);
}

// Returns the open file or finds, checks and adds it, all under one lock so that a file is not
// opened twice. A file that cannot be found gives a FileException and one that does not fit the
// set an InconsistentMetaData, which callers handle differently.
std::shared_ptr<BasicKqdFileReader> BasicKqdSetReader::load_file(uint64_t k) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(k);
    if (it != files_.end()) return it->second;
    const std::string path = locate(k);
    if (!path.empty()) return check_metadata(path, k);
    throw FileIO::FileException("BasicKqdSetReader::load_file()", prefix_, "Unable to open file #" + std::to_string(k));
}

// Call with the mutex held. The file enters files_, and total_ and widest_ change, only after
// every test has passed, so a refused file leaves the reader as it was.
std::shared_ptr<BasicKqdFileReader> BasicKqdSetReader::check_metadata(const std::string& path, uint64_t k) {
    auto file = std::make_shared<BasicKqdFileReader>(path, raw_io_);
    const BasicKqdFileReader& set = *files_.begin()->second;
    const char* label = "BasicKqdSetReader::load_file";
    auto refuse = [&](const char* message) { throw VererAvavuz2::InconsistentMetaData(label, path, message); };
    if (file->version() != set.version()) refuse("File version does not match.");
    if (file->radix != set.radix) refuse("Radix does not match.");
    if (file->block_digits() != block_digits_) refuse("Digits per file does not match.");
    if (set_words_per(file->radix) != digits_per_word_) refuse("Digits per word does not match.");
    // A 0 on either side fits any total, since full files state none.
    if (total_ != 0 && file->get_digits() != 0 && file->get_digits() != total_) refuse("Total digits does not match.");
    if (file->file_number() != k) refuse("File id does not match.");
    // Files of one number begin alike, though writers keep more or fewer of
    // its first digits: a file of another constant agrees on everything else.
    const std::string& a = file->get_first_digits();
    const std::string& b = first_digits_;
    // Compares only the length both have: "3.14159" agrees with "3.14", while "2.718" does not. An
    // empty text agrees with everything.
    if (a.compare(0, b.size(), b, 0, a.size()) != 0) refuse("First digits do not match.");
    // Learnt only from a file that belongs to the set.
    if (total_ == 0) total_ = file->get_digits();
    // Once file 12 is open, two-digit names such as "05" are tried as well.
    widest_ = std::max<uint64_t>(widest_, std::to_string(k).size());
    files_.emplace(k, file);
    return file;
}

// Prints the heading before the first missing file, then the file and its error. The caller keeps
// the count for its loop, and must stop when this returns false.
bool BasicKqdSetReader::report_missing(uint64_t k, const Exception& error, uint64_t& missing) const {
    if (missing == 0) {
        Console::print_warning("The following needed files are missing or inaccessible:");
        Console::println();
    }
    // A set of unknown length may be asked for more files than can exist:
    // past a screenful the search stops.
    if (++missing > missing_files_listed) {
        Console::print("(only the first " + std::to_string(missing_files_listed) + " are listed)");
        Console::println();
        return false;
    }
    Console::print(file_name(k));
    Console::println();
    error.print();
    return true;
}

// Opens every file of the range, so a true answer means they are all present and fit the set. No
// lock is held here, as load_file() and get_digits() take it. The loop goes on after a failure so
// that one call reports all the bad files.
bool BasicKqdSetReader::check_range(uint64_t start, uint64_t count) {
    const uint64_t total = get_digits();
    if (total != 0 && (start > total || count > total - start)) return false;
    if (start + count < start) return false;
    uint64_t f0, f1;
    file_span(block_digits_, start, count, f0, f1);
    bool all = true;
    uint64_t missing = 0;
    for (uint64_t k = f0; k < f1; k++) {
        // The last file, once found, tells where the digits end: the files
        // after it are not missing, the range just goes past the end.
        const uint64_t known = get_digits();
        if (known != 0 && k * block_digits_ >= known) return false;
        try {
            load_file(k);
        } catch (const VererAvavuz2::InconsistentMetaData&) {
            all = false;
            Console::print_warning("Inconsistent Metadata: \"" + file_name(k) + "\"");
            Console::println();
        } catch (const FileIO::FileException& e) {
            all = false;
            // Not there because the digits end before it: nothing is missing.
            if (k == f0 && ends_before(k)) return false;
            if (!report_missing(k, e, missing)) break;
        }
    }
    // The last file may have told the total only now: at 100 digits a file, the range [200, 290)
    // loads file 2, learns a total of 250 and is refused here.
    const uint64_t known = get_digits();
    return all && (known == 0 || start + count <= known);
}

// Tells whether the digits end before file k by opening the files above the highest open one until
// a total turns up or a file is missing. With only file 0 open and file 4 stating 450 digits at
// 100 a file, a request for file 9 finds 900 >= 450. It may open every file in between.
bool BasicKqdSetReader::ends_before(uint64_t k) {
    uint64_t next;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        next = files_.rbegin()->first + 1;
    }
    for (; get_digits() == 0 && next < k; next++) {
        try {
            load_file(next);
        } catch (const FileIO::FileException&) {
            break;
        }
    }
    const uint64_t known = get_digits();
    return known != 0 && k * block_digits_ >= known;
}

// Opens all the files of the range before anything is read, so a missing one fails the whole call
// early. The caller must have ruled out a wrapped end. A null out asks for statistics only.
std::vector<BasicKqdSetReader::ReadCommand> BasicKqdSetReader::make_commands(char* out, uint64_t start,
                                                                             uint64_t count) {
    uint64_t f0, f1;
    file_span(block_digits_, start, count, f0, f1);
    std::vector<ReadCommand> commands;
    bool failed = false;
    uint64_t missing = 0;
    for (uint64_t k = f0; k < f1; k++) {
        const uint64_t s = std::max(start, k * block_digits_);
        const uint64_t e = std::min(k * block_digits_ + block_digits_, start + count);
        std::shared_ptr<BasicKqdFileReader> file;
        try {
            file = load_file(k);
        } catch (const VererAvavuz2::InconsistentMetaData&) {
            throw;
        } catch (const FileIO::FileException& ex) {
            // Files opened earlier in this loop may have told the total; the error is then that
            // the range is too long, not that a file is missing.
            const uint64_t total = get_digits();
            if (total != 0 && total < start + count) {
                throw InvalidParametersException("This digit stream does not have enough digits.",
                                                 "Invalid Parameters");
            }
            failed = true;
            if (!report_missing(k, ex, missing)) break;
            continue;
        }
        // The last field counts the digits of the range after this piece: [250, 350) at 100 digits
        // a file gives 50, then 0. The shared pointer keeps the file open even if clear_cache()
        // drops it from the map meanwhile.
        commands.push_back({std::move(file), s, e - s, out ? out + (s - start) : nullptr, start + count - e});
    }
    if (failed) throw InvalidParametersException("BasicKqdSetReader::make_commands()", "Missing required files.");
    return commands;
}

uint64_t BasicKqdSetReader::get_buffer_size(uint64_t count, uint64_t preferred) {
    std::shared_ptr<BasicKqdFileReader> first;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        first = files_.begin()->second;
    }
    return first->get_buffer_size(count, preferred);
}

void BasicKqdSetReader::clear_cache() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Written files are held open by the writer anyway, and could not be
    // found again by name.
    if (!searching_) return;
    // One file always stays, because other methods read files_.begin() without testing for an
    // empty map. The total and number width learnt so far are kept.
    files_.erase(std::next(files_.begin()), files_.end());
}

void BasicKqdSetReader::check_bounds(uint64_t start, uint64_t count, const char* function) {
    const uint64_t total = get_digits();
    // A wrapped end would select no file and read nothing.
    if ((total != 0 && (start > total || count > total - start)) || start + count < start) {
        throw FileIO::FileException(function, prefix_, "Out of range.");
    }
}

// Reads the pieces file by file through the one buffer. Either out or stats must be given, as a
// piece without an output address is read for its statistics alone.
void BasicKqdSetReader::load(char* out, DigitStats* stats, uint64_t start, uint64_t count, DigitScratch buffer,
                             Parallelizer& parallelizer, uint64_t tasks, const char* function) {
    if (count == 0) return;
    check_bounds(start, count, function);
    const std::vector<ReadCommand> commands = make_commands(out, start, count);
    // The files just opened may have told the end.
    check_bounds(start, count, function);
    std::vector<DigitStats> parts;
    if (stats) {
        // The first part carries the caller's hash, so the merge continues it.
        for (size_t i = 0; i < commands.size(); i++) parts.emplace_back(radix, i == 0 ? stats->hash : 0);
    }
    for (size_t i = 0; i < commands.size(); i++) {
        const ReadCommand& c = commands[i];
        DigitStats* part = stats ? &parts[i] : nullptr;
        if (c.out) {
            c.file->load_digits(c.out, part, c.start, c.count, buffer, parallelizer, tasks);
        } else {
            c.file->load_stats(*part, c.start, c.count, buffer, parallelizer, tasks);
        }
        // The hash of a piece is scaled by the number of digits that follow it in the range, so
        // that the pieces can be merged as one run.
        if (part) scale_chunk_hash(*part, c.digits_after);
    }
    // The caller's statistics change only here, after every file has been read, so an exception on
    // the way leaves them as they were.
    if (stats) merge_chunk_stats(*stats, parts.data(), parts.size());
}

void BasicKqdSetReader::load_stats(DigitStats& stats, uint64_t start, uint64_t count, DigitScratch buffer,
                                   Parallelizer& parallelizer, uint64_t tasks) {
    load(nullptr, &stats, start, count, buffer, parallelizer, tasks, "BasicKqdSetReader::load_stats()");
}

void BasicKqdSetReader::load_digits(char* out, DigitStats* stats, uint64_t start, uint64_t count,
                                    DigitScratch buffer, Parallelizer& parallelizer, uint64_t tasks) {
    load(out, stats, start, count, buffer, parallelizer, tasks, "BasicKqdSetReader::load_digits()");
}

}  // namespace kvp
