// What the memory planners read of a series that binary splitting sums.
//
// Stand-in: the series evaluators that implement it come later; the planners
// call only these four operations.
#pragma once

#include <cstdint>

namespace kvp {

class Series {
public:
    virtual ~Series() = default;

    // T, the end of the series' term range.
    virtual uint64_t terms() const = 0;
    // Words by which the numbers of a recursion level exceed half of their
    // parent's.
    virtual uint64_t inc() const = 0;
    // Words of the numbers from term x to the series' end.
    virtual uint64_t tail(uint64_t x) const = 0;
    // Words of the numbers of the term range [a, b).
    virtual uint64_t blk(uint64_t a, uint64_t b) const = 0;
};

}  // namespace kvp
