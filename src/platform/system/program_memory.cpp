/*
 * Estimates the memory the process takes for itself by combining the loader's segment list, the
 * kernel's status and smaps texts, and fixed allowances per thread and for buffers. Sums and
 * products mostly saturate, so an extreme input gives a huge figure instead of wrapping to a small
 * one. The same thread count feeds both the resident estimate and the stack address space. Under a
 * memory limit, the allocator and the default thread stack are cut down before threads start, and
 * later stack figures follow from that default.
 */
#include "platform/system/program_memory.h"

#include <link.h>
#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "core/sizes.h"
#include "core/text_parse.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/system_files.h"
#include "platform/system/system_info.h"

namespace kvp {

namespace {

// Called by dl_iterate_phdr once per loaded object, with the running total behind data. Returning
// 0 keeps the walk going; another value would end it early.
int add_loaded_segments(dl_phdr_info* info, size_t, void* data) {
    uint64_t& total = *static_cast<uint64_t*>(data);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD) continue;
        // A segment starts within a page and ends within another.
        const uint64_t begin = header.p_vaddr & ~uint64_t(4095);
        // Rounds the end up as the start was rounded down. A segment of 32 bytes at 0x1FF0 runs
        // from 0x1000 to 0x3000 and counts two pages, 8192 bytes.
        const uint64_t end = (header.p_vaddr + header.p_memsz + 4095) & ~uint64_t(4095);
        total = saturating_add(total, end - begin);
    }
    return 0;
}

// Reads the number after the first occurrence of key, which includes its colon, and takes it as
// KiB: "RssAnon:   1536 kB" gives 1572864. A missing key or no digits gives 0.
uint64_t status_kib_bytes(std::string_view status, std::string_view key) {
    const size_t at = status.find(key);
    if (at == std::string_view::npos) return 0;
    size_t pos = at + key.size();
    while (pos < status.size() && (status[pos] == ' ' || status[pos] == '\t')) pos++;
    uint64_t kib = 0;
    for (; pos < status.size() && is_digit(status[pos]); pos++) {
        kib = saturating_add(saturating_multiply(kib, 10), static_cast<uint64_t>(status[pos] - '0'));
    }
    return saturating_multiply(kib, 1024);
}

}  // namespace

uint64_t ProgramMemory::total() const {
    return saturating_add(saturating_add(images, heap), saturating_add(threads, buffers));
}

uint64_t loaded_image_bytes() {
    uint64_t total = 0;
    dl_iterate_phdr(&add_loaded_segments, &total);
    return total;
}

// Walks the text line by line, remembering whether the latest mapping line carried the name; the
// first "Rss:" under such a mapping is the answer.
uint64_t smaps_resident_bytes(std::string_view smaps, std::string_view name) {
    bool named = false;
    size_t at = 0;
    while (at < smaps.size()) {
        const size_t end = std::min(smaps.find('\n', at), smaps.size());
        std::string_view line = smaps.substr(at, end - at);
        at = end + 1;
        const std::string_view first = line.substr(0, line.find(' '));
        // Field lines start with a word ending in a colon, mapping lines with an address range, so
        // the first word tells them apart.
        if (first.empty() || first.back() == ':') {
            if (named && first == "Rss:") return status_kib_bytes(line, "Rss:");
            continue;
        }
        // A mapping's line: "<from>-<to> <perms> <offset> <dev> <inode>   <name>".
        while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
        // The blank before the name keeps a longer name with the same ending from matching.
        named = line.size() > name.size() && line.ends_with(name) && line[line.size() - name.size() - 1] == ' ';
    }
    return 0;
}

ProgramMemory program_memory(const ParallelFramework& framework, uint64_t side_threads) {
    ProgramMemory memory;
    memory.images = loaded_image_bytes();
    if (const std::optional<std::string> status = read_system_file("/proc/self/status")) {
        memory.heap = status_kib_bytes(*status, "RssAnon:");
    }
    if (const std::optional<std::string> smaps = read_system_file("/proc/self/smaps")) {
        const uint64_t stack = smaps_resident_bytes(*smaps, "[stack]");
        // The two files are read at different moments, so the stack may exceed the earlier figure;
        // the result then stops at 0.
        memory.heap = memory.heap > stack ? memory.heap - stack : 0;
    }
    // Rounds up to whole granules: 5 MiB and one byte count as 6 MiB, exactly 5 MiB stays.
    memory.heap = saturating_multiply((memory.heap + heap_granule_bytes - 1) / heap_granule_bytes, heap_granule_bytes);
    const uint64_t threads = saturating_add(run_threads(framework, side_threads), 1);
    memory.threads = saturating_multiply(threads, thread_resident_bytes);
    return memory;
}

uint64_t program_memory_bytes(const ParallelFramework& framework, uint64_t side_threads) {
    return program_memory(framework, side_threads).total();
}

void reserve_less_under_memory_limits() {
    const MemoryLimits limits = memory_limits();
    if (limits.address_space == 0 && limits.data == 0) return;
    // Each further arena reserves 64 MiB of address space up front.
    mallopt(M_ARENA_MAX, 1);
    pthread_attr_t attributes;
    if (pthread_getattr_default_np(&attributes) != 0) return;
    size_t stack = 0;
    // Only a larger default is lowered; a smaller one is kept. The change reaches threads created
    // afterwards, not running ones.
    if (pthread_attr_getstacksize(&attributes, &stack) == 0 && stack > limited_thread_stack_bytes &&
        pthread_attr_setstacksize(&attributes, limited_thread_stack_bytes) == 0) {
        pthread_setattr_default_np(&attributes);
    }
    pthread_attr_destroy(&attributes);
}

// Asks for the current default, so the result reflects an earlier reduction. A stack of 8 MiB with
// a 4096-byte guard gives 8392704; an unreadable default gives 0.
uint64_t thread_stack_bytes() {
    pthread_attr_t attributes;
    if (pthread_getattr_default_np(&attributes) != 0) return 0;
    size_t stack = 0;
    size_t guard = 0;
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_getguardsize(&attributes, &guard);
    pthread_attr_destroy(&attributes);
    const uint64_t page = 4096;
    return (saturating_add(stack, guard) + page - 1) / page * page;
}

uint64_t run_threads(const ParallelFramework& framework, uint64_t side_threads) {
    return saturating_add(framework.most_worker_threads(), side_threads);
}

uint64_t run_thread_stacks_bytes(const ParallelFramework& framework, uint64_t side_threads) {
    return saturating_multiply(run_threads(framework, side_threads), thread_stack_bytes());
}

std::vector<ColorString> total_memory_report(uint64_t total, uint64_t program) {
    return {ColorString{'Y', to_string_bytes(total, 2)},
            ColorString{'w', "  (the program and its threads: " + to_string_size_words(program) + ")"}};
}

}  // namespace kvp
