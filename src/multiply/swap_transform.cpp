/*
 * Supplies the default bodies of the transform interface, so that a concrete transform need only
 * write the 32-bit operations it supports. The 64-bit forms convert counts and call the virtual
 * 32-bit form, which lands in the derived class's override. The cyclic and negacyclic defaults end
 * in invalid_function_parameters, so a 64-bit half without an overridden 32-bit one ends there
 * too.
 */
#include "multiply/swap_transform.h"

#include "core/assertion.h"

namespace kvp {

// Only the word count is doubled: 10 words of 64 bits become 20 of 32. Both offsets are in bytes
// and pass unchanged.
void SwapTransform::forward64(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                              uint64_t spectrum_offset, uint64_t length, FarMemory& source,
                              uint64_t source_offset) const {
    forward(node, workspace, spectrum, spectrum_offset, 2 * length, source, source_offset);
}

// Both window ends are doubled, so 64-bit words [3, 5) become 32-bit words [6, 10).
void SwapTransform::inverse64(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                              uint64_t spectrum_offset, uint64_t s, FarMemory& destination,
                              uint64_t destination_offset, uint64_t end) const {
    inverse(node, workspace, spectrum, spectrum_offset, 2 * s, destination, destination_offset, 2 * end);
}

void SwapTransform::forward_cyclic64(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                                     uint64_t spectrum_offset, uint64_t length, FarMemory& source,
                                     uint64_t source_offset) const {
    forward_cyclic(node, workspace, spectrum, spectrum_offset, 2 * length, source, source_offset);
}

void SwapTransform::forward_negacyclic64(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                                         uint64_t spectrum_offset, uint64_t length, FarMemory& source,
                                         uint64_t source_offset) const {
    forward_negacyclic(node, workspace, spectrum, spectrum_offset, 2 * length, source, source_offset);
}

void SwapTransform::forward_cyclic(StatusNode*, const SwapScanContext&, FarMemory&, uint64_t, uint64_t, FarMemory&,
                                   uint64_t) const {
    invalid_function_parameters();
}

// No value is returned here; the body relies on invalid_function_parameters not coming back.
uint32_t SwapTransform::inverse_cyclic(StatusNode*, const SwapScanContext&, FarMemory&, uint64_t, FarMemory&,
                                       uint64_t) const {
    invalid_function_parameters();
}

void SwapTransform::forward_negacyclic(StatusNode*, const SwapScanContext&, FarMemory&, uint64_t, uint64_t,
                                       FarMemory&, uint64_t) const {
    invalid_function_parameters();
}

uint32_t SwapTransform::inverse_negacyclic(StatusNode*, const SwapScanContext&, FarMemory&, uint64_t, FarMemory&,
                                           uint64_t) const {
    invalid_function_parameters();
}

}  // namespace kvp
