// What the tests of Code 17's packed steps share: a packed array (`points`
// points of `primes` primes, each prime's point 3Q/4 vectors, four working
// vectors in three as c17_pack48 lays them out), a work area of point slots
// (Q vectors and a spare one each), both canary-filled so that whatever a
// test did not hand to a step must stay as it was, and the sets' extreme
// primes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "transforms/c17/c17_layer_rig.h"
#include "transforms/c17/tables/c17_lanes.h"
#include "transforms/c17/tables/c17_prime_sets.h"

namespace kvp::test {

struct C17PackedBlock {
    uint64_t q, prime_vecs, point_vecs;
    C17Rows rows;
    std::vector<bool> used;  // [point * primes + prime]
    uint64_t primes;

    C17PackedBlock(uint64_t q, uint64_t primes, uint64_t points)
        : q(q), prime_vecs(3 * q / 4), point_vecs(primes * (3 * q / 4)), rows(points * primes * (3 * q / 4)),
          used(points * primes, false), primes(primes) {}

    int64_t* at(uint64_t point, uint64_t prime) { return rows.at(point * point_vecs + prime * prime_vecs); }

    // Residues below 2^48, position e of the point in lane e % 4 of vector e / 4.
    void put(uint64_t point, uint64_t prime, const std::vector<uint64_t>& values) {
        used[point * primes + prime] = true;
        uint64_t* w = reinterpret_cast<uint64_t*>(at(point, prime));
        for (uint64_t g = 0; g < q / 4; ++g)
            for (int l = 0; l < 4; ++l) {
                const uint64_t a[4] = {values[16 * g + l], values[16 * g + 4 + l], values[16 * g + 8 + l],
                                       values[16 * g + 12 + l]};
                uint64_t out[3];
                c17_pack48_lane(a, out);
                for (int u = 0; u < 3; ++u) w[12 * g + 4 * u + l] = out[u];
            }
    }
    std::vector<uint64_t> get(uint64_t point, uint64_t prime) {
        std::vector<uint64_t> values(4 * q);
        const uint64_t* w = reinterpret_cast<const uint64_t*>(at(point, prime));
        for (uint64_t g = 0; g < q / 4; ++g)
            for (int l = 0; l < 4; ++l) {
                const uint64_t in[3] = {w[12 * g + l], w[12 * g + 4 + l], w[12 * g + 8 + l]};
                uint64_t a[4];
                c17_unpack48_lane(in, a);
                for (int u = 0; u < 4; ++u) values[16 * g + 4 * u + l] = a[u];
            }
        return values;
    }
    // Every point of every prime nobody put still holds the canary.
    void expect_untouched() {
        for (uint64_t i = 0; i < used.size(); ++i) {
            if (used[i]) continue;
            const int64_t* w = at(i / primes, i % primes);
            for (uint64_t word = 0; word < 4 * prime_vecs; ++word)
                ASSERT_EQ(w[word], C17Rows::canary) << "point " << i / primes << " prime " << i % primes;
        }
    }
};

// Slots of Q + 1 vectors; put marks a slot as the step's, whose first Q
// vectors it may write.
struct C17WorkArea {
    uint64_t q, V;
    C17Rows rows;
    std::vector<bool> used;

    C17WorkArea(uint64_t q, uint64_t slots) : q(q), V(q + 1), rows(slots * (q + 1)), used(slots, false) {}
    int64_t* slot(uint64_t m) { return rows.at(m * V); }
    // Signed values with junk above bit 51, which no step may read.
    void put(uint64_t m, const std::vector<int64_t>& x) {
        used[m] = true;
        for (uint64_t e = 0; e < 4 * q; ++e) slot(m)[e] = c17_lane_word(x[e], c17_junk[(m + e) % 4]);
    }
    std::vector<int64_t> get(uint64_t m) {
        std::vector<int64_t> y(4 * q);
        for (uint64_t e = 0; e < 4 * q; ++e) y[e] = c17_signed52(slot(m)[e]);
        return y;
    }
    void expect_untouched() {
        for (uint64_t m = 0; m < used.size(); ++m)
            for (uint64_t v = used[m] ? q : 0; v < V; ++v)
                for (int l = 0; l < 4; ++l)
                    ASSERT_EQ(slot(m)[4 * v + l], C17Rows::canary) << "slot " << m << " vector " << v;
    }
};

// The set and index of the smallest or largest prime among the sets of one
// odd factor.
struct C17PrimePick {
    int count, i;
};
inline C17PrimePick c17_extreme_prime(int odd, bool largest) {
    C17PrimePick pick{0, 0};
    uint64_t best = 0;
    for (int count = 4; count <= 9; ++count) {
        const C17PrimeSet* set = c17_prime_set(count, odd);
        for (int i = 0; i < count; ++i) {
            const uint64_t p = set->primes[i];
            if (pick.count == 0 || (largest ? p > best : p < best)) {
                pick = {count, i};
                best = p;
            }
        }
    }
    return pick;
}

}  // namespace kvp::test
