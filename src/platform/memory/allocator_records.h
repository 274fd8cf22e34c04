// The memory allocator as a record: its configuration object ("Allocator"
// naming the kind, then the kind's settings), its report object, and the
// reading of an allocator object into an owning slot. The kinds' own
// settings and report entries live with the allocators
// (platform/memory/*.h).
#pragma once

#include <cstdint>
#include <memory>

namespace kvp {

class AllocatorHolder;
class ConfigNode;
class ConfigStringNode;
class MemoryAllocator;
class Object;

// The modes of a page option, as stored in OptionalFlagConfig::mode.
enum class PageMode : int32_t {
    disabled = 0,  // "disabled"
    attempt = 1,   // "attempt"
    forced = 2,    // "forced"
};

// A new string node holding a copy of the text.
std::unique_ptr<ConfigStringNode> make_string_node(const char* text);

// "Allocator" (the allocator's name), then its settings entries.
std::unique_ptr<Object> write_allocator_config(const MemoryAllocator& allocator);

// The allocator's report object ("Allocator": {"Value", "DisplayText"},
// then the kind's report entries).
std::unique_ptr<Object> allocator_report_object(const MemoryAllocator& allocator);

// Reads an allocator object: it must be an Object (label "Memory
// Allocator"), "Allocator" names the kind and the kind reads its own keys
// from the same object. An unknown kind raises InvalidParametersException("",
// "Invalid Memory Allocator: <name>"). The slot takes the new allocator only
// once it is complete; on any failure it keeps what it held.
void load_memory_allocator(AllocatorHolder& slot, const ConfigNode& node);
void load_memory_allocator(std::unique_ptr<MemoryAllocator>& slot, const ConfigNode& node);

}  // namespace kvp
