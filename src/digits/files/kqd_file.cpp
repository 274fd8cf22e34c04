/*
 * Writes and reads .kqd digit files: a text header ended by a NUL byte, then 64-bit words of 19
 * decimal or 16 hex digits each. The writer stages a file with an unsealed header and merges
 * stores into whole 4096-byte blocks while keeping one checksum per part of words. Once every
 * digit is stored, finish() puts in the sealed header, and only then can the file be published or
 * handed to a reader. The reader validates the header first, then compares the parts it touches
 * with their checksums and remembers those that matched.
 */
#include "digits/files/kqd_file.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "core/console.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "digits/files/buffered_io.h"
#include "digits/files/chunked_stats.h"
#include "digits/files/digit_stats.h"
#include "digits/text/digit_kernels.h"
#include "numbers/residue.h"
#include "platform/files/sha.h"
#include "platform/parallel/parallel_framework.h"

namespace kvp {

namespace {

constexpr uint64_t kqd_block = 4096;
constexpr int kqd_block_bits = 12;
// 19 nines. Any 19 digits fit in 64 bits, but 64 bits also hold larger values, which no 19 digits
// spell; reader and writer both test for them before unpacking.
constexpr uint64_t largest_dec_word = 9999999999999999999ull;
// Below this many whole words a pass runs on the calling thread.
constexpr uint64_t parallel_words = 1000;
// Words staged on the stack between the kernels and the unaligned file image.
constexpr uint64_t stage_words = 256;
// Words unpacked at a time for statistics alone: aligned, and long enough
// that the counting runs on whole vectors.
constexpr uint64_t stats_stage_words = 1024;
// The point x at which the words are evaluated; odd, below 2^61 - 1.
constexpr uint64_t checksum_point = 0x0e3779b97f4a7c15ull;
constexpr uint64_t checksum_hex_digits = 16;
// A part's words: enough that a part costs one read of modest size, few
// enough parts that the header stays small.
constexpr uint64_t least_part_words = uint64_t(1) << 16;
constexpr uint64_t most_parts = uint64_t(1) << 16;
// What an unsealed header carries in place of its checksum: no value reads
// as it, so a file never finished is refused as such.
constexpr char unsealed_checksum[] = "----------------";
constexpr uint64_t finish_scratch_bytes = 16 * kqd_block;

// Fills the digits from the right and always gives 16 of them, 0xa5 becoming 00000000000000a5. The
// fixed width lets finish() swap zero checksums for real ones without changing the header's
// length.
std::string hex_text(uint64_t value) {
    static const char hex[] = "0123456789abcdef";
    std::string text(checksum_hex_digits, '0');
    for (uint64_t i = 0; i < checksum_hex_digits; i++) {
        text[checksum_hex_digits - 1 - i] = hex[(value >> (4 * i)) & 15];
    }
    return text;
}

// Exactly 16 lowercase hex digits.
std::optional<uint64_t> parse_hex(const char* text, size_t size) {
    if (size != checksum_hex_digits) return std::nullopt;
    uint64_t value = 0;
    for (size_t i = 0; i < size; i++) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            value = value << 4 | uint64_t(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            value = value << 4 | uint64_t(c - 'a' + 10);
        } else {
            return std::nullopt;
        }
    }
    return value;
}

uint64_t round_down_kqd_block(uint64_t x) { return x & ~(kqd_block - 1); }

// Digits per 64-bit word: 16 hex digits use all 64 bits, and 19 is the most decimal digits that
// always fit. Any radix but 16 gets 19, so callers check the radix themselves.
uint64_t words_per(uint64_t radix) { return radix == 16 ? 16 : 19; }

std::string range_text(uint64_t s, uint64_t e) { return std::to_string(s) + " - " + std::to_string(e); }

uint64_t load_word(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

void store_word(char* p, uint64_t w) { std::memcpy(p, &w, 8); }

// Reads `bytes` at `offset` into `to`; what lies past the end of the file
// reads as zeros.
void read_zero_filled(RawFile& file, char* to, uint64_t offset, uint64_t bytes) {
    const uint64_t got = file.load(to, offset, bytes, false);
    std::memset(to + got, 0, bytes - got);
}

// The access checks the writer and the reader share.
uint64_t check_access(const char* function, const char* bounds, const std::string& path, uint64_t begin,
                      uint64_t end, uint64_t& start, uint64_t count, const DigitScratch& buffer, uint64_t w) {
    // The order matters: end - start is only taken once start is known not to exceed end, and
    // comparing count with that difference avoids a sum that could wrap.
    if (start < begin || start > end || count > end - start) {
        throw FileIO::FileException(function, path,
                                    std::string(function) + "\n" + bounds + "\nRequested Range: " +
                                        range_text(start, start + count) +
                                        "\nAvailable Range: " + range_text(begin, end));
    }
    if ((reinterpret_cast<uintptr_t>(buffer.data) & (kqd_block - 1)) != 0) {
        throw_invalid_parameters(function, "Buffer is misaligned.");
    }
    const uint64_t size = round_down_kqd_block(buffer.size);
    if (size < 2 * kqd_block) throw_buffer_too_small(function, size, 2 * kqd_block);
    // Makes start relative to the file's first digit, and returns how many digits one step may
    // take. A step of k whole words can touch k + 1 words, and its span can begin anywhere in a
    // block. The smallest buffer, 8192 bytes, gives 4096 / 8 - 1 = 511 words: 512 touched words
    // are 4096 bytes, which with up to 4095 bytes before them still fit in two blocks.
    start -= begin;
    return ((size - kqd_block) / 8 - 1) * w;
}

// The checksum of `count` words at `words`, the first word number `first`,
// summed in parallel pieces when there are many.
uint64_t words_checksum(const char* words, uint64_t count, uint64_t first, Parallelizer& parallelizer,
                        uint64_t tasks) {
    if (count < 4 * parallel_words || tasks < 2) return kqd_words_checksum(words, count, first);
    const uint64_t chunk = (count + tasks - 1) / tasks;
    // Every piece is evaluated at its true word numbers, so the sums add up with no rescaling, and
    // each task writes only its own slot.
    std::vector<uint64_t> sums((count + chunk - 1) / chunk);
    auto each = [&](uint64_t index, uint64_t begin, uint64_t n) {
        sums[index] = kqd_words_checksum(words + 8 * begin, n, first + begin);
    };
    run_chunks(parallelizer, count, chunk, each);
    uint64_t sum = 0;
    for (uint64_t s : sums) sum = residue_add(sum, s);
    return residue_canonical(sum);
}

// Adds the checksums of words [u, v) (word u at `words`) to the sums of
// the parts they lie in; sums[i] is part p0 + i.
void add_part_sums(const char* words, uint64_t u, uint64_t v, uint64_t part_words, uint64_t p0,
                   std::vector<uint64_t>& sums, Parallelizer& parallelizer, uint64_t tasks) {
    // Cuts the range at part borders. With 65536 words a part, words [65000, 70000) go as [65000,
    // 65536) to part 0 and [65536, 70000) to part 1. Each piece passes its absolute number `a`,
    // since the checksum weighs a word by its position in the file.
    for (uint64_t a = u; a < v;) {
        const uint64_t part = a / part_words;
        const uint64_t b = std::min(v, (part + 1) * part_words);
        uint64_t& sum = sums[part - p0];
        sum = residue_canonical(residue_add(sum, words_checksum(words + 8 * (a - u), b - a, a, parallelizer, tasks)));
        a = b;
    }
}

// The header's lines up to and including "BlockID:".
std::string header_fields(const std::string& version, uint64_t radix, const std::string& first_digits,
                          uint64_t total, uint64_t block_digits, uint64_t file_number) {
    std::string h = "#Compressed Digit File\r\n\r\n";
    h += "FileVersion:\t" + version + "\r\n\r\n";
    h += "Base:\t" + std::to_string(radix) + "\r\n\r\n";
    h += "FirstDigits:\t" + first_digits + "\r\n\r\n";
    h += "TotalDigits:\t" + std::to_string(total) + "\r\n\r\n";
    h += "Blocksize:\t" + std::to_string(block_digits) + "\r\n";
    h += "BlockID:\t" + std::to_string(file_number) + "\r\n\r\n";
    return h;
}

std::string parts_text(const std::vector<uint64_t>& parts) {
    std::string text;
    text.reserve(checksum_hex_digits * parts.size());
    for (uint64_t p : parts) text += hex_text(p);
    return text;
}

// The sealed header, with `checksum` as the text of its last line.
std::string sealed_header(const KqdFields& f, const std::string& checksum) {
    std::string h = header_fields(f.version, f.radix, f.first_digits, f.total, f.block_digits, f.file_number);
    h += "ChecksumWords:\t" + std::to_string(f.part_words) + "\r\n";
    h += "PartChecksums:\t" + parts_text(f.parts) + "\r\n\r\n";
    h += "Checksum:\t" + checksum + "\r\n\r\n";
    h += "EndHeader\r\n\r\n";
    // The NUL ends the header; parse() skips to it and takes the next byte as the start of word 0.
    h += '\0';
    return h;
}

}  // namespace

std::string kqd_header(uint8_t radix, const std::string& first_digits, uint64_t total, uint64_t block_digits,
                       uint64_t file_number) {
    return header_fields("1.1.0", radix, first_digits, total, block_digits, file_number) + "EndHeader\r\n\r\n" +
           '\0';
}

// The first 64 bits of a SHA-256 over the fields rather than over the header's bytes, so the
// writer and the reader, which rebuilds the text from parsed values, get the same result. The part
// checksums are included, which ties the words to the header too. Any change to names, order or
// separators here makes existing files fail the comparison in check_header_checksum.
uint64_t kqd_header_checksum(const KqdFields& f) {
    // Every field by name, one a line; no value can hold a line end.
    std::string text = "FileVersion:" + f.version + "\nBase:" + std::to_string(f.radix) +
                       "\nFirstDigits:" + f.first_digits + "\nTotalDigits:" + std::to_string(f.total) +
                       "\nBlocksize:" + std::to_string(f.block_digits) + "\nBlockID:" +
                       std::to_string(f.file_number) + "\nChecksumWords:" + std::to_string(f.part_words) +
                       "\nPartChecksums:" + parts_text(f.parts) + "\n";
    Sha256 sha;
    sha.update(text.data(), text.size());
    sha.finish();
    return uint64_t(sha.state[0]) << 32 | sha.state[1];
}

std::string kqd_sealed_header(const KqdFields& fields) {
    return sealed_header(fields, hex_text(kqd_header_checksum(fields)));
}

// Never more than one step over the whole count needs, and for a nonzero count never under the two
// blocks check_access demands. 1000 decimal digits take 53 words, plus one for a start inside a
// word: 8 * 54 + 4096 = 4528 bytes, rounded up to 8192, whatever larger size is preferred.
uint64_t kqd_file_buffer_size(uint8_t radix, uint64_t count, uint64_t preferred) {
    if (count == 0) return 0;
    const uint64_t w = words_per(radix);
    return std::min(std::max(preferred, 2 * kqd_block), roundup4096(8 * ((count + w - 1) / w + 1) + kqd_block));
}

// Computes the sum of word i times x^(first + i) modulo 2^61-1, with x the checksum point. The
// loop is Horner's scheme from the last word down, and the final factor x^first moves the result
// to its place in the file. Words 5 and 7 with first = 3 give 7x + 5, then 5x^3 + 7x^4. Because
// each word has its own power, checksums of separate pieces simply add, and one changed word
// alters the sum by its difference times its power.
uint64_t kqd_words_checksum(const char* words, uint64_t count, uint64_t first) {
    if (count == 0) return 0;
    uint64_t h = 0;
    for (uint64_t i = count; i-- > 0;) {
        residue_mul(h, checksum_point);
        h = residue_add(h, residue_fold(load_word(words + 8 * i)));
    }
    uint64_t shift = checksum_point;
    hash_pow(shift, first);
    residue_mul(h, shift);
    return residue_canonical(h);
}

// Doubles the part length until there are at most most_parts parts. 2^32 words give exactly 2^16
// parts of 2^16 words; one word more doubles the length to 2^17 and leaves 32769 parts.
uint64_t kqd_part_words(uint64_t words) {
    uint64_t part_words = least_part_words;
    while ((words + part_words - 1) / part_words > most_parts) part_words *= 2;
    return part_words;
}

std::vector<uint64_t> kqd_part_checksums(const char* words, uint64_t count, uint64_t part_words) {
    std::vector<uint64_t> sums((count + part_words - 1) / part_words, 0);
    SequentialParallelizer sequential;
    add_part_sums(words, 0, count, part_words, 0, sums, sequential, 1);
    return sums;
}

// ---------------------------------------------------------------------------

std::vector<std::pair<uint64_t, uint64_t>> SparseRegion::held(uint64_t s, uint64_t e) const {
    std::vector<std::pair<uint64_t, uint64_t>> parts;
    if (s >= e) return parts;
    // upper_bound finds the first range that starts after s; the one before it may still reach
    // past s, or may end earlier, which the a < b test drops. With [0, 10) and [20, 30) held, the
    // query [5, 25) steps back to [0, 10) and gives [5, 10) and [20, 25).
    auto it = ranges_.upper_bound(s);
    if (it != ranges_.begin()) it = std::prev(it);
    for (; it != ranges_.end() && it->first < e; ++it) {
        const uint64_t a = std::max(s, it->first);
        const uint64_t b = std::min(e, it->second);
        if (a < b) parts.emplace_back(a, b);
    }
    return parts;
}

std::vector<std::pair<uint64_t, uint64_t>> SparseRegion::missing(uint64_t s, uint64_t e) const {
    std::vector<std::pair<uint64_t, uint64_t>> parts;
    uint64_t at = s;
    for (auto [a, b] : held(s, e)) {
        if (at < a) parts.emplace_back(at, a);
        at = b;
    }
    if (at < e) parts.emplace_back(at, e);
    return parts;
}

// Keeps the ranges disjoint and never touching, so a completely stored file ends up as the single
// range finish() looks for. Adding [10, 15) to [0, 10) steps back to the earlier range because its
// end equals the new start, and leaves [0, 15).
void SparseRegion::add(Region region) {
    auto it = ranges_.lower_bound(region.s);
    if (it != ranges_.begin()) {
        auto before = std::prev(it);
        if (before->second >= region.s) it = before;
    }
    if (it == ranges_.end() || it->first > region.e) {
        ranges_.emplace(region.s, region.e);
        return;
    }
    // `it` overlaps or touches the new range: grow it, then swallow followers.
    const uint64_t s = std::min(it->first, region.s);
    uint64_t e = std::max(it->second, region.e);
    // Starts at `it` itself, so the old entry is erased as well. That is needed: map::emplace does
    // not replace an existing key, and s may equal the old one.
    auto next = it;
    while (next != ranges_.end() && next->first <= e) {
        e = std::max(e, next->second);
        next = ranges_.erase(next);
    }
    ranges_.emplace(s, e);
}

void print_sparse_regions(const std::map<uint64_t, uint64_t>& ranges) {
    Console::print("Sparse Region:\n");
    for (const auto& [s, e] : ranges) {
        Console::print("    [" + std::to_string(s) + ", " + std::to_string(e) + ")\n");
    }
}

// ---------------------------------------------------------------------------

namespace {

Region file_range(uint64_t block_digits, uint64_t total, uint64_t file_number) {
    uint64_t s = 0;
    uint64_t e = 0;
    // A product past 64 bits is an empty range, refused as one.
    if (!__builtin_mul_overflow(file_number, block_digits, &s) && !__builtin_add_overflow(s, block_digits, &e)) {
        if (total != 0 && total < e) e = total;
    } else {
        e = s = 0;
    }
    return Region(s, e);
}

}  // namespace

// Builds a real header instead of estimating one. Checksums have a fixed width, so zeros measure
// the same as final values, and the first digits are counted at longest_first_digits because the
// caller does not give them.
uint64_t kqd_file_disk_bytes(uint8_t radix, uint64_t block_digits, uint64_t total, uint64_t file_number) {
    const Region range = file_range(block_digits, total, file_number);
    const uint64_t w = words_per(radix);
    const uint64_t words = (range.e - range.s + w - 1) / w;
    KqdFields fields;
    fields.radix = radix;
    fields.first_digits = std::string(longest_first_digits, '0');
    fields.total = total;
    fields.block_digits = block_digits;
    fields.file_number = file_number;
    fields.part_words = kqd_part_words(words);
    fields.parts.assign((words + fields.part_words - 1) / fields.part_words, 0);
    return roundup4096(sealed_header(fields, unsealed_checksum).size() + 8 * words);
}

namespace {

struct AlignedFree {
    void operator()(char* p) const { std::free(p); }
};

}  // namespace

BasicKqdFileWriter::BasicKqdFileWriter(const std::string& path, const std::string& first_digits, uint8_t radix,
                                       uint64_t block_digits, uint64_t total, uint64_t file_number, bool raw_io)
    : BasicDigitWriter(radix),
      final_path_(path + ".kqd"),
      digits_per_word_(words_per(radix)),
      range_(file_range(block_digits, total, file_number)),
      exceptions_(std::uncaught_exceptions()) {
    const char* function = "BasicKqdFileWriter::BasicKqdFileWriter()";
    // The radix and the text are checked before the staged file is created, so a refusal here
    // creates no file.
    if (radix != 10 && radix != 16) throw FileIO::FileException(function, path, "Unsupported Radix");
    // A hostile first-digits text must not end the header early.
    if (first_digits.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
        throw FileIO::FileException(function, path, "Invalid first digits.");
    }
    words_ = (range_.e - range_.s + digits_per_word_ - 1) / digits_per_word_;
    fields_.radix = radix;
    fields_.first_digits = first_digits;
    fields_.total = total;
    fields_.block_digits = block_digits;
    fields_.file_number = file_number;
    fields_.part_words = kqd_part_words(words_);
    fields_.parts.assign((words_ + fields_.part_words - 1) / fields_.part_words, 0);
    file_ = std::make_shared<RawFile>(kqd_block_bits, final_path_, RawFile::Staged{}, raw_io);
    // Dashes and zero part checksums take as much room as the final values, so header_ is already
    // the final offset of word 0. Words follow the NUL directly, without padding, so the last
    // header block can hold words as well.
    const std::string header = sealed_header(fields_, unsealed_checksum);
    {
        BufferedWriter out(*file_);
        out.put(header);
    }
    header_ = header.size();
    end_of_data_ = header_;
}

BasicKqdFileWriter::~BasicKqdFileWriter() { publish_or_discard(exceptions_); }

void BasicKqdFileWriter::remove_staged() {
    // Called with mutex_ held by both finish() and discard(); std::mutex is not recursive, so it
    // must not be locked here.
    file_->close(false);
    state_ = State::removed;
}

// Recomputes every part checksum from the file. finish() falls back on this when a failed store
// has left it open what the file holds.
std::vector<uint64_t> BasicKqdFileWriter::sums_from_file(const DigitScratch& buffer) {
    // Two blocks of slack: a span starts and ends inside blocks.
    const uint64_t step = (buffer.size - 2 * kqd_block) / 8;
    std::vector<uint64_t> sums(fields_.parts.size(), 0);
    SequentialParallelizer sequential;
    for (uint64_t first = 0; first < words_; first += step) {
        const uint64_t m = std::min(step, words_ - first);
        const uint64_t a = round_down_kqd_block(header_ + 8 * first);
        const uint64_t b = roundup4096(header_ + 8 * (first + m));
        read_zero_filled(*file_, buffer.data, a, b - a);
        add_part_sums(buffer.data + (header_ + 8 * first - a), first, first + m, fields_.part_words, 0, sums,
                      sequential, 1);
    }
    return sums;
}

// Does its work once: the state leaves `writing` first, and later calls return the stored outcome.
// An incomplete file, or a failure while sealing, removes the staged file, so nothing half-sealed
// remains to be published.
bool BasicKqdFileWriter::finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::writing) return complete_;
    state_ = State::finished;
    const auto& ranges = stored_.ranges();
    const bool complete = ranges.size() == 1 && ranges.begin()->first == range_.s &&
                          ranges.begin()->second == range_.e;
    if (!complete) {
        Console::print_label_value("Warning, closing incomplete file", final_path_, 'Y');
        Console::println();
        print_sparse_regions(stored_.ranges());
        remove_staged();
        return false;
    }
    try {
        std::unique_ptr<char, AlignedFree> scratch(
            static_cast<char*>(std::aligned_alloc(kqd_block, finish_scratch_bytes)));
        // Raised as the program's own error: the destructor shows those.
        if (!scratch) {
            throw MemoryAllocationFailedException("BasicKqdFileWriter::finish()", "aligned_alloc",
                                                  finish_scratch_bytes);
        }
        const DigitScratch buffer{scratch.get(), finish_scratch_bytes};
        if (!sums_known_) fields_.parts = sums_from_file(buffer);
        // The sealed header has the length of the unsealed one: it is
        // written over it block by block, the words after it kept.
        const std::string header = kqd_sealed_header(fields_);
        // A longer header would overwrite the first words, a shorter one would leave stale bytes
        // before them.
        if (header.size() != header_) {
            throw_invalid_parameters("BasicKqdFileWriter::finish()", "The sealed header changed its length.");
        }
        for (uint64_t at = 0; at < header_; at += finish_scratch_bytes) {
            const uint64_t bytes = std::min(finish_scratch_bytes, roundup4096(header_) - at);
            // Reads before it writes because the last header block can hold words. With a header
            // of 5000 bytes, one pass handles 8192 bytes, replaces the first 5000 and writes the
            // rest back unchanged. Since this comes after all words are stored, a file cut off
            // earlier still carries the dashes, and the reader refuses it.
            read_zero_filled(*file_, buffer.data, at, bytes);
            std::memcpy(buffer.data, header.data() + at, std::min(bytes, header_ - at));
            file_->store(buffer.data, at, bytes, true);
        }
        // end_of_data_ is the end of the furthest block stored, which for a complete file is the
        // block of the last word; parse() refuses a file longer than that.
        file_->set_size(end_of_data_);
    } catch (...) {
        remove_staged();
        throw;
    }
    complete_ = true;
    return true;
}

