/*
 * Turns /proc, /sys, sysconf, getrlimit and uname into memory figures, machine descriptions and
 * the maps between cores and their masks. Memory figures use 0 for unknown, and limits are merged
 * by keeping the smallest known one. Page figures, process limits and uname are reached through
 * atomic function pointers that the setters exchange. The two checks at the end of the memory code
 * compare a request with these figures, which are gathered again on each call.
 */
#include "platform/system/system_info.h"

#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "core/console.h"
#include "core/fatal.h"
#include "core/options.h"
#include "core/sizes.h"
#include "core/text_parse.h"
#include "platform/system/core_lists.h"
#include "platform/system/system_files.h"
#include "platform/system/thread_limits.h"

namespace kvp {

namespace {

constexpr uint64_t max_memory_figure = 0x6ffffffffffffff9;

// sysconf returns -1 for a failure or an undetermined value. That becomes 0, so a product of page
// count and page size is 0, meaning unknown, when either factor is missing.
uint64_t config_value(int name) {
    long value = sysconf(name);
    return value > 0 ? static_cast<uint64_t>(value) : 0;
}

PageFigures real_page_figures() {
    PageFigures figures;
    figures.physical_pages = config_value(_SC_PHYS_PAGES);
    figures.available_pages = config_value(_SC_AVPHYS_PAGES);
    figures.page_size = config_value(_SC_PAGESIZE);
    return figures;
}

// Atomic, so one thread may install a source while another asks for the figures without a data
// race on the pointer.
std::atomic<PageFiguresSource> page_source{&real_page_figures};

// Saturates rather than wrapping on an absurdly long number.
uint64_t read_decimal_saturating(std::string_view text, size_t pos) {
    uint64_t value = 0;
    for (; pos < text.size() && is_digit(text[pos]); pos++) {
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_add_overflow(value, static_cast<uint64_t>(text[pos] - '0'), &value)) {
            return UINT64_MAX;
        }
    }
    return value;
}

// The kilobyte figure of /proc/meminfo's line `key` in bytes; 0 when it is
// missing or unreadable.
uint64_t meminfo_bytes(std::string_view key) {
    std::optional<std::string> text = read_system_file("/proc/meminfo");
    if (!text) return 0;
    std::string_view rest(*text);
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // `rest` moves on before the line is examined, so the `continue` below cannot stall the
        // loop. A last line without a line break empties it.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);

        size_t at = line.find(key);
        if (at == std::string_view::npos) continue;
        size_t pos = at + key.size();
        while (pos < line.size() && line[pos] == ' ') pos++;
        // The first line holding the key decides: when no digit follows, the result is 0 and later
        // lines are not searched.
        if (pos >= line.size() || !is_digit(line[pos])) return 0;
        // "MemAvailable:    2048 kB" gives 2048 * 1024 = 2097152. The multiplication saturates as
        // the digits do, so a huge figure stays huge instead of wrapping to a small one.
        return saturating_multiply(read_decimal_saturating(line, pos), 1024);
    }
    return 0;
}

void add_processor(CoreHandleMappings& mappings, uint64_t core) {
    // Core numbers start at 0, so the set is sized one above the number: core 5 needs room for
    // six.
    CoreHandle handle{CoreSet(core + 1), core};
    handle.mask.toggle(core);
    // emplace keeps an existing entry, so a repeated processor number changes nothing. The mask is
    // then read from the kept entry because `handle` may have been moved from.
    auto kept = mappings.core_to_handle.emplace(core, std::move(handle)).first;
    mappings.handle_to_core.emplace(kept->second.mask, core);
}

void parse_cpuinfo_text(CoreHandleMappings& mappings, std::string_view text,
                        const std::optional<std::set<uint64_t>>& allowed) {
    constexpr std::string_view word = "processor";
    while (!text.empty()) {
        size_t end = text.find('\n');
        // A copy rather than a view, because strtol below needs text that ends in a null
        // character.
        std::string line(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

        if (line.compare(0, word.size(), word) != 0) continue;
        size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        int32_t number = static_cast<int32_t>(std::strtol(line.c_str() + colon + 2, nullptr, 10));
        // A negative number names no processor, and its mask size would wrap
        // to an impossible allocation.
        if (number < 0 || !core_allowed(allowed, static_cast<uint64_t>(number))) continue;
        add_processor(mappings, static_cast<uint64_t>(number));
    }
}

}  // namespace

