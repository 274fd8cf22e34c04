/*
 * Checks the object blocks held in the frames' items against the list of bindings stored in an
 * item of its own, and converts that list to and from text. frame_objects gathers the blocks level
 * by level, read_bindings parses what describe_bindings writes, and binding_problem walks both
 * lists side by side and returns the first disagreement as a sentence. The match is by position,
 * so bindings have to be listed in the order frame_objects gives. No object file is opened here:
 * residues are only compared with one another.
 */
#include "checkpoint/object_bindings.h"

#include <map>

#include "core/exceptions.h"
#include "core/kv_lines.h"

namespace kvp {

namespace {

constexpr const char* block_label = "Object:\t";

std::string fields_text(const FarObjectBlock& block) {
    return "T = " + std::to_string(block.offset) + ", exp = " + std::to_string(block.exponent) +
           ", L = " + std::to_string(block.length) + ", AL = " + std::to_string(block.allocated) +
           ", sign = " + (block.sign ? "1" : "0");
}

}  // namespace

std::vector<FrameObject> frame_objects(const Checkpoint::Items& items) {
    std::vector<FrameObject> found;
    // Levels are taken from 0 up to the first gap: with items 0, 1 and 3, the blocks of 3 are not
    // gathered.
    for (int32_t level = 0;; level++) {
        auto item = items.find(level);
        if (item == items.end()) break;
        const std::string& text = item->second;
        // Block lines begin a line; the item's first line does too.
        for (size_t at = 0; at < text.size();) {
            if (text.compare(at, std::char_traits<char>::length(block_label), block_label) == 0) {
                FrameObject object;
                object.level = level;
                const char* end = object.block.read(text.c_str() + at);
                found.push_back(std::move(object));
                // The scan goes on where the block's reader stopped, so the lines it consumed are
                // not looked at again.
                at = static_cast<size_t>(end - text.c_str());
                continue;
            }
            const size_t line_end = text.find('\n', at);
            if (line_end == std::string::npos) break;
            at = line_end + 1;
        }
    }
    return found;
}

std::string describe_bindings(const std::vector<ObjectBinding>& bindings) {
    std::string text;
    // The count comes first because read_bindings relies on it to know how many bindings follow;
    // an empty list is written as 0 and reads back empty.
    append_tab_int(text, "Objects:", static_cast<int64_t>(bindings.size()));
    for (const ObjectBinding& binding : bindings) {
        const FarObjectBlock& block = binding.block;
        append_line(text, "Bound:", block.name);
        append_tab_int(text, "    level:", binding.level);
        append_tab_int(text, "    W    :", binding.word_bytes);
        append_tab_int(text, "    T    :", block.offset);
        append_tab_int(text, "    exp  :", block.exponent);
        append_tab_int(text, "    L    :", block.length);
        append_tab_int(text, "    AL   :", block.allocated);
        append_tab_int(text, "    sign :", block.sign ? 1 : 0);
        // The residue is unsigned but written as a signed number: 18446744073709551615 appears as
        // -1, and the cast in read_bindings turns it back into the same value.
        append_tab_int(text, "    R    :", static_cast<int64_t>(binding.residue));
    }
    return text;
}

std::vector<ObjectBinding> read_bindings(const char* item) {
    const char* cursor = item;
    const int64_t count = checkpoint_read_int(cursor);
    if (count < 0) throw ParseException("", "Unexpected end of string.");
    std::vector<ObjectBinding> bindings;
    for (int64_t i = 0; i < count; i++) {
        ObjectBinding binding;
        FarObjectBlock& block = binding.block;
        // These reads follow the order of the lines in describe_bindings; a field added, dropped
        // or moved there needs the same change here.
        block.name = checkpoint_read_string(cursor);
        binding.level = static_cast<int32_t>(checkpoint_read_int(cursor));
        binding.word_bytes = static_cast<uint32_t>(checkpoint_read_int(cursor));
        block.offset = checkpoint_read_int(cursor);
        block.exponent = checkpoint_read_int(cursor);
        block.length = checkpoint_read_int(cursor);
        block.allocated = checkpoint_read_int(cursor);
        block.sign = checkpoint_read_sign(cursor, block.name);
        binding.residue = static_cast<uint64_t>(checkpoint_read_int(cursor));
        bindings.push_back(std::move(binding));
    }
    return bindings;
}

std::string object_mismatch(const std::string& name, const std::string& what) {
    return "Checkpoint object " + name + " does not match the checkpoint: " + what;
}

std::string binding_problem(const Checkpoint::Items& items) {
    auto item = items.find(checkpoint_key_object_bindings);
    // A checkpoint without bindings gives a sentence too, so an empty result always means that the
    // comparison was made.
    if (item == items.end()) {
        return "The checkpoint binds none of its objects to their files (it was written by an earlier build), "
               "so they cannot be checked.";
    }
    const std::vector<FrameObject> blocks = frame_objects(items);
    std::vector<ObjectBinding> bindings;
    try {
        bindings = read_bindings(item->second.c_str());
    } catch (const ParseException& e) {
        return "The bindings of the checkpoint's objects cannot be read: " + e.message;
    }
    // Holds pointers into bindings, which is not changed after this point, so they stay valid
    // through the loop.
    std::map<std::string, const ObjectBinding*> by_name;
    // Running to the longer length reports a surplus on either side. With 3 blocks and 2 bindings,
    // i = 2 names the third block as bound to nothing; with the numbers swapped, it names the
    // third binding as having no block. With none of either the loop does not run.
    const size_t n = std::max(blocks.size(), bindings.size());
    for (size_t i = 0; i < n; i++) {
        if (i >= bindings.size()) return object_mismatch(blocks[i].block.name, "the checkpoint binds it to nothing.");
        const ObjectBinding& binding = bindings[i];
        if (i >= blocks.size()) return object_mismatch(binding.block.name, "no frame holds its block.");
        const FrameObject& object = blocks[i];
        // Level and name are compared before the fields, so that the next message only ever sets
        // two descriptions of the same object against each other.
        if (object.level != binding.level || object.block.name != binding.block.name) {
            return object_mismatch(object.block.name, "its binding names " + binding.block.name + " of level " +
                                                          std::to_string(binding.level) + ".");
        }
        if (!(object.block == binding.block)) {
            return object_mismatch(object.block.name, "its block says " + fields_text(object.block) +
                                                          ", its binding " + fields_text(binding.block) + ".");
        }
        if (binding.word_bytes != 4 && binding.word_bytes != 8) {
            return object_mismatch(object.block.name, "its words have " + std::to_string(binding.word_bytes) +
                                                          " bytes.");
        }
        // One name may occur in several frames as long as block, word size and residue agree; the
        // level may differ. emplace keeps the first binding seen, and later ones are compared with
        // that: a name with residue 5 at level 0 and 7 at level 1 is refused.
        auto [seen, fresh] = by_name.emplace(binding.block.name, &binding);
        if (!fresh && (!(seen->second->block == binding.block) || seen->second->word_bytes != binding.word_bytes ||
                       seen->second->residue != binding.residue)) {
            return object_mismatch(object.block.name, "it is bound to two values.");
        }
    }
    return "";
}

}  // namespace kvp
