#include "transforms/c17/tables/c17_kernel.h"

namespace kvp {

const C17Kernel c17_kernels[10] = {
    {32, 1, 5}, {48, 3, 4}, {64, 1, 6}, {80, 5, 4}, {96, 3, 5},
    {112, 7, 4}, {128, 1, 7}, {160, 5, 5}, {192, 3, 6}, {224, 7, 5},
};

}  // namespace kvp
