// What the status line shows while a far transform's operation runs: the
// label items in colour 'R' on the operation's node ({tag, "-", passes,
// "F: "} forward, {tag, "-", passes, "I: "} inverse, {tag, "-PS: "} and
// {tag, "-PM: "} for the pointwise square and product), taken off when the
// operation ends, with a counter under them for the block pass. Without a
// node nothing is shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/status_nodes.h"

namespace kvp {

// The label items of a far operation ('F' forward, 'I' inverse, 'S'
// square, 'M' product).
std::vector<std::string> swap_operation_label(const char* tag, uint32_t passes, char operation);

class SwapOperationLabel {
public:
    SwapOperationLabel(StatusNode* node, const char* tag, uint32_t passes, char operation);
    SwapOperationLabel(const SwapOperationLabel&) = delete;
    SwapOperationLabel& operator=(const SwapOperationLabel&) = delete;

    // A counter under the label ('G', an empty text); null without a node.
    StatusIteration* counter(uint64_t total);

private:
    StatusNode* node_;
    std::optional<StatusFrame> frame_;
};

}  // namespace kvp
