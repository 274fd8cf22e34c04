/*
 * Fills a zeroed local record by detection, then prints it; nothing is kept.
 */
#include "menus/screens/hardware_features.h"

#include "platform/system/processor.h"

namespace kvp {

void show_hardware_features() {
    CpuFeatures features{};
    detect_cpu_features(features);
    print_cpu_features(features);
}

}  // namespace kvp
