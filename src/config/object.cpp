/*
 * Builds, searches, compares, copies and merges the nodes of a configuration tree, and words the
 * failures met while reading them. An Object keeps its entries in two containers that must change
 * together: m_index owns them and finds them by key, m_order lists raw pointers to them in
 * insertion order. The add methods all go through add_entry, which keeps the two in step. The
 * typed getters fetch the node with get and test its kind inside read_key, which adds the key and
 * its place to a refusal. Moving a node carries its content and origin into a new node and leaves
 * the old one usable.
 */
#include "config/object.h"

#include <utility>

#include "core/exceptions.h"

namespace kvp {

namespace {

// The getters pass an empty context, as read_key adds the key and its place after this message.
[[noreturn]] void throw_kind_mismatch(const std::string& context, ConfigNodeType expected, ConfigNodeType got) {
    std::string message;
    if (!context.empty()) {
        message = context;
        message += ": ";
    }
    message += "Expected ";
    message += ConfigNode::type_name(expected);
    message += ", got ";
    message += ConfigNode::type_name(got);
    message += ".";
    throw ParseException("", std::move(message));
}

}  // namespace

// ---------------------------------------------------------------- ConfigNode

const std::string& ConfigNode::source() const {
    // A reference is returned, so a node without a source needs an empty string that outlives the
    // call.
    static const std::string none;
    return m_source ? *m_source : none;
}

void ConfigNode::set_origin(std::shared_ptr<const std::string> source, uint64_t line) {
    // The name is shared, so the nodes of one text can hold a single string, and a clone keeps it
    // after the node it was copied from is gone.
    m_source = std::move(source);
    m_line = line;
}

std::string text_line(const std::string& source, uint64_t line) {
    return "line " + std::to_string(line) + " of \"" + source + "\"";
}

void place_failure(StringException& failure, const ConfigNode& value, uint64_t line, std::string_view what) {
    const std::string& source = value.source();
    if (source.empty() || line == 0) return;
    // The quotes are part of the search: text_line writes a source the same way, so a message that
    // a getter has already placed is recognised. They also keep "b.cfg" from being found within
    // "ab.cfg".
    const std::string file = "\"" + source + "\"";
    if (failure.message.find(file) != std::string::npos) return;
    failure.message += "\nIn the file " + file + ", ";
    if (!what.empty()) failure.message += "in " + std::string(what) + " ";
    failure.message += "at line " + std::to_string(line) + ".";
}

const char* ConfigNode::type_name(ConfigNodeType type) {
    switch (type) {
        case ConfigNodeType::Integer: return "Integer";
        case ConfigNodeType::String: return "String";
        case ConfigNodeType::Array: return "Array";
        case ConfigNodeType::Object: return "Object";
    }
    // Reached for a value outside the enumeration, such as one cast from a number.
    return "invalid type";
}

bool ConfigNode::equals(const ConfigNode& other) const {
    // The kinds must agree first: the casts below are unchecked and would read the other node as a
    // class it is not.
    if (m_type != other.m_type) {
        return false;
    }
    switch (m_type) {
        case ConfigNodeType::Integer:
            return static_cast<const ConfigIntegerNode&>(*this).value() ==
                   static_cast<const ConfigIntegerNode&>(other).value();
        case ConfigNodeType::String:
            return static_cast<const ConfigStringNode&>(*this).value() ==
                   static_cast<const ConfigStringNode&>(other).value();
        case ConfigNodeType::Array: {
            const auto& a = static_cast<const ConfigArrayNode&>(*this);
            const auto& b = static_cast<const ConfigArrayNode&>(other);
            if (a.size() != b.size()) {
                return false;
            }
            for (size_t i = 0; i < a.size(); i++) {
                if (!a[i].equals(b[i])) {
                    return false;
                }
            }
            return true;
        }
        case ConfigNodeType::Object: {
            const auto& a = static_cast<const Object&>(*this).entries();
            const auto& b = static_cast<const Object&>(other).entries();
            if (a.size() != b.size()) {
                return false;
            }
            // Entries are compared by position, so an object with keys a, b differs from one with
            // b, a. Comments, paths, lines and sources take no part.
            for (size_t i = 0; i < a.size(); i++) {
                if (a[i]->key != b[i]->key || !a[i]->node->equals(*b[i]->node)) {
                    return false;
                }
            }
            return true;
        }
    }
    return false;
}

namespace {

// The node as its kind, or the mismatch raised.
template <class Node>
const Node& expect_kind(const ConfigNode& node, ConfigNodeType kind, const std::string& context) {
    // This test is what makes the static_cast below valid, as each kind is set by the constructor
    // of one node class.
    if (node.type() != kind) {
        throw_kind_mismatch(context, kind, node.type());
    }
    return static_cast<const Node&>(node);
}

}  // namespace

const ConfigIntegerNode& ConfigNode::expect_integer(const std::string& context) const {
    return expect_kind<ConfigIntegerNode>(*this, ConfigNodeType::Integer, context);
}
const ConfigStringNode& ConfigNode::expect_string(const std::string& context) const {
    return expect_kind<ConfigStringNode>(*this, ConfigNodeType::String, context);
}
const ConfigArrayNode& ConfigNode::expect_array(const std::string& context) const {
    return expect_kind<ConfigArrayNode>(*this, ConfigNodeType::Array, context);
}
const Object& ConfigNode::expect_object(const std::string& context) const {
    return expect_kind<Object>(*this, ConfigNodeType::Object, context);
}
ConfigIntegerNode& ConfigNode::expect_integer(const std::string& context) {
    // std::as_const picks the const overload; without it this method would call itself without
    // end. Casting const away again is valid, since the method was called on a node that is not
    // const. The three overloads below work the same way.
    return const_cast<ConfigIntegerNode&>(std::as_const(*this).expect_integer(context));
}
ConfigStringNode& ConfigNode::expect_string(const std::string& context) {
    return const_cast<ConfigStringNode&>(std::as_const(*this).expect_string(context));
}
ConfigArrayNode& ConfigNode::expect_array(const std::string& context) {
    return const_cast<ConfigArrayNode&>(std::as_const(*this).expect_array(context));
}
Object& ConfigNode::expect_object(const std::string& context) {
    return const_cast<Object&>(std::as_const(*this).expect_object(context));
}

// ------------------------------------------------------------ leaf nodes

std::unique_ptr<ConfigNode> ConfigIntegerNode::move_clone() {
    // An integer has nothing to hand over, so moving does the same as cloning.
    return with_origin(std::make_unique<ConfigIntegerNode>(m_value));
}
std::unique_ptr<ConfigNode> ConfigIntegerNode::clone() const {
    return with_origin(std::make_unique<ConfigIntegerNode>(m_value));
}

std::unique_ptr<ConfigNode> ConfigStringNode::move_clone() {
    auto node = with_origin(std::make_unique<ConfigStringNode>(std::move(m_value)));
    m_value.clear();  // a moved-from string is only "valid but unspecified"
    return node;
}
std::unique_ptr<ConfigNode> ConfigStringNode::clone() const {
    return with_origin(std::make_unique<ConfigStringNode>(m_value));
}

// ------------------------------------------------------------ ConfigArrayNode

ConfigNode& ConfigArrayNode::append(std::unique_ptr<ConfigNode> node) {
    // The node must not be null, as it is dereferenced for the result. The reference outlasts
    // later appends: when the vector grows it moves the pointers, not the nodes.
    m_elements.push_back(std::move(node));
    return *m_elements.back();
}

ConfigNode& ConfigArrayNode::append(ConfigNode& node) {
    return append(node.move_clone());
}

std::unique_ptr<ConfigNode> ConfigArrayNode::move_clone() {
    auto node = with_origin(std::make_unique<ConfigArrayNode>());
    // Only the owning pointers move, so references to the elements stay valid, and the elements
    // now live as long as the new array.
    node->m_elements = std::move(m_elements);
    m_elements.clear();
    return node;
}

std::unique_ptr<ConfigNode> ConfigArrayNode::clone() const {
    auto node = with_origin(std::make_unique<ConfigArrayNode>());
    node->m_elements.reserve(m_elements.size());
    for (const auto& element : m_elements) {
        // A deep copy: each element clones itself with its own origin, so a failure met in the
        // copy still names the right line.
        node->m_elements.push_back(element->clone());
    }
    return node;
}

// ---------------------------------------------------------------- Object

Object::Object(std::string comment) : ConfigNode(ConfigNodeType::Object), m_comment(std::move(comment)) {}

Object::~Object() {
    clear();
}

void Object::clear() {
    // The list points to entries that the index owns. Clearing the index alone would leave
    // dangling pointers, clearing the list alone entries that can be found but are not listed.
    m_order.clear();
    m_index.clear();
}

std::unique_ptr<Object> Object::create() {
    return std::make_unique<Object>();
}

// Every add ends here; `operation` is the method name passed to the exception for a key already
// present. The node must not be null, as it is dereferenced for the result.
ConfigNode& Object::add_entry(std::string_view key, std::unique_ptr<ConfigNode> node, std::string comment,
                              const char* operation) {
    // Room in the order list first, so that an entry is never indexed
    // without being listed. The room grows by doubling: reserving one more
    // each time would copy the whole list on every add.
    if (m_order.size() == m_order.capacity()) m_order.reserve(m_order.empty() ? 8 : 2 * m_order.size());
    auto entry = std::make_unique<ObjectEntry>(ObjectEntry{std::string(key), std::move(comment), std::move(node), 0});
    // The index key must view the string inside the new entry, not the caller's `key`, which may
    // not live as long. Moving the unique_ptr leaves the entry where it is on the heap, so the
    // view stays valid. For the same reason an entry's key must not change while it is indexed.
    std::string_view stored_key = entry->key;
    auto [it, inserted] = m_index.try_emplace(stored_key, nullptr);
    if (!inserted) {
        // try_emplace has left the index as it was and nothing has been listed yet, so the Object
        // is unchanged. The new entry is destroyed on the way out, together with the value in it.
        throw InvalidParametersException(operation, "Attempted to add an existing key.");
    }
    it->second = std::move(entry);
    // The room made above means that this cannot reallocate, and so cannot throw once the index
    // has changed.
    m_order.push_back(it->second.get());
    return *it->second->node;
}

ConfigNode& Object::add_node(std::string_view key, std::unique_ptr<ConfigNode> node, std::string comment) {
    return add_entry(key, std::move(node), std::move(comment), "Object::add_node()");
}

ConfigNode& Object::add_node(std::string_view key, ConfigNode& node, std::string comment) {
    return add_entry(key, node.move_clone(), std::move(comment), "Object::add_node()");
}

Object& Object::add_object(std::string_view key, std::string object_comment, std::string entry_comment) {
    // The cast is valid because add_entry returns the very node it was given, here the new Object.
    return static_cast<Object&>(add_entry(key, std::make_unique<Object>(std::move(object_comment)),
                                          std::move(entry_comment), "Object::add_object()"));
}

ConfigArrayNode& Object::add_array(std::string_view key, std::string comment) {
    return static_cast<ConfigArrayNode&>(
        add_entry(key, std::make_unique<ConfigArrayNode>(), std::move(comment), "Object::add_array()"));
}

ConfigStringNode& Object::add_string(std::string_view key, std::string value, std::string comment) {
    return static_cast<ConfigStringNode&>(add_entry(key, std::make_unique<ConfigStringNode>(std::move(value)),
                                                    std::move(comment), "Object::add_string()"));
}

ConfigIntegerNode& Object::add_integer(std::string_view key, int64_t value, std::string comment) {
    return static_cast<ConfigIntegerNode&>(
        add_entry(key, std::make_unique<ConfigIntegerNode>(value), std::move(comment), "Object::add_integer()"));
}

ConfigStringNode& Object::add_bool(std::string_view key, bool value, std::string comment) {
    // A truth value is kept as a string node, the form that get_bool reads back; get_uint refuses
    // it.
    return static_cast<ConfigStringNode&>(add_entry(key, std::make_unique<ConfigStringNode>(value ? "true" : "false"),
                                                    std::move(comment), "Object::add_string()"));
}

const ObjectEntry* Object::find(std::string_view key) const {
    auto it = m_index.find(key);
    return it == m_index.end() ? nullptr : it->second.get();
}

std::string Object::place() const {
    if (m_path.empty()) return {};
    return m_path + " (" + text_line(source(), line()) + ")";
}

void Object::set_key_line(std::string_view key, uint64_t line) {
    auto it = m_index.find(key);
    // A key that is not present is ignored.
    if (it != m_index.end()) it->second->line = line;
}

uint64_t Object::key_line(std::string_view key) const {
    const ObjectEntry* entry = find(key);
    return entry == nullptr ? 0 : entry->line;
}

namespace {

// What a node holds, as a failure names it: a string quoted, an integer as
// written, a container by its kind.
std::string held_value(const ConfigNode& node) {
    switch (node.type()) {
        case ConfigNodeType::String: return "\"" + static_cast<const ConfigStringNode&>(node).value() + "\"";
        case ConfigNodeType::Integer: return std::to_string(static_cast<const ConfigIntegerNode&>(node).value());
        case ConfigNodeType::Array: return "an Array";
        case ConfigNodeType::Object: return "an Object";
    }
    return "an invalid node";
}

// `read` of the node under `key`; a value it refuses is named on a line of
// its own when the object has a place, at the key's line (the object's for
// a key added in code).
template <class Node, class Read>
decltype(auto) read_key(const Object& object, std::string_view key, Node& node, Read read) {
    try {
        // What `read` returns is passed on as it is, references included, so get_string hands out
        // the stored string and not a copy that ends here.
        return read(node);
    } catch (ParseException& failure) {
        // The caught exception itself is extended, and the bare throw sends that same object on. A
        // missing key does not come through here: the getters call get while building the
        // arguments, before this try block is entered.
        object.add_entry_line(key, failure.message);
        throw;
    }
}

}  // namespace

void Object::add_entry_line(std::string_view key, std::string& message) const {
    const ObjectEntry* entry = find(key);
    if (path().empty() || entry == nullptr || entry->node == nullptr) return;
    const uint64_t line = key_line(key);
    message += "\nThe key \"" + std::string(key) + "\" of " + (line == 0 ? place() : path()) + " holds " +
               held_value(*entry->node) + (line == 0 ? "." : " (" + text_line(source(), line) + ").");
}

const ConfigNode& Object::get(std::string_view key) const {
    const ObjectEntry* entry = find(key);
    if (entry == nullptr || entry->node == nullptr) {
        std::string message(key);
        if (!m_path.empty()) message += "\nThe key \"" + std::string(key) + "\" is missing from " + place() + ".";
        throw KeyNotFoundException(std::move(message));
    }
    return *entry->node;
}

ConfigNode& Object::get(std::string_view key) {
    return const_cast<ConfigNode&>(std::as_const(*this).get(key));
}

const std::string& Object::get_string(std::string_view key) const {
    return read_key(*this, key, get(key),
                    [](const ConfigNode& node) -> const std::string& { return node.expect_string("").value(); });
}

const ConfigArrayNode& Object::get_array(std::string_view key) const {
    return read_key(*this, key, get(key),
                    [](const ConfigNode& node) -> const ConfigArrayNode& { return node.expect_array(""); });
}
ConfigArrayNode& Object::get_array(std::string_view key) {
    return const_cast<ConfigArrayNode&>(std::as_const(*this).get_array(key));
}

const Object& Object::get_object(std::string_view key) const {
    return read_key(*this, key, get(key),
                    [](const ConfigNode& node) -> const Object& { return node.expect_object(""); });
}
Object& Object::get_object(std::string_view key) {
    return const_cast<Object&>(std::as_const(*this).get_object(key));
}

uint64_t Object::get_uint(std::string_view key) const {
    return read_key(*this, key, get(key), [](const ConfigNode& node) {
        // The value -1 comes back as 18,446,744,073,709,551,615.
        return static_cast<uint64_t>(node.expect_integer("").value());
    });
}

bool Object::get_bool(std::string_view key) const {
    return read_key(*this, key, get(key), [](const ConfigNode& node) {
        const std::string& text = node.expect_string("").value();
        if (text == "true") {
            return true;
        }
        if (text == "false") {
            return false;
        }
        // Thrown inside the lambda so that read_key can add the key and the value it holds. The
        // text "True" is refused here, the integer 1 already by the kind test above.
        throw ParseException("", "Expected true or false.");
    });
}

const std::string& Object::get_string_or(std::string_view key, const std::string& default_value) const {
    const ObjectEntry* entry = find(key);
    if (entry == nullptr || entry->node == nullptr) {
        // The default is handed back by reference, so it must live as long as the result is used;
        // a temporary is gone at the end of the calling expression.
        return default_value;
    }
    // A key that is present with another kind still raises; the default stands in only for a
    // missing one.
    return get_string(key);
}

void Object::check_keys(const std::string& context, const std::set<std::string, std::less<>>& allowed) const {
    // Goes through the insertion order, not the sorted index, so with unknown keys z and then a it
    // is z that is reported.
    for (const ObjectEntry* entry : m_order) {
        if (allowed.find(entry->key) == allowed.end()) {
            throw InvalidParametersException(context.c_str(), "Invalid Key: " + entry->key);
        }
    }
}

void Object::merge(Object& other) {
    for (ObjectEntry* entry : other.m_order) {
        // Each value moves into a new node and leaves an empty one behind. The key is copied by
        // add_entry, so no view into `other` remains when its entries are destroyed at the end.
        add_node(entry->key, *entry->node, std::move(entry->comment));
        m_order.back()->line = entry->line;
    }
    other.clear();
}

void Object::merge(std::unique_ptr<ConfigNode> other) {
    // The kind test raises before anything is moved. The pointer must not be null; the emptied
    // node is freed with the parameter.
    merge(other->expect_object(""));
}

std::unique_ptr<ConfigNode> Object::move_clone() {
    auto node = with_origin(std::make_unique<Object>(std::move(m_comment)));
    node->m_path = std::move(m_path);
    m_path.clear();
    // The entries stay where they are on the heap, so the views in the index and the raw pointers
    // in the list remain right in the new Object, as long as both containers move together.
    node->m_index = std::move(m_index);
    node->m_order = std::move(m_order);
    // A move alone does not promise an empty source for each of these, and this Object must stay
    // usable with size 0 and no key to be found.
    m_comment.clear();
    m_index.clear();
    m_order.clear();
    return node;
}

std::unique_ptr<ConfigNode> Object::clone() const {
    auto node = with_origin(std::make_unique<Object>(m_comment));
    node->m_path = m_path;
    for (const ObjectEntry* entry : m_order) {
        // Adding the clones one by one gives the copy entries of its own; pointers taken from
        // m_order would still lead to the entries of this Object. The line is set afterwards, as
        // in merge, because add_node does not take one.
        node->add_node(entry->key, entry->node->clone(), entry->comment);
        node->m_order.back()->line = entry->line;
    }
    return node;
}

}  // namespace kvp
