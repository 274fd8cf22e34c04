// The checkpoint manager and its stack frames.
//
// A long swap-mode function opens a frame, learns the step it may skip to
// (get_step), and at the end of each step that should survive a crash
// begins the step, hands the frame its far-memory numbers and integers in a
// fixed order and commits. The same calls read the stored entries back while
// a frame replays the step it was interrupted in. KeyValueManager writes the
// checkpoint file at every commit; NullManager writes nothing but owns the
// checkpointed objects the same way, so a function behaves alike in both.
//
// Write order of a checkpoint: the numbers of the step are renamed to their
// checkpoint names when they are processed; at the commit the new ones are
// synced, then the file is written to "Kalvenor Checkpoint File (new).txt"
// and synced, renamed over "Kalvenor Checkpoint File.txt", and only then are
// the objects that only the previous checkpoint held released (their files
// deleted). A process killed between any two of these steps leaves a
// checkpoint whose object files are all there.
//
// Every object block is bound to its value (object_bindings.h): a new
// checkpoint object's residue is read from its files when the frame takes
// it over, through a buffer of the manager's own, and every write stores the
// bindings beside the frames' items. A resume refuses a checkpoint whose
// blocks differ from their bindings, and an object whose files give another
// residue, before the object is used.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpointable.h"
#include "checkpoint/object_bindings.h"
#include "checkpoint/object_figure.h"
#include "core/exceptions.h"

namespace kvp {

class FileAllocator;
class KeyValueManager;

// What the session stores before every checkpoint: its state (item -1) and
// its event log (item 2147483647), through set_item.
class CheckpointHook {
public:
    virtual ~CheckpointHook() = default;
    virtual void write_session_state(KeyValueManager& manager) = 0;
};

class StackFrame {
public:
    StackFrame() = default;
    StackFrame(const StackFrame&) = delete;
    StackFrame& operator=(const StackFrame&) = delete;
    virtual ~StackFrame() = default;

    virtual void begin_step(uint64_t step) = 0;
    virtual void commit_checkpoint() = 0;
    virtual void update_checkpoint() = 0;
    virtual uint64_t get_step() const = 0;
    virtual void assert_sL(const char* label, int64_t expected) = 0;
    virtual void process_sL(const char* label, int64_t& value) = 0;
    // A number the later steps need, not yet a checkpoint object: the frame
    // takes it over (the caller's object is left empty) and returns the
    // object to use from now on, which the frame and the checkpoint own.
    // `figure`: what the plan gives it at this step (object_figure.h).
    virtual Checkpointable& process_object(FileAllocator& allocator, const char* name, uint64_t index,
                                           Checkpointable& object, const ObjectFigure& figure = {}) = 0;
    // A checkpoint object of this frame's earlier steps, kept again.
    virtual Checkpointable& process_checkpointable(Checkpointable& object, const ObjectFigure& figure = {}) = 0;
    // While replaying: a new empty object that the stored block fills.
    virtual Checkpointable& process_checkpointable(FileAllocator& allocator, std::unique_ptr<Checkpointable> object,
                                                   const ObjectFigure& figure = {}) = 0;
};

class CheckpointManager {
public:
    CheckpointManager() = default;
    CheckpointManager(const CheckpointManager&) = delete;
    CheckpointManager& operator=(const CheckpointManager&) = delete;
    virtual ~CheckpointManager() = default;

    virtual uint64_t get_largest_checkpoint() const = 0;
    // `name` outlives the frame; `last_step` is the function's last step: a
    // stored step beyond it is refused. The caller destroys the frame when
    // the function returns, frames in the reverse order of their beginning.
    virtual std::unique_ptr<StackFrame> function_begin(const char* name, uint64_t last_step) = 0;
    // True when a checkpoint file was marked finished (checkpoint_finished_-
    // file_name): the caller removes that file once the objects' files are
    // gone from the far memory.
    virtual bool delete_checkpoint() = 0;
    virtual const char* get_item(int32_t key) const = 0;
    virtual void set_item(int32_t key, std::string text) = 0;
};

// Until the first checkpoint of a computation is in place no checkpoint file
// names its objects: this one does, from before the first takes its
// checkpoint name (each is listed before its rename) until the first
// checkpoint file is there, so that the next start removes what a run that
// died in between left (settle_first_checkpoint). Written in the checkpoint
// file's form, hash and all, under "(new)" and renamed into place.
inline constexpr const char* checkpoint_first_file_name = "Kalvenor Checkpoint File (first).txt";
// Its item (checkpoint_key_first_objects): a line "Object:" TAB name per
// object listed, and under it "    Working:" TAB the name its files had
// before (none for an object without files); the list also carries the
// session's state (key -1), whose seed seals the objects' side files.
inline constexpr const char* first_list_working_label = "    Working:";

// Where a checkpoint write stands; tests end the process at each.
enum class CheckpointWriteStep {
    first_file_written, // the first checkpoint's list names one object more
    objects_renamed,    // the step's numbers carry their checkpoint names
    new_file_written,   // "(new)" written and synced
    file_renamed,       // the new checkpoint is in place
    old_objects_released,
};

// Empty in the program.
struct CheckpointWriteHooks {
    std::function<void(CheckpointWriteStep)> reached;
    // A new object that misses the figure its code gave it: the object's
    // name and what differs (tests fail on it; the program keeps the object
    // without its figure).
    std::function<void(const std::string& name, const std::string& misfit)> figure_missed;
};
CheckpointWriteHooks& checkpoint_write_hooks();

// A resumed checkpoint that fails its check before the resume has changed
// anything: its items do not load (settings, state, a frame's name, step,
// values or blocks), an object's files do not open or read, its value is
// not the bound one, or it was made for another plan than its settings
// make now (plan_figures.h, object_figure.h). The report, type name and
// byte form are a StringException's.
class CheckpointObjectException : public StringException {
public:
    CheckpointObjectException(const char* function, std::string message, bool may_resume = false)
        : StringException(function, std::move(message)), may_resume(may_resume) {}
    [[noreturn]] void fire() const override;
    std::unique_ptr<Exception> clone_move() override;

