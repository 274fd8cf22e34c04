/*
 * Reads and writes digit sequences as text, one character a digit, after an optional header that
 * ends at its first ".". Digit positions are shifted by the header size to give byte positions,
 * and the file is then read and written in whole 4096-byte blocks through the caller's scratch
 * buffer. The reader settles layout, radix and length from the first block before it is
 * constructed, then loads ranges piece by piece, converting large ones in parallel. The writer
 * reverses this, takes ranges in any order and tracks the highest digit end. Finishing cuts the
 * file to that end, after which it can be read back through the same handle, published or
 * discarded.
 */
#include "digits/files/text_digit_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "core/exceptions.h"
#include "core/raise.h"
#include "digits/files/buffered_io.h"
#include "digits/files/chunked_stats.h"
#include "digits/files/digit_stats.h"
#include "digits/text/digit_kernels.h"
#include "platform/aligned_malloc.h"
#include "platform/files/file_calls.h"
#include "platform/parallel/parallel_framework.h"

namespace kvp {

namespace {

// The two block constants must agree (2^12 = 4096), and the size must stay a power of two because
// round_down_block masks with it.
constexpr uint64_t block_bytes = 4096;
constexpr int block_bits = 12;
// The first 64 bytes hold the header; the message has said 63 for ever.
constexpr uint64_t header_search = 64;
constexpr const char* no_point_text = "A decimal place was not found within the first 63 bytes of the file.";
// Below this many characters a pass runs on the calling thread.
constexpr uint64_t parallel_threshold = 10000;
// Characters the reader converts between two statistics updates.
constexpr uint64_t stats_step = 8192;

uint64_t round_down_block(uint64_t x) { return x & ~(block_bytes - 1); }

// Bytes from p up to the next 64-byte boundary.
uint64_t to_line_boundary(const void* p) { return (64 - (reinterpret_cast<uintptr_t>(p) & 63)) & 63; }

// Characters per parallel chunk for n characters on `tasks` tasks.
uint64_t chunk_size(uint64_t n, uint64_t tasks) {
    // Chunks are whole multiples of 64 characters, so when the destination starts on a 64-byte
    // boundary no two tasks write to one line. For 100000 characters on 8 tasks the share of 12500
    // becomes 12544; for 20000 on 8 the threshold wins and gives 10048, so two chunks.
    const uint64_t share = std::max((n + tasks - 1) / tasks, parallel_threshold);
    return (share + 63) & ~uint64_t(63);
}

// Reads the block at `offset` into `block`; what lies beyond the end of the
// file reads as zeros.
void read_block(RawFile& file, void* block, uint64_t offset) {
    const uint64_t got = file.load(block, offset, block_bytes, false);
    // Without the clearing, what the buffer held before would be written to the file along with
    // the new digits.
    std::memset(static_cast<char*>(block) + got, 0, block_bytes - got);
}

// Owns one block-aligned allocation and frees it on every way out, exceptions included. Copying is
// deleted because two owners would free the same memory.
struct AlignedBlock {
    void* p;
    explicit AlignedBlock(uint64_t bytes) : p(aligned_malloc(bytes, block_bytes)) {}
    ~AlignedBlock() { aligned_free_or_exit(p); }
    AlignedBlock(const AlignedBlock&) = delete;
    AlignedBlock& operator=(const AlignedBlock&) = delete;
};

}  // namespace

uint64_t text_file_buffer_size(uint64_t count, uint64_t preferred) {
    // The extra block is for a range that starts inside a block: 10000 digits from byte 4095 touch
    // four blocks, 16384 bytes. A smaller preferred size is used instead, but never less than one
    // block, the least that load_range and store_digits accept.
    return std::min(std::max(preferred, block_bytes), roundup4096(count + block_bytes));
}

// ---------------------------------------------------------------------------

BasicTextReader::OpenedFile BasicTextReader::open(std::shared_ptr<RawFile> file_in, uint8_t radix,
                                                  TextLayout layout) {
    // Everything the constructors need is worked out here first, since the base class takes the
    // radix and that may have to be read from the file.
    const char* function = "BasicTextReader::BasicTextReader()";
    OpenedFile opened;
    opened.file = std::move(file_in);
    RawFile& file = *opened.file;
    AlignedBlock block(block_bytes);
    const uint64_t got = file.load(block.p, 0, block_bytes, false);
    const char* bytes = static_cast<const char*>(block.p);
    // A file may be shorter than the header search, so only bytes really read are scanned.
    const uint64_t n = std::min(got, header_search);

    auto no_point = [&] { return FileIO::FileException(function, file.path(), no_point_text); };
    // The header size from the first "." at or after `from`.
    auto first_point = [&](uint64_t from) {
        const void* at = std::memchr(bytes + from, '.', n - from);
        if (at == nullptr) throw no_point();
        return static_cast<uint64_t>(static_cast<const char*>(at) - bytes) + 1;
    };

    // With the layout left open, an empty file does not count as digits only and ends in the
    // missing-point error. Asked for as digits_only, it opens with zero digits.
    const bool digits_only = layout == TextLayout::digits_only ||
                             (layout == TextLayout::either && got != 0 && std::memchr(bytes, '.', n) == nullptr);
    if (digits_only) {
        opened.header = 0;
        bool letter = false;
        // All of the first block is checked, not only its first 64 bytes. With layout digits_only
        // a point is an invalid digit like any other stray character, and so are capital letters.
        for (uint64_t i = 0; i < got; i++) {
            const char c = bytes[i];
            if (c >= 'a' && c <= 'f') {
                letter = true;
            } else if (c == '.' && layout == TextLayout::either) {
                // A point past the first 64 bytes ends a header too long.
                throw no_point();
            } else if (c < '0' || c > '9') {
                throw StringException("TextReader::BasicTextReader()", "Invalid Digit");
            }
        }
        if (radix == 0) {
            // 4096 hexadecimal digits without a letter do not occur.
            radix = letter ? 16 : 10;
            // A short file without letters, say 1000 digits, is read as decimal but its radix is
            // marked as not certain.
            opened.radix_known = letter || got == block_bytes;
        }
    } else if (radix != 0) {
        // With the radix given, the characters before the point are not checked.
        opened.header = first_point(0);
    } else {
        // Only the scanned bytes are checked; a letter ends the scan.
        radix = 10;
        // The scan goes on past the point, because the letter that shows radix 16 may come later:
        // "3.243f6a" gets header size 2 at the point and radix 16 at the "f". Without a letter the
        // radix stays 10.
        for (uint64_t i = 0; i < n; i++) {
            const char c = bytes[i];
            if (c == '.') {
                opened.header = i + 1;
            } else if (c >= 'a' && c <= 'f') {
                radix = 16;
                // A header size of 0 means that no point has been seen yet, as in "a.b", where the
                // letter comes first; the point is then searched for from there.
                if (opened.header == 0) opened.header = first_point(i);
                break;
            } else if (c < '0' || c > '9') {
                throw StringException("TextReader::BasicTextReader()", "Invalid Digit");
            }
        }
        if (opened.header == 0) throw no_point();
    }

    struct stat info;
    if (file_calls().fstat(file.descriptor(), &info) != 0) {
        throw FileIO::FileException(errno, function, file.path(), "Unable to get file size.");
    }
    // Every byte after the header counts as a digit: "3.14159" has 7 bytes and a header of 2, so 5
    // digits.
    opened.digits = static_cast<uint64_t>(info.st_size) - opened.header;
    opened.first_digits.assign(bytes, n);

    if (radix == 10) {
        opened.to_digits = &ascii_to_digits_dec;
    } else if (radix == 16) {
        opened.to_digits = &ascii_to_digits_hex;
    } else {
        throw InvalidParametersException(function, "Invalid Radix");
    }
    opened.radix = radix;
    return opened;
}

BasicTextReader::BasicTextReader(std::string path, uint8_t radix, bool raw_io, TextLayout layout)
    : BasicTextReader(open(std::make_shared<RawFile>(block_bits, std::move(path), RawFile::mode_read_only, true, raw_io),
                           radix, layout)) {}

// Takes a file that is already open, which is how close_and_get_basic_reader reads a writer's file
// without opening it by name.
BasicTextReader::BasicTextReader(std::shared_ptr<RawFile> file, uint8_t radix, TextLayout layout)
    : BasicTextReader(open(std::move(file), radix, layout)) {}

BasicTextReader::BasicTextReader(OpenedFile opened)
    : BasicDigitReader(opened.radix),
      file_(std::move(opened.file)),
      to_digits_(opened.to_digits),
      header_(opened.header),
      digits_(opened.digits),
      first_digits_(std::move(opened.first_digits)),
      radix_known_(opened.radix_known) {}

// Source and destination may be the same memory: load_range converts in place when only statistics
// are wanted. The lambda advances both pointers and lowers n, so successive calls carry on where
// the last one stopped.
void BasicTextReader::process_txt(DigitStats* stats, char* destination, const char* source, uint64_t n) const {
    auto convert = [&](uint64_t count) {
        if (to_digits_(destination, source, count)) {
            throw InvalidParametersException("BasicTextReader::process_txt()", "Invalid Digit");
        }
        if (stats != nullptr) stats->feed(destination, count);
        destination += count;
        source += count;
        n -= count;
    };
    // Brings the destination to a 64-byte boundary. The head is at most 63 characters, so the test
    // on n keeps it from exceeding what is there.
    if (n > 64) convert(to_line_boundary(destination));
    if (stats == nullptr) {
        convert(n);
        return;
    }
    while (n != 0) convert(std::min(n, stats_step));
}

void BasicTextReader::process_txt_parallel(DigitStats* stats, char* destination, const char* source, uint64_t n,
                                           Parallelizer& parallelizer, uint64_t tasks) const {
    // The head is converted first so that the chunks below start on 64-byte boundaries. What is
    // left can drop under the threshold, as 10020 characters with a head of 48 leave 9972, and
    // then stays on this thread.
    if (n > 64 && to_line_boundary(destination) != 0) {
        const uint64_t head = to_line_boundary(destination);
        process_txt(stats, destination, source, head);
        destination += head;
        source += head;
        n -= head;
        if (n < parallel_threshold) {
            process_txt(stats, destination, source, n);
            return;
        }
    }
    if (n < parallel_threshold || tasks < 2) {
        process_txt(stats, destination, source, n);
        return;
    }

    // Each chunk feeds the statistics it is handed, not `stats` directly, since chunks may run at
    // the same time.
    auto work = [&](DigitStats* own, uint64_t begin, uint64_t count) {
        process_txt(own, destination + begin, source + begin, count);
    };
    run_stats_chunks(parallelizer, stats, n, chunk_size(n, tasks), work);
}

void BasicTextReader::load_range(const char* function, char* out, DigitStats* stats, uint64_t start,
                                 uint64_t count, DigitScratch buffer, Parallelizer& parallelizer, uint64_t tasks) {
    if (start + count > digits_) throw StringException(function, "Out of range.");
    const uint64_t usable = round_down_block(buffer.size);
    if (usable < block_bytes) throw_buffer_too_small(function, usable, block_bytes);

    char* bytes = buffer.data;
    const uint64_t first = header_ + start;
    const uint64_t end = first + count;
    // With header 2, start 5000, count 10000 and an 8192-byte buffer, the bytes wanted are 5002 to
    // 15002. The first piece is read at 4096, skips a head of 906 and yields 7286 digits; the
    // second, at 12288, is one block and yields the other 2714.
    for (uint64_t position = round_down_block(first); position < end;) {
        const uint64_t piece = std::min(usable, roundup4096(end) - position);
        uint64_t got;
        {
            // Only the read is done under the lock; the conversion works on the caller's own
            // buffer.
            std::lock_guard<std::mutex> lock(mutex_);
            got = file_->load(bytes, position, piece, false);
        }
        const uint64_t head = first > position ? first - position : 0;
        const uint64_t clipped_end = std::min(end - position, piece);
        // The file's last block is usually partial, so a read shorter than the piece is normal. It
        // is an error only when wanted digits are missing.
        if (got < clipped_end) throw FileIO::FileException(function, file_->path(), "Incomplete read.");

        const uint64_t n = clipped_end - head;
        // Without an output the digits replace their own text in the buffer, where the statistics
        // read them.
        char* destination = out != nullptr ? out : bytes + head;
        process_txt_parallel(stats, destination, bytes + head, n, parallelizer, tasks);
        if (out != nullptr) out += n;
        position += piece;
    }
}

void BasicTextReader::load_stats(DigitStats& stats, uint64_t start, uint64_t count, DigitScratch buffer,
                                 Parallelizer& parallelizer, uint64_t tasks) {
    load_range("BasicTextReader::load_stats()", nullptr, &stats, start, count, buffer, parallelizer, tasks);
}

void BasicTextReader::load_digits(char* out, DigitStats* stats, uint64_t start, uint64_t count,
                                  DigitScratch buffer, Parallelizer& parallelizer, uint64_t tasks) {
    load_range("BasicTextReader::load_digits()", out, stats, start, count, buffer, parallelizer, tasks);
}

// ---------------------------------------------------------------------------

BasicTextWriter::BasicTextWriter(std::string path, const std::string& first_digits, uint8_t radix, bool raw_io)
    : BasicDigitWriter(radix),
      file_(std::make_shared<RawFile>(block_bits, std::move(path), RawFile::Staged{}, raw_io)),
      exceptions_(std::uncaught_exceptions()) {
    if (radix == 10) {
        to_text_ = &digits_to_ascii_dec;
    } else if (radix == 16) {
        to_text_ = &digits_to_ascii_hex;
    } else {
        throw InvalidParametersException("BasicTextWriter::BasicTextWriter()", "Invalid radix.");
    }
    if (first_digits.empty()) return;
    const size_t point = first_digits.find('.');
    if (point == std::string::npos) {
        throw FileIO::FileException("TextWriter::TextWriter()", file_->final_path(), "No decimal place was found.");
    }
    // Only the text up to and including the point is written: "3.14159" gives the header "3." and
    // size 2. The digits after it have to come through store_digits.
    header_ = point + 1;
    BufferedWriter header(*file_);
    header.put(first_digits.data(), header_);
}

// The count taken at construction tells a new exception from one already in flight, so a writer
// made during unwinding can still publish.
BasicTextWriter::~BasicTextWriter() { publish_or_discard(exceptions_); }

// The size and the data reach the disk through the handle that wrote them:
// a name may meanwhile stand for another run's file.
void BasicTextWriter::finish() {
    // Runs once, so publish may follow close_and_get_basic_reader; store_digits refuses to write
    // afterwards. Stores write whole blocks, so the size is set to drop the padding: with header 2
    // and 5 digits, 4096 bytes become 7. The flush comes after, to cover the new size too.
    if (!writing_) return;
    writing_ = false;
    file_->set_size(header_ + highest_end_);
    file_->flush();
}

std::unique_ptr<BasicDigitReader> BasicTextWriter::close_and_get_basic_reader() {
    if (!writing_ || !file_->is_open()) return nullptr;
    finish();
    // The reader shares the writer's file object. The layout is stated rather than detected, as an
    // output without header or digits would otherwise fail for want of a point.
    return std::make_unique<BasicTextReader>(file_, radix, header_ == 0 ? TextLayout::digits_only : TextLayout::header);
}

void BasicTextWriter::publish() {
    if (!file_->is_open() || file_->final_path().empty()) return;
    finish();
    file_->publish();
}

void BasicTextWriter::discard() {
    if (file_->final_path().empty()) return;
    writing_ = false;
    file_->close(false);
}

void BasicTextWriter::store_digits(const char* digits, uint64_t start, uint64_t count, DigitScratch buffer,
                                   Parallelizer& parallelizer, uint64_t tasks) {
    const char* function = "BasicTextWriter::store_digits()";
    if (!writing_ || !file_->is_open()) throw InvalidParametersException(function, "File is closed.");
    if (buffer.size < block_bytes) throw_buffer_too_small(function, buffer.size, block_bytes);
    const uint64_t usable = round_down_block(buffer.size);
    // Nothing to store must not move the end of the file.
    if (count == 0) return;

    char* bytes = buffer.data;
    const uint64_t first = header_ + start;
    const uint64_t end = first + count;
    for (uint64_t position = round_down_block(first); position < end;) {
        const uint64_t piece = std::min(usable, roundup4096(end) - position);
        const uint64_t head = first > position ? first - position : 0;
        const uint64_t digits_end = std::min(end, position + piece);
        const uint64_t tail = position + piece - digits_end;

        // Blocks shared with digits outside this call are read first and
        // written back whole; nobody may write them in between.
        std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
        if (head != 0 || tail != 0) lock.lock();
        if (head != 0) read_block(*file_, bytes, position);
        // When the piece is a single block with a head, the read above has already fetched it. For
        // header 2, start 0, count 5000 and an 8192-byte buffer, the head of 2 reads block 0 and
        // the tail of 3190 reads the block at 4096.
        if (tail != 0 && (piece != block_bytes || head == 0)) {
            read_block(*file_, bytes + piece - block_bytes, position + piece - block_bytes);
        }

        const uint64_t n = digits_end - position - head;
        // Offset of this piece in the caller's digits: 0 for the first piece, position - first for
        // later ones, whose head is 0.
        const char* source = digits + (position + head - first);
        char* destination = bytes + head;
        bool bad = false;
        const uint64_t lead = std::min(n, to_line_boundary(destination));
        bad |= to_text_(destination, source, lead);
        const uint64_t rest = n - lead;
        if (tasks >= 2 && rest >= parallel_threshold) {
            const uint64_t chunk = chunk_size(rest, tasks);
            // One char a chunk, not vector<bool>, whose packed bits would make tasks write to the
            // same byte.
            std::vector<char> chunk_bad((rest + chunk - 1) / chunk, 0);
            auto work = [&](uint64_t index, uint64_t begin, uint64_t length) {
                chunk_bad[index] = to_text_(destination + lead + begin, source + lead + begin, length);
            };
            run_chunks(parallelizer, rest, chunk, work);
            for (char b : chunk_bad) bad |= b != 0;
        } else {
            bad |= to_text_(destination + lead, source + lead, rest);
        }
        // Thrown before the store, so a piece with an invalid digit does not reach the file,
        // though earlier pieces of the call already have.
        if (bad) throw InvalidParametersException(function, "Invalid Digit");

        // A piece that shares no block was converted without the lock and takes it only now, for
        // the store and the update of highest_end_.
        if (!lock.owns_lock()) lock.lock();
        file_->store(bytes, position, piece, true);
        // Kept as a maximum because ranges may arrive in any order, and counted in digits without
        // the header or the padding.
        highest_end_ = std::max(highest_end_, digits_end - header_);
        position += piece;
    }
}

}  // namespace kvp
