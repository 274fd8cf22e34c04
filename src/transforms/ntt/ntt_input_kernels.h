// What the number-theoretic families' input kernels share: a point cut into
// fields of B bits becomes its residue modulo each prime by Horner's rule
// from the top field, over the family's lane arithmetic; and the per-mode
// tables of kernels both stage sides pick from.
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
#include <utility>

namespace kvp {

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

// The table of make.template operator()<First + i>() for i = 0 .. Count - 1:
// one entry a mode, built at compile time from the kernel templates.
template <int First, int Count, class Make>
constexpr auto ntt_mode_table(Make make) {
    return [&]<int... I>(std::integer_sequence<int, I...>) {
        return std::array{make.template operator()<First + I>()...};
    }(std::make_integer_sequence<int, Count>{});
}

}  // namespace kvp
