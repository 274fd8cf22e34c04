// One group of progress items of a conversion on the sink, popped when the
// section goes; nothing without a sink. The size item of a conversion's
// powers and products.
#pragma once

#include <cstdint>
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

// "( n )" in 'Y': n = floor(words d) + 1, d the decimal digits of a word of W.
template <typename W>
ColorString digits_item(uint64_t words) {
    constexpr double per_word = sizeof(W) == 8 ? 19.265919722494797 : 9.632959861247398;
    return to_string_paren('Y', static_cast<int64_t>(static_cast<double>(words) * per_word) + 1);
}

}  // namespace kvp
