// A packed array for the tests of Code 17's packed steps: `points` points of
// `primes` primes, each prime's point 3Q/4 vectors (four working vectors in
// three, c17_pack48's layout), every word a canary until a test puts a point
// there. What a step may not write is every point nobody put.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "transforms/c17/c17_layer_rig.h"
#include "transforms/c17/tables/c17_lanes.h"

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

}  // namespace kvp::test
