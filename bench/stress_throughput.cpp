// Work per second per core of each stress component through the worker pool
// on every core (local memory, then one interleaved region cut in slices),
// beside the same runner stepped in a plain loop on one thread, and the pool
// with one worker (its own cost, without the other cores' share of the
// memory system and caches); and the plain loop on every core at once in
// pinned threads of its own, the peer of the pool on every core (what the
// machine gives when all its cores share caches and memory).
//   bench_stress_throughput [seconds per test = 5] [bytes per core = 32 MiB] [tag]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "algorithms/algorithms_startup.h"
#include "bench_support.h"
#include "platform/aligned_malloc.h"
#include "platform/memory/mapped_memory.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/push_pool.h"
#include "platform/topology/core_topology.h"
#include "platform/topology/scheduling_group.h"
#include "stress/stress_settings.h"
#include "stress/stress_worker_pool.h"

namespace {

struct Rate {
    double per_second = 0;
    bool passed = false;
};

// One thread, no pool: make the runner and step it for `seconds`.
Rate plain_loop(const kvp::StressComponent& component, double seconds) {
    void* block = kvp::aligned_malloc(component.memory_per_thread + 64, 4096);
    Rate rate{0, true};
    {
        std::unique_ptr<kvp::StressRunner> runner = component.make_runner(block, 0);
        uint64_t work = 0;
        const auto start = std::chrono::steady_clock::now();
        double elapsed = 0;
        do {
            const kvp::StressResult step = runner->run();
            rate.passed = rate.passed && step.passed;
            work += step.count;
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        } while (elapsed < seconds);
        rate.per_second = static_cast<double>(work) / elapsed;
    }
    kvp::aligned_free(block);
    return rate;
}

// The plain loop on every core at once, one pinned thread per core; the
// mean per core.
Rate plain_every_core(const kvp::StressComponent& component, const std::vector<uint64_t>& cores, double seconds) {
    std::vector<Rate> rates(cores.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < cores.size(); i++) {
        threads.emplace_back([&, i] {
            kvp::pin_thread_to_core(cores[i]);
            rates[i] = plain_loop(component, seconds);
        });
    }
    for (std::thread& thread : threads) thread.join();
    Rate mean{0, true};
    for (const Rate& rate : rates) {
        mean.per_second += rate.per_second / static_cast<double>(cores.size());
        mean.passed = mean.passed && rate.passed;
    }
    return mean;
}

Rate through_pool(const kvp::StressComponent& component, const std::vector<uint64_t>& cores, bool local,
                  uint64_t seconds) {
    uint64_t bytes = component.memory_per_thread;
    std::unique_ptr<kvp::MemoryRegion> interleaved;
    std::unique_ptr<kvp::MemoryAllocator> allocator;
    if (local) {
        allocator = kvp::create_allocator("malloc");
    } else {
        bytes = (bytes + 4095) / 4096 * 4096;
        std::unique_ptr<kvp::MemoryAllocator> interleave = kvp::create_allocator("interleave");
        std::unique_ptr<kvp::Parallelizer> parallelizer = kvp::PushPoolFramework().make_parallelizer();
        kvp::AllocationContext context(parallelizer.get(), cores.size());
        std::vector<kvp::ColorString> segments;
        interleaved = kvp::allocate_or_fail(*interleave, context, segments, 12, bytes * cores.size());
        allocator = std::make_unique<kvp::StressTest::SubRegionAllocator>(*interleaved);
    }
    kvp::StressResult result;
    {
        kvp::StressTest::WorkerPool pool(*allocator, bytes, cores);
        result = pool.run_component(component, seconds);
    }
    return {static_cast<double>(result.count) / result.seconds / static_cast<double>(cores.size()), result.passed};
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const uint64_t budget = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : uint64_t(32) << 20;
    const uint64_t whole_seconds = seconds < 1 ? 1 : static_cast<uint64_t>(seconds);
    const std::string only = argc > 3 ? argv[3] : "";

    std::vector<uint64_t> cores;
    std::vector<std::unique_ptr<kvp::StressComponent>> components;
    {
        kvp::bench::KeptConsole kept;
        kvp::Startup::run_algorithms_step();
        const std::set<uint64_t>& all = kvp::get_core_topology();
        cores.assign(all.begin(), all.end());
        components = kvp::stress_components();
    }

    std::printf("Stress components: %zu cores, %.0f s per test, budget %llu bytes per core\n", cores.size(),
                static_cast<double>(whole_seconds), static_cast<unsigned long long>(budget));
    std::printf("%-4s %10s %11s %11s %6s %11s %6s %11s %6s %11s %6s  %s\n", "tag", "bytes/core", "plain",
                "pool 1 core", "ratio", "pool local", "ratio", "pool interl", "ratio", "plain every", "pool/p",
                "checks");
    for (const auto& component : components) {
        const std::string& tag = component->tag;
        if (tag != "BKT" && tag != "BBP" && tag != "SFT" && tag != "FFT" && tag != "VST") continue;
        if (!only.empty() && tag != only) continue;
        if (!component->available()) {
            std::printf("%-4s not available\n", tag.c_str());
            continue;
        }
        component->fit(budget);
        Rate plain;
        Rate single;
        Rate local;
        Rate interleaved;
        Rate every;
        {
            kvp::bench::KeptConsole kept;
            plain = plain_loop(*component, static_cast<double>(whole_seconds));
            single = through_pool(*component, {cores.front()}, true, whole_seconds);
            local = through_pool(*component, cores, true, whole_seconds);
            interleaved = through_pool(*component, cores, false, whole_seconds);
            every = plain_every_core(*component, cores, static_cast<double>(whole_seconds));
        }
        std::printf("%-4s %10llu %11.4g %11.4g %6.3f %11.4g %6.3f %11.4g %6.3f %11.4g %6.3f  %s\n", tag.c_str(),
                    static_cast<unsigned long long>(component->memory_per_thread), plain.per_second,
                    single.per_second, single.per_second / plain.per_second, local.per_second,
                    local.per_second / plain.per_second, interleaved.per_second,
                    interleaved.per_second / plain.per_second, every.per_second, local.per_second / every.per_second,
                    plain.passed && single.passed && local.passed && interleaved.passed && every.passed
                        ? "all passed"
                        : "FAILED");
        std::fflush(stdout);
    }
    std::printf("(work per second per core, in each component's unit; ratios against the plain loop on one\n"
                " thread, pool/p: the pool with local memory against the plain loop on every core)\n");
    return 0;
}
