// The parallelism screens: "Parallelization Settings" of a ParallelConfig,
// the framework list, the option lines and handlers of each framework, and
// the two explained prompts "Target Task Decomposition" and "Max Sequential
// Dispatch".
//
// A question left unanswered at the end of the input ends the program with
// "Unexpected end of input." instead of being read as an answer, so no
// re-asking loop here can spin on an ended input.
#pragma once

#include <cstdint>
#include <memory>

namespace kvp {

class ParallelFramework;
struct ParallelConfig;

// Until 0 is chosen; every change is made at once on `config`.
void show_parallel_settings(ParallelConfig& config);

// A new framework of the chosen type with that type's defaults.
std::unique_ptr<ParallelFramework> select_parallel_framework();

// Asks until the answer is 1 to 65536, which becomes the task count.
void menu_task_decomposition(ParallelConfig& config);

// Asks for a value of at least 4; nothing unless `offset` is 0.
void menu_max_sequential_dispatch(uint64_t& value, uint64_t offset);

// The framework's numbered lines from `first`; returns the next free number.
uint64_t print_framework_settings(const ParallelFramework& framework, uint64_t first);
// Carries out the framework's line `offset` (first number + offset); an
// offset the framework has no line for does nothing.
void framework_settings_menu(ParallelFramework& framework, uint64_t offset);

// The cores of the core table, those this process may run on (at least 1):
// what "Restore defaults" sizes the record for.
uint64_t parallel_settings_processors();

}  // namespace kvp
