// The factories that rebuild exceptions from bytes live with the exception
// classes (core/exceptions.h, ExceptionFactoryOf) and are registered at
// start-up; this file adds the block source of the digit statistics, which
// reads a number's words from its most significant end.
#pragma once

#include <cstdint>
#include <functional>

namespace kvp {

class DigitStatsTask {
public:
    // (destination, source, count in elements); what it does with the order
    // of the elements is the owner's.
    using CopyOperation = std::function<void(void* destination, const void* source, uint64_t count)>;

    DigitStatsTask(uint64_t element_size, const void* words, uint64_t length, CopyOperation copy)
        : m_element_size(element_size), m_words(words), m_length(length), m_copy(std::move(copy)) {}

    // Fills `count` elements of `destination` with the block that begins
    // `start` elements below the top of the number; zeros below element 0.
    void run(void* destination, uint64_t start, uint64_t count) const;

private:
    uint64_t m_element_size;
    const void* m_words;
    uint64_t m_length;
    CopyOperation m_copy;
};

}  // namespace kvp
