/*
 * Turns a tree of configuration nodes into text in two notations: an object notation that carries
 * comments, and a JSON form without them. A container asks its children for their text one level
 * deeper, puts the indentation before it and closes the line after it, so a child never pads its
 * own first line. Containers spread over several lines end with a line break, while scalars,
 * inline arrays and empty containers do not; end_config_line in the parent evens this out.
 */
#include "config/object_writer.h"

#include "config/object.h"

namespace kvp {

void append_quoted_config_string(std::string& out, std::string_view value) {
    out.reserve(out.size() + value.size() + 2);
    out += '"';
    for (char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
}

void append_config_pad(std::string& out, uint64_t level) {
    out.append(static_cast<size_t>(level) * 4, ' ');
}

void end_config_line(std::string& out) {
    // Nested blocks arrive with their CRLF in place, and a second one would leave a blank line
    // after them. The empty test comes first because back() is undefined on an empty string.
    if (out.empty() || out.back() != '\n') {
        out += "\r\n";
    }
}

namespace {

// Arrays of integers, and a lone string, stay on their key's line.
bool is_inline_array(const ConfigArrayNode& array) {
    const auto& elements = array.elements();
    if (elements.size() == 1 && elements[0]->type() == ConfigNodeType::String) {
        return true;
    }
    // An empty array gets through this loop and counts as inline, so callers must deal with it
    // before they read element 0.
    for (const auto& element : elements) {
        if (element->type() != ConfigNodeType::Integer) {
            return false;
        }
    }
    return true;
}

}  // namespace

// ------------------------------------------------------------ object notation

std::string ConfigIntegerNode::to_text(uint64_t) const {
    return std::to_string(m_value);
}

std::string ConfigStringNode::to_text(uint64_t) const {
    std::string out;
    append_quoted_config_string(out, m_value);
    return out;
}

std::string ConfigArrayNode::to_text(uint64_t level) const {
    if (m_elements.empty()) {
        return "[]";
    }
    std::string out;
    if (is_inline_array(*this)) {
        out += '[';
        // Integers and strings ignore the level. The integers 1, 2 and 3 come out as "[1 2 3]".
        out += m_elements[0]->to_text(0);
        for (size_t i = 1; i < m_elements.size(); i++) {
            out += ' ';
            out += m_elements[i]->to_text(level + 1);
        }
        out += ']';
        return out;
    }
    out += "[\r\n";
    for (const auto& element : m_elements) {
        append_config_pad(out, level + 1);
        out += element->to_text(level + 1);
        end_config_line(out);
    }
    append_config_pad(out, level);
    out += "]\r\n";
    return out;
}

std::string Object::to_text(uint64_t level) const {
    if (m_order.empty()) {
        return "{}";
    }
    std::string out = "{";
    if (!m_comment.empty()) {
        out += "   //  ";
        out += m_comment;
    }
    out += "\r\n";
    for (const ObjectEntry* entry : m_order) {
        if (!entry->comment.empty()) {
            out += "\r\n";
            // At level 0 the comment "a\nb" becomes the lines "    //  a" and "    //  b". The
            // flag takes effect only when another byte follows, so an LF at the very end adds no
            // bare "//" line.
            bool line_start = true;
            for (char c : entry->comment) {
                if (line_start) {
                    append_config_pad(out, level + 1);
                    out += "//  ";
                }
                out += c;
                line_start = c == '\n';
            }
            end_config_line(out);
        }
        append_config_pad(out, level + 1);
        out += entry->key;
        out += " : ";
        out += entry->node->to_text(level + 1);
        end_config_line(out);
    }
    append_config_pad(out, level);
    out += "}\r\n";
    return out;
}

// ---------------------------------------------------------------- JSON form

std::string ConfigIntegerNode::to_json(bool comma, uint64_t) const {
    std::string out = std::to_string(m_value);
    if (comma) {
        out += ',';
    }
    return out;
}

std::string ConfigStringNode::to_json(bool comma, uint64_t) const {
    std::string out;
    append_quoted_config_string(out, m_value);
    if (comma) {
        out += ',';
    }
    return out;
}

std::string ConfigArrayNode::to_json(bool comma, uint64_t level) const {
    if (m_elements.empty()) {
        return comma ? "[]," : "[]";
    }
    std::string out;
    if (is_inline_array(*this)) {
        out += '[';
        out += m_elements[0]->to_json(false, 0);
        for (size_t i = 1; i < m_elements.size(); i++) {
            out += ", ";
            out += m_elements[i]->to_json(false, level + 1);
        }
        out += comma ? "]," : "]";
        return out;
    }
    out += "[\r\n";
    for (size_t i = 0; i < m_elements.size(); i++) {
        append_config_pad(out, level + 1);
        // The comma is passed down, not appended here: a nested block ends with CRLF, so a comma
        // added afterwards would land on the next line. Of three elements, 0 and 1 get one and 2
        // does not.
        out += m_elements[i]->to_json(i + 1 < m_elements.size(), level + 1);
        end_config_line(out);
    }
    append_config_pad(out, level);
    out += comma ? "],\r\n" : "]\r\n";
    return out;
}

std::string Object::to_json(bool comma, uint64_t level) const {
    if (m_order.empty()) {
        return comma ? "{}," : "{}";
    }
    std::string out = "{\r\n";
    for (size_t i = 0; i < m_order.size(); i++) {
        const ObjectEntry* entry = m_order[i];
        append_config_pad(out, level + 1);
        out += '"';
        out += entry->key;
        out += "\": ";
        out += entry->node->to_json(i + 1 < m_order.size(), level + 1);
        end_config_line(out);
    }
    append_config_pad(out, level);
    out += comma ? "},\r\n" : "}\r\n";
    return out;
}

}  // namespace kvp
