// What the number-theoretic families' input kernels share: a row's points
// cut into fields of whole bytes (N64, VST and C17; N32's even modes, whose
// points start mid-word), each point's fields to its residue modulo each
// prime by Horner's rule from the top field, over the family's lane
// arithmetic, the word families' rows of residues prime after prime; and the
// per-mode tables of kernels both stage sides pick from.
//
// A lane policy L gives
//   L::Lane                       a vector of points;
//   L::Prime                      one prime's constants, loaded once;
//   L::step(prime, acc, field)    a value congruent to acc 2^B + field, kept
//                                 where the next step cannot overflow;
//   L::finish(prime, acc)         the chain's end in the family's stored range.
// B is the family's own (32 bits for N32, 64 for N64, 48 for the exact
// doubles), as are the step's bounds.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/vector/lane_integers.h"
#include "platform/vector/lane_words.h"
#include "platform/vector/lanes.h"
#include "transforms/ntt/ntt_stage_kernel_table.h"

namespace kvp {

// `length` points of S bytes each at `words` (any alignment, read no
// further) cut into fields of F bytes, the last of L: field f of point j
// (bytes F f on) zero-extended to fields[f * length + j] (32-byte aligned;
// Field of 64 bits, or of 32 where F is at most 4). One unaligned 8-byte
// read and a mask cut a field out, four points a vector; the last four
// points read each field as the 8 bytes ending at its end, since a forward
// read could pass the row's last byte. length is a multiple of 4, at least 8
// where F is below 8.
template <int S, int F, int L, class Field>
void ntt_cut_fields(uint64_t length, Field* fields, const void* words) {
    constexpr int count = (S - L) / F + 1, size = int(sizeof(Field));
    static_assert(F <= size && L <= F && F * (count - 1) + L == S);
    const auto* bytes = static_cast<const unsigned char*>(words);
    const __m256i mask = lanes_set64(int64_t(~uint64_t(0) >> (64 - 8 * F)));
    const __m256i mask_last = lanes_set64(int64_t(~uint64_t(0) >> (64 - 8 * L)));
    // 32-bit fields: the low halves of the four lanes.
    const __m256i narrow = lanes_setr32x8(0, 2, 4, 6, 0, 2, 4, 6);
    const uint64_t body = length - 4;
    for (uint64_t j = 0; j < body; j += 4) {
        const unsigned char* point = bytes + uint64_t(S) * j;
#pragma GCC unroll 8
        for (int f = 0; f < count; ++f) {
            const unsigned char* at = point + F * f;
            __m256i x = lanes_load64x4(at, at + S, at + 2 * S, at + 3 * S);
            if (f + 1 < count ? F < size : L < size) x = lanes_and(x, f + 1 < count ? mask : mask_last);
            if constexpr (size == 8)
                lanes_store(fields + f * length + j, x);
            else
                lanes_store_half<0>(fields + f * length + j, lanes_permutev32(x, narrow));
        }
    }
    for (uint64_t j = body; j < length; ++j) {
        const unsigned char* point = bytes + uint64_t(S) * j;
#pragma GCC unroll 8
        for (int f = 0; f < count; ++f) {
            const int width = f + 1 < count ? F : L;
            uint64_t x;
            std::memcpy(&x, point + F * f + width - 8, 8);
            fields[f * length + j] = Field(x >> (64 - 8 * width));
        }
    }
}

// Primes x Vectors chains side by side, so that their products' latencies
// overlap. field(k, v) is field k (0 the lowest) of vector v; store(q, v, r)
// takes the residue of vector v modulo prime[q].
template <class L, int Fields, int Primes, int Vectors, class FieldAt, class Store>
[[gnu::always_inline]] inline void ntt_horner_residues(const typename L::Prime* prime, FieldAt field, Store store) {
    typename L::Lane acc[Primes][Vectors];
#pragma GCC unroll 4
    for (int v = 0; v < Vectors; ++v) {
        const typename L::Lane top = field(Fields - 1, v);
#pragma GCC unroll 4
        for (int q = 0; q < Primes; ++q) acc[q][v] = top;
    }
#pragma GCC unroll 8
    for (int k = Fields - 2; k >= 0; --k) {
#pragma GCC unroll 4
        for (int v = 0; v < Vectors; ++v) {
            const typename L::Lane x = field(k, v);
#pragma GCC unroll 4
            for (int q = 0; q < Primes; ++q) acc[q][v] = L::step(prime[q], acc[q][v], x);
        }
    }
#pragma GCC unroll 4
    for (int q = 0; q < Primes; ++q)
#pragma GCC unroll 4
        for (int v = 0; v < Vectors; ++v) store(q, v, L::finish(prime[q], acc[q][v]));
}

// The residues of `length` points (a multiple of 4 vectors) modulo Primes
// primes, prime after prime: G primes at a time, the rest in one group after
// them, four vectors of every chain of the group a step. The points' Fields
// fields are rows of `length` words at `fields`; prime j's residues go to
// out + stride * j. prime(j) gives prime j's constants, loaded once a group;
// ahead(j, s) runs before step s of the group from prime j (room for the
// family's reads ahead).
template <class L, int Fields, int Primes, int G, class Word, class MakePrime, class Ahead>
[[gnu::always_inline]] inline void ntt_residue_rows(const Word* fields, uint64_t length, Word* out, uint64_t stride,
                                                    MakePrime&& prime, Ahead&& ahead) {
    constexpr uint64_t lanes = 32 / sizeof(Word), step = 4 * lanes;
    const uint64_t steps = length / step;
    const auto group = [&]<int Q>(int j) {
        const auto constants = [&]<int... q>(std::integer_sequence<int, q...>) {
            return std::array<typename L::Prime, Q>{prime(j + q)...};
        }(std::make_integer_sequence<int, Q>{});
        Word* row[Q];
        for (int q = 0; q < Q; ++q) row[q] = out + stride * uint64_t(j + q);
        for (uint64_t s = 0; s < steps; ++s) {
            ahead(j, s);
            const uint64_t i = step * s;
            const Word* at = fields + i;
            ntt_horner_residues<L, Fields, Q, 4>(
                constants.data(), [&](int k, int v) { return lanes_load(at + uint64_t(k) * length + lanes * v); },
                [&](int q, int v, typename L::Lane r) { lanes_store(row[q] + i + lanes * v, r); });
        }
    };
    int j = 0;
    for (; j + G <= Primes; j += G) group.template operator()<G>(j);
    if constexpr (Primes % G != 0) group.template operator()<Primes % G>(j);
}

// The table of make.template operator()<First + i>() for i = 0 .. Count - 1:
// one entry a mode, built at compile time from the kernel templates.
template <int First, int Count, class Make>
constexpr auto ntt_mode_table(Make make) {
    return [&]<int... I>(std::integer_sequence<int, I...>) {
        return std::array{make.template operator()<First + I>()...};
    }(std::make_integer_sequence<int, Count>{});
}

}  // namespace kvp
