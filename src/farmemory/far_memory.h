// Far memory: fixed-size byte arrays that live outside main memory, in files
// on the far-memory paths, and the allocator interface that hands them out.
//
// Users copy byte ranges between far memory and buffers of their own: one
// range, a strided series of equal blocks (gather, scatter), or through a
// window that reads zeros for what lies outside the stored part of a logical
// sequence. Every copy has a form that hands it to a background job in an
// `AsyncSlot`; the caller completes the slot before it touches the buffer.
//
// Every access is bounds-checked before anything moves, without wrapping:
// `bytes > size || offset > size - bytes`, the stride times the block count
// overflow-checked. `PersistentMemory` is the named kind the allocators hand
// out; its files go with it when it is destroyed, unless it was marked kept
// (the files of a checkpoint at an abnormal end).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kvp {

class AsyncSlot;
class AsyncLauncher;
class Object;

class FarMemory {
public:
    explicit FarMemory(uint64_t size) : m_size(size) {}
    FarMemory(const FarMemory&) = delete;
    FarMemory& operator=(const FarMemory&) = delete;
    virtual ~FarMemory();

    uint64_t size() const { return m_size; }

    virtual void load(void* destination, uint64_t offset, uint64_t bytes) = 0;
    virtual void store(const void* source, uint64_t offset, uint64_t bytes) = 0;
    // count blocks of `bytes`, block i at offset + i x stride, packed densely
    // in the buffer. Count 0 moves and checks nothing.
    virtual void gather(void* destination, uint64_t offset, uint64_t bytes, uint64_t stride, uint64_t count);
    virtual void scatter(const void* source, uint64_t offset, uint64_t bytes, uint64_t stride, uint64_t count);

    // The window forms address a logical sequence of which only [lo, hi) is
    // stored, position p at far offset base + (p - lo); what lies outside
    // reads as zero or is dropped, and only the clipped ranges are checked,
    // all before anything moves. Overlapping blocks (a stride below the
    // block) are clipped one by one, a later block's bytes written last.
    virtual void load_padded(void* destination, uint64_t base, uint64_t position, uint64_t lo, uint64_t hi,
                             uint64_t bytes);
    virtual void store_window(const void* source, uint64_t base, uint64_t position, uint64_t lo, uint64_t hi,
                              uint64_t bytes);
    // Position p at far offset base + p; positions at or past `end` read as
    // zero.
    virtual void gather_padded(void* destination, uint64_t base, uint64_t position, uint64_t end, uint64_t bytes,
                               uint64_t stride, uint64_t count);
    virtual void scatter_window(const void* source, uint64_t base, uint64_t position, uint64_t lo, uint64_t hi,
                                uint64_t bytes, uint64_t stride, uint64_t count);

    // The background forms: the same transfer as a job in the slot. The
    // defaults run the synchronous form through the launcher; an
    // implementation with I/O threads of its own queues the request to them.
    // A job the slot still holds is completed first (its failure propagates).
    virtual void load_async(AsyncSlot& slot, AsyncLauncher& launcher, void* destination, uint64_t offset,
                            uint64_t bytes);
    virtual void store_async(AsyncSlot& slot, AsyncLauncher& launcher, const void* source, uint64_t offset,
                             uint64_t bytes);
    virtual void gather_async(AsyncSlot& slot, AsyncLauncher& launcher, void* destination, uint64_t offset,
                              uint64_t bytes, uint64_t stride, uint64_t count);
    virtual void scatter_async(AsyncSlot& slot, AsyncLauncher& launcher, const void* source, uint64_t offset,
                               uint64_t bytes, uint64_t stride, uint64_t count);
    virtual void load_padded_async(AsyncSlot& slot, AsyncLauncher& launcher, void* destination, uint64_t base,
                                   uint64_t position, uint64_t lo, uint64_t hi, uint64_t bytes);
    virtual void store_window_async(AsyncSlot& slot, AsyncLauncher& launcher, const void* source, uint64_t base,
                                    uint64_t position, uint64_t lo, uint64_t hi, uint64_t bytes);
    virtual void gather_padded_async(AsyncSlot& slot, AsyncLauncher& launcher, void* destination, uint64_t base,
                                     uint64_t position, uint64_t end, uint64_t bytes, uint64_t stride,
                                     uint64_t count);
    virtual void scatter_window_async(AsyncSlot& slot, AsyncLauncher& launcher, const void* source, uint64_t base,
                                      uint64_t position, uint64_t lo, uint64_t hi, uint64_t bytes, uint64_t stride,
                                      uint64_t count);