    // The files gave an I/O error, not damage: they may read another time.
    bool may_resume = false;
};

// Why the checkpoint file cannot be resumed; empty text: it can. May the
// build that wrote it, or a start once its files read, still resume it?
struct ResumeProblem {
    std::string text;
    bool may_resume = false;
};

class KeyValueStackFrame;

class KeyValueManager final : public CheckpointManager {
public:
    // A new computation: nothing stored, sequence number 0.
    KeyValueManager(std::string version, std::string post_checkpoint_command);
    // Resume: loads "Kalvenor Checkpoint File.txt" and verifies its header
    // and its bindings (StringException naming the object that differs, or
    // saying there are none); the next checkpoint carries the stored
    // sequence number + 1.
    struct Resume {};
    KeyValueManager(Resume, std::string version);
    // Warns when objects of the last checkpoint are still pooled and keeps
    // their files on disk.
    ~KeyValueManager() override;

    // The bytes of the largest checkpoint of the computation, those written
    // before a restart included (carried in the file's header).
    uint64_t get_largest_checkpoint() const override { return m_largest; }
    std::unique_ptr<StackFrame> function_begin(const char* name, uint64_t last_step) override;
    // Marks the checkpoint file finished (renamed; removed where that fails)
    // and releases the pooled objects.
    bool delete_checkpoint() override;
    const char* get_item(int32_t key) const override { return m_items.find_item(key); }
    void set_item(int32_t key, std::string text) override { m_items.items[key] = std::move(text); }

    void set_hook(CheckpointHook* hook) { m_hook = hook; }
    void set_post_checkpoint_command(std::string command) { m_command = std::move(command); }
    // Checkpoints above it draw a warning, once a run; 0: none.
    void set_estimated_limit(uint64_t bytes) { m_limit = bytes; }
    uint64_t sequence_number() const { return m_sequence; }
    // A new computation, before it makes any file in its swap folders: the
    // first checkpoint's list, empty, which tells the next start that a run
    // here made files no checkpoint names yet (checkpoint_first_file_name).
    void open_first_list() { write_first_list(); }
    size_t pooled_objects() const { return m_pool.size(); }

    // The header item with the given hash; the hash of the file as it would
    // be rendered with an empty one.
    void write_header_item(const std::string& hash);
    std::string compute_hash();
    // Fatal "Header not found.", "Cannot resume computation. The version
    // does not match." (also for another checkpoint format, which the text
    // then names, checked before the hash: another format may hash another
    // way) or "Checksum Mismatch. Checkpoint file is corrupted.". Without
    // the format item, once the hash holds, the format is the one the
    // objects' side files begin with (side_file_formats): this one's, or
    // none found, passes; format 1's or another is named as above; a side
    // file there that does not read leaves it untold ("Cannot resume
    // computation now: ..."). Nothing is written.
    void verify_header();
    // What verify_header would refuse in the file at `path`, read as the
    // checkpoint file is (a file that does not read or holds a key twice
    // too), or no text; `items` gets what it holds. Never fatal.
    static std::string header_problem_at(const std::string& version, const std::string& path,
                                         Checkpoint::Items& items);
    // What verify_header and the bindings' check would refuse in the
    // checkpoint file of the working folder, or no text; never fatal,
    // nothing changed. Another version's or format's checkpoint, one whose
    // format a side file that does not read leaves untold, one written
    // before objects were bound, and a file that gives an I/O error may
    // resume.
    static ResumeProblem file_problem(const std::string& version);

