// Overhead of an empty run_range of 8 and 64 tasks for each framework, in
// microseconds per call.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/parallel/parallel_framework.h"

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
    return 0;
}
