// A far allocator whose arrays time their transfers on a TransferClock: the
// lane objects of another allocator wrapped in TimedFarArray, its traffic
// figures the inner one's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "farmemory/far_memory.h"
#include "tuning/timed_far_memory.h"

namespace kvp::bench {

class TimedAllocator final : public FileAllocator {
public:
    TimedAllocator(FileAllocator& inner, TransferClock& clock) : inner_(inner), clock_(clock) {}

    std::unique_ptr<PersistentMemory> create(uint64_t bytes, std::optional<std::string> name) override {
        return std::make_unique<TimedFarArray>(inner_.create(bytes, std::move(name)), clock_);
    }
    std::unique_ptr<PersistentMemory> open(uint64_t bytes, const std::string& name) override {
        return std::make_unique<TimedFarArray>(inner_.open(bytes, name), clock_);
    }
    uint64_t bytes_in_use() const override { return inner_.bytes_in_use(); }
    uint64_t bytes_peak() const override { return inner_.bytes_peak(); }
    uint64_t bytes_read() const override { return inner_.bytes_read(); }
    uint64_t bytes_written() const override { return inner_.bytes_written(); }

private:
    FileAllocator& inner_;
    TransferClock& clock_;
};

}  // namespace kvp::bench
