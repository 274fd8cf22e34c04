// Reader of the object notation (and of the JSON form written by
// ConfigNode::to_json). Both read one value from a NUL-terminated text,
// leave the cursor right after it and count the line ends they pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace kvp {

class ConfigNode;

// Objects and arrays nested deeper than this are rejected as a parse error
// rather than risking the stack.
inline constexpr uint64_t max_config_nesting = 256;

// Reads one value. Errors: ParseException "Line N: ..." (N = line + 1), or
// EndOfStreamException "Unexpected end of stream." at the NUL byte.
std::unique_ptr<ConfigNode> parse_config_value(const char*& cursor, uint64_t& line);

// Skips spaces, tabs, CR, LF and "//" comments; true when anything was
// skipped. Meeting the NUL byte raises EndOfStreamException.
bool skip_blanks(const char*& cursor, uint64_t& line);

bool is_identifier_char(char c);

// Reads one value of the JSON form.
std::unique_ptr<ConfigNode> parse_json_value(const char*& cursor, uint64_t& line);

// A whole text (a file's) as one value, in either form: only blanks and
// comments may follow it. A NUL byte anywhere in the text raises
// ParseException "Line N: Unexpected NUL byte.", anything else after the
// value "Line N: Unexpected text after the root value."; the end of the text
// inside the value is EndOfStreamException as above. Given the text's name
// (`source`, a file's path), each error adds a line naming it, the end of
// the text also the line it ends on and the object, array or string left
// open; an error met after (or inside) a string that runs over several
// lines, the last string begun, adds those lines: its closing quote may be
// what is missing. Every value gets its origin (ConfigNode::line), every
// key its line and every object its path (Object::place).
std::unique_ptr<ConfigNode> parse_config_document(const std::string& text, const std::string& source = {});
std::unique_ptr<ConfigNode> parse_json_document(const std::string& text, const std::string& source = {});

// Receives a byte stream of frames: a 32-bit little-endian length counting
// its own 4 bytes and the text, then the text of one value.
class NodeStreamReader {
public:
    explicit NodeStreamReader(bool json) : m_json(json) {}
    ~NodeStreamReader();

    // Appends the bytes and parses every complete frame into the queue. A
    // parse error propagates after its frame has been dropped; a length below
    // 4 raises ParseException and leaves the buffer as it is.
    void feed(const char* data, size_t count);

    bool has_node() const { return !m_queue.empty(); }
    size_t queued() const { return m_queue.size(); }
    // The oldest parsed node; nullptr when none is queued.
    std::unique_ptr<ConfigNode> pop();
    size_t buffered_bytes() const { return m_buffer.size(); }

private:
    bool m_json;
    std::string m_buffer;
    std::deque<std::unique_ptr<ConfigNode>> m_queue;
};

}  // namespace kvp
