// Overhead of an empty run_range of 8 and 64 tasks for each framework, in
// microseconds per call; then the push pool with more callers than workers,
// where most calls find no idle worker and offer their tasks instead.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/push_pool.h"

namespace {

class EmptyTask final : public kvp::ParallelTask {
public:
    void run(uint64_t) override {}
};

double microseconds_per_call(kvp::Parallelizer& parallelizer, uint64_t tasks, int calls) {
    EmptyTask task;
    for (int i = 0; i < calls / 10 + 1; i++) parallelizer.run_range(task, 0, tasks);  // warm-up
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; i++) parallelizer.run_range(task, 0, tasks);
    std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / calls;
}

// Each of `callers` threads makes `calls` calls of run_range (or run_pair
// for 2 tasks); microseconds per call of one caller.
double offered_microseconds_per_call(kvp::Parallelizer& parallelizer, uint64_t callers, uint64_t tasks, int calls) {
    EmptyTask task;
    auto body = [&] {
        for (int i = 0; i < calls; i++) {
            if (tasks == 2) {
                parallelizer.run_pair(task, task);
            } else {
                parallelizer.run_range(task, 0, tasks);
            }
        }
    };
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (uint64_t c = 0; c < callers; c++) threads.emplace_back(body);
    for (auto& thread : threads) thread.join();
    std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / calls;
}

}  // namespace

int main() {
    std::printf("%-10s %12s %12s\n", "framework", "8 tasks", "64 tasks");
    for (const char* name : kvp::framework_names()) {
        auto framework = kvp::create_framework(name);
        auto parallelizer = framework->make_parallelizer();
        // Thread-per-task frameworks are slow per call; fewer calls keep the run short.
        std::string n(name);
        int calls = (n == "spawn" || n == "cppasync") ? 200 : 2000;
        double t8 = microseconds_per_call(*parallelizer, 8, calls);
        double t64 = microseconds_per_call(*parallelizer, 64, calls);
        std::printf("%-10s %12.2f %12.2f\n", name, t8, t64);
    }

    // Six callers on two workers.
    kvp::PushPoolParallelizer pool(3, true, 64);
    std::printf("\npushpool, 6 callers, 2 workers (us per call of one caller)\n");
    std::printf("%-10s %12s %12s %12s\n", "", "pair", "8 tasks", "16 tasks");
    double pair = offered_microseconds_per_call(pool, 6, 2, 20000);
    double r8 = offered_microseconds_per_call(pool, 6, 8, 20000);
    double r16 = offered_microseconds_per_call(pool, 6, 16, 20000);
    std::printf("%-10s %12.2f %12.2f %12.2f\n", "offered", pair, r8, r16);
    return 0;
}
