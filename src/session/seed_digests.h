// Small routines behind sessions and validation files: the per-run seed,
// SHA-256 digests folded to two 64-bit words, and 64-bit words as text of
// 16 lower-case hexadecimal digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace kvp {

// The sum of the SHA-512 state words after digesting the seconds since the
// epoch and the time-stamp counter, each as 8 bytes, low byte first.
uint64_t make_random_seed();
// Eight draws of the C library's generator, the low byte of the k-th one
// being byte k of the value.
uint64_t random_u64_from_bytes();

// With D0..D3 the digest's words paired low half first: y = D2 ^ D3 and
// x = D0 ^ D1 ^ y.
std::pair<uint64_t, uint64_t> sha256_of_text(const void* bytes, size_t length);
// The code units as bytes, low byte first; x = D3 ^ D0, y = D2 ^ D1.
std::pair<uint64_t, uint64_t> sha256_of_text_utf16(std::u16string_view text);

// Most significant digit first; `out` receives 16 characters and no
// terminator.
void word_to_hex(uint64_t word, char* out);
std::string word_to_hex(uint64_t word);
void words_to_hex(char* out, const uint64_t* words, size_t count);
// Exactly 16 characters; what is not a lower-case hexadecimal digit is not
// refused, it only gives a meaningless word.
uint64_t hex_to_word(const char* text);
void hex_to_words(uint64_t* out, const char* text, size_t count);

}  // namespace kvp