std::string read_clocksource() {
    std::optional<std::string> line =
        read_system_first_line("/sys/devices/system/clocksource/clocksource0/current_clocksource");
    if (!line) return {};
    if (*line == "tsc") return "TSC";
    if (*line == "hpet") return "HPET";
    if (*line == "acpi_pm") return "ACPI";
    return *line;
}

PageFiguresSource set_page_figures_source(PageFiguresSource source) {
    // Null is replaced before it is stored, so page_figures can call the pointer without checking
    // it. Handing the returned pointer back later undoes the change.
    return page_source.exchange(source != nullptr ? source : &real_page_figures);
}

PageFigures page_figures() {
    return page_source.load()();
}

namespace {

std::atomic<UnameCall> uname_source{&::uname};

}  // namespace

UnameCall set_uname_call(UnameCall call) { return uname_source.exchange(call != nullptr ? call : &::uname); }

int call_uname(struct utsname* name) { return uname_source.load()(name); }

std::string describe_operating_system() {
    utsname name{};
    if (call_uname(&name) != 0) return "Unable to Detect";
    return std::string(name.sysname) + " " + name.release + " " + name.version;
}

uint64_t read_meminfo() {
    uint64_t bytes = meminfo_bytes("MemAvailable:");
    // A "MemAvailable:" of 0 is treated like a missing one. The page count then decides: 1000
    // available pages of 4096 bytes give 4096000.
    if (bytes == 0) {
        PageFigures figures = page_figures();
        bytes = saturating_multiply(figures.available_pages, figures.page_size);
    }
    // A saturated figure of UINT64_MAX is brought down to the cap here as well.
    return bytes < max_memory_figure ? bytes : max_memory_figure;
}

namespace {

MemoryLimits real_memory_limits() {
    // Reads the soft limit. Infinity becomes 0 and not a large number, so lower_to and
    // memory_shortfall pass over it.
    auto soft = [](int resource) -> uint64_t {
        rlimit limit{};
        if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
        return static_cast<uint64_t>(limit.rlim_cur);
    };
    return MemoryLimits{soft(RLIMIT_AS), soft(RLIMIT_DATA)};
}

std::atomic<MemoryLimitsCall> memory_limits_source{&real_memory_limits};

// Keeps the smaller known figure; 0 is unknown.
void lower_to(uint64_t& figure, uint64_t limit) {
    // A figure of 0 takes any known limit, 8 lowered to 4 becomes 4, and 8 with a limit of 0 stays
    // 8.
    if (limit != 0 && (figure == 0 || limit < figure)) figure = limit;
}

}  // namespace

MemoryLimitsCall set_memory_limits_call(MemoryLimitsCall call) {
    return memory_limits_source.exchange(call != nullptr ? call : &real_memory_limits);
}

MemoryLimits memory_limits() { return memory_limits_source.load()(); }

namespace {

// cgroup v1 shows no limit as the largest page count times the page size.
constexpr uint64_t cgroup_v1_unlimited = (uint64_t{1} << 63) - (uint64_t{1} << 20);

// The smallest limit file `file` of the group `path` and its ancestors under
// the hierarchy's folder `mount`; 0 when none sets one.
uint64_t smallest_group_limit(std::string path, const std::string& mount, const char* file) {
    // The path is appended to `mount`, so it must start with '/'. One with a "/.." component would
    // lead out of the mount and counts as having no limit.
    if (path.empty() || path[0] != '/' || path.find("/..") != std::string::npos) return 0;
    uint64_t smallest = 0;
    // Walks from the group up to the root, since an ancestor's limit binds its descendants too:
    // "/a/b" reads the file in mount/a/b, then mount/a, then mount itself.
    while (true) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        const std::string folder = path == "/" ? mount : mount + path;
        if (const std::optional<std::string> line = read_system_first_line(folder + "/" + file)) {
            // "max" sets none; anything else is read as bytes.
            if (!line->empty() && is_digit((*line)[0])) {
                const uint64_t bytes = read_decimal_saturating(*line, 0);
                // With 4096-byte pages, v1 shows no limit as 9223372036854771712, which lies above
                // the threshold. The margin of 1 MiB below 2^63 also covers larger pages.
                if (bytes < cgroup_v1_unlimited) lower_to(smallest, bytes);
            }
        }
        if (path == "/") break;
        // When the only slash is the leading one it is kept, so "/a" becomes "/" and the root gets
        // its turn before the loop ends.
        path.erase(path.rfind('/') == 0 ? 1 : path.rfind('/'));
    }
    return smallest;
}

