// Helpers shared by the configuration tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/object.h"
#include "config/object_parser.h"
#include "core/exceptions.h"

namespace kvp::test {

// What a StringException-family failure carried.
struct Failure {
    std::string type;  // get_typename(), empty when nothing was raised
    std::string function;
    std::string message;
};

inline Failure failure_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const StringException& e) {
        return {e.get_typename(), e.function, e.message};
    }
    return {};
}

// The keys of an object in insertion order.
inline std::vector<std::string> keys_of(const Object& object) {
    std::vector<std::string> keys;
    for (const ObjectEntry* entry : object.entries()) keys.push_back(entry->key);
    return keys;
}

// One value read from object-notation text.
inline std::unique_ptr<ConfigNode> parse(const std::string& text) {
    const char* cursor = text.c_str();
    uint64_t line = 0;
    return parse_config_value(cursor, line);
}

// A JSON text read by the parser's JSON entry.
inline std::unique_ptr<ConfigNode> parse_json(const std::string& text) {
    const char* cursor = text.c_str();
    uint64_t line = 0;
    return parse_json_value(cursor, line);
}

// The node written as text and read back, as a file would carry it.
inline std::unique_ptr<ConfigNode> through_text(const ConfigNode& node) { return parse(node.to_text(0)); }

}  // namespace kvp::test
