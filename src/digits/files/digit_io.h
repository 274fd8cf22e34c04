// The two interfaces every digit source and sink hides behind: a reader
// gives digits after the radix point of a number (in memory, in far memory,
// in text or compressed digit files), a writer stores them and hands back a
// reader over what it wrote. Positions are 0-based after the point; buffers
// hold digit values (0 to radix - 1), never characters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kvp {

class Parallelizer;
struct DigitStats;

// The half-open digit range [s, e); never empty.
struct Region {
    uint64_t s;
    uint64_t e;

    // s >= e: InvalidParametersException "Region::Region()"
    // "Invalid Range - Failed: s < e".
    Region(uint64_t s, uint64_t e);
};

// A caller-owned scratch area the operation may overwrite entirely. What it
// must hold depends on the implementation (text files: at least 4096 bytes;
// compressed files: aligned to 4096, at least 8192).
struct DigitScratch {
    char* data = nullptr;
    uint64_t size = 0;
};

// bytes rounded up to a multiple of 4096, the block of digit files.
inline uint64_t roundup4096(uint64_t bytes) { return (bytes + 4095) & ~uint64_t(4095); }

// The most a file header's first-digits text takes, with room to spare: an
// integer word (20 digits), the point and the first 50 digits.
inline constexpr uint64_t longest_first_digits = 128;

class BasicDigitReader {
public:
    const uint8_t radix;  // 10 or 16

    virtual ~BasicDigitReader() = default;

    // The number's beginning as text: integer part, radix point and some
    // leading fraction digits.
    virtual std::string get_first_digits() = 0;
    // Digits after the point that can be read; 0 when the source does not
    // know its length.
    virtual uint64_t get_digits() = 0;
    // Whether [start, start + count) can be read now.
    virtual bool check_range(uint64_t start, uint64_t count) = 0;
    // Scratch bytes to read `count` digits in one call, capped near the
    // preferred size; 0 when no scratch is needed.
    virtual uint64_t get_buffer_size(uint64_t count, uint64_t preferred) = 0;
    // Releases cached resources (open files); what can be read is unchanged.
    virtual void clear_cache() = 0;
    // Folds the digits of the range into stats without returning them.
    virtual void load_stats(DigitStats& stats, uint64_t start, uint64_t count, DigitScratch buffer,
                            Parallelizer& parallelizer, uint64_t tasks) = 0;
    // Writes the range's digit values to out (count bytes) and, when stats is
    // given, folds them into it; the same statistics as load_stats.
    virtual void load_digits(char* out, DigitStats* stats, uint64_t start, uint64_t count, DigitScratch buffer,
                             Parallelizer& parallelizer, uint64_t tasks) = 0;

protected:
    explicit BasicDigitReader(uint8_t radix) : radix(radix) {}
};

class BasicDigitWriter {
public:
    const uint8_t radix;  // 10 or 16

    // Finishes the output (file sizes, renames): an output given up by an
    // exception (or discarded) is deleted, any other published.
    virtual ~BasicDigitWriter() = default;

    // Scratch bytes to store `count` digits in one call.
    virtual uint64_t get_buffer_size(uint64_t count, uint64_t preferred) = 0;
    // Finishes and closes the output for writing; a new reader over it
    // through the handles that wrote it, or null when the output cannot be
    // read back through one. The files still lie under their temporary names.
    virtual std::unique_ptr<BasicDigitReader> close_and_get_basic_reader() = 0;
    // Gives the finished output its final names (a file of such a name is
    // replaced atomically); before this no final name is touched.
    virtual void publish() = 0;
    // Deletes the output; a published one stays.
    virtual void discard() = 0;
    // Stores count digit values at [start, start + count); calls may come in
    // any order and from several threads.
    virtual void store_digits(const char* digits, uint64_t start, uint64_t count, DigitScratch buffer,
                              Parallelizer& parallelizer, uint64_t tasks) = 0;

protected:
    explicit BasicDigitWriter(uint8_t radix) : radix(radix) {}

    // What a writer's destructor does: given up by an exception (more in
    // flight than `exceptions` when it was made), it leaves an earlier output
    // of its name as it was and discards its own; else it publishes, and on a
    // failure prints it and discards the unpublished output.
    void publish_or_discard(int exceptions) noexcept;
};

}  // namespace kvp
