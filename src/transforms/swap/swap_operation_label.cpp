/*
 * Builds the texts for an operation letter and holds them on a status node through a frame created
 * in the constructor. The frame must exist before counter() is called, as the counter is pushed
 * onto it.
 */
#include "transforms/swap/swap_operation_label.h"

#include <utility>

namespace kvp {

std::vector<std::string> swap_operation_label(const char* tag, uint32_t passes, char operation) {
    switch (operation) {
    case 'S':
        return {tag, "-PS: "};
    case 'M':
        return {tag, "-PM: "};
    default:
        return {tag, "-", std::to_string(passes), std::string(1, operation) + ": "};
    }
}

SwapOperationLabel::SwapOperationLabel(StatusNode* node, const char* tag, uint32_t passes, char operation)
    : node_(node) {
    // Leaves frame_ empty; counter() tests node_ for the same reason before it dereferences the
    // frame.
    if (node_ == nullptr) return;
    std::vector<ColorString> texts;
    for (std::string& item : swap_operation_label(tag, passes, operation))
        texts.push_back(ColorString{'R', std::move(item)});
    frame_.emplace(node_);
    frame_->push_text(std::move(texts));
    node_->update(0);
}

StatusIteration* SwapOperationLabel::counter(uint64_t total) {
    if (node_ == nullptr) return nullptr;
    return frame_->push_node(node_->make_iteration(ColorString{' ', ""}, total, 0, 'G'));
}

}  // namespace kvp
