// Limb vectors of the hexadecimal digit extractor's fraction sums: four
// fixed-point fractions side by side, one 64-bit lane each, 48 value bits
// per limb and a signed 16-bit excess on top, so that sums run without
// carry handling. These helpers settle the excess and turn the limbs into
// ordinary words.
#pragma once

#include <cstdint>
#include <span>

namespace kvp {

// One vector: lane j belongs to fraction j.
struct alignas(32) Limb48Vector {
    uint64_t lane[4];
};

// Limbs for a fraction of n 32-bit words: max(2, ceil(32n / 48)).
uint64_t limb48_count(uint64_t n);

// One group of four 48-bit limbs (most significant first) into three
// 64-bit words, lane by lane. The outputs may alias the inputs.
void limb48_pack4(Limb48Vector& out0, Limb48Vector& out1, Limb48Vector& out2, Limb48Vector l0, Limb48Vector l1,
                  Limb48Vector l2, Limb48Vector l3);

// vectors[0] is the most significant limb. Settles each excess into the limb
// above (the excess of vector 0 is dropped: the fraction is taken modulo 1),
// then packs every four limbs into three words in place, vector 0 the most
// significant word. Returns the number of word vectors written,
// min(3 * ceil(n / 4), n); 0 for n = 0.
uint64_t limb48_normalize_pack(Limb48Vector* vectors, uint64_t n);

// Fills the fraction (32-bit words, most significant first) from one lane of
// k packed word vectors: `lane` points at that lane in vector 0 and the
// lane's next word lies 4 words further. Word i of the lane gives fraction
// words 2i (high half) and 2i + 1 (low half, when the fraction has it);
// lane words at or past k read as 0.
void fraction_set_lane(std::span<uint32_t> fraction, const uint64_t* lane, uint64_t k);

}  // namespace kvp