std::unique_ptr<BasicDigitReader> BasicKqdFileWriter::close_and_get_basic_reader() {
    // finish() takes and releases the mutex itself, so it is called before locking here. Another
    // thread may discard in between, hence the second look at the state.
    if (!finish()) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == State::removed) return nullptr;
    return std::make_unique<BasicKqdFileReader>(file_);
}

void BasicKqdFileWriter::publish() {
    if (!finish()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::finished) return;
    file_->publish();
    state_ = State::published;
}

void BasicKqdFileWriter::discard() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == State::published || state_ == State::removed) return;
    remove_staged();
}

uint64_t BasicKqdFileWriter::start_access(uint64_t& start, uint64_t count, const DigitScratch& buffer) const {
    return check_access("BasicKqdFileWriter::start_access()", "Write out of bounds.", final_path_, range_.s,
                        range_.e, start, count, buffer, digits_per_word_);
}

void BasicKqdFileWriter::store_digits(const char* digits, uint64_t start, uint64_t count, DigitScratch buffer,
                                      Parallelizer& parallelizer, uint64_t tasks) {
    if (count == 0) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != State::writing) {
            throw InvalidParametersException("BasicKqdFileWriter::store_digits()", "File is closed.");
        }
    }
    uint64_t relative = start;
    const uint64_t step = start_access(relative, count, buffer);
    for (uint64_t done = 0; done < count;) {
        const uint64_t n = std::min(count - done, step);
        store_digits_B(digits + done, relative + done, n, buffer, parallelizer, tasks);
        done += n;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded only when all pieces are on disk. If one throws, the range stays out, and finish()
    // treats the file as incomplete unless the digits are stored again.
    stored_.add(Region(start, start + count));
}

