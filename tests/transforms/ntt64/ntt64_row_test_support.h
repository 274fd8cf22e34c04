// What the tests of the transform across rows share: a prime record with
// scalar twiddles up to level 16 (the smallest and largest primes), a
// layout holding only the fields the passes read, rows as vectors of words,
// the textbook levels restricted to the rows' positions, and a
// canary-guarded row area; twiddle rows of known ratios and what they do.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "transforms/ntt64/ntt64_kernel_test_support.h"
#include "transforms/ntt64/ntt64_twiddle_row_filler.h"
#include "transforms/ntt64/ntt64_twiddle_rows.h"

namespace kvp::test {

inline constexpr uint32_t max_span = 16;

// A prime record with scalar twiddles up to level 16, no vector tables.
struct ColumnRecord {
    std::unique_ptr<Ntt64PrimeRecord> record = std::make_unique<Ntt64PrimeRecord>();
    std::vector<Ntt64ShoupLanes> area;
    uint64_t p = 0;

    ColumnRecord(int32_t prime_count, bool largest) {
        const int32_t index = extreme_prime(prime_count, largest);
        ntt64_build_prime_record(record.get(), *ntt64_find_spec(prime_count, 1), index);
        const Ntt64TableLevels levels{2, max_span};
        area.resize(ntt64_table_bytes(1, levels) / sizeof(Ntt64ShoupLanes) + 1);
        ntt64_roots_init(record.get(), area.data(), levels);
        p = record->prime;
    }
    // A root of order 2^t from the record's checked root ladder, not its tables.
    uint64_t root(uint32_t t, bool inverse) const {
        const uint64_t w = (inverse ? record->root_inv : record->root)[t].value;
        EXPECT_EQ(oracle_pow(w, uint64_t(1) << (t - 1), p), p - 1);
        return w;
    }
};

inline const ColumnRecord& small_prime() {
    static const ColumnRecord r(3, false);
    return r;
}
inline const ColumnRecord& large_prime() {
    static const ColumnRecord r(11, true);
    return r;
}

// Only the fields the passes read: n vectors a row, padded rows n + 1 apart,
// dense rows `primes` * n apart.
inline Ntt64Layout row_layout(uint64_t n, uint32_t primes) {
    Ntt64Layout l;
    l.kernel_vectors = n;
    l.kernel_length = 4 * n;
    l.block_stride = n + 1;
    l.prime_count = primes;
    l.stored_block = n;
    l.stored_row = n * primes;
    return l;
}

using Rows = std::vector<std::vector<uint64_t>>;

// The textbook levels of a length-2^t transform in natural order, on the
// entries at c + k * 2^(t - a) only (the others never meet them): forward
// the first a decimation-in-frequency levels, inverse their mirror in time.
inline void textbook_levels(Rows& x, uint32_t a, uint32_t t, uint64_t c, bool inverse, uint64_t w, uint64_t p) {
    const uint64_t spacing = uint64_t(1) << (t - a), length = uint64_t(1) << t;
    for (uint32_t i = 0; i < a; ++i) {
        const uint32_t level = inverse ? a - 1 - i : i;
        const uint64_t half = length >> (level + 1);
        const uint64_t step = oracle_pow(w, uint64_t(1) << level, p);
        for (uint64_t k = 0; k < x.size(); ++k) {
            const uint64_t index = c + k * spacing;
            if (index % (2 * half) >= half) continue;
            const uint64_t power = oracle_pow(step, index % (2 * half), p);
            std::vector<uint64_t>& lo = x[k];
            std::vector<uint64_t>& hi = x[k + half / spacing];
            for (size_t m = 0; m < lo.size(); ++m) {
                const uint64_t u = lo[m] % p, v = inverse ? oracle_mul(hi[m], power, p) : hi[m] % p;
                lo[m] = oracle_add(u, v, p);
                hi[m] = inverse ? oracle_add(u, p - v, p) : oracle_mul(oracle_add(u, p - v, p), power, p);
            }
        }
    }
}

enum class Fill { random, top };  // top: p - 1 forward, 2p - 1 inverse

inline Rows make_rows(uint64_t count, uint64_t n, uint64_t p, bool inverse, Fill fill, uint64_t seed) {
    Rows rows(count);
    for (uint64_t k = 0; k < count; ++k) {
        if (fill == Fill::top)
            rows[k].assign(4 * n, inverse ? 2 * p - 1 : p - 1);
        else
            rows[k] = inverse ? lazy_words(4 * n, p, seed + k) : random_words(uint32_t(4 * n), p, seed + k);
    }
    return rows;
}

// Rows k at first + k * pitch words of a canary-filled area.
struct RowArea {
    CanaryVectors area;
    uint64_t pitch;  // words
    uint64_t count, words_per_row;
    RowArea(uint64_t count, uint64_t pitch_vectors, uint64_t n, uint64_t lead_vectors = 0)
        : area(count * pitch_vectors + lead_vectors + 2), pitch(4 * pitch_vectors), count(count),
          words_per_row(4 * n), lead(4 * lead_vectors) {}
    uint64_t* first() { return area.words() + lead; }
    void put(const Rows& rows) {
        for (uint64_t k = 0; k < count; ++k)
            std::copy(rows[k].begin(), rows[k].end(), first() + k * pitch);
    }
    Rows get() {
        Rows rows(count);
        for (uint64_t k = 0; k < count; ++k) rows[k].assign(first() + k * pitch, first() + k * pitch + words_per_row);
        return rows;
    }
    // Nothing outside the rows was written.
    bool untouched_outside() {
        uint64_t* base = first();
        return area.others_hold(count * words_per_row,
                                [&](uint64_t i) { return base + (i / words_per_row) * pitch + i % words_per_row; });
    }
    uint64_t lead;
};

inline void expect_rows_equal(const Rows& got, const Rows& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], want[k]) << what << " row " << k;
}

