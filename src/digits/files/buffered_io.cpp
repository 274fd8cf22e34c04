/*
 * Passes short headers through one aligned buffer, so that each transfer covers a whole block at a
 * block offset. The reader loads a block when its cursor reaches the end of the valid bytes. The
 * writer holds a full block back until another byte arrives or it is destroyed, so its last write,
 * and any error from it, comes from the destructor. Both keep a reference to the file, which must
 * outlive them.
 */
#include "digits/files/buffered_io.h"

#include <cerrno>
#include <cstring>
#include <exception>

#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "platform/aligned_malloc.h"
#include "platform/files/file_calls.h"
#include "platform/files/raw_file.h"

namespace kvp {

namespace {

uint64_t block_of(const RawFile& file) { return uint64_t(1) << file.alignment_bits(); }

}  // namespace

// Cursor and valid count start at the block size: the first read_line refills at once, refill sees
// no short block, and position() gives 0.
BufferedReader::BufferedReader(RawFile& file)
    : block_(block_of(file)),
      buffer_(static_cast<unsigned char*>(aligned_malloc(block_, block_))),
      cursor_(block_),
      valid_(block_),
      file_(file) {}

BufferedReader::~BufferedReader() { aligned_free_or_exit(buffer_); }

void BufferedReader::refill() {
    auto end_of_file = [this] { return FileIO::FileException("BufferedReader()", file_.path(), "Unexpected end of file."); };
    // With 4096-byte blocks and a 5000-byte file, the second load leaves 904 valid bytes and the
    // third refill throws here.
    if (valid_ < block_) throw end_of_file();
    valid_ = file_.load(buffer_, next_offset_, block_, false);
    if (valid_ == 0) throw end_of_file();
    cursor_ = 0;
    next_offset_ += block_;
}

std::string BufferedReader::read_line(char delimiter) {
    std::string line;
    for (;;) {
        if (cursor_ == valid_) refill();
        const char c = static_cast<char>(buffer_[cursor_++]);
        if (c == delimiter) return line;
        if (c != '\r') line += c;
    }
}

BufferedWriter::BufferedWriter(RawFile& file, uint64_t offset)
    : block_(block_of(file)),
      buffer_(static_cast<unsigned char*>(aligned_malloc(block_, block_))),
      offset_(offset),
      file_(file),
      exceptions_at_start_(std::uncaught_exceptions()) {
    std::memset(buffer_, 0, block_);
}

BufferedWriter::~BufferedWriter() noexcept(false) {
    // A local object frees the buffer even when write_block throws.
    struct Release {
        unsigned char* p;
        ~Release() { aligned_free_or_exit(p); }
    } release{buffer_};
    // A failure already on its way out must not meet a second one.
    if (count_ != 0 && std::uncaught_exceptions() == exceptions_at_start_) write_block();
}

void BufferedWriter::write_block() { file_.store(buffer_, offset_, block_, true); }

void BufferedWriter::put(const void* bytes, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    while (n != 0) {
        // Checked before copying: 5000 bytes into an empty 4096-byte block write one block and
        // leave 904 for the destructor.
        if (count_ == block_) {
            write_block();
            offset_ += block_;
            // Cleared so that bytes of the previous block cannot end up in the last block's
            // padding.
            std::memset(buffer_, 0, block_);
            count_ = 0;
        }
        const size_t piece = n < block_ - count_ ? n : size_t(block_ - count_);
        std::memcpy(buffer_ + count_, p, piece);
        count_ += piece;
        p += piece;
        n -= piece;
    }
}

}  // namespace kvp
