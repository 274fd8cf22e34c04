/*
 * Keeps the table from row length to kernel object and fills it with placeholders whose operations
 * all throw. Building clears every slot before placing the placeholders, so kernels installed
 * earlier are lost and installation has to follow the build. Callers can tell a placeholder from a
 * computing kernel before using it.
 */
#include "transforms/c17/tables/c17_kernel.h"

#include "core/exceptions.h"
#include "transforms/pending_algorithm.h"

namespace kvp {

namespace {

[[noreturn]] void length_only(const char* function) { throw_not_available(function, "Code 17 Experiment"); }

}  // namespace

// Constant initialisation makes these objects usable even while other units' static initialisers
// run. Each row is {m << k, m, k}: 80 = 5 << 4.
constinit const C17LengthKernel c17_kernels[10] = {
    {32, 1, 5}, {48, 3, 4}, {64, 1, 6}, {80, 5, 4}, {96, 3, 5},
    {112, 7, 4}, {128, 1, 7}, {160, 5, 5}, {192, 3, 6}, {224, 7, 5},
};

KernelTable<C17Kernel> c17_kernel_table{};

void c17_build_kernel_table() {
    c17_kernel_table.fill(nullptr);
    // For example, {48, 3, 4} lands in slot (4 - 2) * 4 + (3 - 1) / 2 = 9.
    for (const C17LengthKernel& kernel : c17_kernels)
        c17_kernel_table.at(static_cast<size_t>(kernel_slot(int32_t(kernel.m), int32_t(kernel.k)))) = &kernel;
}

const C17Kernel* c17_install_kernel(int32_t m, int32_t k, const C17Kernel* kernel) {
    const int slot = kernel_slot(m, k);
    // Tested before the cast, which would turn a negative slot into a huge index; a throw leaves
    // the table unchanged.
    if (slot < 0) throw InvalidParametersException("c17_install_kernel()", "Out-of-bounds.");
    const C17Kernel* previous = c17_kernel_table[static_cast<size_t>(slot)];
    c17_kernel_table[static_cast<size_t>(slot)] = kernel;
    return previous;
}

// Placeholders are recognised by address, not by type or length.
bool c17_kernel_runs(const C17Kernel* kernel) {
    if (kernel == nullptr) return false;
    for (const C17LengthKernel& stand_in : c17_kernels)
        if (kernel == &stand_in) return false;
    return true;
}

void C17LengthKernel::forward(const C17Prime*, int64_t*, const void*) const { length_only("C17Kernel::forward()"); }

void C17LengthKernel::forward_f(const C17Prime*, int64_t*, int64_t*) const { length_only("C17Kernel::forward_f()"); }

void C17LengthKernel::inverse_fsqr(const C17Prime*, int64_t*, const int64_t*, const void*) const {
    length_only("C17Kernel::inverse_fsqr()");
}

void C17LengthKernel::inverse_fmul(const C17Prime*, int64_t*, int64_t*, const int64_t*, const int64_t*, const void*,
                                   const void*) const {
    length_only("C17Kernel::inverse_fmul()");
}

void C17LengthKernel::fused_square(const C17Prime*, int64_t*, int64_t*, const void*) const {
    length_only("C17Kernel::fused_square()");
}

void C17LengthKernel::fused_multiply(const C17Prime*, int64_t*, const int64_t*, int64_t*, const void*) const {
    length_only("C17Kernel::fused_multiply()");
}

void C17LengthKernel::mul_rf_x(const C17Prime*, int64_t*, int64_t*, const int64_t*, const void*) const {
    length_only("C17Kernel::mul_rf_x()");
}

}  // namespace kvp
