// Soak of Code 17's row kernels with every lift checked: N random blocks
// (default 10^8, split over the classes run and the smallest and largest
// prime of each odd factor; a smaller N as the first argument, an odd factor
// 1, 3, 5 or 7 as the second to run only its classes), each one call of one
// of the seven slots in turn on a fresh row in [-2p, 2p) with junk above bit
// 51 (B in [-8p, 8p)); the slots on packed rows read what forward_f and the
// fused slots packed before. Prints blocks per second and the lanes that left
// [0, 2^52) after 8p was added (0 expected). The peer, in the same run: the
// program's unchecked kernels on the same blocks (same seeds); the ratio is
// checked time over unchecked time, row generation included in both (the
// checked run also keeps each slot's own span of 8p + e, printed under its
// line: fused_multiply's B alone spans [0, 16p], which hides the others).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "transforms/c17/checked/c17_lift_rows.h"
#include "transforms/c17/kernels/c17_kernels_odd3.h"
#include "transforms/c17/kernels/c17_kernels_odd5.h"
#include "transforms/c17/kernels/c17_kernels_odd7.h"
#include "transforms/c17/kernels/c17_kernels_pow2.h"

namespace {

using kvp::test::c17_checked::class_count;
using kvp::test::c17_checked::class_length;
using kvp::test::c17_checked::ClassRig;
using kvp::test::c17_checked::lift_faults;

// This file is built without the check: these are the program's kernels.
const kvp::C17Kernel* plain_kernel(int index) {
    const kvp::C17Kernel* (*const kernels[class_count])() = {
        kvp::c17_kernel_32, kvp::c17_kernel_48,  kvp::c17_kernel_64,  kvp::c17_kernel_80,  kvp::c17_kernel_96,
        kvp::c17_kernel_112, kvp::c17_kernel_128, kvp::c17_kernel_160, kvp::c17_kernel_192, kvp::c17_kernel_224};
    return kernels[index]();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t total = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000000ull;
    const int odd = argc > 2 ? std::atoi(argv[2]) : 0;
    const auto runs = [odd](int index) {
        uint32_t factor = class_length(index);
        while (factor % 2 == 0) factor /= 2;
        return odd == 0 || int(factor) == odd;
    };
    int classes = 0;
    for (int index = 0; index < class_count; ++index) classes += runs(index);
    const uint64_t each = total / (2 * uint64_t(classes));
    std::printf("c17 lift soak: %llu blocks (%llu per class and prime)\n", (unsigned long long)(each * 2 * classes),
                (unsigned long long)each);
    std::printf("%5s %-8s %14s %14s %8s %10s %s\n", "L", "prime", "checked/s", "unchecked/s", "ratio", "faults",
                "8p + e seen");
    uint64_t faults = 0;
    double checked_all = 0, plain_all = 0;
    for (int index = 0; index < class_count; ++index) {
        if (!runs(index)) continue;
        for (bool largest : {false, true}) {
            const ClassRig rig(index, largest);
            const uint64_t seed = 0x50a4 + uint64_t(index) * 2 + largest;
            lift_faults().clear();
            kvp::test::c17_checked::SlotSpan spans[kvp::test::c17_checked::slot_count];
            auto start = std::chrono::steady_clock::now();
            rig.run_random_rows(each, seed, nullptr, -1, spans);
            const double checked = seconds_since(start);
            const uint64_t count = lift_faults().count;
            const double lowest = lift_faults().lowest_in_p(rig.p), highest = lift_faults().highest_in_p(rig.p);
            start = std::chrono::steady_clock::now();
            rig.run_random_rows(each, seed, plain_kernel(index));
            const double plain = seconds_since(start);
            faults += count;
            checked_all += checked;
            plain_all += plain;
            std::printf("%5u %-8s %14.0f %14.0f %8.2f %10llu [%.2fp, %.2fp]\n", class_length(index),
                        largest ? "largest" : "smallest", double(each) / checked, double(each) / plain,
                        checked / plain, (unsigned long long)count, lowest, highest);
            if (count != 0) std::printf("      %s\n", lift_faults().describe().c_str());
            for (int slot = 0; slot < kvp::test::c17_checked::slot_count; ++slot) {
                if (spans[slot].any())
                    std::printf("      slot %d: 8p + e within [%.2fp, %.2fp]\n", slot, spans[slot].lowest,
                                spans[slot].highest);
                else
                    std::printf("      slot %d: no lift\n", slot);
            }
            std::fflush(stdout);  // a soak runs for minutes: each class as it ends
        }
    }
    std::printf("all: %.0f checked blocks/s, %.0f unchecked blocks/s, ratio checked/unchecked %.2f, violations %llu\n",
                double(each * 2 * classes) / checked_all, double(each * 2 * classes) / plain_all,
                checked_all / plain_all, (unsigned long long)faults);
    return faults == 0 ? 0 : 1;
}
