// The exception a call raises, as text: its function and message, or for a
// BufferTooSmallException its function and the two sizes; "none" when the
// call returns.
#pragma once

#include <string>

#include "core/exceptions.h"

namespace kvp::test {

template <class F>
std::string failure_text(F&& f) {
    try {
        f();
    } catch (const BufferTooSmallException& e) {
        return e.function + ": " + std::to_string(e.buffer_size) + " " + std::to_string(e.required_size);
    } catch (const StringException& e) {
        return e.function + ": " + e.message;
    }
    return "none";
}

}  // namespace kvp::test