// Reads the blocks at the edges of the span, builds the new words in the buffer, and stores whole
// blocks. Two stores can share a word or a block, so the lock is held from the first read to the
// last update; otherwise one store could write back bytes the other has just replaced.
void BasicKqdFileWriter::store_digits_B(const char* digits, uint64_t s, uint64_t n, const DigitScratch& buffer,
                                        Parallelizer& parallelizer, uint64_t tasks) {
    const char* function = "BasicKqdFileWriter::store_digits_B()";
    const uint64_t w = digits_per_word_;
    const uint64_t part_words = fields_.part_words;
    // The words touched are [j0, j1). With 19 digits a word, s = 30 and n = 40 give words 1 to 3:
    // 8 digits from place 11 of word 1, the whole of word 2, and 13 digits of word 3.
    const uint64_t j0 = s / w;
    const uint64_t j1 = (s + n + w - 1) / w;
    const uint64_t a = round_down_kqd_block(header_ + 8 * j0);
    const uint64_t b = roundup4096(header_ + 8 * j1);
    const uint64_t size = round_down_kqd_block(buffer.size);
    if (b - a > size) throw_buffer_too_small(function, size, b - a);
    const bool dec = radix == 10;
    auto pack = dec ? &pack_dec_file_words : &pack_hex_file_words;
    auto unpack = dec ? &unpack_dec_file_words : &unpack_hex_file_words;
    char* const image = buffer.data;
    char* const word0 = image + (header_ + 8 * j0 - a);

    // Merges n digits into word `at` from digit place `place` on.
    auto merge = [&](char* at, uint64_t place, const char* from, uint64_t count) {
        char places[19];
        const uint64_t old = load_word(at);
        // A value that spells no 19 digits cannot be unpacked, so the places start as zeros.
        // Places not given now must come from another store, or the file stays incomplete.
        if (dec && old > largest_dec_word) {
            std::memset(places, 0, sizeof places);
        } else {
            unpack(places, &old, 1);
        }
        std::memcpy(places + place, from, count);
        uint64_t word;
        if (pack(&word, places, 1)) throw_invalid_parameters(function, "Invalid Digit");
        store_word(at, word);
    };
    // Packs `words` whole words from `from` into the image at `to`.
    auto pack_words = [&](char* to, const char* from, uint64_t words) {
        uint64_t staged[stage_words];
        bool bad = false;
        for (uint64_t i = 0; i < words; i += stage_words) {
            const uint64_t m = std::min(stage_words, words - i);
            bad |= pack(staged, from + i * w, m);
            std::memcpy(to + 8 * i, staged, 8 * m);
        }
        return bad;
    };

    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::writing) throw_invalid_parameters("BasicKqdFileWriter::store_digits()", "File is closed.");
    // The edge blocks: the first (two when word j0 crosses into the
    // second), and the last when it is another block.
    const bool word0_crosses = header_ + 8 * j0 + 8 > a + kqd_block;
    const uint64_t head_bytes = word0_crosses ? 2 * kqd_block : kqd_block;
    const bool tail_block = b - a > head_bytes;
    // Words written before count with their old values, which must be in the
    // image: one lying between the edge blocks makes the whole span read.
    const std::vector<std::pair<uint64_t, uint64_t>> rewritten = written_.held(j0, j1);
    bool read_all = false;
    for (auto [u, v] : rewritten) {
        read_all |= tail_block && header_ + 8 * v > a + head_bytes && header_ + 8 * u < b - kqd_block;
    }
    if (read_all) {
        read_zero_filled(*file_, image, a, b - a);
    } else {
        // With no earlier word between the edges, the new words replace all bytes there. The edge
        // blocks are read because they can also hold the header or neighbouring words.
        read_zero_filled(*file_, image, a, head_bytes);
        if (tail_block) read_zero_filled(*file_, image + (b - a - kqd_block), b - kqd_block, kqd_block);
    }
    // The change the store makes to each part it touches: the new sums less
    // the old ones, applied once the words are on disk.
    const uint64_t p0 = j0 / part_words;
    std::vector<uint64_t> old_sums((j1 - 1) / part_words + 1 - p0, 0);
    // Must run before any merge, while the image still holds the old words. Words never written
    // have no share in the old sums. If only word 9 changes, from 4 to 6, its part's sum changes
    // by 2x^9.
    for (auto [u, v] : rewritten) {
        add_part_sums(image + (header_ + 8 * u - a), u, v, part_words, p0, old_sums, parallelizer, tasks);
    }

    uint64_t done = 0;
    char* to = word0;
    const uint64_t head_place = s - j0 * w;
    if (head_place != 0) {
        done = std::min(n, w - head_place);
        merge(to, head_place, digits, done);
        to += 8;
    }
    const uint64_t whole = (n - done) / w;
    bool bad = false;
    if (whole != 0) {
        const char* from = digits + done;
        // The part up to a 64-byte boundary of the image alone first.
        const uint64_t lead = std::min(whole, ((64 - (reinterpret_cast<uintptr_t>(to) & 63)) & 63) / 8);
        bad |= pack_words(to, from, lead);
        const uint64_t rest = whole - lead;
        char* bulk_to = to + 8 * lead;
        const char* bulk_from = from + lead * w;
        if (tasks >= 2 && rest >= parallel_words) {
            // At least 1000 words a chunk, rounded up to 8 words, so that the chunks all start at
            // the same offset within a 64-byte line: 10000 words for 4 tasks give 2500, rounded to
            // 2504.
            const uint64_t chunk = (std::max((rest + tasks - 1) / tasks, parallel_words) + 7) & ~uint64_t(7);
            // One char per chunk rather than vector<bool>, whose packed bits could not be written
            // from several threads.
            std::vector<char> chunk_bad((rest + chunk - 1) / chunk, 0);
            auto work = [&](uint64_t index, uint64_t begin, uint64_t count) {
                chunk_bad[index] = pack_words(bulk_to + 8 * begin, bulk_from + begin * w, count);
            };
            run_chunks(parallelizer, rest, chunk, work);
            for (char c : chunk_bad) bad |= c != 0;
        } else {
            bad |= pack_words(bulk_to, bulk_from, rest);
        }
        done += whole * w;
        to += 8 * whole;
    }
    // Thrown before the file is touched: the bad words exist only in the buffer, and neither the
    // checksums nor written_ has changed.
    if (bad) throw_invalid_parameters(function, "Invalid Digit");
    if (done < n) merge(to, 0, digits + done, n - done);

    std::vector<uint64_t> new_sums(old_sums.size(), 0);
    add_part_sums(word0, j0, j1, part_words, p0, new_sums, parallelizer, tasks);
    // Marked before the store, since a failing store may still have changed some of these words.
    // Later stores then count their old values from the file, and the cleared sums_known_ makes
    // finish() recompute the checksums.
    written_.add(Region(j0, j1));
    try {
        file_->store(image, a, b - a, true);
    } catch (...) {
        sums_known_ = false;
        throw;
    }
    for (size_t i = 0; i < new_sums.size(); i++) {
        uint64_t& sum = fields_.parts[p0 + i];
        sum = residue_canonical(residue_add(sum, residue_sub(new_sums[i], old_sums[i])));
    }
    end_of_data_ = std::max(end_of_data_, b);
}

