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
#include "platform/files/file_calls.h"
#include "platform/files/paths.h"
#include "platform/parallel/parallel_framework.h"

namespace kvp {

namespace {

constexpr uint64_t kqd_block = 4096;
constexpr int kqd_block_bits = 12;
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
constexpr char checksum_key[] = "Checksum:";
constexpr uint64_t checksum_hex_digits = 16;

std::string checksum_text(uint64_t checksum) {
    static const char hex[] = "0123456789abcdef";
    std::string text(checksum_hex_digits, '0');
    for (uint64_t i = 0; i < checksum_hex_digits; i++) {
        text[checksum_hex_digits - 1 - i] = hex[(checksum >> (4 * i)) & 15];
    }
    return text;
}

uint64_t round_down_kqd_block(uint64_t x) { return x & ~(kqd_block - 1); }

uint64_t words_per(uint8_t radix) { return radix == 16 ? 16 : 19; }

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
    start -= begin;
    return ((size - kqd_block) / 8 - 1) * w;
}

}  // namespace

std::string kqd_header(uint8_t radix, const std::string& first_digits, uint64_t total, uint64_t block_digits,
                       uint64_t file_number, std::optional<uint64_t> checksum) {
    std::string h = "#Compressed Digit File\r\n\r\n";
    h += "FileVersion:\t1.1.0\r\n\r\n";
    h += "Base:\t" + std::to_string(radix) + "\r\n\r\n";
    h += "FirstDigits:\t" + first_digits + "\r\n\r\n";
    h += "TotalDigits:\t" + std::to_string(total) + "\r\n\r\n";
    h += "Blocksize:\t" + std::to_string(block_digits) + "\r\n";
    h += "BlockID:\t" + std::to_string(file_number) + "\r\n\r\n";
    if (checksum) h += std::string(checksum_key) + "\t" + checksum_text(*checksum) + "\r\n\r\n";
    h += "EndHeader\r\n\r\n";
    h += '\0';
    return h;
}

uint64_t kqd_file_buffer_size(uint8_t radix, uint64_t count, uint64_t preferred) {
    if (count == 0) return 0;
    const uint64_t w = words_per(radix);
    return std::min(std::max(preferred, 2 * kqd_block), roundup4096(8 * ((count + w - 1) / w + 1) + kqd_block));
}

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

// ---------------------------------------------------------------------------

std::vector<std::pair<uint64_t, uint64_t>> SparseRegion::held(uint64_t s, uint64_t e) const {
    std::vector<std::pair<uint64_t, uint64_t>> parts;
    if (s >= e) return parts;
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

BasicKqdFileWriter::BasicKqdFileWriter(const std::string& path, const std::string& first_digits, uint8_t radix,
                                       uint64_t block_digits, uint64_t total, uint64_t file_number, bool raw_io)
    : BasicDigitWriter(radix),
      final_path_(path + ".kqd"),
      incomplete_path_(path + " (incomplete).kqd"),
      total_(total),
      block_digits_(block_digits),
      file_number_(file_number),
      digits_per_word_(words_per(radix)),
      range_(file_range(block_digits, total, file_number)) {
    const char* function = "BasicKqdFileWriter::BasicKqdFileWriter()";
    if (radix != 10 && radix != 16) throw FileIO::FileException(function, path, "Unsupported Radix");
    // A hostile first-digits text must not end the header early.
    if (first_digits.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
        throw FileIO::FileException(function, path, "Invalid first digits.");
    }
    file_ = std::make_unique<RawFile>(kqd_block_bits, incomplete_path_, RawFile::mode_create, true, raw_io);
    // A file never finished keeps checksum 0 and reads as damaged.
    const std::string header = kqd_header(radix, first_digits, total, block_digits, file_number, 0);
    {
        BufferedWriter out(*file_);
        out.put(header);
    }
    header_ = header.size();
    end_of_data_ = header_;
    checksum_at_ = header.find(std::string(checksum_key) + "\t") + sizeof checksum_key;
}

BasicKqdFileWriter::~BasicKqdFileWriter() {
    try {
        finish();
    } catch (const Exception& e) {
        e.print();
    }
}

namespace {

constexpr uint64_t finish_scratch_bytes = 16 * kqd_block;

struct AlignedFree {
    void operator()(char* p) const { std::free(p); }
};

}  // namespace

uint64_t BasicKqdFileWriter::checksum_from_file(const DigitScratch& buffer) {
    const uint64_t words = (range_.e - range_.s + digits_per_word_ - 1) / digits_per_word_;
    // Two blocks of slack: a span starts and ends inside blocks.
    const uint64_t step = (buffer.size - 2 * kqd_block) / 8;
    uint64_t sum = 0;
    for (uint64_t first = 0; first < words; first += step) {
        const uint64_t m = std::min(step, words - first);
        const uint64_t a = round_down_kqd_block(header_ + 8 * first);
        const uint64_t b = roundup4096(header_ + 8 * (first + m));
        read_zero_filled(*file_, buffer.data, a, b - a);
        sum = residue_add(sum, kqd_words_checksum(buffer.data + (header_ + 8 * first - a), m, first));
    }
    return residue_canonical(sum);
}

void BasicKqdFileWriter::patch_checksum(uint64_t checksum, const DigitScratch& buffer) {
    const std::string text = checksum_text(checksum);
    const uint64_t a = round_down_kqd_block(checksum_at_);
    const uint64_t b = roundup4096(checksum_at_ + text.size());
    read_zero_filled(*file_, buffer.data, a, b - a);
    std::memcpy(buffer.data + (checksum_at_ - a), text.data(), text.size());
    file_->store(buffer.data, a, b - a, true);
}

void BasicKqdFileWriter::finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_) return;
    finished_ = true;
    const auto& ranges = stored_.ranges();
    const bool complete = ranges.size() == 1 && ranges.begin()->first == range_.s &&
                          ranges.begin()->second == range_.e;
    if (!complete) {
        Console::print_label_value("Warning, closing incomplete file", final_path_, 'Y');
        Console::println();
        print_sparse_regions(stored_.ranges());
    }
    std::unique_ptr<char, AlignedFree> scratch(
        static_cast<char*>(std::aligned_alloc(kqd_block, finish_scratch_bytes)));
    // Raised as the program's own error: the destructor shows those.
    if (!scratch) {
        throw MemoryAllocationFailedException("BasicKqdFileWriter::finish()", "aligned_alloc", finish_scratch_bytes);
    }
    const DigitScratch buffer{scratch.get(), finish_scratch_bytes};
    patch_checksum(checksum_known_ ? checksum_ : checksum_from_file(buffer), buffer);
    file_->close_and_set_size(end_of_data_);
    if (complete) {
        rename_file_retry(incomplete_path_, final_path_);
        renamed_ = true;
    }
}

