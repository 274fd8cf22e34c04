// The thread-spawn workload and its developer timing run, with the status
// node that several threads update at once while another prints snapshots.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/system/status_nodes.h"

namespace kvp {

// A status node that many threads may use at once: its texts and children
// sit under its own lock, and get_tree takes a snapshot of the subtree
// (each node under its own lock, parent before child). Any number of
// children may hang from it at a time.
class ParallelLocalNode final : public StatusNode {
public:
    ParallelLocalNode() = default;
    explicit ParallelLocalNode(ColorString label);
    ~ParallelLocalNode() override;

    ParallelLocalNode(const ParallelLocalNode&) = delete;
    ParallelLocalNode& operator=(const ParallelLocalNode&) = delete;

    StatusTree get_tree() override;
    std::unique_ptr<StatusNode> make_node() override;
    std::unique_ptr<StatusNode> make_node(ColorString label) override;
    // Iterations are not kept on this node.
    std::unique_ptr<StatusIteration> make_iteration(ColorString label, uint64_t total, int mode,
                                                    char color) override;
    // Nothing to draw: the snapshots are printed by whoever polls the node.
    void update(int force) override;
    void pop_frame(StatusFrame& frame) override;
    void push_text(ColorString text) override;
    void push_text(std::vector<ColorString> texts) override;
    StatusNode* push_node(std::unique_ptr<StatusNode>&& child) override;
    StatusIteration* push_node(std::unique_ptr<StatusIteration>&& child) override;

private:
    std::mutex lock_;
    std::vector<ColorString> texts_;
    std::vector<std::unique_ptr<StatusElement>> children_;
};

// Prints a snapshot: one line per node that has texts, indented two blanks
// per level below the root, each text in its colour.
void print_status_subtree(const StatusTree& tree);

// The workload: depth 0 gives ln(sequential_bound). Otherwise two halves of
// depth - 1 run on the sub-nodes of frames "0" and "1" (colour G) opened on
// `node`; when depth - 1 <= sequential_bound and budget >= 1 half "0" runs
// in a new thread, both halves with budget - 1, else both run here with
// budget. Then a frame "-" (colour Y) is opened and the frames close. The
// result is the halves' sum plus (depth - 1)^sqrt(halves' budget).
double spawn_split_run(StatusNode& node, uint64_t depth, uint64_t sequential_bound, uint64_t budget);

// Threads spawn_split_run has started in this process so far.
uint64_t spawn_split_threads_started();

// The workload arguments of the timing run.
struct SpawnWorkload {
    uint64_t depth = 28;
    uint64_t sequential_bound = 26;
    uint64_t budget = 4;
};

// The developer timing run: a root node holding "#" (colour T), one worker
// thread (ThreadSpawnWorker) and a snapshot of the tree printed under the
// shared mutex after every wait until the worker sets its done flag.
void run_thread_spawn_timing();
// The same with another workload and another wait between snapshots (by
// default one second, resumed when a signal cuts it short).
void run_thread_spawn_timing(const SpawnWorkload& workload, const std::function<void()>& wait);

}  // namespace kvp
