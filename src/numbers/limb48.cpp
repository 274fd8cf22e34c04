#include "numbers/limb48.h"

namespace kvp {

namespace {

constexpr uint64_t kLimbMask = (uint64_t(1) << 48) - 1;

}  // namespace

uint64_t limb48_count(uint64_t n) {
    if (n <= 1) return 2;
    return (32 * n + 47) / 48;
}

void limb48_pack4(Limb48Vector& out0, Limb48Vector& out1, Limb48Vector& out2, Limb48Vector l0, Limb48Vector l1,
                  Limb48Vector l2, Limb48Vector l3) {
    for (int j = 0; j < 4; j++) {
        out0.lane[j] = l0.lane[j] << 16 | l1.lane[j] >> 32;
        out1.lane[j] = l1.lane[j] << 32 | l2.lane[j] >> 16;
        out2.lane[j] = l2.lane[j] << 48 | l3.lane[j];
    }
}

uint64_t limb48_normalize_pack(Limb48Vector* vectors, uint64_t n) {
    if (n == 0) return 0;

    // Each excess is a signed 16-bit count of 2^48 units, settled into the
    // limb above before that limb gives up its own.
    for (uint64_t i = n - 1; i > 0; i--) {
        for (int j = 0; j < 4; j++) {
            const uint64_t raw = vectors[i].lane[j];
            vectors[i].lane[j] = raw & kLimbMask;
            vectors[i - 1].lane[j] += static_cast<uint64_t>(static_cast<int64_t>(raw) >> 48);
        }
    }
    for (int j = 0; j < 4; j++) vectors[0].lane[j] &= kLimbMask;

    // Group g writes vectors 3g to 3g + 2, all at or below the first vector
    // it reads, so the packing runs in place.
    const uint64_t groups = (n - 1) / 4 + 1;
    const Limb48Vector zero{};
    for (uint64_t g = 0; g < groups; g++) {
        const uint64_t in = 4 * g;
        Limb48Vector packed[3];
        limb48_pack4(packed[0], packed[1], packed[2], vectors[in], in + 1 < n ? vectors[in + 1] : zero,
                     in + 2 < n ? vectors[in + 2] : zero, in + 3 < n ? vectors[in + 3] : zero);
        for (uint64_t o = 0; o < 3; o++) {
            if (3 * g + o < n) vectors[3 * g + o] = packed[o];
        }
    }
    const uint64_t words = 3 * groups;
    return words < n ? words : n;
}

void fraction_set_lane(std::span<uint32_t> fraction, const uint64_t* lane, uint64_t k) {
    const uint64_t m = fraction.size();
    if (m == 0) return;
    for (uint64_t i = 0; i <= (m - 1) / 2; i++) {
        const uint64_t word = i < k ? lane[4 * i] : 0;
        fraction[2 * i] = static_cast<uint32_t>(word >> 32);
        if (2 * i + 1 < m) fraction[2 * i + 1] = static_cast<uint32_t>(word);
    }
}

}  // namespace kvp
