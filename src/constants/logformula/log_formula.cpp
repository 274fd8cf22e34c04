#include "constants/logformula/log_formula.h"

#include <algorithm>

namespace kvp {

bool TermList::add(uint64_t key, int64_t value, uint64_t capacity) {
    uint64_t i = 0;
    while (i < count && terms[i].first < key) {
        i++;
    }
    if (i < count && terms[i].first == key) {
        terms[i].second += value;
        return true;
    }
    if (count >= std::min(capacity, room)) {
        return false;
    }
    for (uint64_t j = count; j > i; j--) {
        terms[j] = terms[j - 1];
    }
    terms[i] = {key, value};
    count++;
    return true;
}

}  // namespace kvp
