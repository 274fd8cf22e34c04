#include "menus/far_memory_menus.h"

#include "core/raise.h"

namespace kvp {

namespace {
[[noreturn]] void far_menu_not_available() {
    throw_invalid_parameters("", "The far-memory configuration menus are not available yet.");
}
}  // namespace

void FarMemoryConfigMenu::run(FarMemoryFrameworkHolder&, uint64_t) { far_menu_not_available(); }
void FarMemoryFrameworkMenu::select(FarMemoryFrameworkHolder&) { far_menu_not_available(); }
int print_far_memory_menu_items(const FarMemoryFramework&, int) { far_menu_not_available(); }
void run_far_memory_menu_item(FarMemoryFramework&, int, uint64_t) { far_menu_not_available(); }
void io_benchmark_memory_menu(IoBenchmark&) { far_menu_not_available(); }

}  // namespace kvp
