#include "platform/memory/allocator_option.h"

#include <string>

#include "core/command_line.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "platform/memory/memory_allocator.h"

namespace kvp {

void option_replace_allocator(std::unique_ptr<MemoryAllocator>& holder, CommandLine::ArgumentList& args) {
    const std::string name = args.take().second;
    replace_allocator(holder, name);
}

void option_replace_allocator(AllocatorHolder& holder, CommandLine::ArgumentList& args) {
    const std::string name = args.take().second;
    replace_allocator(holder, name);
}

void option_allocator_unsupported(CommandLine::ArgumentList& args) {
    args.take();
    throw_invalid_parameters("", "Option -MA is not supported for this mode.");
}

std::string allocator_option_usage() {
    return CommandLine::usage_line("-MA:<allocator>", "memory allocator: " + join_texts(allocator_names()));
}

}  // namespace kvp
