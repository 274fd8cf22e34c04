// The "-MA" command-line option: replaces the memory allocator of the
// computation being set up.
#pragma once

#include <memory>
#include <string>

namespace kvp {

class AllocatorHolder;
class MemoryAllocator;

namespace CommandLine {
class ArgumentList;
}

// The value of the argument at the current index names the new allocator; the
// index advances. No argument left: "Expected more parameters."; an unknown
// name: "Invalid Memory Allocator: <name>" (the held allocator stays).
void option_replace_allocator(std::unique_ptr<MemoryAllocator>& holder, CommandLine::ArgumentList& args);
void option_replace_allocator(AllocatorHolder& holder, CommandLine::ArgumentList& args);

// "-MA" in a mode without an allocator setting: consumes the argument, then
// raises InvalidParametersException("", "Option -MA is not supported for this mode.").
[[noreturn]] void option_allocator_unsupported(CommandLine::ArgumentList& args);

// The usage line of "-MA", with the allocator names.
std::string allocator_option_usage();

}  // namespace kvp
