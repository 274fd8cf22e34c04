// Until the runner is built, starting a run says so instead of running.
#include "stress/stress_test_run.h"

#include "transforms/pending_algorithm.h"

namespace kvp::StressTest {

void run(const StressSettings&, StressOutput*) { kvp::throw_not_available("", "The stress-test runner"); }

}  // namespace kvp::StressTest
