#include "numbers/residue_check.h"

#include "numbers/number_views.h"
#include "numbers/residue.h"

namespace kvp {

void ResidueCheckTask::run(uint64_t index) {
    const ExactFloat<uint64_t>& x = *records_[index];
    uint64_t h = tasks_ > 1 ? hash_words_parallel(0, x.words, x.length, *parallelizer_, tasks_)
                            : hash_words(0, x.words, x.length);
    if (x.sign == 0) h = residue_negate(h);
    if (x.exponent != 0) residue_mul(h, word_shift_factor_u64(x.exponent));
    // Folded first: a damaged residue at or above 2^63 would otherwise wrap
    // the difference and could pass as a match.
    slots_[index] = residue_sub(residue_fold(x.residue), h);
}

}  // namespace kvp
