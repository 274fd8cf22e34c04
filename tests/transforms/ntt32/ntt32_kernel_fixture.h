// What the tests of the 32-bit NTT's fixed-length kernels share: records of
// the two extreme table primes built by the program's builder, blocks between
// guard vectors, aligned buffers and random reduced values.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "ntt32_oracle.h"
#include "ntt32_scalar_kernels.h"
#include "support/guarded_block.h"
#include "transforms/ntt/ntt_reference.h"
#include "transforms/ntt32/ntt32_primes.h"
#include "transforms/ntt32/ntt32_records.h"

namespace kvp::test {

// The two ends of the table primes; both have 2^19 * 315 | p - 1, so every
// base and every level of the kernels.
inline constexpr uint32_t ntt32_kernel_primes[2] = {0x7FF80001, 0x4EC00001};
inline constexpr int32_t ntt32_kernel_record_levels = 19;

struct Ntt32FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Ntt32Aligned = std::unique_ptr<T, Ntt32FreeDeleter>;

// count T's on a 64-byte boundary.
template <class T>
Ntt32Aligned<T> ntt32_aligned(uint64_t count) {
    return Ntt32Aligned<T>(static_cast<T*>(std::aligned_alloc(64, (count * sizeof(T) + 63) / 64 * 64)));
}

// The record of table prime p for base b with its tables to level a, its
// root of order b 2^19 the tests' own. Poisoned, every level entry a kernel
// of a levels must not read (vector entries other than 4 .. a, scalar ones
// other than 3) points at rows of a wrong root with true quotients.
struct Ntt32KernelRecord {
    uint32_t prime, root, inverse_2b;
    uint32_t base, levels;
    std::unique_ptr<Ntt32PrimeRecord> record = std::make_unique<Ntt32PrimeRecord>();
    Ntt32Aligned<Ntt32ShoupRow> area, poison_rows;
    Ntt32Aligned<Ntt32ShoupPair> poison_pairs;

    Ntt32KernelRecord(uint32_t p, uint32_t b, uint32_t a, bool poisoned = false) : prime(p), base(b), levels(a) {
        const uint64_t order = uint64_t(b) << ntt32_kernel_record_levels;
        root = uint32_t(prime_field_root(PrimeField{p}, order));
        inverse_2b = uint32_t(ntt32_test::inv_mod(2 * b, p));
        const Ntt32TableSpec spec{1,      int8_t(b), int8_t(ntt32_kernel_record_levels), &prime, &root, &inverse_2b,
                                  nullptr, nullptr,  0,                                  0};
        ntt32_build_prime_record(record.get(), spec, 0);
        const Ntt32TableLevels table_levels{a, 3};
        area = ntt32_aligned<Ntt32ShoupRow>(ntt32_table_bytes(b, table_levels) / sizeof(Ntt32ShoupRow) + 1);
        ntt32_roots_init(record.get(), area.get(), table_levels);
        if (poisoned) poison();
    }
    const Ntt32PrimeRecord& operator*() const { return *record; }
    // The scalar block transform over the record's root of order b 2^a.
    Ntt32ScalarBlock math() const { return {base, levels, prime, record->ladder_w[levels].value}; }

    void poison() {
        constexpr uint32_t rows = 64, pairs = 16;
        poison_rows = ntt32_aligned<Ntt32ShoupRow>(rows);
        poison_pairs = ntt32_aligned<Ntt32ShoupPair>(pairs);
        const uint64_t wrong = ntt32_test::pow_mod(root, 3, prime);
        uint64_t x = 7;
        for (uint32_t i = 0; i < 8 * rows; i++, x = x * wrong % prime) {
            poison_rows.get()[i / 8].value[i % 8] = uint32_t(x);
            poison_rows.get()[i / 8].quotient[i % 8] = ntt32_test::exact_quotient(uint32_t(x), prime);
        }
        for (uint32_t i = 0; i < pairs; i++, x = x * wrong % prime)
            poison_pairs.get()[i] = {uint32_t(x), ntt32_test::exact_quotient(uint32_t(x), prime)};
        Ntt32PrimeRecord& r = *record;
        for (uint32_t i = 0; i < 32; i++) {
            if (i < 4 || i > levels) r.vector_twiddles_fwd[i] = r.vector_twiddles_inv[i] = poison_rows.get();
            if (i != 3) r.scalar_twiddles_fwd[i] = r.scalar_twiddles_inv[i] = poison_pairs.get();
        }
    }
};

// One poisoned record per (p, b, a), built on first use.
inline const Ntt32KernelRecord& ntt32_poisoned_record(uint32_t p, uint32_t b, uint32_t a) {
    static std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::unique_ptr<Ntt32KernelRecord>> records;
    auto& slot = records[{p, b, a}];
    if (!slot) slot = std::make_unique<Ntt32KernelRecord>(p, b, a, true);
    return *slot;
}

// L words between two guard vectors on each side; the guards keep their
// pattern (the guard word plus its position), the block starts as a pattern
// of its own.
struct Ntt32Guarded : GuardedArray<uint32_t> {
    static constexpr uint32_t guard_words = 16, guard = 0xA5C3E10Fu;

    explicit Ntt32Guarded(uint32_t L)
        : GuardedArray<uint32_t>(
              L, [](uint64_t i) { return uint32_t(guard + i); }, guard_words, guard_words) {
        fill(0xDEADBEEFu);
    }
    Ntt32Guarded(uint32_t L, const std::vector<uint32_t>& v) : Ntt32Guarded(L) { set(v); }
    std::vector<uint32_t> words() const { return values(); }
};

template <class Generator>
std::vector<uint32_t> ntt32_random_reduced(uint32_t n, uint32_t p, Generator& gen) {
    std::vector<uint32_t> v(n);
    for (uint32_t& x : v) x = uint32_t(gen() % p);
    return v;
}

}  // namespace kvp::test
