// Text digit files: the number's beginning up to and including its radix
// point (the header), then every digit after the point as one character
// ('0'-'9', and 'a'-'f' in radix 16), nothing else. The digit count is the
// file size minus the header. A copy of digits from a later place has no
// header: its digits start at its first byte.
//
// All file I/O is in whole 4096-byte blocks at block offsets, so the files
// may bypass the page cache; the partial blocks at the ends of a range are
// read first and written back whole. Several threads may store or load on
// one object: its mutex covers each file access, conversions run outside it
// (and in parallel chunks).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "digits/files/digit_io.h"
#include "platform/files/raw_file.h"

namespace kvp {

// Scratch bytes for `count` digits of a text file in one call, near the
// preferred size: min(max(preferred, 4096), roundup4096(count + 4096)).
uint64_t text_file_buffer_size(uint64_t count, uint64_t preferred);

// The most bytes a text file of `digits` digits takes on disk while it is
// written: its header and digits in whole blocks.
inline uint64_t text_file_disk_bytes(uint64_t digits) { return roundup4096(digits + longest_first_digits); }

// How a text digit file begins: with its header, with its digits, or with
// either (digits when no "." is within the first 64 bytes and a file of
// digits only could start so).
enum class TextLayout { header, digits_only, either };

class BasicTextReader final : public BasicDigitReader {
public:
    // Radix 10 or 16, or 0 to detect it. With a header: from the first 64
    // bytes (a lower-case letter makes it 16), the header ending at the first
    // "." within them. Digits only: from the first block, every byte of which
    // must be a digit; a letter makes it 16, a whole block without one 10,
    // and fewer digits without one are taken as decimal, radix_known() false.
    BasicTextReader(std::string path, uint8_t radix, bool raw_io, TextLayout layout = TextLayout::header);
    // The same over a file already open for reading (a writer's own).
    BasicTextReader(std::shared_ptr<RawFile> file, uint8_t radix, TextLayout layout = TextLayout::header);

    // The file's first min(64, size) bytes.
    std::string get_first_digits() override { return first_digits_; }
    uint64_t get_digits() override { return digits_; }
    bool check_range(uint64_t start, uint64_t count) override { return start + count <= digits_; }
    uint64_t get_buffer_size(uint64_t count, uint64_t preferred) override {
        return text_file_buffer_size(count, preferred);
    }
    void clear_cache() override {}
    // Offset of the first digit after the point; 0 for digits only.
    uint64_t header_bytes() const { return header_; }
    // false only when the radix was guessed: a short file of digits only
    // holding no letter.
    bool radix_known() const { return radix_known_; }

    // Folds digits [start, start + count) into stats.
    void load_stats(DigitStats& stats, uint64_t start, uint64_t count, DigitScratch buffer,
                    Parallelizer& parallelizer, uint64_t tasks) override;
    // Digit values of [start, start + count) to out, folded into stats when
    // given.
    void load_digits(char* out, DigitStats* stats, uint64_t start, uint64_t count, DigitScratch buffer,
                     Parallelizer& parallelizer, uint64_t tasks) override;

    // n characters to digit values (the destination may be the source),
    // folded into stats when given.
    void process_txt(DigitStats* stats, char* destination, const char* source, uint64_t n) const;

private:
    // The open file and what its first block tells.
    struct OpenedFile {
        std::shared_ptr<RawFile> file;
        uint8_t radix = 0;
        bool (*to_digits)(char*, const char*, uint64_t) = nullptr;
        uint64_t header = 0;
        uint64_t digits = 0;
        std::string first_digits;
        bool radix_known = true;
    };
    static OpenedFile open(std::shared_ptr<RawFile> file, uint8_t radix, TextLayout layout);
    explicit BasicTextReader(OpenedFile opened);

    // Reads the range piece by piece and hands each piece's characters to
    // process_txt_parallel, written to `out` or, without it, in place.
    void load_range(const char* function, char* out, DigitStats* stats, uint64_t start, uint64_t count,
                    DigitScratch buffer, Parallelizer& parallelizer, uint64_t tasks);
    void process_txt_parallel(DigitStats* stats, char* destination, const char* source, uint64_t n,
                              Parallelizer& parallelizer, uint64_t tasks) const;

    std::mutex mutex_;
    std::shared_ptr<RawFile> file_;
    bool (*to_digits_)(char*, const char*, uint64_t);
    uint64_t header_;
    uint64_t digits_;
    std::string first_digits_;
    bool radix_known_;
};

class BasicTextWriter final : public BasicDigitWriter {
public:
    // Creates the file under a temporary name beside `path` (RawFile::Staged)
    // and writes the header: `first_digits` up to and including its first "."
    // (anything after it is not written). An empty text makes a file of
    // digits only, which a reader opens as TextLayout::digits_only.
    BasicTextWriter(std::string path, const std::string& first_digits, uint8_t radix, bool raw_io);
    // Finishes and publishes the file, but deletes it when an exception
    // unwinds past the writer; an earlier file of the name stays then.
    ~BasicTextWriter() override;

    BasicTextWriter(const BasicTextWriter&) = delete;
    BasicTextWriter& operator=(const BasicTextWriter&) = delete;

    uint64_t get_buffer_size(uint64_t count, uint64_t preferred) override {
        return text_file_buffer_size(count, preferred);
    }
    // Sizes the file (header plus highest digit stored) and flushes it
    // through its handle and opens a reader on that handle (of the layout it
    // was written in); none when the file was closed already.
    std::unique_ptr<BasicDigitReader> close_and_get_basic_reader() override;
    // Finishes the file when still open for writing, then renames it.
    void publish() override;
    void discard() override;
    // Digit values at [start, start + count), in any order and from any
    // thread. A value at or above the radix fails before the piece it is in
    // is written.
    void store_digits(const char* digits, uint64_t start, uint64_t count, DigitScratch buffer,
                      Parallelizer& parallelizer, uint64_t tasks) override;
    // Where the file lies now: its temporary name until published.
    const std::string& current_path() const { return file_->path(); }

private:
    void finish();

    std::mutex mutex_;
    std::shared_ptr<RawFile> file_;
    bool (*to_text_)(char*, const char*, uint64_t) = nullptr;
    uint64_t header_ = 0;
    uint64_t highest_end_ = 0;
    bool writing_ = true;
    int exceptions_;  // exceptions in flight when the writer was made
};

}  // namespace kvp
