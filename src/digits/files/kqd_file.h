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
// The writer also puts the checksum of the words into the header (written
// as 0 at creation, patched when the file is finished). Each store adds the
// change it makes: the new value of its words less the old value of those
// written before, read from the image (the whole span is read when such a
// word lies between its edge blocks). A reader folds in every word it reads
// once and compares when its reads have covered the whole file; a file
// without the key is read unchecked.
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

// The header bytes of a file, up to and including its 0 byte. With a
// checksum, a "Checksum:" line of 16 lowercase hex digits precedes
// "EndHeader"; readers that do not know the key skip it.
std::string kqd_header(uint8_t radix, const std::string& first_digits, uint64_t total, uint64_t block_digits,
                       uint64_t file_number, std::optional<uint64_t> checksum = std::nullopt);

// The checksum of a file is sum over its words j of W_j x^j modulo 2^61 - 1
// (x a fixed constant): linear and position-weighted, so any set of words
// can be summed on its own and parts added in any order. This is the part
// of `count` little-endian words at `words` (any alignment), the first of
// them word number `first`; fully reduced.
uint64_t kqd_words_checksum(const char* words, uint64_t count, uint64_t first);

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
    // Creates "<path> (incomplete).kqd" and writes the header. The file's
    // range must not be empty (a file number past a bounded output fails).
    BasicKqdFileWriter(const std::string& path, const std::string& first_digits, uint8_t radix,
                       uint64_t block_digits, uint64_t total, uint64_t file_number, bool raw_io);
    // Finishes the file: with every position stored it takes the name
    // "<path>.kqd"; otherwise a warning says so and it keeps its name.
    ~BasicKqdFileWriter() override;

    BasicKqdFileWriter(const BasicKqdFileWriter&) = delete;
    BasicKqdFileWriter& operator=(const BasicKqdFileWriter&) = delete;

    uint64_t get_buffer_size(uint64_t count, uint64_t preferred) override {
        return kqd_file_buffer_size(radix, count, preferred);
    }
    std::unique_ptr<BasicDigitReader> close_and_get_basic_reader() override { return nullptr; }
    // Finishes the file now, as the destructor does.
    void publish() override;
    // Deletes the file being written, or the finished file it became.
    void discard() override;
    // Absolute positions within the file's range, in any order, from any
    // thread. The buffer must be 4096-aligned and hold at least 8192 bytes.
    void store_digits(const char* digits, uint64_t start, uint64_t count, DigitScratch buffer,
                      Parallelizer& parallelizer, uint64_t tasks) override;

    const Region& range() const { return range_; }
    uint64_t header_bytes() const { return header_; }
    const std::string& incomplete_path() const { return incomplete_path_; }
    const std::string& final_path() const { return final_path_; }

private:
    // Checks a step's range and buffer; makes start relative to the file;
    // returns the digits one step may store.
    uint64_t start_access(uint64_t& start, uint64_t count, const DigitScratch& buffer) const;
    void store_digits_B(const char* digits, uint64_t start, uint64_t count, const DigitScratch& buffer,
                        Parallelizer& parallelizer, uint64_t tasks);
    void finish();
    // The checksum of the words as they are in the file, read back. Call
    // with the mutex held.
    uint64_t checksum_from_file(const DigitScratch& buffer);
    // Writes the checksum into the header. Call with the mutex held.
    void patch_checksum(uint64_t checksum, const DigitScratch& buffer);

    std::mutex mutex_;
    std::string final_path_;
    std::string incomplete_path_;
    std::unique_ptr<RawFile> file_;
    uint64_t total_;
    uint64_t block_digits_;
    uint64_t file_number_;
    uint64_t digits_per_word_;
    uint64_t header_ = 0;
    uint64_t end_of_data_ = 0;
    Region range_;
    SparseRegion stored_;
    // Words every store has written so far (relative word numbers), and the
    // checksum of the file's words; words never written are zero. A failed
    // write leaves the file unknown, so the checksum is then read back.
    SparseRegion written_;
    uint64_t checksum_ = 0;
    bool checksum_known_ = true;
    uint64_t checksum_at_ = 0;
    bool finished_ = false;
    bool renamed_ = false;
    bool removed_ = false;
};

class BasicKqdFileReader final : public BasicDigitReader {
public:
    BasicKqdFileReader(const std::string& path, bool raw_io);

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
    const std::string& path() const { return file_->path(); }
    uint64_t block_digits() const { return block_digits_; }
    uint64_t file_number() const { return file_number_; }
    uint64_t words() const { return words_; }
    uint64_t header_bytes() const { return header_; }
    // The positions the file holds: [begin, end).
    uint64_t begin() const { return begin_; }
    uint64_t end() const { return end_; }

private:
    struct Header {
        std::string version;
        std::string first_digits;
        uint8_t radix = 0;
        uint64_t total = 0;
        uint64_t block_digits = 0;
        uint64_t file_number = 0;
        uint64_t header = 0;
        std::optional<uint64_t> checksum;
    };
    struct Opened {
        std::unique_ptr<RawFile> file;
        Header header;
    };
    static Opened open(const std::string& path, bool raw_io);
    static Header parse(RawFile& file);
    explicit BasicKqdFileReader(Opened opened);

    uint64_t start_access(uint64_t& start, uint64_t count, const DigitScratch& buffer) const;
    // Reads the blocks of words [first, first + count) and returns where word
    // `first` lies in the buffer; the words not read before are claimed for
    // the checksum and listed in `unfolded`, for fold_words to add.
    uint64_t read_words(uint64_t first, uint64_t count, const DigitScratch& buffer, uint64_t digit_start,
                        std::vector<std::pair<uint64_t, uint64_t>>& unfolded);
    // Adds the claimed words (at `words`, word `first` first) to the checksum,
    // summing parts in parallel outside the file's lock.
    void fold_words(const char* words, uint64_t first, const std::vector<std::pair<uint64_t, uint64_t>>& unfolded,
                    Parallelizer& parallelizer, uint64_t tasks);
    // Once the reads so far cover every word, compares the checksum; a file
    // found damaged refuses every later read.
    void check_checksum();
    void load_range(char* out, DigitStats* stats, uint64_t start, uint64_t count, const DigitScratch& buffer,
                    Parallelizer& parallelizer, uint64_t tasks);

    std::mutex mutex_;
    std::unique_ptr<RawFile> file_;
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
    std::optional<uint64_t> checksum_;
    SparseRegion folded_;
    uint64_t folded_sum_ = 0;
    uint64_t folds_pending_ = 0;  // claimed, not yet added: no comparison meanwhile
    bool verified_ = false;
};

}  // namespace kvp
