#include "menus/cpu_utilization.h"

#include <string>

#include "core/console.h"
#include "platform/system/stopwatch.h"

namespace kvp {

void print_cpu_utilization(const Stopwatch& stopwatch) {
    // The shared text ends its lines as report files do; the console takes "\n".
    std::string text = cpu_utilization_text(stopwatch);
    std::string lines;
    for (char c : text)
        if (c != '\r') lines += c;
    Console::print(lines, ' ');
}

}  // namespace kvp
