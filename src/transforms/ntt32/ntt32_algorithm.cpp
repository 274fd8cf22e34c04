/*
 * Builds the 32-bit NTT's algorithm object for 32- and 64-bit words, shared through one accessor,
 * and passes table requests on to the sizer's n32 entry.
 */
#include "transforms/ntt32/ntt32_algorithm.h"

#include "multiply/table_sizers.h"

namespace kvp {

// The cast widens before the shift: 9 * 2^28 = 2415919104 is above the largest 32-bit int.
template <typename W>
Ntt32Algorithm<W>::Ntt32Algorithm() : PendingAlgorithm<W>(uint64_t(9) << 28, "N32", "32-bit NTT", "NTT32", "32-bit NTT") {}

template <typename W>
void Ntt32Algorithm<W>::prepare_tables(MulSizer& sizer, uint64_t bits) const {
    raise_table_sizer(sizer.n32, bits);
}

template <typename W>
const Ntt32Algorithm<W>& ntt32_algorithm() {
    // Built on the first call, once per W even when threads race; later calls return the same
    // object.
    static const Ntt32Algorithm<W> algorithm;
    return algorithm;
}

template class Ntt32Algorithm<uint32_t>;
template class Ntt32Algorithm<uint64_t>;
template const Ntt32Algorithm<uint32_t>& ntt32_algorithm<uint32_t>();
template const Ntt32Algorithm<uint64_t>& ntt32_algorithm<uint64_t>();

}  // namespace kvp
