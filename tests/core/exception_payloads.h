// Serialized exceptions for the exception tests: an exception's payload, and
// a StdException read back from a text's payload.
#pragma once

#include <string>

#include "core/exceptions.h"

namespace kvp::test {

inline std::string payload(const Exception& e) {
    std::string bytes;
    e.serialize(bytes);
    return bytes;
}

inline StdException make_std_exception(const std::string& text) {
    std::string bytes;
    append_text(bytes, text);
    ByteCursor cursor(reinterpret_cast<const unsigned char*>(bytes.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data() + bytes.size()));
    return StdException(cursor);
}

}  // namespace kvp::test
