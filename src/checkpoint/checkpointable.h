// What a number must offer to be kept by a checkpoint, and the object block
// that every far-memory number writes and reads through one helper.
//
// A checkpointed number keeps its words in its far-memory files: the frame
// renames them to the checkpoint object name ("kqr_checkpoint<seq>_<index>_
// <name>.sf") and the checkpoint text holds only the block of its fields.
// Resuming reopens the files by that name. Owning its storage, an object
// deletes its files when destroyed; a checkpoint's objects are cleared of it
// so that their files outlive an abnormal end.
//
// A file on disk can be exchanged, copied over or damaged, and a block can
// be edited and the file re-hashed: the checkpoint also binds every object
// block to the residue of the value its files hold (object_bindings.h), and
// a resume compares both before the object is used.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace kvp {

class FileAllocator;
class PersistentMemory;

class Checkpointable {
public:
    Checkpointable() = default;
    Checkpointable(const Checkpointable&) = delete;
    Checkpointable& operator=(const Checkpointable&) = delete;
    virtual ~Checkpointable() = default;

    // The checkpoint file name; empty while the object is no checkpoint
    // object.
    std::string name;
    bool owns_storage = true;

    // The bytes of storage the object keeps.
    virtual uint64_t checkpoint_bytes() const = 0;
    // Renames the files of its storage (if any) and reopens them, read only
    // when asked; the files may stay unsynced until sync_storage.
    virtual void rename_storage(const std::string& file_name, bool read_only) = 0;
    // The name its storage's files have now; empty without storage.
    virtual std::string storage_name() const { return {}; }
    // Pushes the storage's files and names to the device.
    virtual void sync_storage() = 0;
    // A new object of the same type takes over name, flag, storage and
    // fields; this one is left without name and storage, its fields zero.
    virtual std::unique_ptr<Checkpointable> release_to_new() = 0;
    // The object's lines of the checkpoint text.
    virtual std::string describe() const = 0;
    // Reads the object's lines at the cursor, reattaches its storage through
    // the allocator and returns the cursor after them.
    virtual const char* load_checkpoint(const char* cursor, FileAllocator& allocator) = 0;
    // The bytes of one word of the value.
    virtual uint32_t word_bytes() const = 0;
    // The residue modulo 2^61-1 of the value the storage holds, in canonical
    // form: its words times 2^(8 x word_bytes x exp), negated for a negative
    // sign; 0 for zero. Reads the storage through the buffer (at least one
    // word), which is all the memory it uses.
    virtual uint64_t value_residue(void* buffer, uint64_t bytes) const = 0;
};

inline constexpr const char* checkpoint_object_prefix = "kqr_checkpoint";

// "kqr_checkpoint", digits, "_", digits, "_", letters, digits or "_",
// ".sf": the only names a checkpoint may make its objects open.
bool valid_checkpoint_object_name(const std::string& name);

class CheckpointManager;

// The object names (the "Object:" lines of the frames' items) of the
// checkpoint the manager holds.
std::set<std::string> checkpoint_object_names(const CheckpointManager& manager);

// A sign line of the object `name`: 0 (negative) or 1, nothing else
// (ParseException ("FarObjectBlock::load()", "Invalid Checkpoint Object:
// <name>: sign = <value> (needs 0 or 1).") otherwise).
bool checkpoint_read_sign(const char*& cursor, const std::string& name);

// The block of a far-memory number: "Object:", then "    T   :", "    exp :",
// "    L   :", "    AL  :", "    sign:", each TAB and value. T, L and AL
// count words of the number's word size W; the storage holds AL x W bytes
// and the number's words begin T words in; the sign is 0 or 1.
struct FarObjectBlock {
    std::string name;
    int64_t offset = 0;  // T
    int64_t exponent = 0;
    int64_t length = 0;
    int64_t allocated = 0;
    bool sign = false;

    void describe(std::string& text) const;
    // Reads the six lines and checks them as load does, opening nothing.
    const char* read(const char* cursor);
    bool operator==(const FarObjectBlock&) const = default;
    // Reads the six lines and checks them before any file is opened: the
    // name must be a checkpoint object name, the sign 0 or 1, and 0 <= T,
    // 0 <= L, T + L <= AL with AL x W bytes addressable (with AL = 0: L = 0,
    // T not applied) (ParseException ("FarObjectBlock::load()", "Invalid
    // Checkpoint Object: ...") otherwise). With AL != 0 the storage
    // is replaced by the existing files of the name, opened through the
    // allocator for AL x W bytes: the allocator refuses files too short for
    // that (a missing or short file raises its FileException). With AL = 0
    // the storage is released and T is set to 0.
    const char* load(const char* cursor, FileAllocator& allocator, uint32_t word_bytes,
                     std::unique_ptr<PersistentMemory>& storage);

    // Destroys a far number's storage, leaving its files on disk unless the
    // number owns them.
    static void drop_storage(std::unique_ptr<PersistentMemory>& storage, bool owns_storage);

    // The one conversion of T to the storage's byte offset.
    uint64_t byte_offset(uint32_t word_bytes) const { return static_cast<uint64_t>(offset) * word_bytes; }
};

}  // namespace kvp
