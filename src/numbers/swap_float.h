// A float whose words live in far memory, seen through a view: where its words
// lie (`data`, byte offset `T` of the lowest stored word), how many there are
// (`L`), the exponent in words (`exp`: the lowest stored word weighs B^exp),
// the sign byte (1 positive, 0 negative) and the words the storage can hold
// from T on (`AL`; the words between L and AL are room to grow). A view owns
// nothing; copying it copies the six fields. W is uint32_t or uint64_t.
//
// Word i sits at position exp + i; mag = exp + L is the position just above
// the top word. Zero is L = 0 (its exp and sign mean nothing). Words below
// the lowest stored one are zero.
//
// Every operation here touches far memory only through synchronous loads and
// stores, moving at most one buffer of words at a time; a buffer too small
// for one word raises BufferTooSmallException before anything moves. Strips
// read their first chunk of 512 words and double it, so dropping a few words
// costs one small read while long runs pass in few large ones.
#pragma once

#include <cstdint>
#include <string>

#include "numbers/double_double.h"
#include "numbers/swap_context.h"

namespace kvp {

class FarMemory;
class Parallelizer;
class StatusIteration;
class StatusNode;
struct ComputeContext;

// A far object and a byte offset in it, passed together.
struct FarLocation {
    FarMemory* data = nullptr;
    uint64_t offset = 0;
};

template <typename W>
struct SwapFloat {
    FarMemory* data = nullptr;
    uint64_t T = 0;
    uint64_t L = 0;
    int64_t exp = 0;
    uint8_t sign = 1;
    uint64_t AL = 0;

    bool is_zero() const { return L == 0; }
    int64_t mag() const { return exp + static_cast<int64_t>(L); }
    // 0 for zero, else +1 or -1.
    int sign_int() const { return L == 0 ? 0 : (sign ? 1 : -1); }
    FarLocation location() const { return FarLocation{data, T}; }
    uint64_t max_length(const SwapFloat& other) const { return L > other.L ? L : other.L; }
    // Bits up to the top set bit, counted from position 0; reads the top word.
    // 0 for zero.
    int64_t bit_length() const;
    // Flips the sign; returns the new sign byte.
    uint8_t negate() {
        sign = sign ? 0 : 1;
        return sign;
    }
    // Times B^k.
    void shift(int64_t k) { exp += k; }
    void set_zero() {
        L = 0;
        exp = 0;
        sign = 0;
    }
    void clear() {
        set_zero();
        AL = 0;
    }

    // The word at position p: 0 outside the stored range (no read), else one
    // load.
    W word(int64_t p) const;
    // dst[0, n) = the words at positions a ... a + n - 1, zeros outside the
    // stored range, the stored part in one load; zero fills run on the
    // context's tasks (none: the calling thread).
    void read_range(const ComputeContext& context, W* dst, int64_t a, uint64_t n) const;
    void read_range(const SwapContext& context, W* dst, int64_t a, uint64_t n) const;
    void read_range(Parallelizer* parallelizer, uint64_t tasks, W* dst, int64_t a, uint64_t n) const;
    // Orders the magnitudes by mag, then by the top four positions: +1, -1,
    // or 0 when those agree. 0 only says that the top four words agree: the
    // order of such magnitudes is undecided, and callers treat it so.
    int compare(const SwapFloat& other) const;
    // Raises InvalidParametersException "SwapFloat<wtype>::check_normalization()"
    // "Top word is zero." when the top stored word is 0.
    void check_normalization() const;

    // Removes zero top words; an all-zero number ends with L = 0 and exp = 0.
    void strip_top_zeros(void* buffer, uint64_t bytes);
    // Removes zero bottom words (L down, exp and T up); an all-zero number
    // ends with L = 0 and exp, T past it.
    void strip_low_zeros(void* buffer, uint64_t bytes);
    // Keeps only the top p + 2 words; touches no far memory.
    void truncate(uint64_t p);
    // Removes the words at positions >= limit, then the zero top words; a
    // limit at or below exp leaves zero (exp 0).
    void clip_top(void* buffer, uint64_t bytes, int64_t limit);
    // Strips zero bottom words, drops all-ones top words (one stays when all
    // are), strips zero top words. The number must hold a non-zero word.
    void normalize(void* buffer, uint64_t bytes);
    // The stored value V becomes B^L - V in place (0 stays 0), chunk by chunk
    // from the bottom with "(k / n)" on the status node; L, exp, sign and AL
    // stay. A failure leaves the chunks already written complemented.
    void twos_complement(StatusNode* status, void* buffer, uint64_t bytes);

    // The residue modulo 2^61-1 of the L words (exp and sign ignored), read
    // from the top down through the context's I/O buffer, with a progress
    // counter on the status node.
    uint64_t hash(const SwapContext& context, StatusNode* status) const;

    // Adds the word v at position q (exp <= q <= mag) in place; a carry out of
    // the top, or v at q = mag, becomes a new top word. Outside the number
    // (or a zero number): InvalidParametersException "SwapFloat::add_ip()"
    // "Magnitude is out of range."; without room for one more word:
    // BufferTooSmallException "SwapFloat::add_ip()" (AL, L + 1).
    void add_ip(const SwapContext& context, W v, int64_t q);
};

// Copies n words far to far through the context's I/O buffer, advancing the
// iteration (may be null) after each round.
template <typename W>
void swap_copy_words(StatusIteration* iteration, const SwapScanContext& context, FarLocation destination,
                     FarLocation source, uint64_t n);

// x with value about x * B^magnitude, from the top six words at most;
// negative for sign 0; 0 (magnitude 0) for zero.
template <typename W>
double swap_top_to_double(const SwapFloat<W>& view, int64_t& magnitude);

// The base-10 logarithm of a natural logarithm, rounded to an integer and
// written in three-digit groups ("1,234,567"); "< -2^63" and ">= 2^63"
// beyond the 64-bit range.
void format_digits_from_log(std::string& text, const DoubleDouble& log_e);
void format_digits_from_log_double(std::string& text, double log_e);

}  // namespace kvp