void BasicKqdFileWriter::publish() { finish(); }

void BasicKqdFileWriter::discard() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (removed_) return;
    removed_ = true;
    if (!finished_) {
        finished_ = true;
        file_->close(false);
        return;
    }
    // Already finished: the file it became goes too.
    file_calls().remove((renamed_ ? final_path_ : incomplete_path_).c_str());
}

uint64_t BasicKqdFileWriter::start_access(uint64_t& start, uint64_t count, const DigitScratch& buffer) const {
    return check_access("BasicKqdFileWriter::start_access()", "Write out of bounds.", incomplete_path_, range_.s,
                        range_.e, start, count, buffer, digits_per_word_);
}

void BasicKqdFileWriter::store_digits(const char* digits, uint64_t start, uint64_t count, DigitScratch buffer,
                                      Parallelizer& parallelizer, uint64_t tasks) {
    if (count == 0) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (finished_) throw InvalidParametersException("BasicKqdFileWriter::store_digits()", "File is closed.");
    }
    uint64_t relative = start;
    const uint64_t step = start_access(relative, count, buffer);
    std::vector<std::pair<uint64_t, uint64_t>> unfolded;
    for (uint64_t done = 0; done < count;) {
        const uint64_t n = std::min(count - done, step);
        store_digits_B(digits + done, relative + done, n, buffer, parallelizer, tasks);
        done += n;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    stored_.add(Region(start, start + count));
}

void BasicKqdFileWriter::store_digits_B(const char* digits, uint64_t s, uint64_t n, const DigitScratch& buffer,
                                        Parallelizer& parallelizer, uint64_t tasks) {
    const char* function = "BasicKqdFileWriter::store_digits_B()";
    const uint64_t w = digits_per_word_;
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
    if (finished_) throw_invalid_parameters("BasicKqdFileWriter::store_digits()", "File is closed.");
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
        read_zero_filled(*file_, image, a, head_bytes);
        if (tail_block) read_zero_filled(*file_, image + (b - a - kqd_block), b - kqd_block, kqd_block);
    }
    uint64_t old_sum = 0;
    for (auto [u, v] : rewritten) {
        old_sum = residue_add(old_sum, kqd_words_checksum(image + (header_ + 8 * u - a), v - u, u));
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
            const uint64_t chunk = (std::max((rest + tasks - 1) / tasks, parallel_words) + 7) & ~uint64_t(7);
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
    if (bad) throw_invalid_parameters(function, "Invalid Digit");
    if (done < n) merge(to, 0, digits + done, n - done);

    const uint64_t new_sum = kqd_words_checksum(word0, j1 - j0, j0);
    written_.add(Region(j0, j1));
    try {
        file_->store(image, a, b - a, true);
    } catch (...) {
        checksum_known_ = false;
        throw;
    }
    checksum_ = residue_canonical(residue_add(checksum_, residue_sub(new_sum, old_sum)));
    end_of_data_ = std::max(end_of_data_, b);
}