// ---------------------------------------------------------------------------

namespace {

const char reader_function[] = "BasicKqdFileReader::BasicKqdFileReader()";

// Leading decimal digits of the text; a value past 64 bits is refused.
uint64_t header_number(const std::string& text, const std::string& path) {
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, uint64_t(c - '0'), &value)) {
            throw FileIO::FileException(reader_function, path, "Number too large.");
        }
    }
    return value;
}

}  // namespace

BasicKqdFileReader::Header BasicKqdFileReader::parse(RawFile& file) {
    const std::string path = file.path();
    Header h;
    KqdFields& f = h.fields;
    // Emptied so that the defaults of KqdFields cannot stand in for lines the file lacks.
    f.version.clear();
    f.radix = 0;
    {
        BufferedReader in(file);
        in.read_line('\n');
        for (;;) {
            const std::string line = in.read_line('\n');
            if (line.empty()) continue;
            if (line == "EndHeader") break;
            const size_t tab = line.find('\t');
            const std::string key = line.substr(0, tab);
            std::string value = tab == std::string::npos ? std::string() : line.substr(tab + 1);
            if (key == "FileVersion:") {
                f.version = std::move(value);
            } else if (key == "Base:") {
                f.radix = header_number(value, path);
            } else if (key == "FirstDigits:") {
                f.first_digits = std::move(value);
            } else if (key == "TotalDigits:") {
                f.total = header_number(value, path);
            } else if (key == "Blocksize:") {
                f.block_digits = header_number(value, path);
            } else if (key == "BlockID:") {
                f.file_number = header_number(value, path);
            } else if (key == "ChecksumWords:") {
                f.part_words = header_number(value, path);
                h.has_part_words = true;
            } else if (key == "PartChecksums:") {
                h.parts = std::move(value);
            } else if (key == "Checksum:") {
                h.checksum = std::move(value);
            }
        }
        in.read_line('\0');
        h.header = in.position();
    }
    if (f.version.empty()) throw FileIO::FileException(reader_function, path, "No version # found.");
    if (f.version != "1.0.0" && f.version != "1.1.0") {
        throw FileIO::FileException(reader_function, path,
                                    "This .kqd file is of a later format version.\n"
                                    "This version of the digit viewer is unable to view this file.");
    }
    if (f.block_digits < kqd_min_block_digits) {
        throw FileIO::FileException(reader_function, path, "Invalid Digits per File");
    }
    // h.block_digits may be cut to the total below, while f.block_digits keeps the written value,
    // because kqd_header_checksum has to hash the fields as the writer had them.
    h.block_digits = f.block_digits;
    if (f.total != 0) {
        h.block_digits = std::min(f.block_digits, f.total);
        uint64_t s;
        // With 100 digits a file and 250 in all, file 3 would start at 300 and is refused; file 2
        // starts at 200 and ends at 250.
        if (__builtin_mul_overflow(f.file_number, h.block_digits, &s) || f.total <= s) {
            throw FileIO::FileException(
                reader_function, path,
                "This file is out of range.\nStart:        " + std::to_string(f.file_number * h.block_digits) +
                    "\nEnd:          " + std::to_string(f.file_number * h.block_digits + h.block_digits) +
                    "\nTotal Digits: " + std::to_string(f.total) + "\n");
        }
    } else {
        uint64_t end;
        // The second test is needed for the largest file number: adding 1 wraps to 0, and a
        // product of 0 reports no overflow.
        if (__builtin_mul_overflow(f.file_number + 1, h.block_digits, &end) || f.file_number + 1 == 0) {
            throw FileIO::FileException(reader_function, path, "This file is out of range.\n");
        }
    }
    // Comes before words_per, which gives 19 for anything but 16, and before the constructor
    // narrows the radix to 8 bits, where 266 would turn into 10.
    if (f.radix != 10 && f.radix != 16) throw FileIO::FileException(reader_function, path, "Unsupported Radix");
    h.begin = f.file_number * h.block_digits;
    h.end = f.total != 0 ? h.begin + std::min(h.block_digits, f.total - h.begin) : h.begin + h.block_digits;
    const uint64_t w = words_per(f.radix);
    h.words = (h.end - h.begin + w - 1) / w;
    check_header_checksum(h, path);
    // The title line and the padding in the last block carry nothing a
    // reader may depend on; bytes past that block the format does not have.
    if (file.stored_bytes() > roundup4096(h.header + 8 * h.words)) {
        throw FileIO::FileException(reader_function, path,
                                    "The file goes on past the block its last word ends in: the file is damaged.");
    }
    return h;
}

