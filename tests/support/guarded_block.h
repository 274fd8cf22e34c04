// Buffers framed by guard elements, the one helper every test uses to see a
// call write outside what it was given: `GuardedArray<T>` holds `count`
// elements with `before` and `after` guard elements around them (a constant
// mark, or a pattern by position), the first element aligned to `align`
// bytes and `shift` elements further on. `GuardedBlock` is a workspace of
// bytes on a 64-byte line between 64 guard bytes on each side.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <numeric>
#include <optional>
#include <type_traits>
#include <vector>

namespace kvp::test {

template <class T>
class GuardedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    // The guard element at position i of the whole store (guards and data).
    using Pattern = std::function<T(uint64_t)>;

    // A constant mark fills and compares as plain stores: the benchmarks time
    // calls that make these buffers, and a call per element would show.
    GuardedArray(uint64_t count, T mark, uint64_t before, uint64_t after, uint64_t align = 64, uint64_t shift = 0)
        : count_(count), mark_(mark), align_(align < alignof(T) ? alignof(T) : align) {
        allocate(before, after, shift);
        std::fill_n(store_, total_, mark);
    }
    GuardedArray(uint64_t count, Pattern pattern, uint64_t before, uint64_t after, uint64_t align = 64,
                 uint64_t shift = 0)
        : count_(count), pattern_(std::move(pattern)), align_(align < alignof(T) ? alignof(T) : align) {
        allocate(before, after, shift);
        for (uint64_t i = 0; i < total_; ++i) store_[i] = pattern_(i);
    }
    GuardedArray(const GuardedArray& other)
        : count_(other.count_),
          start_(other.start_),
          total_(other.total_),
          mark_(other.mark_),
          pattern_(other.pattern_),
          align_(other.align_) {
        reserve();
        std::memcpy(static_cast<void*>(store_), other.store_, total_ * sizeof(T));
    }
    GuardedArray& operator=(const GuardedArray&) = delete;
    ~GuardedArray() { ::operator delete(static_cast<void*>(store_), std::align_val_t(align_)); }

    T* data() { return store_ + start_; }
    const T* data() const { return store_ + start_; }
    T* begin() { return data(); }
    T* end() { return data() + count_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + count_; }
    T& operator[](uint64_t i) { return data()[i]; }
    const T& operator[](uint64_t i) const { return data()[i]; }
    uint64_t size() const { return count_; }
    uint64_t bytes() const { return count_ * sizeof(T); }

    void fill(T value) {
        for (T& v : *this) v = value;
    }
    void set(const std::vector<T>& values) {
        for (uint64_t i = 0; i < count_ && i < values.size(); ++i) data()[i] = values[i];
    }
    std::vector<T> values() const { return std::vector<T>(begin(), end()); }
    // The whole store, guards and data, to see that nothing changed at all.
    std::vector<T> whole() const { return std::vector<T>(store_, store_ + total_); }

    // Every element, data and guards, as it was made: a store whose data
    // kept its mark was not written at all.
    bool untouched() const {
        for (uint64_t i = 0; i < total_; ++i) {
            if (!as_made(i)) return false;
        }
        return true;
    }

    // Every guard element as it was made, compared byte for byte.
    bool guards_intact() const {
        for (uint64_t i = 0; i < total_; ++i) {
            if (i == start_) i += count_;
            if (i == total_) break;
            if (!as_made(i)) return false;
        }
        return true;
    }

private:
    // The guards before the data fill whole alignment units.
    void allocate(uint64_t before, uint64_t after, uint64_t shift) {
        const uint64_t unit = std::lcm(uint64_t(sizeof(T)), align_) / sizeof(T);
        start_ = (before + unit - 1) / unit * unit + shift;
        total_ = start_ + count_ + after;
        reserve();
    }
    void reserve() {
        const uint64_t bytes = (total_ * sizeof(T) + align_ - 1) / align_ * align_;
        store_ = static_cast<T*>(::operator new(bytes == 0 ? align_ : bytes, std::align_val_t(align_)));
    }
    // Element i of the whole store holds what it was made with, byte for byte.
    bool as_made(uint64_t i) const {
        const T want = mark_ ? *mark_ : pattern_(i);
        return std::memcmp(&store_[i], &want, sizeof(T)) == 0;
    }

    uint64_t count_, start_ = 0, total_ = 0;
    std::optional<T> mark_;
    Pattern pattern_;
    uint64_t align_;
    T* store_ = nullptr;
};

// Exactly `bytes` of 64-byte aligned memory with 64 guard bytes on each
// side; the inside starts filled with `fill`, so that writes can be seen.
class GuardedBlock {
public:
    static constexpr unsigned char kGuard = 0xC3;
    static constexpr unsigned char kFill = 0x5A;

    explicit GuardedBlock(uint64_t bytes, unsigned char fill = kFill) : fill_(fill), block_(bytes, kGuard, 64, 64) {
        block_.fill(fill);
    }
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    unsigned char* data() const { return const_cast<unsigned char*>(block_.data()); }
    template <typename W>
    W* words() const {
        return reinterpret_cast<W*>(data());
    }
    uint64_t bytes() const { return block_.size(); }
    bool guards_intact() const { return block_.guards_intact(); }
    bool untouched() const { return high_water() == 0; }
    // The bytes of [begin, end) up to the last one that no longer holds the
    // fill, counted from begin; 0 when none changed. A byte written with the
    // fill's own value is not seen: two runs with different fills see all.
    uint64_t high_water(uint64_t begin, uint64_t end) const {
        for (uint64_t i = end; i > begin; i--)
            if (data()[i - 1] != fill_) return i - begin;
        return 0;
    }
    uint64_t high_water() const { return high_water(0, bytes()); }

private:
    unsigned char fill_;
    GuardedArray<unsigned char> block_;
};

}  // namespace kvp::test
