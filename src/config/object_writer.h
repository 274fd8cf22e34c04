// Shared pieces of the object-notation and JSON writers. The node classes
// (config/object.h) produce their text through ConfigNode::to_text and
// ConfigNode::to_json; these helpers are what those share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvp {

// A double-quoted string with a backslash before every '"' and '\'; every
// other byte is copied as it is.
void append_quoted_config_string(std::string& out, std::string_view value);

// 4 spaces per level.
void append_config_pad(std::string& out, uint64_t level);

// Appends "\r\n" unless the text already ends with LF.
void end_config_line(std::string& out);

}  // namespace kvp
