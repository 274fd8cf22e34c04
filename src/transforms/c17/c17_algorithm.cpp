/*
 * Defines the C17 algorithm objects for work in memory and in far memory, one shared object of
 * each kind per word type. Both kinds are built from the same arguments and size the same table
 * entry.
 */
#include "transforms/c17/c17_algorithm.h"

#include "multiply/table_sizers.h"

namespace kvp {

// The cast makes the shift 64 bits wide; a 32-bit int cannot be shifted by 42.
template <typename W>
C17Algorithm<W>::C17Algorithm() : PendingAlgorithm<W>(uint64_t(75) << 42, "C17", "Code 17 Experiment", "C17v1", "Code 17 Experiment") {}

template <typename W>
void C17Algorithm<W>::prepare_tables(MulSizer& sizer, uint64_t bits) const {
    raise_table_sizer(sizer.c17, bits);
}

template <typename W>
C17SwapAlgorithm<W>::C17SwapAlgorithm() : PendingSwapAlgorithm<W>(uint64_t(75) << 42, "C17", "Code 17 Experiment", "C17v1", "Code 17 Experiment") {}

template <typename W>
void C17SwapAlgorithm<W>::prepare_tables(MulSizer& sizer, uint64_t bits) const {
    // Raises the same sizer entry as the in-memory algorithm, so one c17 entry covers both.
    raise_table_sizer(sizer.c17, bits);
}

template <typename W>
const C17Algorithm<W>& c17_algorithm() {
    // Built on the first call for each W and kept until the program ends, so callers may hold the
    // reference.
    static const C17Algorithm<W> algorithm;
    return algorithm;
}

template <typename W>
const C17SwapAlgorithm<W>& c17_swap_algorithm() {
    static const C17SwapAlgorithm<W> algorithm;
    return algorithm;
}

template class C17Algorithm<uint32_t>;
template class C17Algorithm<uint64_t>;
template const C17Algorithm<uint32_t>& c17_algorithm<uint32_t>();
template const C17Algorithm<uint64_t>& c17_algorithm<uint64_t>();
template class C17SwapAlgorithm<uint32_t>;
template class C17SwapAlgorithm<uint64_t>;
template const C17SwapAlgorithm<uint32_t>& c17_swap_algorithm<uint32_t>();
template const C17SwapAlgorithm<uint64_t>& c17_swap_algorithm<uint64_t>();

}  // namespace kvp
