/*
 * Tests the word count and exponent of an object block against one figure of a plan and words the
 * misfit; an empty string means that it fits.
 */
#include "checkpoint/object_figure.h"

#include <string>

#include "core/text_format.h"

namespace kvp {

std::string ObjectFigure::misfit(const FarObjectBlock& block) const {
    const uint64_t length = static_cast<uint64_t>(block.length);
    const std::string holds = "holds " + to_string_commas(length) + " words";
    const std::string plan = "the plan its settings make now ";
    switch (form) {
        case Form::none:
            return {};
        case Form::precision:
            // The lower bound is tested first, since the unsigned difference would wrap for a
            // shorter number. With 100 words, lengths 100 to 108 fit.
            if (length >= words && length - words <= spare_words) return {};
            return holds + "; " + plan + "cuts it to " + to_string_commas(words) + " words (and at most " +
                   std::to_string(spare_words) + " more)";
        case Form::at_most:
            if (length <= words) return {};
            return holds + "; " + plan + "gives it at most " + to_string_commas(words);
        case Form::result: {
            const int64_t below_point = -block.exponent;
            // Signed, as fewer than 8 words make this bound negative. With 100 words it is 92, so
            // exponent -95 passes it and -90 does not.
            const int64_t least = static_cast<int64_t>(words) - static_cast<int64_t>(result_shortfall_words);
            if (length <= words && below_point >= least) return {};
            return holds + ", " + to_string_commas_signed(below_point) + " of them below the point; " + plan +
                   "gives a result of " + to_string_commas(words) + " words";
        }
    }
    return {};
}

}  // namespace kvp
