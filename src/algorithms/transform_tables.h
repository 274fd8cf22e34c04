// The program-wide transform table sets of products that bring no context of
// their own. Sets grow by factors of 16 in bit length; a set once returned
// stays valid until the process ends.
#pragma once

#include <cstdint>

namespace kvp {

class TransformTableSet;

// A set whose limit covers products of at least bits + 1024 bits.
TransformTableSet& acquire_transform_tables(uint64_t bits);

}  // namespace kvp
