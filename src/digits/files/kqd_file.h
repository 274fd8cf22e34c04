// Compressed digit files (".kqd"): a text header, one 0 byte, then the
// digits packed into little-endian 64-bit words, 19 decimal or 16
// hexadecimal digits a word, first digit most significant. File k of a set
// of B digits a file holds positions [k x B, E), E = min((k + 1) x B, T)
// when its "TotalDigits:" value T is nonzero.
//
// All file access is whole 4096-byte blocks at block offsets; a store reads
// back only the edge blocks of its span. The writer zeroes the digit places
// and bytes that carry no digit, so the same digits give the same bytes.
//
// Checksums. The words fall into parts of "ChecksumWords:" words each; the
// header lists one checksum per part ("PartChecksums:") and ends with
// "Checksum:", a digest of every field the header states, the part list
// included. A reader refuses a file whose header lacks its checksum, whose
// checksum covers only the words (the form earlier versions wrote) or does
// not match the fields; every read checks each part it touches before the
// call returns, so a read of a few digits and statistics over part of a
// file are checked as a read of the whole file is. A file that goes on past
// the block its last word ends in is refused.
//
// The writer keeps the part checksums up to date store by store: each store
// adds the new value of its words less the old value of those written
// before, read from the image (the whole span is read when such a word lies
// between its edge blocks). It writes under a staged name beside the final
// one (RawFile::Staged), seals the header when every position is stored,
// and gives the file its final name only when published: after the reads
// that check it, never before. A file given up, or found incomplete, is
// deleted; a killed run leaves only the staged name, which no reader takes
// for a digit file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "digits/files/digit_io.h"
#include "platform/files/raw_file.h"

namespace kvp {

// The fewest digits per file ("Blocksize:") a reader takes.
inline constexpr uint64_t kqd_min_block_digits = 100;

// The fields a header states, as the checksum of the header covers them.
struct KqdFields {
    std::string version = "1.1.0";
    uint64_t radix = 10;
    std::string first_digits;
    uint64_t total = 0;
    uint64_t block_digits = 0;
    uint64_t file_number = 0;
    uint64_t part_words = 0;      // words per checked part
    std::vector<uint64_t> parts;  // one checksum per part, reduced
};

// The header of the fields without any checksum line, as writers that keep
// none make it.
std::string kqd_header(uint8_t radix, const std::string& first_digits, uint64_t total, uint64_t block_digits,
                       uint64_t file_number);
// The header with its checksum lines: "ChecksumWords:", "PartChecksums:"
// (16 lowercase hex digits a part, no separator) and "Checksum:" (16
// lowercase hex digits), in front of "EndHeader". Its length depends only on
// the number of parts, so the writer seals it in place.
std::string kqd_sealed_header(const KqdFields& fields);
// The "Checksum:" value of the fields: the first 64 bits of the SHA-256 of
// every field in a fixed order.
uint64_t kqd_header_checksum(const KqdFields& fields);

// The checksum of a part is sum over its words j of W_j x^j modulo
// 2^61 - 1 (x a fixed constant, j the word's number in the file): linear
// and position-weighted, so any set of words can be summed on its own and
// pieces added in any order. This is the sum of `count` little-endian words
// at `words` (any alignment), the first of them word number `first`; fully
// reduced.
uint64_t kqd_words_checksum(const char* words, uint64_t count, uint64_t first);
// Words per part of a file of `words` words: 2^16, doubled until the file
// has at most 2^16 parts.
uint64_t kqd_part_words(uint64_t words);
// The most bytes file `file_number` of a set of `block_digits` digits a file
// (`total` digits, 0: unbounded) takes on disk while it is written: its
// sealed header for the longest first digits and its words, in whole blocks.
uint64_t kqd_file_disk_bytes(uint8_t radix, uint64_t block_digits, uint64_t total, uint64_t file_number);
// The part checksums of a file's `count` words.
std::vector<uint64_t> kqd_part_checksums(const char* words, uint64_t count, uint64_t part_words);

// Scratch bytes for `count` digits of a compressed file in one call:
// 0 for none, else min(max(preferred, 8192), roundup4096(8 x (ceil(count / w) + 1) + 4096)).
uint64_t kqd_file_buffer_size(uint8_t radix, uint64_t count, uint64_t preferred);

// The positions stored so far, as disjoint half-open ranges that never
// touch (keyed by start).
class SparseRegion {
public:
    void add(Region region);
    // The parts of [s, e) held, and those not held, in ascending order.
    std::vector<std::pair<uint64_t, uint64_t>> held(uint64_t s, uint64_t e) const;
    std::vector<std::pair<uint64_t, uint64_t>> missing(uint64_t s, uint64_t e) const;
    const std::map<uint64_t, uint64_t>& ranges() const { return ranges_; }

private:
    std::map<uint64_t, uint64_t> ranges_;
};

// "Sparse Region:" and one line "    [s, e)" per range, in the current
// colour: the ranges an incomplete file holds.
void print_sparse_regions(const std::map<uint64_t, uint64_t>& ranges);

class BasicKqdFileWriter final : public BasicDigitWriter {
public:
    // Creates the file staged beside "<path>.kqd" and writes the header. The
    // file's range must not be empty (a file number past a bounded output
    // fails).
    BasicKqdFileWriter(const std::string& path, const std::string& first_digits, uint8_t radix,
                       uint64_t block_digits, uint64_t total, uint64_t file_number, bool raw_io);
    // Publishes the file, but deletes it when an exception unwinds past the
    // writer (or publishing fails); an earlier file of the name stays then.
    ~BasicKqdFileWriter() override;