// Causes with a message of their own are sorted out first. The header checksum is compared last,
// because it can only be computed once the part checksums are parsed into f.parts.
void BasicKqdFileReader::check_header_checksum(Header& h, const std::string& path) {
    KqdFields& f = h.fields;
    auto refuse = [&](const char* message) { throw FileIO::FileException(reader_function, path, message); };
    if (!h.checksum) refuse("No checksum found.");
    if (!h.has_part_words && !h.parts) {
        refuse("Its checksum does not cover the header: the file is of an earlier version, or its header was "
               "edited.");
    }
    if (*h.checksum == unsealed_checksum) refuse("The file was never finished: its checksum was not written.");
    const std::optional<uint64_t> checksum = parse_hex(h.checksum->data(), h.checksum->size());
    if (!checksum || f.part_words == 0 || !h.parts) refuse("Invalid Checksum");
    // Rounded up by quotient and remainder, as words + part_words - 1 could wrap for a part length
    // taken from the file. 65537 words at 65536 a part give 1 + 1 = 2 parts, hence 32 hex digits.
    // The zero test above keeps the division defined.
    const uint64_t count = h.words / f.part_words + (h.words % f.part_words != 0);
    if (h.parts->size() / checksum_hex_digits != count || h.parts->size() % checksum_hex_digits != 0) {
        refuse("Invalid Checksum");
    }
    f.parts.resize(count);
    for (uint64_t p = 0; p < count; p++) {
        const std::optional<uint64_t> sum = parse_hex(h.parts->data() + checksum_hex_digits * p, checksum_hex_digits);
        if (!sum || *sum >= kResidueModulus) refuse("Invalid Checksum");
        f.parts[p] = *sum;
    }
    if (kqd_header_checksum(f) != *checksum) refuse("Checksum mismatch: the header is damaged.");
}