// ---------------------------------------------------------------------------

namespace {

// Leading decimal digits of the text; a value past 64 bits is refused.
uint64_t header_number(const std::string& text, const std::string& path) {
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, uint64_t(c - '0'), &value)) {
            throw FileIO::FileException("BasicKqdFileReader::BasicKqdFileReader()", path, "Number too large.");
        }
    }
    return value;
}

// Exactly 16 lowercase hex digits of a reduced value.
uint64_t header_checksum(const std::string& text, const std::string& path) {
    uint64_t value = 0;
    bool valid = text.size() == checksum_hex_digits;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            value = value << 4 | uint64_t(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            value = value << 4 | uint64_t(c - 'a' + 10);
        } else {
            valid = false;
        }
    }
    if (!valid || value >= kResidueModulus) {
        throw FileIO::FileException("BasicKqdFileReader::BasicKqdFileReader()", path, "Invalid Checksum");
    }
    return value;
}

}  // namespace

BasicKqdFileReader::Header BasicKqdFileReader::parse(RawFile& file) {
    const char* function = "BasicKqdFileReader::BasicKqdFileReader()";
    Header h;
    uint64_t radix = 0;
    {
        BufferedReader in(file);
        in.read_line('\n');
        for (;;) {
            const std::string line = in.read_line('\n');
            if (line.empty()) continue;
            if (line == "EndHeader") break;
            const size_t tab = line.find('\t');
            const std::string key = line.substr(0, tab);
            const std::string value = tab == std::string::npos ? std::string() : line.substr(tab + 1);
            if (key == "FileVersion:") {
                h.version = value;
            } else if (key == "Base:") {
                radix = header_number(value, file.path());
            } else if (key == "FirstDigits:") {
                h.first_digits = value;
            } else if (key == "TotalDigits:") {
                h.total = header_number(value, file.path());
            } else if (key == "Blocksize:") {
                h.block_digits = header_number(value, file.path());
            } else if (key == "BlockID:") {
                h.file_number = header_number(value, file.path());
            } else if (key == checksum_key) {
                h.checksum = header_checksum(value, file.path());
            }
        }
        in.read_line('\0');
        h.header = in.position();
    }
    const std::string& path = file.path();
    if (h.version.empty()) throw FileIO::FileException(function, path, "No version # found.");
    if (h.version != "1.0.0" && h.version != "1.1.0") {
        throw FileIO::FileException(function, path,
                                    "This .kqd file is of a later format version.\n"
                                    "This version of the digit viewer is unable to view this file.");
    }
    if (h.block_digits < 100) throw FileIO::FileException(function, path, "Invalid Digits per File");
    if (h.total != 0) {
        h.block_digits = std::min(h.block_digits, h.total);
        uint64_t s;
        if (__builtin_mul_overflow(h.file_number, h.block_digits, &s) || h.total <= s) {
            throw FileIO::FileException(
                function, path,
                "This file is out of range.\nStart:        " + std::to_string(h.file_number * h.block_digits) +
                    "\nEnd:          " + std::to_string(h.file_number * h.block_digits + h.block_digits) +
                    "\nTotal Digits: " + std::to_string(h.total) + "\n");
        }
    } else {
        uint64_t end;
        if (__builtin_mul_overflow(h.file_number + 1, h.block_digits, &end) || h.file_number + 1 == 0) {
            throw FileIO::FileException(function, path, "This file is out of range.\n");
        }
    }
    if (radix != 10 && radix != 16) throw FileIO::FileException(function, path, "Unsupported Radix");
    h.radix = static_cast<uint8_t>(radix);
    return h;
}

BasicKqdFileReader::Opened BasicKqdFileReader::open(const std::string& path, bool raw_io) {
    Opened opened;
    opened.file = std::make_unique<RawFile>(kqd_block_bits, path, RawFile::mode_read_only, true, raw_io);
    opened.header = parse(*opened.file);
    return opened;
}

BasicKqdFileReader::BasicKqdFileReader(const std::string& path, bool raw_io)
    : BasicKqdFileReader(open(path, raw_io)) {}

