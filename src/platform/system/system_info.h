// What the kernel's text files tell about the machine: available memory, clock
// source, motherboard identification and the logical processors with their
// core handles (/proc/cpuinfo); and the operating system's description from
// uname. All files are read through the system root (system_files.h);
// nothing is cached here.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/parallel/thread_priority.h"

struct utsname;

namespace kvp {

// The kernel's current clock source as shown in reports ("TSC", "HPET",
// "ACPI", else the name as written); empty when it cannot be read.
std::string read_clocksource();

// Bytes available now: "MemAvailable:" of /proc/meminfo, else the system's
// available page count; at most 0x6ffffffffffffff9.
uint64_t read_meminfo();

// What this process may hold without paging, shown as "Usable Memory" and
// the figure above which a plan is warned about: the machine's physical
// memory from the page figures, lowered to the soft address-space and data
// limits (getrlimit) and to the cgroup memory limit (cgroup_memory_limit);
// 0 when none of them is known.
uint64_t usable_memory_bytes();

// The soft limits of getrlimit that bound the memory, replaceable for tests
// (a null call restores the system's; returns the previous). A limit that is
// infinite or cannot be read is 0.
struct MemoryLimits {
    uint64_t address_space = 0;  // RLIMIT_AS
    uint64_t data = 0;           // RLIMIT_DATA
};
using MemoryLimitsCall = MemoryLimits (*)();
MemoryLimitsCall set_memory_limits_call(MemoryLimitsCall call);
MemoryLimits memory_limits();

// The smallest memory limit of the process's cgroups (the lines of
// /proc/self/cgroup) and their ancestors: "memory.max" under /sys/fs/cgroup
// for the unified hierarchy ("0::"), "memory.limit_in_bytes" under
// /sys/fs/cgroup/memory for a v1 hierarchy with the memory controller; 0
// when none is set or readable.
uint64_t cgroup_memory_limit();

// The swap space of the system ("SwapTotal:" of /proc/meminfo); 0 when
// there is none or it cannot be read.
uint64_t swap_space_bytes();

// What a run cannot get, whatever the machine pages out: the process's soft
// address-space and data limits, its cgroup's memory limit, and the physical
// memory with the swap space beside it.
enum class MemoryBound { address_space, data, cgroup, physical_and_swap };
struct MemoryShortfall {
    MemoryBound bound = MemoryBound::address_space;
    uint64_t needed = 0;  // what is held against the bound
    uint64_t limit = 0;
};
// The first bound passed by a run that holds `bytes` and maps `reserved`
// more (its threads' stacks, which both limits count); nothing when it passes
// none or none is known. Memory above the usable memory but within these is
// the warning's (check_physical_memory), not a refusal.
std::optional<MemoryShortfall> memory_shortfall(uint64_t bytes, uint64_t reserved);

// Null when a request of `bytes` fits, else why it does not. A figure that
// cannot be known never produces a message.
const char* check_physical_memory(uint64_t bytes);

// The page figures of the operating system's configuration, replaceable for
// tests (0 means unknown).
struct PageFigures {
    uint64_t physical_pages = 0;
    uint64_t available_pages = 0;
    uint64_t page_size = 0;
};
using PageFiguresSource = PageFigures (*)();
// Null restores the real one; returns the previous.
PageFiguresSource set_page_figures_source(PageFiguresSource source);
PageFigures page_figures();

// uname, replaceable for tests; null restores the system's. Returns the
// previous call.
using UnameCall = int (*)(struct utsname*);
UnameCall set_uname_call(UnameCall call);
// uname through the installed call.
int call_uname(struct utsname* name);

// uname's sysname, release and version joined by blanks; "Unable to Detect"
// when uname fails.
std::string describe_operating_system();

struct BoardInfo {
    std::string vendor;
    std::string name;
    std::string version;
    std::string serial;  // only read when pii_opt_in is set
};

// A file that cannot be read leaves its text as it was.
void read_board_info(BoardInfo& info);

// Byte-wise order over the shorter size, then fewer cores first.
bool core_mask_less(const CoreSet& a, const CoreSet& b);

struct CoreMaskLess {
    bool operator()(const CoreSet& a, const CoreSet& b) const { return core_mask_less(a, b); }
};

// The affinity mask of one logical processor.
struct CoreHandle {
    CoreSet mask;
    uint64_t core = 0;
};

struct CoreHandleMappings {
    std::map<uint64_t, CoreHandle> core_to_handle;
    std::map<CoreSet, uint64_t, CoreMaskLess> handle_to_core;
};

// Fills both maps from the "processor" lines of /proc/cpuinfo, keeping the
// processors this process may run on (read_allowed_cores; all of them when
// those cannot be read), and prints the cores kept. A file that opens but
// cannot be read or parsed is warned about (with a pause); the maps keep
// what was read.
void parse_proc_cpuinfo(CoreHandleMappings& mappings);

}  // namespace kvp
