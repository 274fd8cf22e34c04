// Console menus that choose logical cores: the active cores of the stress
// test, the cores a group of worker threads is pinned to, and the worker
// cores of every far-memory lane at once.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

namespace kvp {

class DiskRaid0Settings;
class SchedulingGroup;

// Edits the set of active cores; left with an empty line once at least one
// core is active. When the input ends while no core is active the program
// ends with "Unexpected end of input.".
void Menu_ActiveCores(std::set<uint64_t>& cores);

// Edits the owner's group ("d" gives the owner a new empty group; an owner
// without a group gets one first); an empty line (or the end of the input)
// leaves, an empty group included (no affinity).
void Menu_ThreadAffinity(std::unique_ptr<SchedulingGroup>& owner);

// Menu_ThreadAffinity when `skip` is 0; nothing otherwise.
void run_thread_affinity_menu(std::unique_ptr<SchedulingGroup>& owner, int skip);

// Explains the far-memory worker threads, edits a new empty group and, when
// the user answers 0, gives every lane a copy of it. The end of the input
// before an answer cancels.
void Menu_FarMemoryWorkerAffinity(DiskRaid0Settings& settings);

}  // namespace kvp