    // Before anything of a resume is deleted or written: every bound object
    // is opened through the allocator (its files must be there, as long as
    // AL words, its side files its own), made by `make` for its word size,
    // and the residue of its value read through the buffer must be the
    // bound one. CheckpointObjectException otherwise, naming the object
    // ("Checkpoint object <name> does not match the checkpoint: ..." or
    // "... cannot be opened or read." and why); a failure outside the
    // exception family passes on. No file is changed. Objects loaded later
    // are not read again.
    using ObjectMaker = std::function<std::unique_ptr<Checkpointable>(uint32_t word_bytes)>;
    void verify_objects(FileAllocator& allocator, const ObjectMaker& make, void* buffer, uint64_t bytes);
    // The cheap part of verify_objects, before a resume is offered: every
    // bound object opened and closed again, nothing read, nothing marked
    // verified.
    void open_objects(FileAllocator& allocator, const ObjectMaker& make);
    // The names of the objects the checkpoint binds.
    std::set<std::string> bound_names() const;
    // A resume: `action` runs once the frames have replayed every stored
    // step, each object loaded and checked, before the run computes or
    // writes anything from there (at once for a checkpoint without frames).
    // Until then a refusal leaves every file as it was.
    void on_replayed(std::function<void()> action);

private:
    friend class KeyValueStackFrame;
    using Pool = std::map<std::string, std::shared_ptr<Checkpointable>>;

    std::unique_ptr<StackFrame> function_begin_running(const char* name, uint64_t last_step);
    std::unique_ptr<StackFrame> function_begin_loading(const char* name, uint64_t last_step);
    void function_end(KeyValueStackFrame& frame);
    void write_checkpoint();
    // The first checkpoint's list with one name more (and the name its files
    // have now), in place before the object takes that name.
    void list_first_object(const std::string& name, const std::string& working);
    void write_first_list();
    std::string header_problem();
    // A new checkpoint object: its residue, read now.
    void bind_new(const Checkpointable& object);
    // verify_objects (values read when there is a buffer) and open_objects.
    void check_objects(FileAllocator& allocator, const ObjectMaker& make, void* buffer, uint64_t bytes);
    // A loaded object: its block must be the bound one at that level and
    // place, its value the bound one (read unless verify_objects did).
    void check_loaded(int32_t level, size_t index, const Checkpointable& object);
    // The item of the blocks the frames' items now hold.
    void write_bindings();
    // The item of the objects of `pool` kept without their figure; none
    // when every object has its own.
    void write_unfigured(const Pool& pool);
    // A stored object against the figure its code gives it now: refused
    // unless it fits, or was kept without one.
    void check_figure(const KeyValueStackFrame& frame, const Checkpointable& object, const ObjectFigure& figure);
    // The settings item is not the one the stored plan was made from.
    bool settings_edited() const;
    // The frame at `level` replays no more; the last stored one runs on_replayed's action.
    void frame_replayed(int32_t level);
    void* scan_buffer();
    int32_t top_level() const { return static_cast<int32_t>(m_frames.size()) - 1; }

    std::string m_version;
    CheckpointHook* m_hook = nullptr;
    std::string m_command;
    uint64_t m_limit = 0;
    uint64_t m_largest = 0;
    uint64_t m_loaded_bytes = 0;  // of the objects a resume loaded
    uint64_t m_sequence = 0;
    bool m_first_listed = false;  // checkpoint_first_file_name written, no checkpoint yet
    Checkpoint m_items;
    std::vector<KeyValueStackFrame*> m_frames;
    // The objects kept without their figure (checkpoint_key_unfigured).
    std::set<std::string> m_unfigured;
    // A resume's stored frames (levels 0 to m_stored_levels - 1), and what
    // runs once the last of them is replayed.
    int32_t m_stored_levels = 0;
    std::function<void()> m_on_replayed;
    // The objects the checkpoint on disk holds.
    Pool m_pool;

    struct Bound {
        uint32_t word_bytes = 0;
        uint64_t residue = 0;
        bool verified = false;  // the residue was read from the files
    };
    // By name: the objects of the frames and of the checkpoint on disk.
    std::map<std::string, Bound> m_bound;
    // A resume's bindings by level and place in the level.
    std::map<std::pair<int32_t, size_t>, ObjectBinding> m_bindings;
    std::unique_ptr<uint64_t[]> m_scan;
    static constexpr uint64_t scan_bytes = uint64_t(1) << 20;
};

class NullStackFrame;

class NullManager final : public CheckpointManager {
public:
    NullManager() = default;

    uint64_t get_largest_checkpoint() const override { return 0; }
    std::unique_ptr<StackFrame> function_begin(const char* name, uint64_t last_step) override;
    bool delete_checkpoint() override {
        clear_pool();
        return false;
    }
    const char* get_item(int32_t) const override { return nullptr; }
    void set_item(int32_t, std::string) override {}

    void clear_pool() { m_live.clear(); }

private:
    friend class NullStackFrame;
    using Set = std::map<std::string, std::shared_ptr<Checkpointable>>;

    void commit_objects(NullStackFrame& frame);

    std::vector<Set> m_committed;  // per level
    Set m_live;
};

}  // namespace kvp
