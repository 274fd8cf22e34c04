// Decimal text of in-memory integers and floats in a caller's character
// buffer: to_string_dec produces the raw digits with a decimal exponent,
// scaling numbers of a word or more by a power of ten first; set_integer
// and set_float finish the text (rounding or cutting, decimal point or
// " *10^ " exponent, sign). The fraction digits go through the radix
// conversion that digit output hands over at start-up.
//
// D is the number of decimal digits per converted word (19 for 64-bit, 9
// for 32-bit words). Every temporary number lives in the context's scratch
// area; the figures below size it and the buffer.
#pragma once

#include <cstdint>

#include "numbers/compute_context.h"
#include "numbers/number_views.h"

namespace kvp {

class FloatString {
public:
    char* cursor = nullptr;  // first character of the text
    uint64_t count = 0;      // characters from the cursor
    int64_t exponent = 0;    // the digits as an integer times 10^exponent
    uint8_t sign = 1;        // 0 while a minus sign is pending
    char* base = nullptr;    // the caller's buffer
    uint64_t size = 0;       // its bytes
    uint8_t dot_applied = 0;
    uint8_t sign_applied = 0;
    uint8_t exponent_applied = 0;
    uint8_t formatted = 0;

    // The finished text of x, rounded to an integer; null when the digits
    // do not reach 10^0 (they always do for buffers of integer_sizes).
    template <typename W>
    static char* set_integer(const ComputeContext& context, char* buffer, const BigInt<W>& x);
    // At most n significant digits, cut without rounding: "0.0012", "12.5",
    // or "1.25 *10^ 40" outside the plain range.
    template <typename W>
    static char* set_float(const ComputeContext& context, char* buffer, const BigFloat<W>& x, uint64_t n);

    // Buffer bytes and scratch bytes of set_integer for an x of `length`
    // words and of set_float for n digits.
    template <typename W>
    static void integer_sizes(uint64_t length, uint64_t tds, uint64_t& buffer_bytes, uint64_t& scratch_bytes);
    template <typename W>
    static void float_sizes(uint64_t n, uint64_t tds, uint64_t& buffer_bytes, uint64_t& scratch_bytes);

    // Inserts '.' after the first n characters (moving them one place
    // down); the exponent rises by count - n.
    void apply_dot(uint64_t n);
    // Digits below 10^q removed, rounding up from `threshold`, a carry
    // turning `top` characters into '0' and prepending '1' past the first.
    void round(int64_t q, char threshold, char top);
    // Leading zeros stripped, at most n significant digits, the dot after
    // the first digit, the sign, and the exponent text with the exponent
    // when it is not 0; terminates the text.
    void set_scientific(const char* exponent_text, uint64_t n);

    // The steps of set_integer and set_float. A step out of order raises
    // StringException and leaves the text as it was.
    void truncate(uint64_t n);
    void strip_lzs();
    void apply_sign();
    // Appends the marker and the exponent unless it is 0; the room behind
    // the text must also take the terminating NUL (BufferTooSmallException,
    // nothing written).
    void apply_exp(const char* exponent_text);
    void terminate();
    // The text of set_integer (rounded at 10^0) and of set_float (cut to n
    // significant digits, plain or scientific) from the raw digits.
    void finish_integer();
    void finish_float(uint64_t n);
    char* result() const;
};

// out = the digits of x: x scaled by 10^-k into [0, 1 word) when it has a
// word or more (k its decimal exponent, precision a words), then the units
// word and the first D * b digits of the fraction. The buffer holds
// D * b + 31 bytes.
template <typename W>
void to_string_dec(FloatString& out, const ComputeContext& context, char* buffer, const BigFloat<W>& x, uint64_t a,
                   uint64_t b);
// Its scratch bytes.
template <typename W>
uint64_t to_string_dec_scratch_bytes(uint64_t a, uint64_t b, uint64_t tds);

// The radix conversion of to_string_dec's fraction digits. Digit output,
// which functions cannot include, sets it at start-up; unset, the digits
// come from one word product per digit word over the whole fraction, which
// is quadratic.
template <typename W>
struct DecimalConversion {
    // to_string_dec's scratch bytes for a precision of n words and m digit
    // words.
    uint64_t (*scratch_bytes)(uint64_t n, uint64_t m, uint64_t threads);
    // The memory block of converting into m digit words.
    uint64_t (*block_bytes)(uint64_t m, uint64_t threads);
    // output[0, m) = the first m base-B words of the fraction whose n words
    // lie below input_end, most significant last; `block` is 64-byte aligned.
    void (*run)(const ComputeContext& context, W* output, uint64_t m, const W* input_end, uint64_t n, void* block);
};
// Null unsets it.
template <typename W>
void set_decimal_conversion(const DecimalConversion<W>* conversion);

// Library entries: the text pointer through `result`; return 0.
template <typename W>
int float_string_integer(const ComputeContext& context, char** result, char* buffer, const BigInt<W>& x);
template <typename W>
int float_string_float(const ComputeContext& context, char** result, char* buffer, const BigFloat<W>& x, uint64_t n);

}  // namespace kvp
