/*
 * Multiplies by rows: each word of the shorter operand scales the longer one and adds it into the
 * output, shifted by that word's index.
 */
#include "multiply/basecase.h"

#include <utility>

namespace kvp {

namespace {

// lo + hi * W of a * b + add1 + add2; never overflows two words.
inline uint32_t mul_add2(uint32_t a, uint32_t b, uint32_t add1, uint32_t add2, uint32_t& hi) {
    // With B = 2^32 the largest value is (B-1)^2 + 2(B-1) = B^2 - 1, which just fits.
    const uint64_t t = static_cast<uint64_t>(a) * b + add1 + add2;
    hi = static_cast<uint32_t>(t >> 32);
    return static_cast<uint32_t>(t);
}
inline uint64_t mul_add2(uint64_t a, uint64_t b, uint64_t add1, uint64_t add2, uint64_t& hi) {
    const unsigned __int128 t = static_cast<unsigned __int128>(a) * b + add1 + add2;
    hi = static_cast<uint64_t>(t >> 64);
    return static_cast<uint64_t>(t);
}

}  // namespace

template <typename W>
void basecase_mul(W* out, const W* a, uint64_t na, const W* b, uint64_t nb) {
    // Puts the longer operand in the inner loop; only the local copies are swapped.
    if (na < nb) {
        std::swap(a, b);
        std::swap(na, nb);
    }
    // The rows add to what out holds, so it must start at zero.
    for (uint64_t i = 0; i < na + nb; i++) out[i] = 0;
    for (uint64_t j = 0; j < nb; j++) {
        const W m = b[j];
        W carry = 0;
        W* row = out + j;
        for (uint64_t i = 0; i < na; i++) row[i] = mul_add2(a[i], m, row[i], carry, carry);
        // No earlier row reached this word, so the carry is stored, not added.
        row[na] = carry;
    }
}

template void basecase_mul<uint32_t>(uint32_t*, const uint32_t*, uint64_t, const uint32_t*, uint64_t);
template void basecase_mul<uint64_t>(uint64_t*, const uint64_t*, uint64_t, const uint64_t*, uint64_t);

}  // namespace kvp
