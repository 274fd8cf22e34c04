#include "platform/parallel/async_launcher.h"

#include <utility>

#include "platform/parallel/thread_start.h"

namespace kvp {

AsyncLauncher::~AsyncLauncher() {
    if (pending_.valid()) pending_.wait();
}

void AsyncLauncher::run(std::function<void()> task) {
    wait();
    pending_ = start_async(std::launch::async, std::move(task));
}

void AsyncLauncher::wait() {
    if (!pending_.valid()) return;
    std::future<void> done = std::move(pending_);
    done.get();
}

}  // namespace kvp
