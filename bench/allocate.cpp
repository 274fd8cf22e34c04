// Allocation and first touch of one large region with every memory allocator
// and every parallel framework, one task per core as a computation runs,
// beside a plain peer: a mapping the system populates on the calling thread,
// then written once by that thread.
//
//   bench_allocate [size]      size in bytes, binary suffixes allowed (default 4G)
#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/text_format.h"
#include "core/text_parse.h"
#include "platform/memory/mapped_memory.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/thread_limits.h"

int main(int argc, char** argv) {
    using namespace kvp;
    const std::optional<uint64_t> size = argc > 1 ? parse_binary_size(argv[1]) : uint64_t{4} << 30;
    if (!size) {
        std::printf("the size does not fit in 64 bits\n");
        return 1;
    }
    const uint64_t bytes = *size;
    // Sized for the cores this process may run on, as the program is.
    set_usable_processors_source(allowed_processors);
    const uint64_t tasks = usable_processors();
    std::printf("size %s, %llu tasks\n\n", to_string_bytes(bytes, 3).c_str(), static_cast<unsigned long long>(tasks));

    {
        const auto start = std::chrono::steady_clock::now();
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (p == MAP_FAILED) {
            std::printf("%-22s allocation failed\n", "populated, one writer");
        } else {
            std::memset(p, 1, bytes);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("%-22s %7.3f s %8.2f GB/s\n", "populated, one writer", seconds,
                        static_cast<double>(bytes) / seconds / 1e9);
            munmap(p, bytes);
        }
    }

    const char* const allocators[] = {"malloc", "mmap", "interleave"};
    const char* const frameworks[] = {"none", "cppasync", "spawn", "taskqueue", "pushpool"};
    for (const char* allocator_name : allocators) {
        auto allocator = create_allocator(allocator_name);
        for (const char* framework_name : frameworks) {
            auto parallelizer = create_framework(framework_name)->make_parallelizer();
            AllocationContext context(parallelizer.get(), tasks, 2);
            const auto start = std::chrono::steady_clock::now();
            auto region = allocator->allocate(context, 12, bytes);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (region->pointer == nullptr) {
                std::printf("%-11s %-10s allocation failed\n", allocator_name, framework_name);
                continue;
            }
            const std::string placement = region->report ? allocation_report(*region->report)[1].text : "";
            std::printf("%-11s %-10s %7.3f s %8.2f GB/s%s\n", allocator_name, framework_name, seconds,
                        static_cast<double>(bytes) / seconds / 1e9, placement.c_str());
        }
    }
    return 0;
}
