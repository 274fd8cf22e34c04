#include "config/object_parser.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/object.h"
#include "core/exceptions.h"
#include "core/raise.h"

namespace kvp {

namespace {

constexpr uint64_t max_integer_magnitude = 9223372036854775807ull;

[[noreturn]] void throw_end_of_stream() {
    throw EndOfStreamException("Unexpected end of stream.");
}

bool is_blank_byte(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Blanks and comments up to the next other byte or the NUL, which is no error
// here: the blanks that end an integer (complete once one blank follows it)
// and those after a document's value. True when anything was skipped.
bool skip_blanks_to_end(const char*& cursor, uint64_t& line) {
    const char* start = cursor;
    for (;;) {
        char c = *cursor;
        if (c == '\n') {
            line++;
            cursor++;
        } else if (is_blank_byte(c)) {
            cursor++;
        } else if (c == '/' && cursor[1] == '/') {
            cursor += 2;
            while (*cursor != '\0' && *cursor != '\n') {
                cursor++;
            }
        } else {
            return cursor != start;
        }
    }
}

// One reader for both notations; `json` selects the JSON rules. Nesting is
// bounded so that hostile text cannot exhaust the stack.
class Reader {
public:
    // A reader given the text's name (`source`, a file's) gives every value
    // its origin, every key its line and every object its path
    // (Object::set_path), and tracks what is open for end_note.
    Reader(const char*& cursor, uint64_t& line, bool json, std::string source = {})
        : m_cursor(cursor), m_line(line), m_json(json), m_source(std::move(source)) {
        if (!m_source.empty()) m_origin = std::make_shared<const std::string>(m_source);
    }

    // With a name, every value is given its origin (the line it begins on).
    std::unique_ptr<ConfigNode> value() {
        skip_blanks(m_cursor, m_line);
        const uint64_t line = m_line + 1;
        std::unique_ptr<ConfigNode> node = bare_value();
        if (m_origin) node->set_origin(m_origin, line);
        return node;
    }

private:
    std::unique_ptr<ConfigNode> bare_value() {
        switch (*m_cursor) {
            case '{': return m_json ? json_object() : object();
            case '[': return m_json ? json_array() : array();
            case '"': return std::make_unique<ConfigStringNode>(string_literal());
            case ',': fail(m_json ? "Unexpected ','." : "Don't use commas to separate elements.");
            case ']': fail("Unexpected ']'.");
            case '}': fail("Unexpected '}'.");
            default: return integer_literal();
        }
    }

    [[noreturn]] void fail(std::string message) { throw_parse_error(m_line, std::move(message)); }

    void enter() {
        if (++m_depth > max_config_nesting) {
            fail("Nesting is too deep.");
        }
    }

    void add_member(Object& object, const std::string& key, uint64_t key_line, std::unique_ptr<ConfigNode> node) {
        try {
            object.add_node(key, *node, std::string());
        } catch (const InvalidParametersException&) {
            fail("Duplicate key in object.");
        }
        if (m_origin) object.set_key_line(key, key_line + 1);
    }

    // Past the closing bracket of a container.
    void leave() {
        m_cursor++;
        m_depth--;
        m_open.pop_back();
    }

public:
    // What the text ends inside, after the reader met its end on line
    // `last` (from 1): the innermost value left open.
    std::string end_note(uint64_t last) const {
        std::string note = "\"" + m_source + "\" ends at line " + std::to_string(last);
        if (m_open.empty()) return note + " before its value is complete.";
        const Open& open = m_open.back();
        return note + " inside the " + open.kind + " that begins at line " + std::to_string(open.line + 1) +
               ": its closing " + open.close + " is missing.";
    }

    // A string that runs over more than one line, where the reader failed
    // on line `failed` (from 1) after it or inside it, most likely lacks its
    // closing quote: the text after it was read as part of it. Empty when
    // the last string read (or left open) holds no line end.
    std::string string_note(uint64_t failed) const {
        if (!m_last_string) return {};
        const uint64_t begin = m_last_string->begin + 1;
        const uint64_t end = m_last_string->closed ? m_last_string->end + 1 : failed;
        if (end <= begin) return {};
        return "The string that begins at line " + std::to_string(begin) + " goes on to line " + std::to_string(end) +
               ": its closing '\"' may be missing.";
    }

    bool inside_string() const { return !m_open.empty() && std::string_view(m_open.back().kind) == "string"; }

private:
    // An object, array or string begun and not yet closed.
    struct Open {
        const char* kind;
        const char* close;
        uint64_t line;
    };

    // The lines of the last string literal begun: its first and, once
    // closed, its last.
    struct StringLines {
        uint64_t begin;
        uint64_t end;
        bool closed;
    };

    // The object under construction's path: the keys and elements from the
    // root that lead to it (its line is its node's).
    std::string object_path() const {
        std::string path = m_steps.empty() ? "the outer object" : "the object";
        for (size_t i = 0; i < m_steps.size(); i++) path += (i == 0 ? " " : " > ") + m_steps[i];
        return path;
    }

    // `read` with `step` on the path that object_place names.
    template <class Read>
    auto under(std::string step, Read read) {
        if (m_source.empty()) return read();
        m_steps.push_back(std::move(step));
        auto result = read();
        m_steps.pop_back();
        return result;
    }

    // The elements of an object-notation container up to its closing
    // bracket; nothing separates them.
    template <class Element>
    void elements(char close, Element element) {
        enter();
        open_container(close);
        m_cursor++;
        for (;;) {
            skip_blanks(m_cursor, m_line);
            if (*m_cursor == close) break;
            element();
        }
        leave();
    }

    // The elements of a JSON container, separated by commas: an element is
    // expected right after the opening bracket and after every comma.
    template <class Element>
    void json_elements(char close, const char* missing_comma, Element element) {
        enter();
        open_container(close);
        m_cursor++;
        bool first = true;
        for (;;) {
            skip_blanks(m_cursor, m_line);
            char c = *m_cursor;
            if (c == ',') {
                fail("Unexpected ','.");
            }
            if (c == close) {
                if (!first) {
                    fail(std::string("Unexpected '") + close + "'.");
                }
                break;
            }
            first = false;
            element();
            skip_blanks(m_cursor, m_line);
            if (*m_cursor == close) break;
            if (*m_cursor != ',') {
                fail(missing_comma);
            }
            m_cursor++;
        }
        leave();
    }

    void open_container(char close) {
        m_open.push_back(close == '}' ? Open{"object", "'}'", m_line} : Open{"array", "']'", m_line});
    }

    std::unique_ptr<Object> new_object() const {
        auto result = std::make_unique<Object>();
        if (!m_source.empty()) result->set_path(object_path());
        return result;
    }

    // The steps object_place names: a key as quoted, an element by its
    // number from 1; none without a name.
    std::string key_step(const std::string& key) const { return m_source.empty() ? "" : "\"" + key + "\""; }
    std::string element_step(size_t index) const {
        return m_source.empty() ? "" : "element " + std::to_string(index + 1);
    }

    // The colon after a member's key.
    void expect_colon(const char* missing) {
        skip_blanks(m_cursor, m_line);
        if (*m_cursor != ':') {
            fail(missing);
        }
        m_cursor++;
    }

    std::unique_ptr<ConfigNode> object() {
        auto result = new_object();
        elements('}', [&] {
            const uint64_t key_line = m_line;
            std::string key = identifier();
            if (key.empty()) {
                fail("Expected identifier.");
            }
            expect_colon("Expected colon after identifier.");
            add_member(*result, key, key_line, under(key_step(key), [&] { return value(); }));
        });
        return result;
    }

    std::unique_ptr<ConfigNode> array() {
        auto result = std::make_unique<ConfigArrayNode>();
        elements(']', [&] { result->append(under(element_step(result->size()), [&] { return value(); })); });
        return result;
    }

    std::unique_ptr<ConfigNode> json_object() {
        auto result = new_object();
        json_elements('}', "Expected ',' before object key string.", [&] {
            if (*m_cursor != '"') {
                fail("Expected object key string.");
            }
            const uint64_t key_line = m_line;
            std::string key = string_literal();
            expect_colon("Expected colon after object key string.");
            add_member(*result, key, key_line, under(key_step(key), [&] { return value(); }));
        });
        return result;
    }

    std::unique_ptr<ConfigNode> json_array() {
        auto result = std::make_unique<ConfigArrayNode>();
        json_elements(']', "Expected ',' before identifier.",
                      [&] { result->append(under(element_step(result->size()), [&] { return value(); })); });
        return result;
    }

    char escape() {
        char c = m_cursor[1];
        if (c == '"' || c == '\\') {
            m_cursor += 2;
            return c;
        }
        if (c == '\0') {
            throw_end_of_stream();
        }
        fail(std::string("Invalid escape character: ") + c);
    }

    std::string identifier() {
        std::string key;
        for (;;) {
            char c = *m_cursor;
            switch (c) {
                case '\0':
                    throw_end_of_stream();
                case ' ':
                case '\t':
                    m_cursor++;
                    return key;
                case '\n':
                    m_cursor++;
                    m_line++;
                    return key;
                case '\r':
                    if (m_cursor[1] == '\n') {
                        m_cursor += 2;
                        m_line++;
                    }
                    return key;
                case '"':
                case ':':
                    return key;
                case '\\':
                    key += escape();
                    continue;
                default:
                    break;
            }
            if (c == '/' && m_cursor[1] == '/') {
                // A comment ends the key like any other blank.
                m_cursor += 2;
                while (*m_cursor != '\0' && *m_cursor != '\n') {
                    m_cursor++;
                }
                if (*m_cursor == '\n') {
                    m_cursor++;
                    m_line++;
                }
                return key;
            }
            if (!is_identifier_char(c)) {
                fail("Invalid character in identifier.");
            }
            key += c;
            m_cursor++;
        }
    }

    std::string string_literal() {
        std::string text;
        m_open.push_back(Open{"string", "'\"'", m_line});
        m_last_string = StringLines{m_line, m_line, false};
        m_cursor++;
        for (;;) {
            char c = *m_cursor;
            switch (c) {
                case '"':
                    m_cursor++;
                    m_open.pop_back();
                    m_last_string = StringLines{m_last_string->begin, m_line, true};
                    return text;
                case '\0':
                    throw_end_of_stream();
                case '\\':
                    text += escape();
                    break;
                case '\n':
                    m_line++;
                    [[fallthrough]];
                default:
                    text += c;
                    m_cursor++;
                    break;
            }
        }
    }

    std::unique_ptr<ConfigNode> integer_literal() {
        bool negative = false;
        if (*m_cursor == '-') {
            negative = true;
            m_cursor++;
        }
        // The writer's -9223372036854775808 must read back, so a negative
        // literal may go one further than a positive one.
        const uint64_t limit = negative ? max_integer_magnitude + 1 : max_integer_magnitude;
        uint64_t value = 0;
        bool any_digit = false;
        while (*m_cursor >= '0' && *m_cursor <= '9') {
            uint64_t digit = static_cast<uint64_t>(*m_cursor - '0');
            if (value > (limit - digit) / 10) {
                fail("Integer literal is too large.");
            }
            value = value * 10 + digit;
            any_digit = true;
            m_cursor++;
        }
        char c = *m_cursor;
        if (c == ']' || c == '}' || (m_json && c == ',')) {
            // The closing byte stays for the caller.
        } else if (c == ',') {
            fail("Don't use commas to separate elements.");
        } else if (c == '\0') {
            throw_end_of_stream();
        } else if (!skip_blanks_to_end(m_cursor, m_line)) {
            fail("Invalid integer literal.");
        }
        // A lone "-" is no number.
        if (!any_digit) {
            fail("Invalid integer literal.");
        }
        // Negated as unsigned: 2^63 has no positive signed form.
        return std::make_unique<ConfigIntegerNode>(static_cast<int64_t>(negative ? 0 - value : value));
    }

    const char*& m_cursor;
    uint64_t& m_line;
    bool m_json;
    uint64_t m_depth = 0;
    std::string m_source;
    std::shared_ptr<const std::string> m_origin;
    std::vector<std::string> m_steps;
    std::vector<Open> m_open;
    std::optional<StringLines> m_last_string;
};

}  // namespace

bool is_identifier_char(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    switch (c) {
        case '!': case '#': case '$': case '%': case '&': case '\'': case '(': case ')':
        case '*': case '+': case '-': case '.': case '/': case '=': case '?': case '@':
        case '^': case '_': case '|': case '~':
            return true;
        default:
            return false;
    }
}

bool skip_blanks(const char*& cursor, uint64_t& line) {
    const char* start = cursor;
    for (;;) {
        char c = *cursor;
        if (c == ' ' || c == '\t' || c == '\r') {
            cursor++;
        } else if (c == '\n') {
            cursor++;
            line++;
        } else if (c == '/' && cursor[1] == '/') {
            cursor += 2;
            while (*cursor != '\0' && *cursor != '\n') {
                cursor++;
            }
            if (*cursor == '\n') {
                cursor++;
                line++;
            }
        } else if (c == '\0') {
            throw_end_of_stream();
        } else {
            return cursor != start;
        }
    }
}

std::unique_ptr<ConfigNode> parse_config_value(const char*& cursor, uint64_t& line) {
    return Reader(cursor, line, false).value();
}

std::unique_ptr<ConfigNode> parse_json_value(const char*& cursor, uint64_t& line) {
    return Reader(cursor, line, true).value();
}

namespace {

// Line index of a position: the line ends before it, as the reader counts.
uint64_t line_index_at(const std::string& text, size_t position) {
    uint64_t line = 0;
    for (size_t i = 0; i < position; i++) {
        if (text[i] == '\n') line++;
    }
    return line;
}

std::unique_ptr<ConfigNode> parse_document(const std::string& text, bool json, const std::string& source) {
    const char* cursor = text.c_str();
    uint64_t line = 0;
    Reader reader(cursor, line, json, source);
    try {
        // The reader takes the first NUL for the end of the text; inside a
        // file it is damage, not the end, and is named before anything is read.
        const size_t nul = text.find('\0');
        if (nul != std::string::npos) throw_parse_error(line_index_at(text, nul), "Unexpected NUL byte.");
        std::unique_ptr<ConfigNode> root = reader.value();
        skip_blanks_to_end(cursor, line);
        if (*cursor != '\0') throw_parse_error(line, "Unexpected text after the root value.");
        return root;
    } catch (EndOfStreamException& failure) {
        if (!source.empty()) {
            // The last line is the one the last byte is on.
            const bool open_line = !text.empty() && text.back() != '\n';
            const uint64_t last = std::max<uint64_t>(1, line_index_at(text, text.size()) + open_line);
            failure.message += "\n" + reader.end_note(last);
            // A string left open is what end_note names already.
            const std::string note = reader.inside_string() ? "" : reader.string_note(last);
            if (!note.empty()) failure.message += "\n" + note;
        }
        throw;
    } catch (ParseException& failure) {
        if (!source.empty()) {
            failure.message += "\nIn the file \"" + source + "\".";
            const std::string note = reader.string_note(line + 1);
            if (!note.empty()) failure.message += "\n" + note;
        }
        throw;
    }
}

}  // namespace

std::unique_ptr<ConfigNode> parse_config_document(const std::string& text, const std::string& source) {
    return parse_document(text, false, source);
}

std::unique_ptr<ConfigNode> parse_json_document(const std::string& text, const std::string& source) {
    return parse_document(text, true, source);
}

// ---------------------------------------------------------- NodeStreamReader

NodeStreamReader::~NodeStreamReader() = default;

void NodeStreamReader::feed(const char* data, size_t count) {
    m_buffer.append(data, count);
    while (m_buffer.size() >= 4) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(m_buffer.data());
        uint64_t length = uint64_t(bytes[0]) | uint64_t(bytes[1]) << 8 | uint64_t(bytes[2]) << 16 |
                          uint64_t(bytes[3]) << 24;
        if (length < 4) {
            // Taking this as progress would loop forever; the stream is broken.
            throw ParseException("NodeStreamReader::feed()", "Invalid frame length.");
        }
        if (m_buffer.size() < length) {
            break;
        }
        // Parse a NUL-terminated copy of the frame so that a value that is
        // incomplete within its frame can never run into the next one.
        std::string text = m_buffer.substr(4, static_cast<size_t>(length - 4));
        m_buffer.erase(0, static_cast<size_t>(length));
        const char* cursor = text.c_str();
        uint64_t line = 0;
        m_queue.push_back(m_json ? parse_json_value(cursor, line) : parse_config_value(cursor, line));
    }
}

std::unique_ptr<ConfigNode> NodeStreamReader::pop() {
    if (m_queue.empty()) {
        return nullptr;
    }
    auto node = std::move(m_queue.front());
    m_queue.pop_front();
    return node;
}

}  // namespace kvp
