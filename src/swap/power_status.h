// The progress items the far powers show: the exponent reached, "( e )" in
// Y for one square or multiply (in far memory followed by a blank "  "),
// and the label of one transform in T. Each is taken off when its scope
// ends; a null node shows nothing.
#pragma once

#include <cstdint>

#include "core/text_format.h"
#include "numbers/swap_context.h"

namespace kvp {

class PowerStep {
public:
    PowerStep(StatusNode* node, uint64_t e, bool spacer) : scope_(node) {
        scope_.push_text(to_string_paren('Y', static_cast<int64_t>(e)));
        if (spacer) scope_.push_text(ColorString{' ', "  "});
    }

private:
    StatusScope scope_;
};

class PowerLabel {
public:
    PowerLabel(StatusNode* node, const char* label) : scope_(node) { scope_.push_text(ColorString{'T', label}); }

private:
    StatusScope scope_;
};

}  // namespace kvp
