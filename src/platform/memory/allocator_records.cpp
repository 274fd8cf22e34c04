/*
 * Turns an allocator into a configuration or report object and rebuilds one from such an object.
 * Both slot overloads hand the checked object to the overload that returns a new allocator, and
 * assign only after it has returned.
 */
#include "platform/memory/allocator_records.h"

#include "config/object.h"
#include "platform/memory/memory_allocator.h"

namespace kvp {

std::unique_ptr<ConfigStringNode> make_string_node(const char* text) {
    return std::make_unique<ConfigStringNode>(text);
}

std::unique_ptr<Object> write_allocator_config(const MemoryAllocator& allocator) {
    auto object = Object::create();
    // The name goes in first, and the settings merged after it share one flat object that names
    // its own kind.
    object->add_string("Allocator", allocator.name());
    object->merge(*allocator.settings_object());
    return object;
}

std::unique_ptr<Object> allocator_report_object(const MemoryAllocator& allocator) {
    return allocator.allocator_object();
}

void load_memory_allocator(std::unique_ptr<MemoryAllocator>& slot, const ConfigNode& node) {
    const Object& object = node.expect_object("Memory Allocator");
    std::unique_ptr<MemoryAllocator> fresh = load_memory_allocator(object);
    slot = std::move(fresh);
}

void load_memory_allocator(AllocatorHolder& slot, const ConfigNode& node) {
    const Object& object = node.expect_object("Memory Allocator");
    slot.reset(load_memory_allocator(object));
}

}  // namespace kvp
