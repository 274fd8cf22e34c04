/*
 * Defines the 64-bit NTT's algorithm objects, one kind for memory and one for far memory, each for
 * 32-bit and 64-bit words. Callers get them from the two accessors; prepare_tables on either kind
 * raises the same n64 entry of the caller's MulSizer.
 */
#include "transforms/ntt64/ntt64_algorithm.h"

#include "multiply/table_sizers.h"

namespace kvp {

template <typename W>
Ntt64Algorithm<W>::Ntt64Algorithm() : PendingAlgorithm<W>(uint64_t(7) << 59, "N64", "64-bit NTT", "NTT64", "64-bit NTT") {}

template <typename W>
void Ntt64Algorithm<W>::prepare_tables(MulSizer& sizer, uint64_t bits) const {
    raise_table_sizer(sizer.n64, bits);
}

template <typename W>
Ntt64SwapAlgorithm<W>::Ntt64SwapAlgorithm() : PendingSwapAlgorithm<W>(uint64_t(7) << 59, "N64", "64-bit NTT", "NTT64", "64-bit NTT") {}

template <typename W>
void Ntt64SwapAlgorithm<W>::prepare_tables(MulSizer& sizer, uint64_t bits) const {
    raise_table_sizer(sizer.n64, bits);
}

template <typename W>
const Ntt64Algorithm<W>& ntt64_algorithm() {
    // Built on the first call, once per word type, even when several threads arrive together;
    // later calls return the same object.
    static const Ntt64Algorithm<W> algorithm;
    return algorithm;
}

template <typename W>
const Ntt64SwapAlgorithm<W>& ntt64_swap_algorithm() {
    static const Ntt64SwapAlgorithm<W> algorithm;
    return algorithm;
}

// Both word types are instantiated here, beside the member bodies they need.
template class Ntt64Algorithm<uint32_t>;
template class Ntt64Algorithm<uint64_t>;
template const Ntt64Algorithm<uint32_t>& ntt64_algorithm<uint32_t>();
template const Ntt64Algorithm<uint64_t>& ntt64_algorithm<uint64_t>();
template class Ntt64SwapAlgorithm<uint32_t>;
template class Ntt64SwapAlgorithm<uint64_t>;
template const Ntt64SwapAlgorithm<uint32_t>& ntt64_swap_algorithm<uint32_t>();
template const Ntt64SwapAlgorithm<uint64_t>& ntt64_swap_algorithm<uint64_t>();

}  // namespace kvp
