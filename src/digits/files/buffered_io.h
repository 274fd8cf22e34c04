// Header I/O of digit files in whole aligned blocks (the rename that gives a
// finished file its final name, rename_file_retry, is in platform/files/paths.h).
//
// The digit files may bypass the page cache, so even their short text
// headers travel in whole blocks of the file's alignment at block offsets:
// BufferedReader reads a file from its start block by block, BufferedWriter
// collects bytes into one block and writes whole blocks, the last one padded
// with zeros. Both are local to one constructor call of a digit file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files/paths.h"

namespace kvp {

class RawFile;

class BufferedReader {
public:
    explicit BufferedReader(RawFile& file);
    ~BufferedReader();

    BufferedReader(const BufferedReader&) = delete;
    BufferedReader& operator=(const BufferedReader&) = delete;

    // Loads the next block. A block that came back short ended the file:
    // reading past it, or an empty block, raises FileException
    // ("BufferedReader()", path, "Unexpected end of file.").
    void refill();
    // The bytes up to the next delimiter, without it and without any CR;
    // the delimiter is consumed.
    std::string read_line(char delimiter);
    // File offset of the next byte read_line would return.
    uint64_t position() const { return next_offset_ - block_ + cursor_; }

private:
    uint64_t block_;
    unsigned char* buffer_;
    uint64_t cursor_;
    uint64_t valid_;
    uint64_t next_offset_ = 0;
    RawFile& file_;
};

class BufferedWriter {
public:
    // Writes from file offset `offset` (a block offset) on.
    explicit BufferedWriter(RawFile& file, uint64_t offset = 0);
    // Writes the block when it holds any byte; not while an exception is
    // leaving the caller's scope.
    ~BufferedWriter() noexcept(false);

    BufferedWriter(const BufferedWriter&) = delete;
    BufferedWriter& operator=(const BufferedWriter&) = delete;

    // Appends the bytes; a full block is written out before the next byte
    // goes in.
    void put(const void* bytes, size_t n);
    void put(const std::string& text) { put(text.data(), text.size()); }

private:
    void write_block();

    uint64_t block_;
    unsigned char* buffer_;
    uint64_t count_ = 0;
    uint64_t offset_;
    RawFile& file_;
    int exceptions_at_start_;
};


}  // namespace kvp
