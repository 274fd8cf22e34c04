// Conversions between the three forms digits take: digit values (one byte
// per digit, 0-9 or 0-15), ASCII text (lower-case "a"-"f"), and words
// (a number's words, least significant first, or a compressed file's words
// in digit order). Plain functions over caller buffers; none allocates.
#pragma once

#include <cstdint>

namespace kvp {

// Text kernels: true when at least one input byte was invalid. Every byte is
// converted anyway; the output may be the input.
bool ascii_to_digits_dec(char* out, const char* in, uint64_t n);
bool ascii_to_digits_hex(char* out, const char* in, uint64_t n);
bool digits_to_ascii_dec(char* out, const char* in, uint64_t n);
bool digits_to_ascii_hex(char* out, const char* in, uint64_t n);

// Number words to digit values, the last (most significant) word's digits
// first; out holds count x (digits per word) bytes. Decimal words must be
// below 10^9 (10^19); a larger word gives a first "digit" above 9.
void unpack_dec_words(char* out, const uint32_t* in, uint64_t count);
void unpack_hex_words(char* out, const uint32_t* in, uint64_t count);
void unpack_dec_words64(char* out, const uint64_t* in, uint64_t count);
void unpack_hex_words64(char* out, const uint64_t* in, uint64_t count);

// File words (19 decimal or 16 hexadecimal digits each, first digit most
// significant) to digit values and back, word k holding digit block k. The
// packers return true when a digit value is at or above the radix.
void unpack_dec_file_words(char* out, const uint64_t* in, uint64_t count);
void unpack_hex_file_words(char* out, const uint64_t* in, uint64_t count);
bool pack_dec_file_words(uint64_t* out, const char* in, uint64_t count);
bool pack_hex_file_words(uint64_t* out, const char* in, uint64_t count);

}  // namespace kvp
