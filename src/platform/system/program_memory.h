// What the program itself keeps resident beside the regions a run plans:
// the figure every "Total Memory" a run shows counts on top of its regions,
// so that the run's highest resident memory stays within what it shows; and
// the address space its threads' stacks map, which the process's memory
// limits count too. Both count the threads a run really has: those its
// framework starts (ParallelFramework::most_worker_threads) and the side
// threads beside them. Both come out the same at every start of the same
// command, so that a refusal names one figure.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/text_format.h"

namespace kvp {

class ParallelFramework;

// Bytes a thread the program starts keeps resident: the stack pages it
// touches and the first pages of its heap arena.
inline constexpr uint64_t thread_resident_bytes = 32 * 1024;
// The small blocks of a run's steps: console and file buffers, the event
// log, reports, the status lines.
inline constexpr uint64_t run_buffer_bytes = 2 * 1024 * 1024;

struct ProgramMemory {
    uint64_t images = 0;   // the loadable segments of the program and its libraries
    uint64_t heap = 0;     // anonymous memory resident when asked, but the main thread's stack; whole granules
    uint64_t threads = 0;  // thread_resident_bytes per thread it may run, the main thread too
    uint64_t buffers = run_buffer_bytes;
    uint64_t total() const;
};

// The images, the heap as the process's status shows it now ("RssAnon"
// through the system root; 0 when unreadable) less what the main thread's
// stack holds of it ("[stack]" in its mappings), rounded up to whole
// heap_granule_bytes, and the threads: the main thread, those the framework
// starts and `side_threads` beside them. Where the kernel places the stack
// moves its pages by one from start to start, so the main thread counts as
// every thread does instead; the granule keeps the pages a screen drawn
// again adds from moving the figure.
inline constexpr uint64_t heap_granule_bytes = 1024 * 1024;
ProgramMemory program_memory(const ParallelFramework& framework, uint64_t side_threads);
uint64_t program_memory_bytes(const ParallelFramework& framework, uint64_t side_threads);

// The threads beside the workers that every run may start: the status
// line, the table builder, the validation file's second hash, one to spare.
inline constexpr uint64_t run_side_threads = 4;
// Those a swap run adds beside its far memory's own: the transfers a pass
// keeps in flight in the background, a read and a write.
inline constexpr uint64_t swap_transfer_threads = 2;

// The "Rss" of the mapping named `name` (its last field) in a
// /proc/<pid>/smaps text; 0 without one.
uint64_t smaps_resident_bytes(std::string_view smaps, std::string_view name);

// Under a soft address-space or data limit (memory_limits) the threads and
// the heap reserve what their defaults would not fit in: every thread the
// program starts afterwards gets a stack of limited_thread_stack_bytes
// (deep enough for every run by far), and the heap keeps one arena instead
// of one reserved per thread. Without a limit nothing changes. Runs once,
// at start-up, before any thread.
inline constexpr uint64_t limited_thread_stack_bytes = 1024 * 1024;
void reserve_less_under_memory_limits();

// The address space a thread started now maps: its stack and guard.
uint64_t thread_stack_bytes();
// The threads a run may have beside its main thread: the most the framework
// starts and `side_threads`.
uint64_t run_threads(const ParallelFramework& framework, uint64_t side_threads);
// What the threads of a run map, which the address-space and data limits
// count beside its regions: run_threads times thread_stack_bytes.
uint64_t run_thread_stacks_bytes(const ParallelFramework& framework, uint64_t side_threads);

// The line that ends every run's memory block, after its regions' lines:
// its label, then the total it holds ('Y') and the program's share of it,
// which the regions' lines leave out ('w').
inline constexpr char total_memory_label[] = "Total Memory:      ";
std::vector<ColorString> total_memory_report(uint64_t total, uint64_t program);

// The sum of every loaded object's loadable segments, whole pages: all a
// run may page in of the code and data, however little it touched so far.
uint64_t loaded_image_bytes();

}  // namespace kvp
