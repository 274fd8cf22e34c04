/*
 * Holds the ten fixed-length kernel objects and two ways to find them: by (m, k) through a slot
 * table, or by base length through a search. All seven operations end in the same exception, so
 * looking a kernel up works but running one throws.
 */
#include "transforms/vst/vst_block_kernel.h"

#include "core/raise.h"

namespace kvp {

namespace {

[[noreturn]] void kernels_not_available(const char* function) {
    throw_invalid_parameters(function, "The Vector Transform kernels are not available yet.");
}

}  // namespace

void VstBlockKernel::forward(const VstPrimeRecord&, double*, const void*) const {
    kernels_not_available("VstBlockKernel::forward()");
}
void VstBlockKernel::forward_store(const VstPrimeRecord&, double*, void*) const {
    kernels_not_available("VstBlockKernel::forward_store()");
}
void VstBlockKernel::inverse_fsqr(const VstPrimeRecord&, double*, const void*, const void*) const {
    kernels_not_available("VstBlockKernel::inverse_fsqr()");
}
void VstBlockKernel::inverse_fmul(const VstPrimeRecord&, double*, double*, const void*, const void*, const void*,
                                  const void*) const {
    kernels_not_available("VstBlockKernel::inverse_fmul()");
}
void VstBlockKernel::sqr_keep(const VstPrimeRecord&, double*, void*, const void*) const {
    kernels_not_available("VstBlockKernel::sqr_keep()");
}
void VstBlockKernel::mul_pair(const VstPrimeRecord&, double*, const double*, void*, const void*) const {
    kernels_not_available("VstBlockKernel::mul_pair()");
}
void VstBlockKernel::mul_stored(const VstPrimeRecord&, double*, double*, const void*, const void*) const {
    kernels_not_available("VstBlockKernel::mul_stored()");
}

// Each row is (base length, m, k) with base length = m * 2^k, such as 80 = 5 * 2^4.
constinit const VstBlockKernel vst_block_kernels[10] = {
    {32, 1, 5}, {48, 3, 4}, {64, 1, 6}, {80, 5, 4}, {96, 3, 5},
    {112, 7, 4}, {128, 1, 7}, {160, 5, 5}, {192, 3, 6}, {224, 7, 5},
};

// constinit makes the compiler run this lambda. The kernel with m = 5 and k = 4 goes to slot 2 * 4
// + 2 = 10.
constinit const KernelTable<VstBlockKernel> vst_kernel_table = [] {
    KernelTable<VstBlockKernel> table{};
    fill_kernel_table<VstBlockKernel>(table, vst_block_kernels);
    return table;
}();

const VstBlockKernel* vst_block_kernel(uint32_t base_length) {
    for (const VstBlockKernel& kernel : vst_block_kernels) {
        // Only an exact length matches; 100 gives null, not the next larger kernel.
        if (kernel.base_length == base_length) return &kernel;
    }
    return nullptr;
}

}  // namespace kvp
