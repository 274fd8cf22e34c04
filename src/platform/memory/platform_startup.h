// The start-up step of platform: the parallel frameworks and the memory
// allocators, each in the order its selection menu lists them, the
// machine's cap on worker threads (machine_worker_thread_cap) and the count
// of usable processors (allowed_processors); first, under a memory limit,
// the smaller thread stacks and single heap arena that fit in it.
#pragma once

namespace kvp::Startup {

void run_platform_step();

// Only the step calls them (a second call ends the program with the
// registry's "Duplicate ..." message and exit code 1).
// "none", "cppasync", "spawn", "taskqueue", "pushpool", in that order.
void register_framework_types();
// "malloc", "mmap", "interleave", in that order.
void register_allocator_types();

}  // namespace kvp::Startup
