/*
 * Pulls object names out of the item texts by their labels and, with the far memory built from the
 * settings item, turns them into side file paths whose formats are read. The name functions keep a
 * name only if it passes valid_checkpoint_object_name; side_file_formats crosses their union with
 * the swap folders. No state outlives a call: each works from the items it is given. Items or
 * settings that are absent lead to empty results rather than to an error.
 */
#include "checkpoint/named_objects.h"

#include <cerrno>
#include <vector>

#include "checkpoint/checkpoint_manager.h"
#include "checkpoint/checkpointable.h"
#include "checkpoint/object_bindings.h"
#include "config/object.h"
#include "config/object_parser.h"
#include "core/exceptions.h"
#include "farmemory/benchio_record.h"
#include "farmemory/far_memory.h"
#include "farmemory/far_memory_framework.h"
#include "platform/files/checksummed_file.h"
#include "platform/files/paths.h"

namespace kvp {

namespace {

// The valid names after `tag` at the start of the text's lines.
void add_tagged_names(const std::string& text, const std::string& tag, std::set<std::string>& names) {
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
        const size_t begin = at + tag.size();
        // With no line end left, find_first_of gives npos and the huge count is cut at the end of
        // the text, so an unterminated last line still yields its name. For "Object:\tabc\r\n"
        // begin is 8, the line end is at 11 and the name is the 3 characters "abc".
        std::string name = text.substr(begin, text.find_first_of("\r\n", begin) - begin);
        if (valid_checkpoint_object_name(name)) names.insert(std::move(name));
    }
}

}  // namespace

std::set<std::string> named_checkpoint_objects(const Checkpoint::Items& items) {
    std::set<std::string> names;
    for (const auto& [key, text] : items) {
        // Of the negative keys only the bindings hold names to take here; the first checkpoint's
        // list has its own reader.
        if (key < 0 && key != checkpoint_key_object_bindings) continue;
        for (const char* label : {"Object:\t", "Bound:\t"}) add_tagged_names(text, label, names);
    }
    return names;
}

std::set<std::string> first_checkpoint_objects(const Checkpoint::Items& items) {
    std::set<std::string> names;
    auto list = items.find(checkpoint_key_first_objects);
    if (list != items.end()) add_tagged_names(list->second, "Object:\t", names);
    return names;
}

std::map<std::string, std::string> first_checkpoint_working_names(const Checkpoint::Items& items) {
    std::map<std::string, std::string> working;
    auto list = items.find(checkpoint_key_first_objects);
    if (list == items.end()) return working;
    const std::string object_tag = "Object:\t";
    const std::string working_tag = std::string(first_list_working_label) + "\t";
    std::string object;
    for_each_item_line(list->second, [&](const std::string& line) {
        if (line.starts_with(object_tag)) {
            // Kept even when the name is not valid, so that a working name below it is not
            // credited to the object before.
            object = line.substr(object_tag.size());
        } else if (line.starts_with(working_tag) && valid_checkpoint_object_name(object)) {
            std::string name = line.substr(working_tag.size());
            // Only a far-memory object's own name, never a path.
            if (PersistentMemory::valid_object_name(name)) working[object] = std::move(name);
        }
    });
    return working;
}

std::set<std::string> every_named_object(const Checkpoint::Items& items) {
    std::set<std::string> names = named_checkpoint_objects(items);
    names.merge(first_checkpoint_objects(items));
    return names;
}

std::unique_ptr<FarMemoryFramework> named_far_memory(const Checkpoint::Items& items) {
    auto settings = items.find(checkpoint_key_session_config);
    if (settings == items.end()) return nullptr;
    try {
        const std::unique_ptr<ConfigNode> config = parse_config_document(settings->second.c_str());
        FarMemoryFrameworkHolder holder(0);
        read_far_memory_config(holder, config->expect_object("").get("FarMemoryConfig"), 0);
        // A member is not moved from implicitly on return, and a unique_ptr cannot be copied,
        // hence the explicit move.
        return std::move(holder.framework);
    } catch (...) {
        return nullptr;
    }
}

SideFileFormats side_file_formats(const Checkpoint::Items& items) {
    SideFileFormats formats;
    const std::set<std::string> names = every_named_object(items);
    if (names.empty()) return formats;
    const std::unique_ptr<FarMemoryFramework> far = named_far_memory(items);
    if (!far) return formats;
    for (const std::string& folder : far->swap_folders()) {
        for (const std::string& name : names) {
            const std::string side = join_path(folder, name + ".checksums");
            try {
                // The format is read before the map is touched, so a throw adds no entry. A later
                // file of a format already found changes nothing: the path kept is the first by
                // folder, then by name in sorted order.
                formats.found.try_emplace(ChecksummedFile::side_file_format(side), side);
            } catch (const FileIO::FileException& e) {
                if (e.error_code == ENOENT || e.error_code == ENOTDIR) continue;
                // Any other failure ends the search, but formats found before it stay in the
                // result, so a caller has to look at both fields.
                formats.unreadable = side + ": " + e.message;
                if (e.error_code != 0) formats.unreadable += " (" + path_error_words(e.error_code) + ")";
                return formats;
            }
        }
    }
    return formats;
}

}  // namespace kvp
