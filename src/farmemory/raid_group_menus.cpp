#include "core/raise.h"
#include "farmemory/raid_groups.h"

namespace kvp {

namespace {
[[noreturn]] void raid_screen_not_available() {
    throw_invalid_parameters("", "The raid group screens are not available yet.");
}
}  // namespace

void RaidGroup::print(uint64_t) const { raid_screen_not_available(); }
void RaidGroupList::reset_default_path() { raid_screen_not_available(); }
void RaidGroupList::configure_menu(uint64_t) { raid_screen_not_available(); }
void RaidGroupList::configure_raid0() { raid_screen_not_available(); }
void RaidGroupList::configure_raid3() { raid_screen_not_available(); }
void RaidGroupList::add_path_menu() { raid_screen_not_available(); }
void RaidGroupList::print(uint64_t) const { raid_screen_not_available(); }

}  // namespace kvp
