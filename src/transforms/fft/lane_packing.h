// The four side-by-side fraction sums of the hexadecimal digit extractor
// (numbers/limb48.h) settled and packed with four-lane vectors, one limb
// vector per load and store. The result is the same as limb48_normalize_pack:
// each lane's value modulo 1 as 64-bit words, most significant first, the
// bits after the last limb zero, and the vectors past the packed words
// keeping their settled limbs. A lane is read back into a fraction with
// fraction_set_lane.
#pragma once

#include <cstdint>

#include "numbers/limb48.h"

namespace kvp {

// Settles the excesses of vectors n - 1 .. 1 into the limb above (the excess
// of vector 0 is dropped), then packs every four limbs into three words in
// place. Lanes never exchange carries. Returns the packed word vectors per
// lane, min(n, 3 * ceil(n / 4)); 0 for n = 0. Writes nothing past vector
// n - 1; `vectors` keeps its 32-byte alignment.
uint64_t normalize_pack_lanes48(Limb48Vector* vectors, uint64_t n);

}  // namespace kvp
