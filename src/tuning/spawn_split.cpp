/*
 * Runs a recursive workload that starts threads near its top and prints the status tree those
 * threads build while they are still at work. A split opens frames on the node it was given and
 * recurses on the child nodes, so the tree mirrors the branches then running. The driver copies
 * that tree with get_tree, which locks nodes from the root down, and prints from the copy. A
 * second mutex, shared with the worker, keeps the snapshots apart from the worker's closing lines.
 * The worker uses the root node, so the driver joins it before freeing the node.
 */
#include "tuning/spawn_split.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <exception>
#include <thread>
#include <utility>

#include "core/console.h"
#include "core/raise.h"
#include "tuning/thread_spawn_timing.h"

namespace kvp {

namespace {

std::atomic<uint64_t> threads_started{0};

void wait_one_second() {
    timespec request{1, 0};
    timespec remaining{};
    // A signal cuts the wait short; the rest is waited out.
    while (nanosleep(&request, &remaining) == -1 && errno == EINTR) request = remaining;
}

// A node without texts prints no line, yet its children are still indented one level deeper than
// it.
void print_subtree(const StatusTree& tree, uint64_t depth) {
    if (!tree.texts.empty()) {
        Console::print(std::string(2 * depth, ' '), ' ');
        for (const ColorString& text : tree.texts) Console::print(text.text, text.color);
        Console::println();
    }
    for (const StatusTree& child : tree.children) print_subtree(child, depth + 1);
}

}  // namespace

// ParallelLocalNode

ParallelLocalNode::ParallelLocalNode(ColorString label) { texts_.push_back(std::move(label)); }

ParallelLocalNode::~ParallelLocalNode() = default;

StatusTree ParallelLocalNode::get_tree() {
    StatusTree tree;
    // The lock stays held over the children: a child is only removed under
    // this lock, so none goes away while it is read.
    std::lock_guard<std::mutex> lock(lock_);
    tree.texts = texts_;
    // An element that is neither a node nor an iteration is left out of the snapshot.
    for (const std::unique_ptr<StatusElement>& child : children_) {
        if (auto* node = dynamic_cast<StatusNode*>(child.get())) {
            tree.children.push_back(node->get_tree());
        } else if (auto* iteration = dynamic_cast<StatusIteration*>(child.get())) {
            tree.children.push_back(iteration->get_tree());
        }
    }
    return tree;
}

std::unique_ptr<StatusNode> ParallelLocalNode::make_node() { return std::make_unique<ParallelLocalNode>(); }

std::unique_ptr<StatusNode> ParallelLocalNode::make_node(ColorString label) {
    return std::make_unique<ParallelLocalNode>(std::move(label));
}

std::unique_ptr<StatusIteration> ParallelLocalNode::make_iteration(ColorString, uint64_t, int, char) {
    throw_invalid_parameters("ParallelLocalNode::make_iteration()", "Iterations are not supported here.");
}

void ParallelLocalNode::update(int) {}

void ParallelLocalNode::pop_frame(StatusFrame& frame) {
    // Declared outside the locked block so that the children are destroyed after the lock is
    // released, also when the throw below leaves early.
    std::vector<std::unique_ptr<StatusElement>> removed;
    {
        std::lock_guard<std::mutex> lock(lock_);
        for (StatusElement* child : frame.children()) {
            auto it = children_.begin();
            while (it != children_.end() && it->get() != child) ++it;
            if (child == nullptr || it == children_.end()) {
                throw_invalid_parameters("ParallelLocalNode::pop_frame()", "Attempted to pop a non-existent node.");
            }
            removed.push_back(std::move(*it));
            children_.erase(it);
        }
        for (uint64_t i = 0; i < frame.pieces() && !texts_.empty(); i++) texts_.pop_back();
    }
    // Whole subtrees go outside the lock.
    removed.clear();
}

void ParallelLocalNode::push_text(ColorString text) {
    std::lock_guard<std::mutex> lock(lock_);
    texts_.push_back(std::move(text));
}

void ParallelLocalNode::push_text(std::vector<ColorString> texts) {
    std::lock_guard<std::mutex> lock(lock_);
    // One lock for the whole group: a snapshot shows all of these texts or none of them.
    for (ColorString& text : texts) texts_.push_back(std::move(text));
}

StatusNode* ParallelLocalNode::push_node(std::unique_ptr<StatusNode>&& child) {
    // Taken before the move, which empties `child`. The pointer stays good while the vector grows,
    // since only the owning pointers move, and ends when pop_frame removes the child.
    StatusNode* node = child.get();
    std::lock_guard<std::mutex> lock(lock_);
    children_.push_back(std::move(child));
    return node;
}

StatusIteration* ParallelLocalNode::push_node(std::unique_ptr<StatusIteration>&& child) {
    StatusIteration* iteration = child.get();
    std::lock_guard<std::mutex> lock(lock_);
    children_.push_back(std::move(child));
    return iteration;
}

void print_status_subtree(const StatusTree& tree) { print_subtree(tree, 0); }

// The workload

double spawn_split_run(StatusNode& node, uint64_t depth, uint64_t sequential_bound, uint64_t budget) {
    if (depth == 0) return std::log(static_cast<double>(sequential_bound));

    StatusFrame frame0(&node);
    StatusNode* half0 = frame0.push_node(node.make_node(ColorString{'G', "0"}));
    StatusFrame frame1(&node);
    StatusNode* half1 = frame1.push_node(node.make_node(ColorString{'G', "1"}));

    double result0 = 0;
    double result1 = 0;
    uint64_t halves_budget = budget;
    // With the default workload (28, 26, 4) the top split runs its halves one after the other, as
    // 27 > 26. Each half then spends the budget over four levels, 1 + 2 + 4 + 8 = 15 threads, so a
    // full run starts 30.
    if (depth - 1 <= sequential_bound && budget >= 1) {
        halves_budget = budget - 1;
        std::exception_ptr failure;
        std::thread thread([&] {
            try {
                result0 = spawn_split_run(*half0, depth - 1, sequential_bound, halves_budget);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        // Counted after the constructor returns, so a thread that failed to start is not included.
        threads_started.fetch_add(1);
        try {
            result1 = spawn_split_run(*half1, depth - 1, sequential_bound, halves_budget);
        } catch (...) {
            // The thread writes to this call's locals and uses half0, so it must end before the
            // frames unwind; destroying a joinable std::thread would also end the process.
            thread.join();
            throw;
        }
        thread.join();
        if (failure) std::rethrow_exception(failure);
    } else {
        result0 = spawn_split_run(*half0, depth - 1, sequential_bound, halves_budget);
        result1 = spawn_split_run(*half1, depth - 1, sequential_bound, halves_budget);
    }

    StatusFrame frame_end(&node);
    frame_end.push_node(node.make_node(ColorString{'Y', "-"}));
    // Once the budget is used up the exponent is 0 and the term is 1, even at depth 1, where
    // pow(0, 0) gives 1.
    return result0 + result1 +
           std::pow(static_cast<double>(depth - 1), std::sqrt(static_cast<double>(halves_budget)));
}

uint64_t spawn_split_threads_started() { return threads_started.load(); }

// The timing run

void run_thread_spawn_timing() { run_thread_spawn_timing(SpawnWorkload{}, wait_one_second); }

void run_thread_spawn_timing(const SpawnWorkload& workload, const std::function<void()>& wait) {
    auto node = std::make_unique<ParallelLocalNode>(ColorString{'T', "#"});
    std::mutex mutex;
    std::atomic<bool> done{false};

    // A failing workload still ends the loop below; its failure is raised
    // again here once the thread is joined.
    std::exception_ptr failure;
    auto worker = std::make_unique<ThreadSpawnWorker>(*node, mutex, done, workload);
    // The thread takes over the worker object, while the node, mutex and flag it points at stay
    // with this function.
    std::thread thread([&failure, &done, worker = std::move(worker)] {
        try {
            worker->run();
        } catch (...) {
            failure = std::current_exception();
            done.store(true);
        }
    });

    while (!done.load()) {
        // Waits without the mutex, so the worker can print its result meanwhile. A worker that
        // ends during the wait still gets one last snapshot.
        wait();
        std::lock_guard<std::mutex> lock(mutex);
        Console::println_color("======================", ' ');
        StatusTree snapshot = node->get_tree();
        print_status_subtree(snapshot);
        snapshot = StatusTree{};
        Console::println_color("", 'w');
    }
    thread.join();
    node.reset();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace kvp
