// Far memory: the byte space that holds numbers too large for RAM.
//
// Stand-in until far memory exists: the interface the number code calls and
// an in-memory array for tests and small runs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace kvp {

class FarMemory {
public:
    virtual ~FarMemory();
    // Copies [offset, offset + bytes) into the buffer; a range past the end
    // raises FarMemoryOutOfBoundsException("FarMemory::load()").
    virtual void load(void* buffer, uint64_t offset, uint64_t bytes) = 0;
    // Copies the buffer to [offset, offset + bytes); a range past the end
    // raises FarMemoryOutOfBoundsException("FarMemory::store()").
    virtual void store(const void* buffer, uint64_t offset, uint64_t bytes) = 0;
    virtual uint64_t size() const = 0;
};

// A zero-filled byte vector of fixed size. It counts the bytes moved so
// callers can see how far an operation reached.
class InMemoryFarArray final : public FarMemory {
public:
    explicit InMemoryFarArray(uint64_t bytes);

    void load(void* buffer, uint64_t offset, uint64_t bytes) override;
    void store(const void* buffer, uint64_t offset, uint64_t bytes) override;
    uint64_t size() const override { return data_.size(); }

    uint64_t bytes_read() const { return bytes_read_; }
    uint64_t bytes_written() const { return bytes_written_; }
    // The highest byte offset + 1 touched by any load or store (0 if none).
    uint64_t high_water() const { return high_water_; }
    void reset_counters() { bytes_read_ = bytes_written_ = high_water_ = 0; }

    // Direct access, for setting up and checking contents.
    unsigned char* data() { return data_.data(); }
    const unsigned char* data() const { return data_.data(); }

private:
    std::vector<unsigned char> data_;
    uint64_t bytes_read_ = 0;
    uint64_t bytes_written_ = 0;
    uint64_t high_water_ = 0;
};

// Makes new far-memory arrays; the caller owns what it gets.
class FarAllocator {
public:
    virtual ~FarAllocator();
    virtual std::unique_ptr<FarMemory> allocate(uint64_t bytes) = 0;
};

// Hands out InMemoryFarArray blocks.
class InMemoryFarAllocator final : public FarAllocator {
public:
    std::unique_ptr<FarMemory> allocate(uint64_t bytes) override;
};

}  // namespace kvp