// The base class needs the radix when it is built, so the header is parsed into an Opened first
// and the constructor takes everything from that.
BasicKqdFileReader::Opened BasicKqdFileReader::open(std::shared_ptr<RawFile> file) {
    Opened opened;
    opened.header = parse(*file);
    opened.file = std::move(file);
    return opened;
}

BasicKqdFileReader::BasicKqdFileReader(const std::string& path, bool raw_io)
    : BasicKqdFileReader(
          open(std::make_shared<RawFile>(kqd_block_bits, path, RawFile::mode_read_only, true, raw_io))) {}

BasicKqdFileReader::BasicKqdFileReader(std::shared_ptr<RawFile> file) : BasicKqdFileReader(open(std::move(file))) {}

// Members are initialised in their declaration order, so parts_ has to be declared before
// checked_, which takes its size from it.
BasicKqdFileReader::BasicKqdFileReader(Opened opened)
    : BasicDigitReader(static_cast<uint8_t>(opened.header.fields.radix)),
      file_(std::move(opened.file)),
      unpack_(radix == 16 ? &unpack_hex_file_words : &unpack_dec_file_words),
      version_(std::move(opened.header.fields.version)),
      first_digits_(std::move(opened.header.fields.first_digits)),
      total_(opened.header.fields.total),
      block_digits_(opened.header.block_digits),
      file_number_(opened.header.fields.file_number),
      digits_per_word_(words_per(radix)),
      words_(opened.header.words),
      header_(opened.header.header),
      begin_(opened.header.begin),
      end_(opened.header.end),
      part_words_(opened.header.fields.part_words),
      parts_(std::move(opened.header.fields.parts)),
      checked_(parts_.size(), 0) {}

