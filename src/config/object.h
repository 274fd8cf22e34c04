// Configuration tree: integers, strings, arrays and objects that keep the
// order in which their entries were added. Every settings record of the
// program is written into and read back from such a tree. Nodes read from a
// file know its name and their line, for the failures that name them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kvp {

enum class ConfigNodeType : int32_t {
    Integer = 0,
    String = 1,
    Array = 2,
    Object = 3,
};

class ConfigIntegerNode;
class ConfigStringNode;
class ConfigArrayNode;
class Object;
class StringException;

class ConfigNode {
public:
    virtual ~ConfigNode() = default;
    ConfigNode(const ConfigNode&) = delete;
    ConfigNode& operator=(const ConfigNode&) = delete;

    ConfigNodeType type() const { return m_type; }

    // "Integer", "String", "Array", "Object"; anything else "invalid type".
    static const char* type_name(ConfigNodeType type);

    // Object notation at an indentation level (4 spaces per level).
    virtual std::string to_text(uint64_t level = 0) const = 0;
    // JSON form; `comma` appends a trailing ",".
    virtual std::string to_json(bool comma = false, uint64_t level = 0) const = 0;
    // Takes over this node's content; this node stays valid but empty
    // (an integer keeps its value).
    virtual std::unique_ptr<ConfigNode> move_clone() = 0;
    virtual std::unique_ptr<ConfigNode> clone() const = 0;

    // Structural equality; comments are ignored, entry order is not.
    bool equals(const ConfigNode& other) const;
    bool differs(const ConfigNode& other) const { return !equals(other); }

    // Where a node read from a named text begins: the line of its first byte
    // (from 1) and the text's name (a file's path). Line 0 and no name for one
    // built in code or read from a text without a name; clones and moves keep
    // it.
    uint64_t line() const { return m_line; }
    const std::string& source() const;
    void set_origin(std::shared_ptr<const std::string> source, uint64_t line);

    // Kind tests. A mismatch raises ParseException with the message
    // "<context>: Expected <kind>, got <kind>." (no prefix for an empty context).
    const ConfigIntegerNode& expect_integer(const std::string& context) const;
    const ConfigStringNode& expect_string(const std::string& context) const;
    const ConfigArrayNode& expect_array(const std::string& context) const;
    const Object& expect_object(const std::string& context) const;
    ConfigIntegerNode& expect_integer(const std::string& context);
    ConfigStringNode& expect_string(const std::string& context);
    ConfigArrayNode& expect_array(const std::string& context);
    Object& expect_object(const std::string& context);

protected:
    explicit ConfigNode(ConfigNodeType type) : m_type(type) {}
    // `copy` with this node's origin.
    template <class Node>
    std::unique_ptr<Node> with_origin(std::unique_ptr<Node> copy) const {
        ConfigNode& base = *copy;
        base.m_source = m_source;
        base.m_line = m_line;
        return copy;
    }

private:
    ConfigNodeType m_type;
    std::shared_ptr<const std::string> m_source;
    uint64_t m_line = 0;
};

// "line <n> of "<source>"": a line of a named text, as failures name it.
std::string text_line(const std::string& source, uint64_t line);

// Adds to a failure met in a value read from a named text where it stands:
// "In the file "<source>", at line <n>.", or with `what` (a function,
// "Scope") "In the file "<source>", in <what> at line <n>."; the source is
// the value's, the line a key's or the value's own. A failure that already
// names the file (an inner value or a getter placed it) and a value without
// a place are left as they are.
void place_failure(StringException& failure, const ConfigNode& value, uint64_t line, std::string_view what = {});

class ConfigIntegerNode final : public ConfigNode {
public:
    explicit ConfigIntegerNode(int64_t value) : ConfigNode(ConfigNodeType::Integer), m_value(value) {}

    int64_t value() const { return m_value; }

    std::string to_text(uint64_t level = 0) const override;
    std::string to_json(bool comma = false, uint64_t level = 0) const override;
    std::unique_ptr<ConfigNode> move_clone() override;
    std::unique_ptr<ConfigNode> clone() const override;

private:
    int64_t m_value;
};

class ConfigStringNode final : public ConfigNode {
public:
    explicit ConfigStringNode(std::string value)
        : ConfigNode(ConfigNodeType::String), m_value(std::move(value)) {}

    const std::string& value() const { return m_value; }

    std::string to_text(uint64_t level = 0) const override;
    std::string to_json(bool comma = false, uint64_t level = 0) const override;
    std::unique_ptr<ConfigNode> move_clone() override;
    std::unique_ptr<ConfigNode> clone() const override;

private:
    std::string m_value;
};

class ConfigArrayNode final : public ConfigNode {
public:
    ConfigArrayNode() : ConfigNode(ConfigNodeType::Array) {}

    // Takes ownership of the node; returns it.
    ConfigNode& append(std::unique_ptr<ConfigNode> node);
    // Appends the move_clone of the node, leaving the given node empty.
    ConfigNode& append(ConfigNode& node);

