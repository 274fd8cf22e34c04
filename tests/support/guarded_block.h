// A 64-byte aligned block for a self-test's workspace with a guard of 64
// bytes past its end: every byte starts as `fill`, and a write past the end
// shows in the guard.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

namespace kvp::test {

class GuardedBlock {
public:
    explicit GuardedBlock(uint64_t bytes, unsigned char fill = 0xa5)
        : bytes_(bytes),
          fill_(fill),
          data_(static_cast<unsigned char*>(::operator new(bytes + 64, std::align_val_t(64)))) {
        std::memset(data_, fill, bytes + 64);
    }
    ~GuardedBlock() { ::operator delete(data_, std::align_val_t(64)); }
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    unsigned char* data() const { return data_; }
    uint64_t bytes() const { return bytes_; }
    bool guard_intact() const {
        for (uint64_t i = 0; i < 64; i++)
            if (data_[bytes_ + i] != fill_) return false;
        return true;
    }

private:
    uint64_t bytes_;
    unsigned char fill_;
    unsigned char* data_;
};

}  // namespace kvp::test
