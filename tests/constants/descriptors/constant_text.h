// The "Constant" object of a descriptor as text and back, and the message
// of a failure, for the descriptor tests.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "config/object.h"
#include "config/object_parser.h"
#include "constants/descriptors/constant_descriptor.h"
#include "support/console_capture.h"

namespace kvp::test::descriptors {

inline std::string message_of(const std::function<void()>& action) { return failure_of(action).message; }

// The "Constant" object as the settings writer makes it, as text.
inline std::string constant_text(const ConstantDescriptor& constant) {
    auto object = Object::create();
    object->add_string("Constant", constant.key());
    object->merge(*constant.write_constant());
    return object->to_text();
}

inline std::unique_ptr<ConfigNode> parse(const std::string& text) {
    const char* cursor = text.c_str();
    uint64_t line = 0;
    return parse_config_value(cursor, line);
}

inline std::pair<ConstantId, std::unique_ptr<ConstantDescriptor>> read_text(const std::string& text) {
    return read_constant_object(*parse(text));
}

}  // namespace kvp::test::descriptors