    BasicKqdFileWriter(const BasicKqdFileWriter&) = delete;
    BasicKqdFileWriter& operator=(const BasicKqdFileWriter&) = delete;

    uint64_t get_buffer_size(uint64_t count, uint64_t preferred) override {
        return kqd_file_buffer_size(radix, count, preferred);
    }
    // Finishes the file and opens a reader on its handle, still under the
    // staged name; none when it was incomplete (and so deleted).
    std::unique_ptr<BasicDigitReader> close_and_get_basic_reader() override;
    // Finishes the file, then gives it its final name.
    void publish() override;
    // Deletes the file unless it was published.
    void discard() override;
    // Absolute positions within the file's range, in any order, from any
    // thread. The buffer must be 4096-aligned and hold at least 8192 bytes.
    void store_digits(const char* digits, uint64_t start, uint64_t count, DigitScratch buffer,
                      Parallelizer& parallelizer, uint64_t tasks) override;

    // Ends writing: with every position stored, seals the header and sizes
    // the file, which stays open under its staged name (true); otherwise
    // says so with the ranges stored and deletes it (false). Later calls
    // return the first answer.
    bool finish();

    const Region& range() const { return range_; }
    uint64_t header_bytes() const { return header_; }
    // Where the file lies now: its staged name until published.
    std::string current_path() const { return file_->path(); }
    const std::string& final_path() const { return final_path_; }
    bool published() const { return state_ == State::published; }
    // The open file, for readers over what the writer wrote.
    const std::shared_ptr<RawFile>& handle() const { return file_; }

private:
    enum class State { writing, finished, published, removed };

    // Checks a step's range and buffer; makes start relative to the file;
    // returns the digits one step may store.
    uint64_t start_access(uint64_t& start, uint64_t count, const DigitScratch& buffer) const;
    void store_digits_B(const char* digits, uint64_t start, uint64_t count, const DigitScratch& buffer,
                        Parallelizer& parallelizer, uint64_t tasks);
    // The part checksums of the words as they are in the file, read back.
    // Call with the mutex held.
    std::vector<uint64_t> sums_from_file(const DigitScratch& buffer);
    // Deletes the staged file. Call with the mutex held.
    void remove_staged();

