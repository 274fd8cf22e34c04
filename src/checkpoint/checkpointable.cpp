#include "checkpoint/checkpointable.h"

#include <string_view>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
#include "core/exceptions.h"
#include "core/kv_lines.h"
#include "farmemory/far_memory.h"

namespace kvp {

namespace {

// Digits from `at` up to `stop`; returns the position of `stop`, or npos.
size_t skip_digits(const std::string& name, size_t at, char stop) {
    const size_t begin = at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9') at++;
    if (at == begin || at >= name.size() || name[at] != stop) return std::string::npos;
    return at;
}

[[noreturn]] void invalid_object(const std::string& what) {
    throw ParseException("FarObjectBlock::load()", "Invalid Checkpoint Object: " + what);
}

}  // namespace

bool checkpoint_read_sign(const char*& cursor, const std::string& name) {
    // The value as written, CRs dropped as the number reader drops them.
    const char* at = cursor;
    while (*at != '\0' && *at != '\n' && *at != '\t') at++;
    if (*at == '\t') {
        std::string value;
        for (at++; *at != '\0' && *at != '\n'; at++) {
            if (*at != '\r') value += *at;
        }
        if (value != "0" && value != "1") invalid_object(name + ": sign = " + value + " (needs 0 or 1).");
    }
    // A line without its TAB or its LF raises there.
    return checkpoint_read_int(cursor) == 1;
}

constexpr const char* object_label = "Object:";

bool valid_checkpoint_object_name(const std::string& name) {
    constexpr std::string_view prefix = checkpoint_object_prefix;
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    size_t at = skip_digits(name, prefix.size(), '_');
    if (at == std::string::npos) return false;
    at = skip_digits(name, at + 1, '_');
    if (at == std::string::npos) return false;
    // The rest: word characters and ".sf", as every plain object name.
    return PersistentMemory::valid_object_name(name);
}

std::set<std::string> checkpoint_object_names(const CheckpointManager& manager) {
    std::set<std::string> names;
    // The frames' items are the levels 0, 1, ... of the stack, without gaps.
    for (int32_t level = 0;; level++) {
        const char* item = manager.get_item(level);
        if (item == nullptr) break;
        for (std::string& name : item_values(item, object_label)) names.insert(std::move(name));
    }
    return names;
}

void FarObjectBlock::describe(std::string& text) const {
    append_line(text, object_label, name);
    append_tab_int(text, "    T   :", offset);
    append_tab_int(text, "    exp :", exponent);
    append_tab_int(text, "    L   :", length);
    append_tab_int(text, "    AL  :", allocated);
    append_tab_int(text, "    sign:", sign ? 1 : 0);
}

void FarObjectBlock::drop_storage(std::unique_ptr<PersistentMemory>& storage, bool owns_storage) {
    if (storage && !owns_storage) storage->mark_kept(true);
    storage.reset();
}

const char* FarObjectBlock::read(const char* cursor) {
    FarObjectBlock block;
    block.name = checkpoint_read_string(cursor);
    block.offset = checkpoint_read_int(cursor);
    block.exponent = checkpoint_read_int(cursor);
    block.length = checkpoint_read_int(cursor);
    block.allocated = checkpoint_read_int(cursor);

    // A checkpoint file is read from outside: nothing in it may name a file
    // beyond the swap folders or a range beyond the object.
    if (!valid_checkpoint_object_name(block.name)) invalid_object("the name is not a checkpoint object name: " + block.name);
    block.sign = checkpoint_read_sign(cursor, block.name);
    const int64_t t = block.offset;
    const int64_t l = block.length;
    const int64_t al = block.allocated;
    // Without storage T is not applied, but no word may be claimed.
    const bool counts = l >= 0 && al >= 0 && (al == 0 ? l == 0 : t >= 0);
    if (!counts || (al != 0 && (l > al || t > al - l))) {
        invalid_object(block.name + ": T = " + std::to_string(t) + ", L = " + std::to_string(l) +
                       ", AL = " + std::to_string(al) + " (needs 0 <= T, 0 <= L, T + L <= AL; L = 0 without storage).");
    }
    // No word is wider than 8 bytes.
    if (static_cast<uint64_t>(al) > UINT64_MAX / sizeof(uint64_t)) {
        invalid_object(block.name + ": AL = " + std::to_string(al) + " words cannot be addressed.");
    }
    if (al == 0) block.offset = 0;
    *this = std::move(block);
    return cursor;
}

const char* FarObjectBlock::load(const char* cursor, FileAllocator& allocator, uint32_t word_bytes,
                                 std::unique_ptr<PersistentMemory>& storage) {
    FarObjectBlock block;
    cursor = block.read(cursor);
    const uint64_t al = static_cast<uint64_t>(block.allocated);
    if (al > UINT64_MAX / word_bytes) {
        invalid_object(block.name + ": AL = " + std::to_string(al) + " words cannot be addressed.");
    }
    if (al != 0) {
        storage = allocator.open(al * word_bytes, block.name);
    } else {
        drop_storage(storage, true);
    }
    *this = std::move(block);
    return cursor;
}

}  // namespace kvp
