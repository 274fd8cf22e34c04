#include "digits/files/digit_io.h"

#include "core/raise.h"

namespace kvp {

Region::Region(uint64_t s, uint64_t e) : s(s), e(e) {
    if (s >= e) throw_invalid_parameters("Region::Region()", "Invalid Range - Failed: s < e");
}

}  // namespace kvp
