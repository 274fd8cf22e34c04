/*
 * Sets up the in-memory and swap algorithm objects of the Vector Transform for 32-bit and 64-bit
 * words and hands out one shared object of each. Both kinds prepare their tables in the same way,
 * through the VST entry of the caller's sizer.
 */
#include "transforms/vst/vst_algorithm.h"

#include "multiply/table_sizers.h"

namespace kvp {

template <typename W>
VstAlgorithm<W>::VstAlgorithm() : PendingAlgorithm<W>(uint64_t(81) << 42, "VST", "VST Algorithm", "VSTv2", "VST Algorithm") {}

template <typename W>
void VstAlgorithm<W>::prepare_tables(MulSizer& sizer, uint64_t bits) const {
    // The method is const because the change goes to the caller's sizer, not to the algorithm
    // object.
    raise_table_sizer(sizer.vst, bits);
}

template <typename W>
VstSwapAlgorithm<W>::VstSwapAlgorithm() : PendingSwapAlgorithm<W>(uint64_t(81) << 42, "VST", "VST Algorithm", "VSTv2", "VST Algorithm") {}

template <typename W>
void VstSwapAlgorithm<W>::prepare_tables(MulSizer& sizer, uint64_t bits) const {
    raise_table_sizer(sizer.vst, bits);
}

template <typename W>
const VstAlgorithm<W>& vst_algorithm() {
    // Built on the first call for each word type; the language makes that first call thread-safe.
    static const VstAlgorithm<W> algorithm;
    return algorithm;
}

template <typename W>
const VstSwapAlgorithm<W>& vst_swap_algorithm() {
    static const VstSwapAlgorithm<W> algorithm;
    return algorithm;
}

template class VstAlgorithm<uint32_t>;
template class VstAlgorithm<uint64_t>;
template const VstAlgorithm<uint32_t>& vst_algorithm<uint32_t>();
template const VstAlgorithm<uint64_t>& vst_algorithm<uint64_t>();
template class VstSwapAlgorithm<uint32_t>;
template class VstSwapAlgorithm<uint64_t>;
template const VstSwapAlgorithm<uint32_t>& vst_swap_algorithm<uint32_t>();
template const VstSwapAlgorithm<uint64_t>& vst_swap_algorithm<uint64_t>();

}  // namespace kvp