// Compares whole names between commas: "cpu,memory" matches on its second name, while a longer
// name that merely starts with "memory" does not. An empty list gives false.
bool names_memory_controller(std::string_view controllers) {
    while (true) {
        const size_t comma = controllers.find(',');
        if (controllers.substr(0, comma) == "memory") return true;
        if (comma == std::string_view::npos) return false;
        controllers.remove_prefix(comma + 1);
    }
}

}  // namespace

uint64_t cgroup_memory_limit() {
    const std::optional<std::string> groups = read_system_file("/proc/self/cgroup");
    if (!groups) return 0;
    std::string_view rest(*groups);
    uint64_t smallest = 0;
    bool unified_seen = false;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // "<id>:<controllers>:<path>"
        const size_t first = line.find(':');
        // Only the first two colons split the line, so a path may contain colons itself.
        // "4:memory:/a" gives the controllers "memory" and the path "/a".
        const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string path(line.substr(second + 1));
        // The unified line names no controllers, so it has to be recognized by its prefix. On a
        // machine with both hierarchies each contributes, and the smaller limit wins.
        if (line.starts_with("0::") && !unified_seen) {
            unified_seen = true;
            lower_to(smallest, smallest_group_limit(path, "/sys/fs/cgroup", "memory.max"));
        } else if (names_memory_controller(controllers)) {
            lower_to(smallest, smallest_group_limit(path, "/sys/fs/cgroup/memory", "memory.limit_in_bytes"));
        }
    }
    return smallest;
}

// With 16 GiB of physical memory, an address-space limit of 8 GiB, no data limit and a group limit
// of 4 GiB, the result is 4 GiB. When the page figures are unknown, the first known limit starts
// the figure.
uint64_t usable_memory_bytes() {
    PageFigures figures = page_figures();
    uint64_t usable = saturating_multiply(figures.physical_pages, figures.page_size);
    const MemoryLimits limits = memory_limits();
    lower_to(usable, limits.address_space);
    lower_to(usable, limits.data);
    lower_to(usable, cgroup_memory_limit());
    return usable;
}

uint64_t swap_space_bytes() { return meminfo_bytes("SwapTotal:"); }

std::optional<MemoryShortfall> memory_shortfall(uint64_t bytes, uint64_t reserved) {
    // Saturates, so a request near the top of the range cannot wrap and appear to fit. With 6 GiB
    // held and 3 GiB reserved, 9 GiB is held against a limit of 8 GiB and fails, though 6 GiB
    // alone would pass.
    const uint64_t mapped = saturating_add(bytes, reserved);
    const MemoryLimits limits = memory_limits();
    if (limits.address_space != 0 && mapped > limits.address_space) {
        return MemoryShortfall{MemoryBound::address_space, mapped, limits.address_space};
    }
    if (limits.data != 0 && mapped > limits.data) return MemoryShortfall{MemoryBound::data, mapped, limits.data};
    // The group limit and the physical bound are compared with `bytes` alone, without the reserved
    // part. As with the limits above, a request exactly equal to the bound still fits.
    const uint64_t group = cgroup_memory_limit();
    if (group != 0 && bytes > group) return MemoryShortfall{MemoryBound::cgroup, bytes, group};
    const PageFigures figures = page_figures();
    const uint64_t physical = saturating_multiply(figures.physical_pages, figures.page_size);
    // Swap space alone says nothing about the total, so an unknown physical size ends the check
    // without a shortfall. Unknown swap merely adds 0 below.
    if (physical == 0) return std::nullopt;
    const uint64_t backed = saturating_add(physical, swap_space_bytes());
    if (bytes > backed) return MemoryShortfall{MemoryBound::physical_and_swap, bytes, backed};
    return std::nullopt;
}

