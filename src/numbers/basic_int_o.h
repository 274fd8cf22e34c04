// BasicIntO: a non-negative exact integer with its residue that always owns a
// heap block of its words (no inline storage: a one-word value lives in a
// block of four words). The words pointer is the block start.
//
// Movable; a copy is `assign`. The arithmetic that may outgrow the block
// builds its result in a temporary and takes it over only at the end, so a
// failure leaves this object's value as it was.
#pragma once

#include <cstdint>

#include "numbers/number_views.h"

namespace kvp {

class BlockAllocator;

// base^exponent, the argument of the power constructor.
struct WordPower {
    uint64_t base;
    uint64_t exponent;
};

template <typename W>
class BasicIntO : public BasicInt<W> {
public:
    W* block = nullptr;
    BlockAllocator* allocator = nullptr;

    // No block: capacity 0, length 0; can be destroyed, assigned or given
    // storage.
    BasicIntO();
    // A non-zero value in a block of 4 words; 0 raises UnsupportedZeroException
    // "BasicIntO::BasicIntO()".
    explicit BasicIntO(uint64_t v);
    // The n words (zero top words dropped) in a block of n + 2 words, residue
    // computed; all zero (or n = 0) raises as above.
    BasicIntO(const W* words, uint64_t n);
    // base^exponent by square-and-multiply; exponent 0 gives 1.
    explicit BasicIntO(const WordPower& power);

    BasicIntO(BasicIntO&& s) noexcept;
    BasicIntO& operator=(BasicIntO&& s) noexcept;
    BasicIntO(const BasicIntO&) = delete;
    BasicIntO& operator=(const BasicIntO&) = delete;
    ~BasicIntO();

    // A copy of A in a fresh default block of len(A) + 2 words (A may view
    // this object's own block).
    void assign(const BasicInt<W>& a);
    // A fresh block of n + 2 words, value discarded (length 0).
    void reset_storage(BlockAllocator& allocator, uint64_t n);
    void reset_storage(uint64_t n);

    // Room first, then the view operation of the same name. The sources
    // must not be this object.
    void set_sqrB(const BasicInt<W>& a);
    void set_mulB(const BasicInt<W>& a, const BasicInt<W>& b);
    void set_add(const BasicInt<W>& a, const BasicInt<W>& b);
    void set_sub(const BasicInt<W>& a, const BasicInt<W>& b);

    // In place when one word of room is left and B is shorter, else through a
    // temporary. B may be this object for *=.
    BasicIntO& operator*=(const BasicInt<W>& b);
    BasicIntO& operator+=(const BasicInt<W>& b);
    BasicIntO& operator-=(const BasicInt<W>& b);

    // Divides in place by w and returns the remainder; w = 0 raises
    // ArithmeticException "BasicIntO::div()" "Divide by zero.". The residue
    // follows the quotient.
    uint32_t div(uint32_t w);

private:
    void give_back() noexcept;
    // Replaces the block by a fresh one of `words` words from `from`.
    void take_block(BlockAllocator& from, uint64_t words);
};

}  // namespace kvp
