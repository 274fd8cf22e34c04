// Elements of a layer transform in a test: slots of kernel_vectors vectors
// kernel_stride apart with a sentinel in every spare vector; a lane across
// the slots is checked against the shared scalar reference.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "transforms/vst/kernels/vst_kernel_oracle.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/tables/vst_prime_tables.h"

namespace kvp::vst_oracle {

inline constexpr double spare_sentinel = -12345.0;

// A layout of V vectors per element, only the fields the layers read.
inline VstLayout element_layout(uint64_t vectors, uint32_t kernel_levels = 0) {
    VstLayout layout;
    layout.kernel_levels = kernel_levels;
    layout.kernel_length = vectors * 4;
    layout.kernel_vectors = vectors;
    layout.kernel_stride = vectors + 1;
    return layout;
}

struct Slots {
    uint64_t vectors, stride, count;
    std::vector<VstVector> storage;

    Slots(const VstLayout& layout, uint64_t count)
        : vectors(layout.kernel_vectors), stride(layout.kernel_stride), count(count), storage(count * stride) {
        for (uint64_t j = 0; j < count; ++j)
            for (uint64_t v = vectors; v < stride; ++v)
                for (double& d : storage[j * stride + v].lane) d = spare_sentinel;
    }
    double* data() { return storage[0].lane; }
    uint64_t points() const { return vectors * 4; }
    // Point t (vector t / 4, lane t % 4) of slot j.
    double& at(uint64_t j, uint64_t t) { return storage[j * stride + t / 4].lane[t % 4]; }
    double at(uint64_t j, uint64_t t) const { return storage[j * stride + t / 4].lane[t % 4]; }
    bool spares_intact() const {
        for (uint64_t j = 0; j < count; ++j)
            for (uint64_t v = vectors; v < stride; ++v)
                for (double d : storage[j * stride + v].lane)
                    if (d != spare_sentinel) return false;
        return true;
    }
    void fill_balanced(int64_t p, std::mt19937_64& rng) {
        std::uniform_int_distribution<int64_t> pick(-(p - 1) / 2, (p - 1) / 2);
        for (uint64_t j = 0; j < count; ++j)
            for (uint64_t t = 0; t < points(); ++t) at(j, t) = double(pick(rng));
    }
    // The largest |value| / p over all points.
    double max_ratio(int64_t p) const {
        double worst = 0;
        for (uint64_t j = 0; j < count; ++j)
            for (uint64_t t = 0; t < points(); ++t) worst = std::max(worst, std::fabs(at(j, t)) / double(p));
        return worst;
    }
};

inline bool same_bits(const Slots& a, const Slots& b) {
    return std::memcmp(a.storage.data(), b.storage.data(), a.storage.size() * sizeof(VstVector)) == 0;
}

// The residue of an element of order exactly 2^levels * odd from the record's
// roots: roots[level]^odd.
inline int64_t root_of(const VstPrimeRecord& record, int level, uint64_t odd) {
    const int64_t p = int64_t(record.prime_scalar);
    return power(residue(record.roots[level], p), odd, p);
}

}  // namespace kvp::vst_oracle