uint64_t BasicKqdFileReader::start_access(uint64_t& start, uint64_t count, const DigitScratch& buffer) const {
    return check_access("BasicKqdFileReader::start_access()", "Read out of bounds.", file_->path(), begin_, end_,
                        start, count, buffer, digits_per_word_);
}

// Loads the blocks around the words and returns the offset of word `first` in the buffer. With a
// header of 5000 bytes, words 0 to 99 read bytes [4096, 8192) and give 904. A short read is an
// error only if it cuts into the requested words; missing padding after the last word is accepted.
uint64_t BasicKqdFileReader::read_words(uint64_t first, uint64_t count, const DigitScratch& buffer) {
    const char* function = "BasicKqdFileReader::read_words()";
    const uint64_t a = round_down_kqd_block(header_ + 8 * first);
    const uint64_t b = roundup4096(header_ + 8 * (first + count));
    const uint64_t size = round_down_kqd_block(buffer.size);
    if (b - a > size) throw_buffer_too_small(function, size, b - a);
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t got = file_->load(buffer.data, a, b - a, false);
    if (got < header_ + 8 * (first + count) - a) {
        const uint64_t s = begin_ + first * digits_per_word_;
        throw FileIO::FileException(function, file_->path(),
                                    "Read error.\nThe file ends within digits " +
                                        range_text(s, std::min(end_, s + count * digits_per_word_)));
    }
    return header_ + 8 * first - a;
}

bool BasicKqdFileReader::part_checked(uint64_t part) {
    std::lock_guard<std::mutex> lock(mutex_);
    return checked_[part] != 0;
}

// Compares a part's complete sum with the one from the header. A match is remembered, so later
// reads skip the check; a mismatch marks nothing, so the next read of the part checks again.
void BasicKqdFileReader::settle_part(uint64_t part, uint64_t sum) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (residue_canonical(sum) == parts_[part]) {
        checked_[part] = 1;
        return;
    }
    const uint64_t w = digits_per_word_;
    const uint64_t s = begin_ + part * part_words_ * w;
    const uint64_t e = std::min(end_, begin_ + part_end(part) * w);
    throw FileIO::FileException("BasicKqdFileReader::check_part()", file_->path(),
                                "Checksum mismatch: digits " + std::to_string(s) + " to " + std::to_string(e - 1) +
                                    " are damaged.");
}

// Reads a whole part through the caller's buffer and overwrites it, so load_range calls this
// before its own steps. Two threads may check the same part at once, which only repeats work.
void BasicKqdFileReader::check_part(uint64_t part, const DigitScratch& buffer, Parallelizer& parallelizer,
                                    uint64_t tasks) {
    // One block of slack: a read starts inside a block.
    const uint64_t per_read = (round_down_kqd_block(buffer.size) - kqd_block) / 8;
    const uint64_t end = part_end(part);
    uint64_t sum = 0;
    for (uint64_t first = part * part_words_; first < end;) {
        const uint64_t m = std::min(per_read, end - first);
        const uint64_t at = read_words(first, m, buffer);
        sum = residue_add(sum, words_checksum(buffer.data + at, m, first, parallelizer, tasks));
        first += m;
    }
    settle_part(part, sum);
}

