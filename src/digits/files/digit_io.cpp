/*
 * Rejects empty or reversed digit ranges and settles, for a writer being destroyed, whether its
 * output is published or deleted.
 */
#include "digits/files/digit_io.h"

#include <exception>

#include "core/exceptions.h"
#include "core/raise.h"

namespace kvp {

Region::Region(uint64_t s, uint64_t e) : s(s), e(e) {
    if (s >= e) throw_invalid_parameters("Region::Region()", "Invalid Range - Failed: s < e");
}

void BasicDigitWriter::publish_or_discard(int exceptions) noexcept {
    // Comparing counts lets a writer made while another exception was already unwinding still
    // publish.
    if (std::uncaught_exceptions() > exceptions) {
        discard();
        return;
    }
    try {
        publish();
    } catch (const Exception& e) {
        // A destructor cannot pass it on.
        e.print();
        discard();
    } catch (...) {
        discard();
    }
}

}  // namespace kvp
