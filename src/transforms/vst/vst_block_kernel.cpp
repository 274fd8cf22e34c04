#include "transforms/vst/vst_block_kernel.h"

namespace kvp {

constexpr VstBlockKernel vst_block_kernels[10] = {
    {32, 1, 5}, {48, 3, 4}, {64, 1, 6}, {80, 5, 4}, {96, 3, 5},
    {112, 7, 4}, {128, 1, 7}, {160, 5, 5}, {192, 3, 6}, {224, 7, 5},
};

constinit const KernelTable<VstBlockKernel> vst_kernel_table = [] {
    KernelTable<VstBlockKernel> table{};
    fill_kernel_table<VstBlockKernel>(table, vst_block_kernels);
    return table;
}();

const VstBlockKernel* vst_block_kernel(uint32_t base_length) {
    for (const VstBlockKernel& kernel : vst_block_kernels) {
        if (kernel.base_length == base_length) return &kernel;
    }
    return nullptr;
}

}  // namespace kvp