BasicKqdFileReader::BasicKqdFileReader(Opened opened)
    : BasicDigitReader(opened.header.radix),
      file_(std::move(opened.file)),
      unpack_(radix == 16 ? &unpack_hex_file_words : &unpack_dec_file_words),
      version_(std::move(opened.header.version)),
      first_digits_(std::move(opened.header.first_digits)),
      total_(opened.header.total),
      block_digits_(opened.header.block_digits),
      file_number_(opened.header.file_number),
      digits_per_word_(words_per(radix)),
      header_(opened.header.header),
      begin_(file_number_ * block_digits_),
      end_(total_ != 0 ? begin_ + std::min(block_digits_, total_ - begin_) : begin_ + block_digits_),
      checksum_(opened.header.checksum) {
    words_ = (end_ - begin_ + digits_per_word_ - 1) / digits_per_word_;
}

uint64_t BasicKqdFileReader::start_access(uint64_t& start, uint64_t count, const DigitScratch& buffer) const {
    return check_access("BasicKqdFileReader::start_access()", "Read out of bounds.", file_->path(), begin_, end_,
                        start, count, buffer, digits_per_word_);
}

uint64_t BasicKqdFileReader::read_words(uint64_t first, uint64_t count, const DigitScratch& buffer,
                                        uint64_t digit_start, std::vector<std::pair<uint64_t, uint64_t>>& unfolded) {
    const char* function = "BasicKqdFileReader::read_words()";
    const uint64_t a = round_down_kqd_block(header_ + 8 * first);
    const uint64_t b = roundup4096(header_ + 8 * (first + count));
    const uint64_t size = round_down_kqd_block(buffer.size);
    if (b - a > size) throw_buffer_too_small(function, size, b - a);
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t got = file_->load(buffer.data, a, b - a, false);
    if (got < header_ + 8 * (first + count) - a) {
        const uint64_t s = begin_ + digit_start;
        throw FileIO::FileException(function, file_->path(),
                                    "Read error.\nThe file ends within digits " +
                                        range_text(s, std::min(end_, s + count * digits_per_word_)));
    }
    const uint64_t at = header_ + 8 * first - a;
    unfolded.clear();
    if (checksum_ && !verified_) {
        unfolded = folded_.missing(first, first + count);
        folded_.add(Region(first, first + count));
        if (!unfolded.empty()) folds_pending_++;
    }
    return at;
}

void BasicKqdFileReader::fold_words(const char* words, uint64_t first,
                                    const std::vector<std::pair<uint64_t, uint64_t>>& unfolded,
                                    Parallelizer& parallelizer, uint64_t tasks) {
    if (unfolded.empty()) return;
    uint64_t sum = 0;
    for (auto [u, v] : unfolded) {
        const char* at = words + 8 * (u - first);
        const uint64_t n = v - u;
        if (n < 4 * parallel_words || tasks < 2) {
            sum = residue_add(sum, kqd_words_checksum(at, n, u));
            continue;
        }
        const uint64_t chunk = (n + tasks - 1) / tasks;
        std::vector<uint64_t> parts((n + chunk - 1) / chunk);
        auto each = [&](uint64_t index, uint64_t begin, uint64_t count) {
            parts[index] = kqd_words_checksum(at + 8 * begin, count, u + begin);
        };
        run_chunks(parallelizer, n, chunk, each);
        for (uint64_t part : parts) sum = residue_add(sum, part);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    folded_sum_ = residue_canonical(residue_add(folded_sum_, sum));
    folds_pending_--;
}

void BasicKqdFileReader::check_checksum() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!checksum_ || verified_ || folds_pending_ != 0) return;
    // Once every word is in, a mismatch stays: every later read refuses.
    const auto& ranges = folded_.ranges();
    if (ranges.size() != 1 || ranges.begin()->first != 0 || ranges.begin()->second != words_) return;
    if (folded_sum_ == *checksum_) {
        verified_ = true;
        return;
    }
    throw FileIO::FileException("BasicKqdFileReader::check_checksum()", file_->path(),
                                "Checksum mismatch: digits " + std::to_string(begin_) + " to " +
                                    std::to_string(end_ - 1) + " are damaged.");
}

void BasicKqdFileReader::load_range(char* out, DigitStats* stats, uint64_t start, uint64_t count,
                                    const DigitScratch& buffer, Parallelizer& parallelizer, uint64_t tasks) {
    if (count == 0) return;
    const uint64_t w = digits_per_word_;
    const uint64_t step = start_access(start, count, buffer);
    check_checksum();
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

    std::vector<std::pair<uint64_t, uint64_t>> unfolded;
    for (uint64_t done = 0; done < count;) {
        const uint64_t n = std::min(count - done, step);
        const uint64_t s = start + done;
        const uint64_t j0 = s / w;
        const uint64_t j1 = (s + n + w - 1) / w;
        const char* word = buffer.data + read_words(j0, j1 - j0, buffer, j0 * w, unfolded);
        fold_words(word, j0, unfolded, parallelizer, tasks);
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
        check_checksum();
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
