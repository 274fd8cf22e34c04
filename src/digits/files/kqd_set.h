// A compressed digit output of several files of B digits each (or a single
// file): the writer splits every store by file and creates the files on
// first use; the reader, opened from any one file, finds the others on
// demand, refuses files that do not belong to the set and lists every
// missing file of a range at once. Only a partial last file knows the
// set's length: once read, no file past it counts as missing.
//
// The writer's files take their final names together, when published
// (after the checks of what they hold), under a journal that lets the next
// run into the folder finish or undo a publication a kill cut short, and
// under the folder's lock, so that two runs publishing one name take turns
// (publish_staged_in_turn); given up, they are deleted, and so is the
// set's folder when the writer made it and nothing else is in it. Before
// the renames, the files of an earlier set of the name past this set's end
// go, so that no set is left mixed of two.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "digits/files/digit_io.h"
#include "digits/files/digit_stats.h"
#include "digits/files/kqd_file.h"

namespace kvp {

class Exception;

// The most missing files a range lists.
inline constexpr uint64_t missing_files_listed = 16;

// Digits per file that asks for a single file of the output's length.
inline constexpr uint64_t kqd_single_file = ~uint64_t(0);

// The number k of `file_name` when it is "<name> - <k>.kqd" as a writer
// names file k of the set `name` (k in decimal, no leading zero); none for
// any other name.
std::optional<uint64_t> kqd_member_number(const std::string& file_name, const std::string& name);

// The digits per file of a set of `total` digits (not 0), B a file:
// kqd_single_file is one file of them all, stated as `total`, but never
// fewer than a reader takes; such a short file carries the total instead.
uint64_t kqd_set_block_digits(uint64_t block_digits, uint64_t total);
// The most bytes the files of a set of `total` digits (not 0), B a file
// (kqd_single_file: one file), take on disk while they are written.
uint64_t kqd_set_disk_bytes(uint8_t radix, uint64_t block_digits, uint64_t total);

class BasicKqdSetWriter final : public BasicDigitWriter {
public:
    struct WriteCommand {
        BasicKqdFileWriter* file;
        uint64_t start;
        uint64_t count;
        const char* digits;
    };

    // block_digits kqd_single_file: one file of `total` digits straight in
    // the path's folder (kqd_set_block_digits); otherwise files in the
    // folder path + name.
    BasicKqdSetWriter(std::string path, std::string name, std::string first_digits, uint8_t radix,
                      uint64_t block_digits, uint64_t total, bool raw_io);
    // Publishes the set, or deletes its files when an exception unwinds
    // past it or publishing fails (publish_or_discard).
    ~BasicKqdSetWriter() override;

    BasicKqdSetWriter(const BasicKqdSetWriter&) = delete;
    BasicKqdSetWriter& operator=(const BasicKqdSetWriter&) = delete;

    BasicKqdFileWriter& get_file(uint64_t k);
    std::vector<WriteCommand> make_commands(const char* digits, uint64_t start, uint64_t count);

    uint64_t get_buffer_size(uint64_t count, uint64_t preferred) override;
    // Finishes every file and returns a reader over them through the
    // writer's handles, the files still under their staged names. A file
    // not every digit of which was stored is deleted, and raises
    // FileException "Not every digit of the file was stored." once all are
    // finished.
    std::unique_ptr<BasicDigitReader> close_and_get_basic_reader() override;
    // Finishes every file, then all take their final names together; a file
    // not every digit of which was stored (deleted) keeps the others from
    // theirs: FileException "Not every digit of the file was stored.". Files
    // of the name numbered from the set's end on (known when its total is)
    // belong to an earlier set and are removed first: regular files under
    // the exact names a writer gives, that read as that file of a set.
    void publish() override;
    // Deletes every file not published yet; publish does nothing after it.
    void discard() override;
    void store_digits(const char* digits, uint64_t start, uint64_t count, DigitScratch buffer,
                      Parallelizer& parallelizer, uint64_t tasks) override;

    const std::string& folder() const { return folder_; }
    uint64_t block_digits() const { return block_digits_; }

private:
    // The files of the name from this set's end on, with a line saying how
    // many went; one of such a name that is no such file is left, warned of.
    void remove_files_past_end();