inline void expect_rows_congruent(const Rows& got, const Rows& want, uint64_t p, const std::string& what) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) expect_congruent_below_2p(got[k], want[k], p, what + " row " + std::to_string(k));
}

// Twiddle rows of ratios u_r (random powers of the root of order 2^16, or 1)
// whose next vector is elements first_r .. first_r + 3, first_r a random
// multiple of 4; `inverse()` holds the inverse ratios at the same elements.
struct TwiddleRowSet {
    std::vector<Ntt64TwiddleRow> rows;
    std::vector<uint64_t> ratio, first;
    uint64_t p;

    TwiddleRowSet(const ColumnRecord& cr, uint64_t count, uint64_t seed, bool identity = false)
        : rows(count), ratio(count, 1), first(count, 0), p(cr.p) {
        std::mt19937_64 rng(seed);
        const uint64_t w = cr.record->root[max_span].value;
        for (uint64_t r = 0; r < count; ++r) {
            if (!identity) {
                ratio[r] = oracle_pow(w, rng() % (uint64_t(1) << max_span), p);
                first[r] = 4 * (rng() % 5000);
            }
        }
        if (count > 1 && !identity) ratio[1] = p - 1;  // order 2: signs alternate
        fill();
    }
    void fill() {
        for (uint64_t r = 0; r < rows.size(); ++r) fill_twiddle_row(rows[r], ratio[r], first[r], 1, p);
    }
    TwiddleRowSet inverse() const {
        TwiddleRowSet t = *this;
        for (uint64_t& u : t.ratio) u = oracle_pow(u, p - 2, p);
        t.fill();
        return t;
    }
    // Row r of x (at `from` + r) times u_r^(first_r + m) at word m.
    void apply(Rows& x, uint64_t from = 0) const {
        for (uint64_t r = 0; r < x.size(); ++r)
            for (size_t m = 0; m < x[r].size(); ++m)
                x[r][m] = oracle_mul(x[r][m], oracle_pow(ratio[from + r], first[from + r] + m, p), p);
    }
    // Rows [begin, end) moved `elements` on, the others where they started.
    void expect_advanced(uint64_t begin, uint64_t end, uint64_t elements, const std::string& what) const {
        for (uint64_t r = 0; r < rows.size(); ++r) {
            const uint64_t at = first[r] + (r >= begin && r < end ? elements : 0);
            for (uint64_t l = 0; l < 4; ++l)
                ASSERT_EQ(rows[r].current[l], oracle_pow(ratio[r], at + l, p)) << what << " twiddle row " << r;
        }
    }
};

// x times 2^a, word by word, against the reduced values of got.
inline void expect_scaled_back(const Rows& got, const Rows& x, uint32_t a, uint64_t p, const std::string& what) {
    for (size_t k = 0; k < x.size(); ++k)
        for (size_t m = 0; m < x[k].size(); ++m) {
            ASSERT_LT(got[k][m], 2 * p) << what;
            ASSERT_EQ(got[k][m] % p, oracle_mul(x[k][m], uint64_t(1) << a, p)) << what << " row " << k;
        }
}

inline Rows canaries(uint64_t rows, uint64_t n) { return Rows(rows, std::vector<uint64_t>(4 * n, CanaryVectors::canary)); }

// The oracle's textbook levels across the rows, each word position its own
// length-2^a transform: forward in natural order to bit-reversed, inverse back.
inline void oracle_levels_across(Rows& x, uint32_t a, bool inverse, uint64_t w, uint64_t p) {
    std::vector<uint64_t> column(x.size());
    for (size_t m = 0; m < x[0].size(); ++m) {
        for (size_t r = 0; r < x.size(); ++r) column[r] = x[r][m];
        (inverse ? oracle_dit_levels : oracle_dif_levels)(column, a, w, p);
        for (size_t r = 0; r < x.size(); ++r) x[r][m] = column[r];
    }
}

// The forward formula: the textbook levels, rows bit-reversed, times the twiddles.
inline Rows forward_formula(const ColumnRecord& cr, uint32_t a, Rows x, const TwiddleRowSet& tw) {
    oracle_levels_across(x, a, false, cr.root(a, false), cr.p);
    tw.apply(x);
    return x;
}

// The inverse formula: the twiddles first, then the textbook levels in time.
inline Rows inverse_formula(const ColumnRecord& cr, uint32_t a, Rows y, const TwiddleRowSet& tw) {
    tw.apply(y);
    oracle_levels_across(y, a, true, cr.root(a, true), cr.p);
    return y;
}

inline Rows inverse_input(uint64_t rows, uint64_t n, uint64_t p, bool all_ones, uint64_t seed) {
    Rows y = make_rows(rows, n, p, true, Fill::random, seed);
    for (auto& row : y)
        for (size_t m = 0; m < row.size(); m += 5) row[m] = all_ones ? ~uint64_t(0) : row[m] * 0x9e3779b97f4a7c15u;
    return y;
}

}  // namespace kvp::test
