// One group of progress items of a conversion on the sink, popped when the
// section goes; nothing without a sink.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "core/text_format.h"
#include "platform/system/status_nodes.h"

namespace kvp {

class ProgressSection {
public:
    // `refresh`: the sink redraws with the items shown.
    ProgressSection(StatusNode* sink, std::vector<ColorString> items, bool refresh = false) {
        if (sink == nullptr) return;
        frame_.emplace(sink);
        frame_->push_text(std::move(items));
        if (refresh) sink->update(0);
    }

private:
    std::optional<StatusFrame> frame_;
};

}  // namespace kvp
