// Weak stand-ins of the disk-swapping passes, so that the far transforms
// link before the passes do: each raises "<name> is not available yet.".
// The passes' own definitions replace them.
#include "core/raise.h"
#include "transforms/swap/disk_swapping_fft.h"

namespace kvp {

namespace {

[[noreturn]] void swap_passes_pending(const char* function) {
    throw_invalid_parameters(function, "DiskSwappingFFT is not available yet.");
}

}  // namespace

namespace DiskSwappingFFT {

__attribute__((weak)) uint32_t get_buffer_k(uint32_t, uint32_t, uint64_t, uint64_t) {
    swap_passes_pending("DiskSwappingFFT::get_buffer_k");
}

__attribute__((weak)) void me_fsqr(const SwapKernel&, StatusIteration*, uint64_t, uint32_t, uint64_t, FarMemory&,
                                   uint64_t, FarMemory&, uint64_t, const SwapPassArea&) {
    swap_passes_pending("DiskSwappingFFT::me_fsqr");
}

__attribute__((weak)) void me_fmul(const SwapKernel&, StatusIteration*, uint64_t, uint32_t, uint64_t, FarMemory&,
                                   uint64_t, FarMemory&, uint64_t, const SwapPassArea&) {
    swap_passes_pending("DiskSwappingFFT::me_fmul");
}

__attribute__((weak)) void forward_driver(const SwapKernel&, StatusNode*, FarMemory&, uint64_t, uint64_t, uint64_t,
                                          uint64_t, uint32_t, uint32_t, uint32_t, uint32_t, FarMemory&, uint64_t,
                                          const SwapPassArea&) {
    swap_passes_pending("DiskSwappingFFT::forward_driver");
}

__attribute__((weak)) uint64_t inverse_driver(const SwapKernel&, StatusNode*, FarMemory&, uint64_t, uint64_t,
                                              uint64_t, uint64_t, uint64_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                              FarMemory&, uint64_t, uint64_t, const SwapPassArea&) {
    swap_passes_pending("DiskSwappingFFT::inverse_driver");
}

}  // namespace DiskSwappingFFT

}  // namespace kvp
