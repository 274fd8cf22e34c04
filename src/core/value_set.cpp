/*
 * Tests whether a number lies in one of a set's inclusive spans and words those same spans for
 * messages.
 */
#include "core/value_set.h"

#include "core/text_format.h"

namespace kvp {

bool ValueSet::contains(uint64_t value) const {
    for (const ValueSpan& span : spans_) {
        if (span.lo <= value && value <= span.hi) return true;
    }
    return false;
}

std::string ValueSet::text() const {
    const auto named = [](std::string text, const char* what) {
        if (what != nullptr) text += std::string(" (") + what + ")";
        return text;
    };
    // A lone span keeps the "to" form even when it holds one value or two.
    if (spans_.size() == 1) {
        const ValueSpan& span = spans_.front();
        return named(to_string_commas(span.lo) + " to " + to_string_commas(span.hi), span.what);
    }
    std::vector<std::string> items;
    for (const ValueSpan& span : spans_) {
        // The difference cannot wrap as lo does not exceed hi; 20 to 21 gives 1 and is listed
        // singly.
        if (span.hi - span.lo > 1) {
            items.push_back(named(to_string_commas(span.lo) + " to " + to_string_commas(span.hi), span.what));
            continue;
        }
        for (uint64_t value = span.lo;; value++) {
            items.push_back(named(to_string_commas(value), span.what));
            // Leaving after the last value, rather than testing value <= hi, also ends the loop
            // when hi is 2^64 - 1.
            if (value == span.hi) break;
        }
    }
    std::string text;
    for (size_t i = 0; i < items.size(); i++) {
        if (i != 0) text += i + 1 == items.size() ? " or " : ", ";
        text += items[i];
    }
    return text;
}

}  // namespace kvp