    std::string folder_;
    std::string name_;
    std::string first_digits_;
    uint64_t digits_per_word_;
    uint64_t block_digits_;
    uint64_t total_;
    std::mutex mutex_;
    std::map<uint64_t, std::unique_ptr<BasicKqdFileWriter>> files_;
    // Files finished by close_and_get_basic_reader, kept so that a later
    // publish or discard reaches them.
    std::vector<std::unique_ptr<BasicKqdFileWriter>> closed_;
    bool raw_io_;
    bool made_folder_ = false;
    int exceptions_;  // exceptions in flight when the writer was made
    bool discarded_ = false;  // nothing left to publish
};

class BasicKqdSetReader final : public BasicDigitReader {
public:
    struct ReadCommand {
        std::shared_ptr<BasicKqdFileReader> file;
        uint64_t start;
        uint64_t count;
        char* out;  // null: statistics only
        uint64_t digits_after;
    };

    BasicKqdSetReader(const std::string& path, bool raw_io);
    // The files a set writer has just written, read through its handles
    // (prefix: the file names up to their numbers): these files only, none
    // searched for. `files` is not empty.
    BasicKqdSetReader(std::string folder, std::string prefix,
                      std::map<uint64_t, std::shared_ptr<BasicKqdFileReader>> files);

    std::shared_ptr<BasicKqdFileReader> load_file(uint64_t k);
    // Opens the file at path as file k, checks it against the set and adds
    // it to the table. Call with the table locked.
    std::shared_ptr<BasicKqdFileReader> check_metadata(const std::string& path, uint64_t k);
    std::vector<ReadCommand> make_commands(char* out, uint64_t start, uint64_t count);

    std::string get_first_digits() override { return first_digits_; }
    uint64_t get_digits() override;
    // Loads the range's files; false once it reaches past the end a file
    // it loads tells, without looking for files beyond it. A range whose
    // first file is not there looks at the files before it first: when the
    // last of them tells that the digits end before the range, nothing is
    // listed as missing.
    bool check_range(uint64_t start, uint64_t count) override;
    uint64_t get_buffer_size(uint64_t count, uint64_t preferred) override;
    void clear_cache() override;
    void load_stats(DigitStats& stats, uint64_t start, uint64_t count, DigitScratch buffer,
                    Parallelizer& parallelizer, uint64_t tasks) override;
    void load_digits(char* out, DigitStats* stats, uint64_t start, uint64_t count, DigitScratch buffer,
                     Parallelizer& parallelizer, uint64_t tasks) override;

    // More folders to look for files in, after those given so far.
    void add_search_folder(std::string folder);
    const std::vector<std::string>& search_folders() const { return folders_; }
    // Every search folder in 'Y' after four blanks, one a line.
    void print_paths();
    // Where file k is found (an open one's own path), or "" when no folder
    // holds it; the file's header is not checked.
    std::string file_path(uint64_t k);
    const std::string& name_prefix() const { return prefix_; }
    uint64_t widest_width() const { return widest_; }
    uint64_t block_digits() const { return block_digits_; }
    size_t open_files();

private:
    static std::shared_ptr<BasicKqdFileReader> open_first(const std::string& path, bool raw_io);
    BasicKqdSetReader(const std::string& path, bool raw_io, std::shared_ptr<BasicKqdFileReader> file);
    std::string file_name(uint64_t k) const { return prefix_ + std::to_string(k) + ".kqd"; }
    // The first name of file k that opens, or "". Call with the table locked.
    std::string locate(uint64_t k) const;
    // One missing file in the list of a range's missing files; the heading
    // comes before the first.
    // Lists file k under the heading (printed before the first); false once
    // more than missing_files_listed are missing.
    bool report_missing(uint64_t k, const Exception& error, uint64_t& missing) const;
    // Whether the digits end before file k. A set that does not know its
    // length loads its files after the highest one open, in order, until one
    // tells it or cannot be loaded (no file past it is looked for).
    bool ends_before(uint64_t k);
    // Rejects a range past the total or one that wraps.
    void check_bounds(uint64_t start, uint64_t count, const char* function);
    void load(char* out, DigitStats* stats, uint64_t start, uint64_t count, DigitScratch buffer,
              Parallelizer& parallelizer, uint64_t tasks, const char* function);

    std::string prefix_;
    uint64_t widest_;
    std::vector<std::string> folders_;
    uint64_t digits_per_word_;
    std::string first_digits_;
    uint64_t total_;
    uint64_t block_digits_;
    uint64_t words_per_file_;
    std::mutex mutex_;
    std::map<uint64_t, std::shared_ptr<BasicKqdFileReader>> files_;
    bool raw_io_ = false;
    bool searching_ = true;  // files not in the table are looked for
};

}  // namespace kvp