    size_t size() const { return m_elements.size(); }
    bool empty() const { return m_elements.empty(); }
    const ConfigNode& operator[](size_t index) const { return *m_elements[index]; }
    ConfigNode& operator[](size_t index) { return *m_elements[index]; }
    const std::vector<std::unique_ptr<ConfigNode>>& elements() const { return m_elements; }

    std::string to_text(uint64_t level = 0) const override;
    std::string to_json(bool comma = false, uint64_t level = 0) const override;
    std::unique_ptr<ConfigNode> move_clone() override;
    std::unique_ptr<ConfigNode> clone() const override;

private:
    std::vector<std::unique_ptr<ConfigNode>> m_elements;
};

struct ObjectEntry {
    std::string key;
    std::string comment;  // written as comment lines above the entry
    std::unique_ptr<ConfigNode> node;
    uint64_t line = 0;  // the key's, read from a named text (from 1); else 0
};

class Object final : public ConfigNode {
public:
    explicit Object(std::string comment = {});
    ~Object() override;

    // A new empty Object with an empty comment.
    static std::unique_ptr<Object> create();

    const std::string& comment() const { return m_comment; }
    size_t size() const { return m_order.size(); }
    bool empty() const { return m_order.empty(); }
    // Entries in insertion order.
    const std::vector<ObjectEntry*>& entries() const { return m_order; }

    // Every add raises InvalidParametersException("Object::add_...()",
    // "Attempted to add an existing key.") for a key already present; the
    // Object is then unchanged and the value handed in is consumed.
    ConfigNode& add_node(std::string_view key, std::unique_ptr<ConfigNode> node, std::string comment = {});
    ConfigNode& add_node(std::string_view key, ConfigNode& node, std::string comment = {});
    Object& add_object(std::string_view key, std::string object_comment = {}, std::string entry_comment = {});
    ConfigArrayNode& add_array(std::string_view key, std::string comment = {});
    ConfigStringNode& add_string(std::string_view key, std::string value, std::string comment = {});
    ConfigIntegerNode& add_integer(std::string_view key, int64_t value, std::string comment = {});
    ConfigStringNode& add_bool(std::string_view key, bool value, std::string comment = {});

    // Where an object read from a named text stands in it, for the failures
    // of the getters: `the object "A" > "B" (line 4 of "b.cfg")`, the line of
    // its '{'. The path (`the object "A" > "B"`) is set by the reader, the line
    // is the node's. Empty for one built in code; clones and moves keep it.
    std::string place() const;
    const std::string& path() const { return m_path; }
    void set_path(std::string path) { m_path = std::move(path); }
    // The line of a key (ObjectEntry::line); 0 when it has none or is missing.
    void set_key_line(std::string_view key, uint64_t line);
    uint64_t key_line(std::string_view key) const;

    // Of a value under `key` that a reader refused: the line the getters add
    // to their failure, "\nThe key "<key>" of <place> holds <value>.", after
    // `message`; nothing for an object without a place.
    void add_entry_line(std::string_view key, std::string& message) const;

    // A missing key raises KeyNotFoundException with the key as its message;
    // a node of another kind the kind-test error with an empty context. An
    // object with a place adds a line to each: which key is missing from it
    // (at the object's line), or which key holds what (at the key's line).
    const ConfigNode& get(std::string_view key) const;
    ConfigNode& get(std::string_view key);
    const std::string& get_string(std::string_view key) const;
    const ConfigArrayNode& get_array(std::string_view key) const;
    ConfigArrayNode& get_array(std::string_view key);
    const Object& get_object(std::string_view key) const;
    Object& get_object(std::string_view key);
    // No range test: a negative value comes back as a large unsigned one.
    // Settings records read their numbers through setting_numbers.h instead.
    uint64_t get_uint(std::string_view key) const;
    // Exactly "true" or "false", else ParseException "Expected true or false.".
    bool get_bool(std::string_view key) const;
    // The default (by reference) when the key is missing.
    const std::string& get_string_or(std::string_view key, const std::string& default_value) const;

    // The first key (in insertion order) not in `allowed` raises
    // InvalidParametersException(context, "Invalid Key: <key>").
    void check_keys(const std::string& context, const std::set<std::string, std::less<>>& allowed) const;

    // Moves every entry of `other` into this Object in its insertion order;
    // a shared key raises the add_node error, keeping what was merged so far.
    // `other` is emptied.
    void merge(Object& other);
    // Tests that the node is an Object (empty context), then merges it.
    void merge(std::unique_ptr<ConfigNode> other);

    std::string to_text(uint64_t level = 0) const override;
    std::string to_json(bool comma = false, uint64_t level = 0) const override;
    std::unique_ptr<ConfigNode> move_clone() override;
    std::unique_ptr<ConfigNode> clone() const override;

private:
    ConfigNode& add_entry(std::string_view key, std::unique_ptr<ConfigNode> node, std::string comment,
                          const char* operation);
    const ObjectEntry* find(std::string_view key) const;
    void clear();

    std::string m_comment;
    std::string m_path;
    // Keys view the entry's own key, so each key is stored once.
    std::map<std::string_view, std::unique_ptr<ObjectEntry>> m_index;
    std::vector<ObjectEntry*> m_order;
};

}  // namespace kvp