// Serves both load_digits and load_stats: a null `out` means the digits are only counted and
// hashed, and then `stats` must be given, since pass() uses it unchecked. Digits from a part whose
// sum is still open may already be in `out` when settle_part throws, so the output counts only if
// the call returns.
void BasicKqdFileReader::load_range(char* out, DigitStats* stats, uint64_t start, uint64_t count,
                                    const DigitScratch& buffer, Parallelizer& parallelizer, uint64_t tasks) {
    if (count == 0) return;
    const uint64_t w = digits_per_word_;
    const uint64_t step = start_access(start, count, buffer);
    const bool dec = radix == 10;
    // The digits of words at `from` (n whole words, the first at relative
    // digit `first_digit`) to `to`, refusing a decimal word no digits spell.
    auto unpack = [&](char* to, const char* from, uint64_t n, uint64_t first_digit) {
        uint64_t staged[stage_words];
        for (uint64_t i = 0; i < n; i += stage_words) {
            const uint64_t m = std::min(stage_words, n - i);
            std::memcpy(staged, from + 8 * i, 8 * m);
            if (dec) {
                for (uint64_t k = 0; k < m; k++) {
                    if (staged[k] > largest_dec_word) {
                        const uint64_t s = begin_ + first_digit + (i + k) * w;
                        throw FileIO::FileException("BasicKqdFileReader::load_digits()", file_->path(),
                                                    "Invalid word: no digits spell it.\nDigits " +
                                                        range_text(s, std::min(end_, s + w)));
                    }
                }
            }
            unpack_(to + i * w, staged, m);
        }
    };
    // A whole word is the number its digits spell, so the statistics hash
    // it as it stands and count only its unpacked digits.
    // 10^19 and 2^64 = 8 modulo 2^61 - 1.
    const uint64_t word_radix = dec ? residue_canonical(10000000000000000000ull) : uint64_t(8);
    // Gives the same hash as feeding the digits one by one, with one multiplication per word: a
    // hash of 12 followed by a decimal word of value 345 becomes 12 * 10^19 + 345. Words must
    // therefore come in digit order.
    auto feed_words = [&](DigitStats& own, const char* digits, const char* words, uint64_t n) {
        count_digits_avx2(own.counts, digits, n * w);
        uint64_t h = own.hash;
        for (uint64_t k = 0; k < n; k++) {
            residue_mul(h, word_radix);
            h = residue_add(h, residue_fold(load_word(words + 8 * k)));
        }
        own.hash = h;
    };
    // Digits of n whole words, to `out` or counted only.
    auto pass = [&](DigitStats* own, char* to, const char* from, uint64_t n, uint64_t first_digit) {
        if (to != nullptr) {
            unpack(to, from, n, first_digit);
            if (own != nullptr) feed_words(*own, to, from, n);
            return;
        }
        // 1024 words make 19456 decimal digits, which is 608 vectors of 32 bytes; with the
        // alignment, a full stage has no odd bytes at either end.
        alignas(64) char digits[stats_stage_words * 19];
        for (uint64_t i = 0; i < n; i += stats_stage_words) {
            const uint64_t m = std::min(stats_stage_words, n - i);
            unpack(digits, from + 8 * i, m, first_digit + i * w);
            feed_words(*own, digits, from + 8 * i, m);
        }
    };
    // A partial word: `take` digits from place `place`.
    auto partial = [&](const char* from, uint64_t place, uint64_t take, uint64_t first_digit) {
        char digits[19];
        unpack(digits, from, 1, first_digit);
        if (out != nullptr) {
            std::memcpy(out, digits + place, take);
            out += take;
        }
        if (stats != nullptr) stats->feed(digits + place, take);
    };

    // The parts the range touches. One it covers only in part is read whole
    // and checked before any digit goes out; the others are summed as the
    // steps read them and checked once their last word is in.
    const uint64_t cw = part_words_;
    const uint64_t first_word = start / w;
    const uint64_t end_word = (start + count + w - 1) / w;
    // Parts [p0, p1) are touched. With 65536 words a part, words [1000, 140000) touch parts 0 to
    // 2: part 1 is covered and summed in passing, part 0 is not. Only the first and the last can
    // be partly covered, which is why just these two are looked at below.
    const uint64_t p0 = first_word / cw;
    const uint64_t p1 = (end_word - 1) / cw + 1;
    auto covered = [&](uint64_t p) { return p * cw >= first_word && part_end(p) <= end_word; };
    for (uint64_t p : {p0, p1 - 1}) {
        if (!covered(p) && !part_checked(p)) check_part(p, buffer, parallelizer, tasks);
    }
    std::vector<uint64_t> sums(p1 - p0, 0);
    std::vector<char> pending(p1 - p0, 0);
    // Fixed once for the whole call: another thread may finish checking a part meanwhile, but a
    // sum begun here has to be carried through to its last word.
    for (uint64_t p = p0; p < p1; p++) pending[p - p0] = covered(p) && !part_checked(p);
    uint64_t summed_to = first_word;  // words below it are in `sums`
    uint64_t settled = p0;            // parts below it are settled

    for (uint64_t done = 0; done < count;) {
        const uint64_t n = std::min(count - done, step);
        const uint64_t s = start + done;
        const uint64_t j0 = s / w;
        const uint64_t j1 = (s + n + w - 1) / w;
        const char* word = buffer.data + read_words(j0, j1 - j0, buffer);
        // Each word once: a step's first word may be the last of the one before.
        for (uint64_t u = std::max(j0, summed_to); u < j1;) {
            const uint64_t p = u / cw;
            const uint64_t v = std::min(j1, part_end(p));
            if (pending[p - p0]) add_part_sums(word + 8 * (u - j0), u, v, cw, p0, sums, parallelizer, tasks);
            u = v;
        }
        summed_to = std::max(summed_to, j1);
        // Runs before this step's digits are unpacked, so a part that ends here is checked before
        // its last digits go out.
        for (; settled < p1 && part_end(settled) <= summed_to; settled++) {
            if (pending[settled - p0]) settle_part(settled, sums[settled - p0]);
        }
        uint64_t taken = 0;
        const uint64_t head_place = s - j0 * w;
        if (head_place != 0) {
            taken = std::min(n, w - head_place);
            partial(word, head_place, taken, j0 * w);
            word += 8;
        }
        const uint64_t whole = (n - taken) / w;
        if (whole != 0) {
            const uint64_t first_digit = s + taken;
            if (whole < parallel_words || tasks < 2) {
                pass(stats, out, word, whole, first_digit);
            } else {
                // Chunks are multiples of 64 * w words, so each begins a multiple of 64 digits
                // into the output. 10000 words for 4 tasks with w = 19 start from 2500 and round
                // up to 3 * 1216 = 3648.
                const uint64_t unit = 64 * w;
                uint64_t chunk = std::max((whole + tasks - 1) / tasks, parallel_words);
                chunk = (chunk + unit - 1) / unit * unit;
                char* to = out;
                auto work = [&](DigitStats* own, uint64_t begin, uint64_t digits) {
                    const uint64_t first = begin / w;
                    pass(own, to == nullptr ? nullptr : to + begin, word + 8 * first, digits / w,
                         first_digit + begin);
                };
                run_stats_chunks(parallelizer, stats, whole * w, chunk * w, work);
            }
            if (out != nullptr) out += whole * w;
            taken += whole * w;
            word += 8 * whole;
        }
        if (taken < n) partial(word, 0, n - taken, s + taken);
        done += n;
    }
}

void BasicKqdFileReader::load_stats(DigitStats& stats, uint64_t start, uint64_t count, DigitScratch buffer,
                                    Parallelizer& parallelizer, uint64_t tasks) {
    load_range(nullptr, &stats, start, count, buffer, parallelizer, tasks);
}

void BasicKqdFileReader::load_digits(char* out, DigitStats* stats, uint64_t start, uint64_t count,
                                     DigitScratch buffer, Parallelizer& parallelizer, uint64_t tasks) {
    load_range(out, stats, start, count, buffer, parallelizer, tasks);
}

}  // namespace kvp
