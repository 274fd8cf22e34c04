// Per-call storage for the records of started tasks (threads, futures, async
// tasks): up to N live in the caller's frame, a larger group takes one heap
// array of exactly the size asked for. Records are built one at a time and
// destroyed last to first when the array goes away, also while an exception
// propagates, so every started task is joined before the call is left.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace kvp {

template <class T, size_t N>
class RecordArray {
public:
    explicit RecordArray(size_t capacity) {
        if (capacity > N) heap_.reset(new Storage[capacity]);
    }
    RecordArray(const RecordArray&) = delete;
    RecordArray& operator=(const RecordArray&) = delete;
    ~RecordArray() {
        while (count_ > 0) {
            count_--;
            (*this)[count_].~T();
        }
    }

    template <class... Args>
    T& emplace(Args&&... args) {
        T* record = new (next_storage()) T(std::forward<Args>(args)...);
        count_++;
        return *record;
    }

    // For records built by a factory of their own: the factory constructs in
    // next_storage(), then commit() counts it.
    void* next_storage() { return data()[count_].bytes; }
    void commit() { count_++; }

    size_t size() const { return count_; }
    bool on_heap() const { return heap_ != nullptr; }
    T& operator[](size_t i) { return *std::launder(reinterpret_cast<T*>(data()[i].bytes)); }

private:
    struct alignas(T) Storage {
        unsigned char bytes[sizeof(T)];
    };

    Storage* data() { return heap_ ? heap_.get() : fixed_; }

    Storage fixed_[N];
    std::unique_ptr<Storage[]> heap_;
    size_t count_ = 0;
};

}  // namespace kvp