const char* check_physical_memory(uint64_t bytes) {
    uint64_t available = read_meminfo();
    uint64_t physical = usable_memory_bytes();
    // Tested before the available figure, so a request above both gets the message about the
    // memory the process can use at all, not the one about what is free now.
    if (physical != 0 && bytes > physical) return "There is insufficient physical memory.";
    if (available != 0 && available < bytes) return "There is insufficient available physical memory.";
    return nullptr;
}

void read_board_info(BoardInfo& info) {
    if (auto line = read_system_first_line("/sys/devices/virtual/dmi/id/board_vendor")) info.vendor = *line;
    if (auto line = read_system_first_line("/sys/devices/virtual/dmi/id/board_name")) info.name = *line;
    if (auto line = read_system_first_line("/sys/devices/virtual/dmi/id/board_version")) info.version = *line;

    // Returns before the serial number's file is opened; the other fields are already filled by
    // then.
    if (!pii_opt_in) {
        info.serial = "Suppressed - Personally identifiable information is opt-in only.";
        return;
    }
    // Unlike the fields above, the serial is replaced by a hint when its file cannot be read.
    if (auto line = read_system_first_line("/sys/devices/virtual/dmi/id/board_serial")) {
        info.serial = *line;
    } else {
        info.serial = "Unable to read serial number. Please run with elevation.";
    }
}

// Orders masks as if the shorter one were padded with zero bytes. With an equal common part, the
// longer mask has more cores exactly when its tail is not empty: {0} in 8 bytes comes before {0,
// 70} in 16. Masks of different sizes that hold the same cores are therefore equivalent, and a
// lookup in handle_to_core finds either.
bool core_mask_less(const CoreSet& a, const CoreSet& b) {
    const void* pa = a.words();
    const void* pb = b.words();
    if (a.bytes() == b.bytes()) return std::memcmp(pa, pb, a.bytes()) < 0;
    size_t common = a.bytes() < b.bytes() ? a.bytes() : b.bytes();
    int order = std::memcmp(pa, pb, common);
    if (order != 0) return order < 0;

    auto cores = [](const CoreSet& mask) {
        uint64_t count = 0;
        for (uint64_t w = 0; w < mask.bytes() / 8; w++) count += std::popcount(mask.words()[w]);
        return count;
    };
    return cores(a) < cores(b);
}

void parse_proc_cpuinfo(CoreHandleMappings& mappings) {
    // Both maps are emptied first, so a second call does not mix old processors with new ones.
    mappings.core_to_handle.clear();
    mappings.handle_to_core.clear();
    Console::println_color("Parsing Core -> Handle Mappings...", ' ');

    bool failed = false;
    try {
        std::string text;
        SystemFileStatus status = read_system_file_status("/proc/cpuinfo", text);
        // Parses even after a failed read, because `text` then holds the part read so far. A file
        // that cannot be opened leaves it empty, which gives empty maps and no warning.
        parse_cpuinfo_text(mappings, text, read_allowed_cores());
        failed = status == SystemFileStatus::unreadable;
    } catch (...) {
        failed = true;
    }
    if (failed) {
        Console::print_warning("Unable to read or parse \"/proc/cpuinfo\".", true);
        Console::println_color("Thread affinities may not function correctly.", ' ');
        Console::println();
        Console::pause_by_level('w');
    }

    std::set<uint64_t> cores;
    for (const auto& entry : mappings.core_to_handle) cores.insert(entry.first);
    Console::print("    Cores:  ", ' ');
    Console::print(format_core_list(to_core_ranges(cores), 0, 60), ' ');
}

}  // namespace kvp