    std::mutex mutex_;
    std::string final_path_;
    std::shared_ptr<RawFile> file_;
    KqdFields fields_;
    uint64_t digits_per_word_;
    uint64_t words_;
    uint64_t header_ = 0;
    uint64_t end_of_data_ = 0;
    Region range_;
    SparseRegion stored_;
    // Words every store has written so far (relative word numbers), and the
    // checksum of each part; words never written are zero. A failed write
    // leaves the file unknown, so the sums are then read back.
    SparseRegion written_;
    bool sums_known_ = true;
    State state_ = State::writing;
    bool complete_ = false;
    int exceptions_;  // exceptions in flight when the writer was made
};

class BasicKqdFileReader final : public BasicDigitReader {
public:
    BasicKqdFileReader(const std::string& path, bool raw_io);
    // The same over a file already open for reading (a writer's own).
    explicit BasicKqdFileReader(std::shared_ptr<RawFile> file);

    std::string get_first_digits() override { return first_digits_; }
    // The header's "TotalDigits:" value (0 for a full block).
    uint64_t get_digits() override { return total_; }
    bool check_range(uint64_t start, uint64_t count) override {
        return start >= begin_ && start <= end_ && count <= end_ - start;
    }
    uint64_t get_buffer_size(uint64_t count, uint64_t preferred) override {
        return kqd_file_buffer_size(radix, count, preferred);
    }
    void clear_cache() override {}
    void load_stats(DigitStats& stats, uint64_t start, uint64_t count, DigitScratch buffer,
                    Parallelizer& parallelizer, uint64_t tasks) override;
    void load_digits(char* out, DigitStats* stats, uint64_t start, uint64_t count, DigitScratch buffer,
                     Parallelizer& parallelizer, uint64_t tasks) override;

    const std::string& version() const { return version_; }
    std::string path() const { return file_->path(); }
    uint64_t block_digits() const { return block_digits_; }
    uint64_t file_number() const { return file_number_; }
    uint64_t words() const { return words_; }
    uint64_t header_bytes() const { return header_; }
    uint64_t part_words() const { return part_words_; }
    // The positions the file holds: [begin, end).
    uint64_t begin() const { return begin_; }
    uint64_t end() const { return end_; }

private:
    struct Header {
        KqdFields fields;  // as stated
        uint64_t block_digits = 0;  // lowered to the total
        uint64_t begin = 0;
        uint64_t end = 0;
        uint64_t words = 0;
        uint64_t header = 0;
        std::optional<std::string> checksum;  // the "Checksum:" text
        std::optional<std::string> parts;     // the "PartChecksums:" text
        bool has_part_words = false;
    };
    struct Opened {
        std::shared_ptr<RawFile> file;
        Header header;
    };
    static Opened open(std::shared_ptr<RawFile> file);
    static Header parse(RawFile& file);
    // The checksum lines against the fields: present, of the current form,
    // well formed and matching.
    static void check_header_checksum(Header& h, const std::string& path);
    explicit BasicKqdFileReader(Opened opened);

    uint64_t start_access(uint64_t& start, uint64_t count, const DigitScratch& buffer) const;
    // Reads the blocks of words [first, first + count) and returns where word
    // `first` lies in the buffer.
    uint64_t read_words(uint64_t first, uint64_t count, const DigitScratch& buffer);
    uint64_t part_end(uint64_t part) const { return std::min(words_, (part + 1) * part_words_); }
    bool part_checked(uint64_t part);
    // Compares a part's sum with the header's list; a match is remembered.
    void settle_part(uint64_t part, uint64_t sum);
    // Reads a whole part through the buffer and checks it.
    void check_part(uint64_t part, const DigitScratch& buffer, Parallelizer& parallelizer, uint64_t tasks);
    void load_range(char* out, DigitStats* stats, uint64_t start, uint64_t count, const DigitScratch& buffer,
                    Parallelizer& parallelizer, uint64_t tasks);

    std::mutex mutex_;
    std::shared_ptr<RawFile> file_;
    void (*unpack_)(char*, const uint64_t*, uint64_t);
    std::string version_;
    std::string first_digits_;
    uint64_t total_;
    uint64_t block_digits_;
    uint64_t file_number_;
    uint64_t digits_per_word_;
    uint64_t words_;
    uint64_t header_;
    uint64_t begin_;
    uint64_t end_;
    uint64_t part_words_;
    std::vector<uint64_t> parts_;
    std::vector<char> checked_;  // per part: found sound
};

}  // namespace kvp
