#include "farmemory/far_memory_prompts.h"

#include "core/raise.h"

namespace kvp {

namespace {
[[noreturn]] void prompt_not_available() {
    throw_invalid_parameters("", "The far-memory settings screens are not available yet.");
}
}  // namespace

void menu_interleave_width(DiskRaid0Settings&) { prompt_not_available(); }
void menu_raid0_buffer_size(DiskRaid0Settings&) { prompt_not_available(); }
void menu_r03_buffer_size(R03::Parameters&) { prompt_not_available(); }
void menu_group_buffer_size(RaidGroupList&) { prompt_not_available(); }
void menu_add_raid_group(RaidGroupList&) { prompt_not_available(); }
void menu_add_r03_group(R03::Parameters&) { prompt_not_available(); }
void show_far_memory_tuning(FarMemoryTuningParameters&, const FarMemoryTuningParameters&) { prompt_not_available(); }

}  // namespace kvp
