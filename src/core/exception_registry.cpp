#include "core/exception_registry.h"

#include <cstring>

#include "core/console.h"
#include "core/fatal.h"
#include "core/raise.h"

namespace kvp {

namespace {

// Type tag (the address of a registered name) -> that name. Rebuilding looks
// tags up here instead of reading memory at an address taken from the bytes.
std::map<uint64_t, const char*>& registered_tags() {
    static std::map<uint64_t, const char*> tags;
    return tags;
}

uint64_t tag_of(const char* name) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(name)); }

// Bytes kept by an UnknownException: a text that ends with a zero byte.
SerializedException unknown_bytes(const unsigned char* begin, uint64_t count) {
    bool terminated = count > 0 && begin[count - 1] == 0;
    uint64_t size = terminated ? count : count + 1;
    auto data = std::make_unique<unsigned char[]>(size);
    if (count > 0) std::memcpy(data.get(), begin, count);
    data[size - 1] = 0;
    return SerializedException(size, std::move(data));
}

SerializedException unknown_bytes(const char* text) {
    return unknown_bytes(reinterpret_cast<const unsigned char*>(text), std::strlen(text) + 1);
}

}  // namespace

std::map<std::string, const ExceptionFactory*>& exception_registry() {
    static std::map<std::string, const ExceptionFactory*> registry;
    return registry;
}

void register_exception_type(const char* name, const ExceptionFactory* factory) {
    auto& registry = exception_registry();
    std::string key(name);
    if (registry.find(key) != registry.end()) {
        Console::print_warning("Duplicate Exception Type");
        exit_program(1);
    }
    registry.emplace(std::move(key), factory);
    registered_tags().emplace(tag_of(name), name);
}

SerializedException serialize_exception(const Exception& exception) {
    std::string bytes;
    append_u64(bytes, tag_of(exception.get_typename()));
    exception.serialize(bytes);
    auto data = std::make_unique<unsigned char[]>(bytes.size());
    std::memcpy(data.get(), bytes.data(), bytes.size());
    return SerializedException(bytes.size(), std::move(data));
}

void SerializedException::rethrow() const {
    const unsigned char* begin = data.get();
    uint64_t count = begin ? size : 0;
    if (count < 8) UnknownException(unknown_bytes("")).fire();

    ByteCursor cursor(begin, begin + count);
    uint64_t tag = cursor.read_u64();

    // A tag that names no registered class: keep the payload, which is how an
    // UnknownException writes itself, so one survives a round trip unchanged.
    auto known = registered_tags().find(tag);
    if (known == registered_tags().end()) UnknownException(unknown_bytes(cursor.position(), cursor.remaining())).fire();

    const char* name = known->second;
    auto entry = exception_registry().find(name);
    if (entry == exception_registry().end() || entry->second == nullptr) UnknownException(unknown_bytes(name)).fire();

    std::unique_ptr<Exception> rebuilt;
    try {
        rebuilt = entry->second->create(cursor);
    } catch (const ByteCursor::Truncated&) {
        // A payload shorter than its class needs: report the class by name.
        UnknownException(unknown_bytes(name)).fire();
    }
    rebuilt->fire();
    throw_unreachable();  // fire never returns; the compiler cannot see that through a virtual call
}

}  // namespace kvp