    // Zeroes a memory buffer; the padded forms zero through it.
    virtual void zero_fill(void* buffer, uint64_t bytes);

protected:
    // FarMemoryOutOfBoundsException(function, size, offset, bytes) unless
    // [offset, offset + bytes) lies within the array.
    void check_range(const char* function, uint64_t offset, uint64_t bytes) const;
    // Nothing for count 0; else the last block, at offset + stride x
    // (count - 1), must lie within the array (the exception names that
    // block); a stride x count that wraps raises too.
    void check_blocks(const char* function, uint64_t offset, uint64_t bytes, uint64_t stride, uint64_t count) const;

private:
    // The window forms' one path: `count` blocks of `bytes`, block i at
    // logical position + i x stride, the part in [lo, hi) at far offset base
    // + (p - lo); every transfer is checked before the first one moves.
    void window_load(void* destination, uint64_t base, uint64_t position, uint64_t lo, uint64_t hi, uint64_t bytes,
                     uint64_t stride, uint64_t count);
    void window_store(const void* source, uint64_t base, uint64_t position, uint64_t lo, uint64_t hi,
                      uint64_t bytes, uint64_t stride, uint64_t count);

    uint64_t m_size;
};

// Far memory over bytes the caller owns and keeps alive: far data moved into
// memory for a while can be worked on there by code written for far memory.
class BufferFarMemory final : public FarMemory {
public:
    BufferFarMemory(void* bytes, uint64_t size) : FarMemory(size), m_bytes(static_cast<unsigned char*>(bytes)) {}

    void load(void* destination, uint64_t offset, uint64_t bytes) override;
    void store(const void* source, uint64_t offset, uint64_t bytes) override;

private:
    unsigned char* m_bytes;
};

// Far memory seen through a buffer that holds `count` equal ranges of it,
// range i at first + i x stride: loads and stores inside a range use the
// buffer, the rest goes to the far memory. For a few scattered small
// changes, which then pay one gather and one scatter instead of a read and
// a write each. The ranges lie in `far` and do not overlap (bytes <=
// stride); the buffer holds count x bytes and the far memory outlives this.
class HeldRangesFarMemory final : public FarMemory {
public:
    HeldRangesFarMemory(FarMemory& far, void* buffer, uint64_t first, uint64_t bytes, uint64_t stride,
                        uint64_t count);
    // The ranges into the buffer, and back.
    void hold();
    void release();

    void load(void* destination, uint64_t offset, uint64_t bytes) override;
    void store(const void* source, uint64_t offset, uint64_t bytes) override;

private:
    // [offset, offset + bytes) cut where ranges begin and end: held(buffer
    // place, at, n) or far(at, n) for each piece, `at` counted from offset.
    template <class Held, class Far>
    void pieces(uint64_t offset, uint64_t bytes, Held&& held, Far&& far) const;

    FarMemory& m_far;
    unsigned char* m_buffer;
    uint64_t m_first, m_bytes, m_stride, m_count;
};

class PersistentMemory : public FarMemory {
public:
    // With a name: that name, which must be a plain object name (see
    // valid_object_name); without: "kqr_" + the object's address as 16
    // lower-case hexadecimal digits + ".sf". InvalidParametersException
    // ("PersistentMemory::PersistentMemory()", "Name is empty.") for an empty
    // name.
    PersistentMemory(uint64_t size, std::optional<std::string> name);
    ~PersistentMemory() override;

    const std::string& name() const { return m_name; }

    // Gives every file of the object the new (plain) name and reopens it read
    // only or for reading and writing. It may leave the files unsynced:
    // sync() makes names and data durable.
    virtual void rename(std::string name, bool read_only) = 0;
    // Pushes the object's files, and their names since a rename, to the
    // device. Nothing for objects whose rename syncs.
    virtual void sync() {}

    // A kept object's files stay on disk when it is destroyed.
    void mark_kept(bool kept) { m_kept = kept; }
    bool kept() const { return m_kept; }

    // "kqr_", then letters, digits and '_', then ".sf": never a path.
    static bool valid_object_name(const std::string& name);
    // InvalidParametersException(function, ...) unless valid_object_name.
    static void check_object_name(const char* function, const std::string& name);

protected:
    void set_name(std::string name) { m_name = std::move(name); }

private:
    std::string m_name;
    bool m_kept = false;
};

// Makes the far-memory objects of a computation and counts their traffic.
// It outlives every object it made.
class FileAllocator {
public:
    FileAllocator() = default;
    FileAllocator(const FileAllocator&) = delete;
    FileAllocator& operator=(const FileAllocator&) = delete;
    virtual ~FileAllocator();

    // New files of `bytes` bytes, named or with a generated name.
    virtual std::unique_ptr<PersistentMemory> create(uint64_t bytes, std::optional<std::string> name = std::nullopt) = 0;
    // The existing files of that (plain) name.
    virtual std::unique_ptr<PersistentMemory> open(uint64_t bytes, const std::string& name) = 0;

    virtual uint64_t bytes_in_use() const = 0;
    virtual uint64_t bytes_peak() const = 0;
    virtual uint64_t bytes_read() const = 0;
    virtual uint64_t bytes_written() const = 0;
    // "bytes_peak", "bytes_read", "bytes_written", for checkpoints.
    virtual std::unique_ptr<Object> statistics() const;
};

}  // namespace kvp
