/*
 * Keeps the progress of nested functions as text items, one per stack frame, and writes them with
 * the session's own items into one checkpoint file. While running, a frame gathers its step's text
 * and objects, and a commit puts that text into its item, binds each named object to the residue
 * of its value and replaces the file by a rename. On a resume the manager checks the header and
 * bindings first; frames then begun at a level with a stored item read it back through a cursor
 * until their first commit or update. Stored values are matched by position, so a function must
 * make the same calls in the same order in both modes. Frames end innermost first, and objects are
 * shared between the frames and the manager's pool, which stands for the checkpoint on disk.
 */
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <mutex>

#include "checkpoint/checkpoint_manager.h"
#include "checkpoint/named_objects.h"
#include "checkpoint/plan_figures.h"
#include "core/console.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/kv_lines.h"
#include "core/text_format.h"
#include "platform/files/checksummed_file.h"
#include "platform/files/file_calls.h"
#include "platform/files/paths.h"

namespace kvp {

namespace {

constexpr const char* version_mismatch = "Cannot resume computation. The version does not match.";

// Format 2 seals every block with its file's identity and index.
static_assert(checkpoint_format == 2 && ChecksummedFile::record_format == 2,
              "a new object record format is a new checkpoint format");

// The session's own items share one key space: two of one key would read
// each other's text.
constexpr bool distinct_session_keys() {
    constexpr int32_t keys[] = {checkpoint_key_header,        checkpoint_key_session_config,
                                checkpoint_key_session_state, checkpoint_key_object_bindings,
                                checkpoint_key_published_digits, checkpoint_key_format,
                                checkpoint_key_first_objects,   checkpoint_key_plan,
                                checkpoint_key_unfigured,
                                checkpoint_key_event_log};
    for (size_t i = 0; i < std::size(keys); i++) {
        // Starting at i + 1 compares each pair once and never a key with itself, so a new session
        // item must be added to the list above to be covered.
        for (size_t j = i + 1; j < std::size(keys); j++) {
            if (keys[i] == keys[j]) return false;
        }
    }
    return true;
}
static_assert(distinct_session_keys(), "two checkpoint items share a key");

std::string format_item() { return "Format:\t" + std::to_string(checkpoint_format) + "\r\n"; }

// The format a checkpoint names, as written; empty without the item.
std::string written_format(const char* item) {
    if (item == nullptr) return "";
    try {
        const std::string format = checkpoint_read_string(item);
        // An item with an empty value must not read like a missing item: header_problem takes the
        // empty string as "no format item" and goes on to the side files.
        return format.empty() ? "(none)" : format;
    } catch (const ParseException&) {
        return "(unreadable)";
    }
}

// A checkpoint of another format: named, with the files it names left, for
// the build that wrote them. `written` empty: format 1, told by its side
// files, whose file hashes as this one's.
std::string format_mismatch(const std::string& written) {
    const std::string reads =
        "; this build reads format " + std::to_string(checkpoint_format) +
        " only.\nNothing was opened or changed: the build that wrote them can resume them.";
    // Both messages open with version_mismatch, and file_problem recognises them by that opening.
    // Text put in front of it would change how the problem is classed.
    if (written.empty()) {
        return std::string(version_mismatch) +
               "\n\nThe checkpoint file is whole, but it and its objects' files were written by an earlier build "
               "of this version, in checkpoint format 1 (side files that begin \"KQSUMREC\")" +
               reads;
    }
    return std::string(version_mismatch) + "\n\nThe checkpoint and its objects' files were written in checkpoint " +
           "format " + written + reads;
}

// Where a side file that would tell the format does not read: a later start
// may tell it.
constexpr const char* format_untold =
    "Cannot resume computation now: the format of its objects' files cannot be told.";

// Format 0 stands for a record that was not recognised. Format 1 has a name without a number;
// later ones are built from theirs, so record_words(2) gives "KQSUMRC2" (format 2).
std::string record_words(int format) {
    if (format == 0) return "with no record this build knows";
    const std::string magic = format == 1 ? "KQSUMREC" : "KQSUMRC" + std::to_string(format);
    return "\"" + magic + "\" (format " + std::to_string(format) + ")";
}

// A checkpoint without the format item, written before checkpoints carried
// it, is of the format its objects' side files hold. None found leaves no
// file of another format to be read as this one's (no object yet, none
// left, no checksums); a record no build knows beside this format's is a
// damaged one of this format, which the objects' check names.
std::string unnumbered_format_problem(const Checkpoint::Items& items) {
    // A side file that cannot be read could hold any format, so this comes before any conclusion
    // from the formats that were found.
    const SideFileFormats side = side_file_formats(items);
    if (!side.unreadable.empty()) {
        return std::string(format_untold) +
               "\n\nThe checkpoint file is whole, but it carries no format item, and a side file of its objects "
               "cannot be read:\n    " +
               side.unreadable + "\nNothing was opened or changed: a start that can read it may resume them.";
    }
    const int own = ChecksummedFile::record_format;
    const auto& found = side.found;
    const bool others = std::any_of(found.begin(), found.end(), [own](const auto& f) { return f.first > own; });
    // With own = 2: formats {2} or {0, 2} pass as this format's, {0} counting as a damaged record;
    // {1} or {0, 1} is reported as format 1; {1, 2}, {0} alone or anything above 2 goes on to the
    // general message below.
    if (found.empty() || (found.count(own) != 0 && found.count(1) == 0 && !others)) return "";
    if (found.count(own) == 0 && found.count(1) != 0 && !others) return format_mismatch("");
    // Another format, formats mixed, or no record known: named by a file of
    // another format where there is one.
    auto named = found.end();
    // Takes a file of another format, giving up a pick of format 0 when a later entry has a known
    // number: {0, 3} names the file of format 3. The tests above leave at least one entry that is
    // not of this format, so `named` is never the end when it is used.
    for (auto it = found.begin(); it != found.end(); ++it) {
        if (it->first != own && (named == found.end() || named->first == 0)) named = it;
    }
    return std::string(version_mismatch) +
           "\n\nThe checkpoint file is whole, but it carries no format item, and its objects' side files are not "
           "all of checkpoint format " +
           std::to_string(checkpoint_format) + ": " + named->second + " begins " + record_words(named->first) +
           "; this build reads format " + std::to_string(checkpoint_format) +
           " only.\nNothing was opened or changed: a build that reads them may resume them.";
}

constexpr const char* mismatch_closing =
    "\n\nEither this checkpoint file is corrupted, or the binary is incompatible\n"
    "with the original binary that created this checkpoint.";

// Once per run.
std::atomic<bool> checkpoint_size_warning{true};

// Tells the installed hook, if there is one, which point of the write has been passed. The steps
// mark states of the files on disk, so a call has to stay right after the action it reports.
void reach(CheckpointWriteStep step) {
    const auto& reached = checkpoint_write_hooks().reached;
    if (reached) reached(step);
}

// The item of the objects kept without their figure: a line each.
constexpr const char* unfigured_label = "Unfigured:";

// The name of the object block at the cursor, as far as it reads.
std::string stored_name(const char* cursor) {
    // The cursor is a copy, so reading the name here does not move the caller's place in the item.
    try {
        return checkpoint_read_string(cursor);
    } catch (const ParseException&) {
        return "(unreadable)";
    }
}

// Why a frame's stored item cannot be replayed: its text did not read.
std::string unreadable_frame(int32_t level, const char* name, const std::string& why) {
    return "The checkpoint's item " + std::to_string(level) + " (" + name + ") does not read: " + why +
           "\n\nThe checkpoint file was edited or damaged. The checkpoint and its files are left as they are.";
}

// How a stored object that misses its figure is refused.
std::string figure_refusal(const std::string& name, const std::string& misfit, const char* frame, uint64_t step) {
    return "Checkpoint object " + name + " " + misfit + " (" + frame + ", step " + std::to_string(step) +
           ").\n\nIts objects were made for another plan than its settings make now. The checkpoint and its "
           "files are left as they are.";
}

void print_checkpoint_size_warning(uint64_t size, uint64_t limit) {
    // Held over the whole block of lines so that output from others who take the same mutex cannot
    // come between them.
    std::lock_guard<std::mutex> lock(console_mutex);
    Console::print_warning("Checkpoint size has exceeded the estimated limit.\n", true);
    print_label_count_line("Current", size, ' ');
    print_label_count_line("Limit  ", limit, ' ');
    Console::println_color("\nPlease report this as a bug.", ' ');
    Console::println_color("\nFurther messages for this warning will be suppressed.\n", ' ');
    Console::reset_color();
}

void run_post_checkpoint_command(const std::string& command) {
    if (command.empty()) return;
    const int status = std::system(command.c_str());
    if (status == 0) return;
    // std::system gives a wait status, not an exit code: a command ending with exit code 3 is
    // reported as 3. A status of -1 or a death by signal has no exit code and is passed on as it
    // is.
    const int code = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : status;
    throw SystemException("KeyValueStackFrame::commit_checkpoint()", "Post-checkpoint user command returned non-zero.",
                          code == 0 ? status : code);
}

}  // namespace

CheckpointWriteHooks& checkpoint_write_hooks() {
    // Built at the first call and shared from then on, so a hook set through the returned
    // reference is seen by the manager and the frames alike.
    static CheckpointWriteHooks hooks;
    return hooks;
}

// One function's place on the stack, in one of two modes. While loading, its calls read the stored
// item and commits write nothing; afterwards the same calls append to m_text. The switch goes one
// way, in end_loading.
class KeyValueStackFrame final : public StackFrame {
public:
    KeyValueStackFrame(KeyValueManager& manager, const char* name, bool loading)
        : m_name(name), m_loading(loading), m_manager(&manager) {}
    // Calls back into the manager, which must therefore outlive its frames. function_end ends the
    // program if this frame is not the top one, so frames have to be destroyed in the reverse
    // order of their creation.
    ~KeyValueStackFrame() override { m_manager->function_end(*this); }

    void begin_step(uint64_t step) override;
    void commit_checkpoint() override;
    void update_checkpoint() override;
    uint64_t get_step() const override { return m_step; }
    void assert_sL(const char* label, int64_t expected) override;
    void process_sL(const char* label, int64_t& value) override;
    Checkpointable& process_object(FileAllocator& allocator, const char* name, uint64_t index,
                                   Checkpointable& object, const ObjectFigure& figure = {}) override;
    Checkpointable& process_checkpointable(Checkpointable& object, const ObjectFigure& figure = {}) override;
    Checkpointable& process_checkpointable(FileAllocator& allocator, std::unique_ptr<Checkpointable> object,
                                           const ObjectFigure& figure = {}) override;

private:
    friend class KeyValueManager;

    Checkpointable& process_object_running(const char* name, uint64_t index, Checkpointable& object,
                                           const ObjectFigure& figure);
    Checkpointable& process_object_loading(FileAllocator& allocator, std::unique_ptr<Checkpointable> object,
                                           const ObjectFigure& figure);
    // While replaying: a failure of the stored item raised as the resume's
    // refusal (CheckpointObjectException), the rest passed on.
    template <class Body>
    auto replaying(const char* function, Body&& body) -> decltype(body());
    // The names of the objects this frame's stored item holds.
    std::string stored_objects() const;
    // Its stored step is replayed: it runs on from here.
    void end_loading();
    // Only the top frame writes its item.
    void check_top(const char* function) const;
    int32_t level() const;

    // Kept as a pointer and not copied: the caller's string has to live as long as the frame.
    const char* m_name;
    // The step read from the stored item on a resume, 0 for a frame begun new. begin_step writes
    // its step to the text and does not change this.
    uint64_t m_step = 0;
    bool m_loading;
    // The item as built so far for the current step. The manager's items see it when the frame
    // begins, commits or updates; until then a deeper frame's commit writes the text of the last
    // of these.
    std::string m_text;
    // Points into the manager's stored item while loading. Commit and update return early in that
    // mode, so the text is not replaced while it is still being read.
    const char* m_cursor = nullptr;
    KeyValueManager* m_manager;
    // The step's objects in the order of their blocks. The index here is the object's place in the
    // bindings, so the order matters as much as the content.
    std::vector<std::shared_ptr<Checkpointable>> m_objects;
};

// ---------------------------------------------------------------------------
// The manager

KeyValueManager::KeyValueManager(std::string version, std::string post_checkpoint_command)
    : m_version(std::move(version)), m_command(std::move(post_checkpoint_command)) {}

// Takes over the checkpoint on disk without opening any object. The header goes first because a
// wrong version, format or hash makes the rest of the items meaningless; object files are looked
// at later, by check_objects or as the frames load them.
KeyValueManager::KeyValueManager(Resume, std::string version) : m_version(std::move(version)) {
    m_items.load_file(checkpoint_file_name);
    verify_header();
    const std::string problem = binding_problem(m_items.items);
    if (!problem.empty()) throw StringException("KeyValueManager::KeyValueManager()", problem);
    const char* item = get_item(checkpoint_key_object_bindings);
    std::map<int32_t, size_t> places;
    for (ObjectBinding& binding : read_bindings(item)) {
        // Numbers the bindings within their level in the order they are listed: levels 0, 0, 1 get
        // the places (0,0), (0,1), (1,0). check_loaded looks them up by a frame's level and the
        // index in its object list.
        const size_t place = places[binding.level]++;
        m_bindings.emplace(std::make_pair(binding.level, place), std::move(binding));
    }
    while (get_item(m_stored_levels) != nullptr) m_stored_levels++;
    if (const char* unfigured = get_item(checkpoint_key_unfigured)) {
        for (std::string& name : item_values(unfigured, unfigured_label)) m_unfigured.insert(std::move(name));
    }
}

KeyValueManager::~KeyValueManager() {
    // A run that ends before its first checkpoint took its objects' files
    // with their frames: the list names nothing left.
    if (m_first_listed) file_calls().remove(checkpoint_first_file_name);
    if (!m_pool.empty()) Console::print_warning("Destroying checkpoint with live checkpoint files.");
    // An object still in the pool belongs to the checkpoint on disk. Without clearing the flag,
    // clear() would delete the files that a resume needs.
    for (auto& [name, object] : m_pool) object->owns_storage = false;
    m_pool.clear();
}

// header_problem reads these lines back by position: it skips the leading blank line, takes
// version, sequence and largest, skips the second blank line and takes the hash. A change of order
// or number of lines has to be made in both.
void KeyValueManager::write_header_item(const std::string& hash) {
    std::string text = "\r\n";
    append_line(text, "Program Version: ", m_version);
    append_tab_int(text, "Sequence Number: ", static_cast<int64_t>(m_sequence));
    append_tab_int(text, "Largest Checkpoint: ", static_cast<int64_t>(m_largest));
    append_crlf(text);
    append_line(text, "Hash: ", hash);
    append_crlf(text);
    set_item(checkpoint_key_header, std::move(text));
}

// The hash is taken over the items with the header's own hash line empty, so it does not depend on
// itself. The header item is left in that state: a writer must call write_header_item with the
// result afterwards.
std::string KeyValueManager::compute_hash() {
    write_header_item("");
    return checkpoint_hash(write_checkpoint_header(m_items.items));
}

// Returns the first problem found, or an empty string. It also sets m_sequence and m_largest from
// the file, which compute_hash needs: it rebuilds the header from those members, and the hash
// matches only if they hold the stored figures. A header that does not parse raises ParseException
// to the caller.
std::string KeyValueManager::header_problem() {
    const char* cursor = get_item(checkpoint_key_header);
    if (cursor == nullptr) return "Header not found.";
    checkpoint_skip_line(cursor);
    if (checkpoint_read_string(cursor) != m_version) return version_mismatch;
    m_sequence = static_cast<uint64_t>(checkpoint_read_int(cursor));
    m_largest = static_cast<uint64_t>(checkpoint_read_int(cursor));
    checkpoint_skip_line(cursor);
    // Copied out now, because compute_hash below replaces the header item that the cursor points
    // into.
    const std::string stored = checkpoint_read_string(cursor);
    // Another format may hash its file another way: named before the hash.
    const std::string written = written_format(get_item(checkpoint_key_format));
    if (!written.empty() && written != std::to_string(checkpoint_format)) return format_mismatch(written);
    if (stored != compute_hash()) return "Checksum Mismatch. Checkpoint file is corrupted.";
    if (written.empty()) return unnumbered_format_problem(m_items.items);
    return "";
}

// Works on a manager of its own, so the caller's state is untouched. Failures to read or parse
// come back as text like any other problem.
std::string KeyValueManager::header_problem_at(const std::string& version, const std::string& path,
                                               Checkpoint::Items& items) {
    KeyValueManager probe(version, "");
    try {
        if (!parse_checkpoint_items(Checkpoint::read_text(path), probe.m_items.items)) return "Duplicate Key";
        // Copied before header_problem, whose hash check replaces the header item with one without
        // a hash. The caller gets the items as written even when a problem is returned.
        items = probe.m_items.items;
        return probe.header_problem();
    } catch (const FileIO::FileException& e) {
        return e.message;
    } catch (const ParseException& e) {
        return e.message;
    }
}

// Called before the object's files are renamed, while no checkpoint names them yet. The list grows
// by one entry and the whole file is written again each time.
void KeyValueManager::list_first_object(const std::string& name, const std::string& working) {
    std::string& list = m_items.items[checkpoint_key_first_objects];
    append_line(list, "Object:", name);
    // A kill inside the rename leaves files under both names: the next
    // start tells them by this one.
    if (!working.empty()) append_line(list, first_list_working_label, working);
    write_first_list();
}

void KeyValueManager::write_first_list() {
    // Makes sure the item exists even if no object has been listed, and leaves a list already
    // begun as it is.
    m_items.items.try_emplace(checkpoint_key_first_objects);
    // Its seed seals every record of the computation's side files.
    if (m_hook != nullptr) m_hook->write_session_state(*this);
    // Checked as a checkpoint is, format first.
    set_item(checkpoint_key_format, format_item());
    write_header_item(compute_hash());
    // Renamed into place: a kill never leaves the list torn.
    m_items.write_file(checkpoint_new_file_name);
    rename_file_retry(checkpoint_new_file_name, checkpoint_first_file_name);
    // From here the list must be taken away again: by write_checkpoint once a real checkpoint
    // names the objects, or by the destructor if none was written.
    m_first_listed = true;
    reach(CheckpointWriteStep::first_file_written);
}

void KeyValueManager::verify_header() {
    const std::string problem = header_problem();
    if (!problem.empty()) fatal_error(problem.c_str());
    // New objects carry the sequence number in their file names. After resuming checkpoint 4 the
    // run makes names with 5, which differ from those made for the checkpoint it still depends on.
    m_sequence++;
}

// Checks the checkpoint file without starting a resume, on a manager of its own, and returns the
// problem instead of ending the program as verify_header does. Object files' values are not read
// here.
ResumeProblem KeyValueManager::file_problem(const std::string& version) {
    KeyValueManager probe(version, "");
    try {
        if (!parse_checkpoint_items(Checkpoint::read_text(checkpoint_file_name), probe.m_items.items)) {
            return {"Duplicate Key"};
        }
        const std::string problem = probe.header_problem();
        if (!problem.empty()) {
            // rfind with position 0 tests whether the text begins with the given one. The messages
            // themselves carry the distinction, so their openings are part of this function's
            // contract.
            return {problem, problem.rfind(version_mismatch, 0) == 0 || problem.rfind(format_untold, 0) == 0};
        }
        // A missing bindings item is told apart from one that is present but wrong: the text comes
        // from the same function, but only the missing one sets the second field.
        if (probe.m_items.items.count(checkpoint_key_object_bindings) == 0) {
            return {binding_problem(probe.m_items.items), true};
        }
        return {binding_problem(probe.m_items.items)};
    } catch (const FileIO::FileException& e) {
        return {e.message, e.error_code != 0};
    } catch (const ParseException& e) {
        return {e.message};
    }
}

void* KeyValueManager::scan_buffer() {
    // Allocated at the first use and then kept for further objects. The element type gives 8-byte
    // alignment; callers pass scan_bytes as the length, so scan_bytes has to be a multiple of 8 or
    // the division would round the buffer down.
    if (!m_scan) m_scan = std::make_unique<uint64_t[]>(scan_bytes / sizeof(uint64_t));
    return m_scan.get();
}

// Records what the object's files hold at the moment it becomes a checkpoint object. The name is
// the key, so it must be set first, and the files must not change afterwards. Having just been
// read, the value counts as verified.
void KeyValueManager::bind_new(const Checkpointable& object) {
    Bound& bound = m_bound[object.name];
    bound.word_bytes = object.word_bytes();
    bound.residue = object.value_residue(scan_buffer(), scan_bytes);
    bound.verified = true;
}

namespace {

// The residue the object's files give against the bound one.
void check_residue(const std::string& name, uint64_t actual, uint64_t bound) {
    if (actual == bound) return;
    throw CheckpointObjectException("KeyValueManager::verify_objects()",
                                    object_mismatch(name, "the residue of its value is " + std::to_string(actual) +
                                                              ", the checkpoint binds it to " +
                                                              std::to_string(bound) +
                                                              ".\n\nIts files were exchanged, copied over or "
                                                              "damaged. The checkpoint and its files are left as "
                                                              "they are."));
}

// Why an object's files did not open or read, for its report.
std::string failure_text(const Exception& e) {
    if (const auto* file = dynamic_cast<const FileIO::FileException*>(&e)) return file->path + ": " + file->message;
    if (const auto* raid = dynamic_cast<const DiskRaid0::Raid0Exception*>(&e)) return raid->path + ": " + raid->message;
    if (const auto* raid = dynamic_cast<const R03::Raid03Exception*>(&e)) return raid->path + ": " + raid->message;
    if (const auto* text = dynamic_cast<const StringException*>(&e)) return text->message;
    // Other kinds of exception have no text that can be taken here, so they print themselves and
    // the message refers to that output.
    e.print();
    return std::string(e.get_typename()) + " (above)";
}

// An error of the system other than a missing file: the files may read
// another time. Files of another format: the build that wrote them may.
bool may_read_later(const Exception& e) {
    const auto* file = dynamic_cast<const FileIO::FileException*>(&e);
    if (file != nullptr && ChecksummedFile::is_other_format(file->message)) return true;
    // A missing file stays missing, so ENOENT gives false, while a refused access, for example,
    // gives true. Exceptions that are no FileException give false.
    return file != nullptr && file->error_code != 0 && file->error_code != ENOENT;
}

}  // namespace

// Throws a copy with the full type, so code that holds the exception through its base can raise it
// again without losing the derived part.
void CheckpointObjectException::fire() const { throw CheckpointObjectException(*this); }

std::unique_ptr<Exception> CheckpointObjectException::clone_move() {
    // Moves the contents into the new object; this one should not be used for its text afterwards.
    return std::make_unique<CheckpointObjectException>(std::move(*this));
}

// Ties a loaded object to the binding at its place in three ways: there must be one, its block and
// word size must match, and its value must have the bound residue. The block alone would not show
// files that were swapped for others of the same size.
void KeyValueManager::check_loaded(int32_t level, size_t index, const Checkpointable& object) {
    auto found = m_bindings.find({level, index});
    if (found == m_bindings.end()) {
        throw CheckpointObjectException("KeyValueStackFrame::process_object_loading()",
                                        object_mismatch(object.name, "the checkpoint binds no object at its place."));
    }
    const ObjectBinding& binding = found->second;
    std::string expected;
    binding.block.describe(expected);
    // The blocks are compared as text, which takes in the name and all fields at once. The word
    // size is not part of the block and is compared separately.
    if (object.describe() != expected || object.word_bytes() != binding.word_bytes) {
        throw CheckpointObjectException("KeyValueStackFrame::process_object_loading()",
                                        object_mismatch(object.name, "it is loaded as another object than the one "
                                                                     "bound at its place, " +
                                                                         binding.block.name + "."));
    }
    Bound& bound = m_bound[object.name];
    // Reading the value means going through the whole storage, so an object already checked by
    // verify_objects is not read again.
    if (!bound.verified) {
        check_residue(object.name, object.value_residue(scan_buffer(), scan_bytes), binding.residue);
        bound.word_bytes = binding.word_bytes;
        bound.residue = binding.residue;
        bound.verified = true;
    }
}

std::set<std::string> KeyValueManager::bound_names() const {
    std::set<std::string> names;
    for (const auto& [place, binding] : m_bindings) names.insert(binding.block.name);
    return names;
}

void KeyValueManager::verify_objects(FileAllocator& allocator, const ObjectMaker& make, void* buffer,
                                     uint64_t bytes) {
    check_objects(allocator, make, buffer, bytes);
}

// Without a buffer the files are opened and closed but no residue is taken. Nothing is marked
// verified then, so check_loaded still reads each object's value when its frame loads it.
void KeyValueManager::open_objects(FileAllocator& allocator, const ObjectMaker& make) {
    check_objects(allocator, make, nullptr, 0);
}

// Goes through the bindings one object at a time: makes a number of the bound word size, loads it
// from the bound block, takes the residue and destroys it. The frames and the pool are not
// touched, so this can run before the replay.
void KeyValueManager::check_objects(FileAllocator& allocator, const ObjectMaker& make, void* buffer,
                                    uint64_t bytes) {
    const char* function = "KeyValueManager::verify_objects()";
    for (const auto& [place, binding] : m_bindings) {
        const std::string& name = binding.block.name;
        auto known = m_bound.find(name);
        // One object may be bound at several places, as when a frame checkpoints again what an
        // earlier one holds. Its value is read once.
        if (known != m_bound.end() && known->second.verified) continue;
        std::unique_ptr<Checkpointable> object = make(binding.word_bytes);
        if (!object) {
            throw CheckpointObjectException(function, object_mismatch(name, "no number has words of " +
                                                                            std::to_string(binding.word_bytes) +
                                                                            " bytes."));
        }
        // Its files stay whatever happens.
        object->owns_storage = false;
        std::string block;
        binding.block.describe(block);
        uint64_t residue = 0;
        try {
            object->load_checkpoint(block.c_str(), allocator);
            if (buffer != nullptr) residue = object->value_residue(buffer, bytes);
        } catch (const Exception& e) {
            // Failures of any kind that opening or reading raises become one refusal that names
            // the object. The flag passed on tells whether a later attempt may succeed.
            throw CheckpointObjectException(
                function, "Checkpoint object " + name + " cannot be opened or read.\n    " + failure_text(e),
                may_read_later(e));
        }
        // Closed before the residue is compared and before the next object is made, so the loop
        // holds no more than one object's storage at a time.
        object.reset();
        if (buffer == nullptr) continue;
        check_residue(name, residue, binding.residue);
        Bound& bound = m_bound[name];
        bound.word_bytes = binding.word_bytes;
        bound.residue = binding.residue;
        bound.verified = true;
    }
}

// Rebuilds the bindings item from the objects named in the frames' items, so those items must be
// up to date before it is called.
void KeyValueManager::write_bindings() {
    // A resumed object not loaded yet keeps the binding it was resumed with.
    for (const auto& [place, binding] : m_bindings) {
        // try_emplace leaves an entry made by bind_new or check_loaded alone. Without this step, a
        // commit made before the deeper stored frames are replayed would find their objects
        // unbound.
        m_bound.try_emplace(binding.block.name, Bound{binding.word_bytes, binding.residue, false});
    }
    std::vector<ObjectBinding> bindings;
    std::map<std::string, Bound> kept;
    for (const FrameObject& object : frame_objects(m_items.items)) {
        auto found = m_bound.find(object.block.name);
        if (found == m_bound.end()) {
            throw StringException("KeyValueManager::write_checkpoint()",
                                  "Contract Violation - Object not bound: " + object.block.name);
        }
        ObjectBinding binding;
        binding.level = object.level;
        binding.block = object.block;
        binding.word_bytes = found->second.word_bytes;
        binding.residue = found->second.residue;
        bindings.push_back(std::move(binding));
        // Collects the names still in use. If level 0 names A and level 1 names A and B, three
        // bindings are written but two entries kept; swapping at the end drops the entries of
        // objects that no frame names any more.
        kept.insert(*found);
    }
    set_item(checkpoint_key_object_bindings, describe_bindings(bindings));
    m_bound.swap(kept);
}

// Takes the new pool as an argument because m_pool still holds the old checkpoint's objects at
// this point. With no name left the item is erased, so that an older list is not carried into the
// new file.
void KeyValueManager::write_unfigured(const Pool& pool) {
    std::string text;
    for (const std::string& name : m_unfigured) {
        if (pool.count(name) != 0) append_line(text, unfigured_label, name);
    }
    if (text.empty()) {
        m_items.items.erase(checkpoint_key_unfigured);
    } else {
        set_item(checkpoint_key_unfigured, std::move(text));
    }
}

bool KeyValueManager::settings_edited() const { return plan_settings_changed(m_items.items); }

// Registers an action for the moment when the stored frames have been replayed. With no stored
// frame that is now: level -1 gives -1 + 1 = 0, which is not below 0 stored levels.
void KeyValueManager::on_replayed(std::function<void()> action) {
    m_on_replayed = std::move(action);
    if (m_stored_levels == 0) frame_replayed(-1);
}

void KeyValueManager::frame_replayed(int32_t level) {
    // Only the deepest stored frame sets the action off: with 2 stored levels, level 0 gives 1 < 2
    // and returns, level 1 gives 2 and goes on.
    if (level + 1 < m_stored_levels || !m_on_replayed) return;
    // Once: the resume runs on from here.
    const std::function<void()> action = std::move(m_on_replayed);
    // Cleared explicitly, since a moved-from std::function has no defined content, and before the
    // call, so that frames ending their loading inside the action do not start it again.
    m_on_replayed = nullptr;
    action();
}

void KeyValueManager::check_figure(const KeyValueStackFrame& frame, const Checkpointable& object,
                                   const ObjectFigure& figure) {
    if (figure.form == ObjectFigure::Form::none || m_unfigured.count(object.name) != 0) return;
    // The figure is judged on a block, which is obtained by reading back the object's own text. No
    // file is opened for this.
    FarObjectBlock block;
    const std::string text = object.describe();
    block.read(text.c_str());
    const std::string misfit = figure.misfit(block);
    if (misfit.empty()) return;
    // Where the plan item holds, the objects were never that plan's; without
    // one another build may plan the same settings as they were made.
    throw CheckpointObjectException("KeyValueStackFrame::process_object_loading()",
                                    figure_refusal(object.name, misfit, frame.m_name, frame.m_step),
                                    get_item(checkpoint_key_plan) == nullptr);
}

std::unique_ptr<StackFrame> KeyValueManager::function_begin(const char* name, uint64_t last_step) {
    const int32_t level = static_cast<int32_t>(m_frames.size());
    // The stack's size is the key of the next frame's item. A running frame's item is erased when
    // it ends, so an item found here comes from the resumed checkpoint and has yet to be replayed.
    if (get_item(level) != nullptr) return function_begin_loading(name, last_step);
    return function_begin_running(name, last_step);
}

std::unique_ptr<StackFrame> KeyValueManager::function_begin_running(const char* name, uint64_t) {
    auto frame = std::make_unique<KeyValueStackFrame>(*this, name, false);
    m_frames.push_back(frame.get());
    // The item exists from the start, with step 0. A deeper frame may commit before this one does,
    // and its checkpoint must still name this function for the levels to line up on a resume.
    frame->begin_step(0);
    set_item(top_level(), frame->m_text);
    return frame;
}

std::unique_ptr<StackFrame> KeyValueManager::function_begin_loading(const char* name, uint64_t last_step) {
    const char* function = "KeyValueManager::function_begin_loading()";
    const int32_t level = static_cast<int32_t>(m_frames.size());
    auto frame = std::make_unique<KeyValueStackFrame>(*this, name, true);
    frame->m_cursor = get_item(level);
    // Pushed before anything below can throw: unwinding destroys the frame, and function_end would
    // end the program if it were not on top. The error texts also need its level.
    m_frames.push_back(frame.get());

    // Nothing has been computed from the checkpoint yet: what does not
    // load refuses the resume as a failed check does.
    const std::string stored = frame->replaying(function, [&] { return checkpoint_read_string(frame->m_cursor); });
    // The stored name guards against a program whose calls nest differently: its values would
    // otherwise be read as those of another function.
    if (stored != name) {
        throw CheckpointObjectException(function,
                                        "Function Name Mismatch:\n    Checkpoint: " + stored + "\n    Expected:   " +
                                            name + mismatch_closing + frame->stored_objects(),
                                        true);
    }
    const int64_t step = frame->replaying(function, [&] { return checkpoint_read_int(frame->m_cursor); });
    // A step the function does not have would skip all of its work.
    if (step < 0 || static_cast<uint64_t>(step) > last_step) {
        throw CheckpointObjectException(function,
                                        "Step Out of Range: " + std::string(name) + "\n\n    Checkpoint: " +
                                            to_string_int(step, 1) + "\n    Last Step:  " +
                                            to_string_int(static_cast<int64_t>(last_step), 1) + mismatch_closing +
                                            frame->stored_objects(),
                                        true);
    }
    frame->m_step = static_cast<uint64_t>(step);
    // At step 0 the function has no finished step to read back, so the frame leaves loading at
    // once and its calls write from the beginning.
    if (step == 0) frame->end_loading();
    return frame;
}

void KeyValueManager::function_end(KeyValueStackFrame& frame) {
    if (m_frames.empty() || m_frames.back() != &frame) {
        fatal_error("KeyValueStackFrame::~KeyValueStackFrame(): Inconsistent State");
    }
    m_frames.pop_back();
    // After the pop the size equals the ended frame's level: with three frames, the third one's
    // item has key 2. Erasing before the pop would miss it.
    m_items.items.erase(static_cast<int32_t>(m_frames.size()));
}

bool KeyValueManager::delete_checkpoint() {
    // A kill between removing the file and removing the objects would leave
    // objects no checkpoint names, which refuse every later run in their
    // folders; a kill now leaves the finished file that names them.
    const bool marked = file_calls().rename(checkpoint_file_name, checkpoint_finished_file_name) == 0;
    if (!marked) file_calls().remove(checkpoint_file_name);
    // Objects held by nothing else are destroyed here and delete their files, since they own them.
    // The checkpoint file must have been renamed or removed before.
    m_pool.clear();
    return marked;
}

// The order of the steps is what lets a run be stopped anywhere: objects reach the device first,
// then the complete new file, then the rename, and old objects are given up last.
void KeyValueManager::write_checkpoint() {
    reach(CheckpointWriteStep::objects_renamed);
    if (m_hook != nullptr) m_hook->write_session_state(*this);

    // Built from the frames' lists and kept apart from m_pool until the new file is in place: if
    // anything below throws before that, the old checkpoint's objects are still held.
    Pool pool;
    uint64_t size = 0;
    for (KeyValueStackFrame* frame : m_frames) {
        for (const auto& object : frame->m_objects) {
            pool[object->name] = object;
            size += object->checkpoint_bytes();
        }
    }

    // Renamed unsynced: on the device before the file that names them.
    for (const auto& [name, object] : pool) {
        // An object already in the pool belongs to an earlier checkpoint, which synced it or was
        // resumed from it, so only new ones are pushed out.
        if (m_pool.count(name) == 0) object->sync_storage();
    }

    // The checkpoint names its objects itself.
    m_items.items.erase(checkpoint_key_first_objects);
    write_bindings();
    write_unfigured(pool);
    set_item(checkpoint_key_format, format_item());
    // The header's figure counts the checkpoint it heads: a resume reads it
    // back as the largest so far.
    if (size > m_largest) m_largest = size;
    // Comes after the other items are set, as the hash covers them: an item changed between this
    // and the write would fail the checksum on a resume.
    write_header_item(compute_hash());
    m_items.write_file(checkpoint_new_file_name);
    reach(CheckpointWriteStep::new_file_written);
    // One rename replaces the old checkpoint: there is always a whole one.
    rename_file_retry(checkpoint_new_file_name, checkpoint_file_name);
    // If the removal fails the flag stays set, and the next checkpoint or the destructor tries
    // again.
    if (m_first_listed && file_calls().remove(checkpoint_first_file_name) == 0) m_first_listed = false;
    reach(CheckpointWriteStep::file_renamed);
    // Only now may the objects that only the old checkpoint held go.
    m_pool.swap(pool);
    // Holds the old objects after the swap. With A and B before and B and C now, B lives on
    // through the new pool, while A loses the pool's reference and, if no one else holds it,
    // deletes its files.
    pool.clear();
    reach(CheckpointWriteStep::old_objects_released);

    // A limit of 0 means that none is set. The exchange stands last, so the one warning is used up
    // only by a size that really exceeds the limit, and just one caller gets true.
    if (m_limit != 0 && size > m_limit && checkpoint_size_warning.exchange(false)) print_checkpoint_size_warning(size, m_limit);
}

// ---------------------------------------------------------------------------
// The frames

void KeyValueStackFrame::check_top(const char* function) const {
    if (m_manager->m_frames.empty() || m_manager->m_frames.back() != this) {
        throw StringException(function, "Contract Violation - Only the top frame may commit.");
    }
}

int32_t KeyValueStackFrame::level() const {
    const auto& frames = m_manager->m_frames;
    // The position in the stack, which is also the key of this frame's item. It is looked up each
    // time and holds only while the frame is on the stack.
    return static_cast<int32_t>(std::find(frames.begin(), frames.end(), this) - frames.begin());
}

void KeyValueStackFrame::begin_step(uint64_t step) {
    // The stored item already has its name and step, which function_begin_loading has read.
    // Starting a new text here would have no use until the replay ends.
    if (m_loading) return;
    // Lets go of the previous step's objects. Those of the checkpoint on disk stay alive through
    // the pool; one that the new step still needs has to be handed to process_checkpointable
    // again.
    m_objects.clear();
    m_text.clear();
    append_line(m_text, "Frame:", m_name);
    append_tab_int(m_text, "Step:", static_cast<int64_t>(step));
}

void KeyValueStackFrame::commit_checkpoint() {
    // During the replay the code arrives at the commit that made this very checkpoint. It is on
    // disk already, so this only ends the loading.
    if (m_loading) {
        end_loading();
        return;
    }
    check_top("KeyValueStackFrame::commit_checkpoint()");
    m_manager->set_item(m_manager->top_level(), m_text);
    m_manager->write_checkpoint();
    // Raised after the write, so the header carries the number that its newest objects have in
    // their names, and the next step's names differ from them.
    m_manager->m_sequence++;
    // Runs last: if the command fails, its exception leaves a complete checkpoint and a sequence
    // number that is already right for the next one.
    run_post_checkpoint_command(m_manager->m_command);
}

// Puts the text into the item in memory only. It reaches the disk with the next write_checkpoint,
// such as the commit of a frame called from here.
void KeyValueStackFrame::update_checkpoint() {
    if (m_loading) {
        end_loading();
        return;
    }
    check_top("StackFrame::update_checkpoint()");
    m_manager->set_item(m_manager->top_level(), m_text);
}

void KeyValueStackFrame::end_loading() {
    // Cleared before the manager is told, so the action that may run then finds this frame in
    // writing mode.
    m_loading = false;
    m_manager->frame_replayed(level());
}

template <class Body>
auto KeyValueStackFrame::replaying(const char* function, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const CheckpointObjectException&) {
        // A refusal already has its full text and is passed on unchanged; a ParseException is
        // turned into one that names the item's level and function.
        throw;
    } catch (const ParseException& e) {
        throw CheckpointObjectException(function, unreadable_frame(level(), m_name, e.message));
    }
}

std::string KeyValueStackFrame::stored_objects() const {
    const char* item = m_manager->get_item(level());
    // Gives an empty text when there is no item or no object in it, so callers can append the
    // result to their message without a test.
    if (item == nullptr) return {};
    const std::vector<std::string> names = item_values(item, "Object:");
    if (names.empty()) return {};
    std::string text = "\n\nThe checkpoint objects of that step, made for it:";
    for (const std::string& name : names) text += "\n    " + name;
    return text;
}

// A value both sides must agree on: written while running, compared on a resume. The label is not
// checked when reading, only used in the message, so the next number in the item is taken whatever
// it is called.
void KeyValueStackFrame::assert_sL(const char* label, int64_t expected) {
    if (!m_loading) {
        append_tab_int(m_text, label, expected);
        return;
    }
    const char* function = "KeyValueStackFrame::assert_sL()";
    const int64_t stored = replaying(function, [&] { return checkpoint_read_int(m_cursor); });
    if (stored != expected) {
        // A figure of the plan the step's objects were made for.
        throw CheckpointObjectException(function,
                                        "Value Mismatch: " + std::string(label) + "\n\n    Checkpoint: " +
                                            to_string_int(stored, 1) + "\n    Expected:   " +
                                            to_string_int(expected, 1) + mismatch_closing + stored_objects(),
                                        !m_manager->settings_edited());
    }
}

// Carries a variable across the resume: its value is appended while running, and while loading the
// stored one is assigned to the caller's variable.
void KeyValueStackFrame::process_sL(const char* label, int64_t& value) {
    if (m_loading) {
        value = replaying("KeyValueStackFrame::process_sL()", [&] { return checkpoint_read_int(m_cursor); });
    } else {
        append_tab_int(m_text, label, value);
    }
}

Checkpointable& KeyValueStackFrame::process_object(FileAllocator& allocator, const char* name, uint64_t index,
                                                   Checkpointable& object, const ObjectFigure& figure) {
    if (!m_loading) return process_object_running(name, index, object, figure);
    // In both modes the caller's object gives up its storage and name to a new one. Work must
    // continue with the returned reference, not with the object passed in.
    return process_object_loading(allocator, object.release_to_new(), figure);
}

Checkpointable& KeyValueStackFrame::process_object_running(const char* name, uint64_t index,
                                                           Checkpointable& object, const ObjectFigure& figure) {
    const char* function = "KeyValueStackFrame::process_object_running()";
    // With sequence 3, index 0 and name "P" the file is "kqr_checkpoint3_0_P.sf". Within one step
    // the index and name together must be unique; the sequence keeps steps apart.
    const std::string file_name = checkpoint_object_prefix + std::to_string(m_manager->m_sequence) + "_" +
                                  std::to_string(index) + "_" + name + ".sf";
    // Before the rename: renaming onto a file of the checkpoint on disk (or
    // of this step) would replace it.
    bool taken = m_manager->m_pool.count(file_name) != 0;
    for (const auto& held : m_objects) taken = taken || held->name == file_name;
    if (taken) throw StringException(function, "Naming Conflict.");

    // storage_name is asked before the rename, so the list holds the files' old name as well as
    // the new one. After the first checkpoint the sequence is above 0 and the checkpoint itself
    // names the files.
    if (m_manager->m_sequence == 0) m_manager->list_first_object(file_name, object.storage_name());
    object.rename_storage(file_name, true);
    std::shared_ptr<Checkpointable> fresh = object.release_to_new();
    // Set before the next two calls: bind_new uses the name as its key and describe writes it into
    // the block. The rename comes earlier still, so the residue is read from the files under their
    // final name.
    fresh->name = file_name;
    m_manager->bind_new(*fresh);
    const std::string block_text = fresh->describe();
    m_text += block_text;
    m_objects.push_back(fresh);
    // A figure this object misses is the figure's fault: the object is kept
    // without it, so that no resume refuses it.
    FarObjectBlock block;
    block.read(block_text.c_str());
    // The object is bound and listed either way; a misfit is only remembered and reported to the
    // hook, and the run goes on.
    const std::string misfit = figure.misfit(block);
    if (!misfit.empty()) {
        m_manager->m_unfigured.insert(fresh->name);
        const auto& missed = checkpoint_write_hooks().figure_missed;
        if (missed) missed(fresh->name, misfit + " (" + m_name + ", step " + std::to_string(m_step) + ")");
    }
    return *fresh;
}

Checkpointable& KeyValueStackFrame::process_checkpointable(Checkpointable& object, const ObjectFigure&) {
    const char* function = "KeyValueStackFrame::process_checkpointable()";
    if (m_loading) {
        throw StringException(function, "Contract Violation - Non-null recheckpoint.\n"
                                        "This will happen if you re-checkpoint something from an earlier stack frame.");
    }
    if (object.name.empty()) throw StringException("KeyValueStackFrame::process_object_running()", "Object is not a checkpoint.");
    m_text += object.describe();
    // The caller gives just a reference, so the shared pointer is fetched from the pool by name.
    // Adding it to this step's list keeps the object in the next pool; otherwise its files would
    // go with the old checkpoint. The files are neither renamed nor read again.
    auto found = m_manager->m_pool.find(object.name);
    if (found == m_manager->m_pool.end()) {
        throw StringException("KeyValueStackFrame::process_object_running()", "Object not found in pool.");
    }
    m_objects.push_back(found->second);
    return object;
}

// The counterpart of the overload above for a replay, where the caller has no loaded object yet
// and passes one to be filled from the stored block.
Checkpointable& KeyValueStackFrame::process_checkpointable(FileAllocator& allocator,
                                                           std::unique_ptr<Checkpointable> object,
                                                           const ObjectFigure& figure) {
    if (!m_loading) {
        throw StringException("KeyValueStackFrame::process_checkpointable()", "Contract Violation - Null recheckpoint.");
    }
    return process_object_loading(allocator, std::move(object), figure);
}

Checkpointable& KeyValueStackFrame::process_object_loading(FileAllocator& allocator,
                                                           std::unique_ptr<Checkpointable> object,
                                                           const ObjectFigure& figure) {
    const char* function = "KeyValueStackFrame::process_object_loading()";
    std::shared_ptr<Checkpointable> owned(std::move(object));
    // Off until every check below has passed. A refusal destroys the object, and with the flag set
    // that would delete files the checkpoint still needs.
    owned->owns_storage = false;
    try {
        // The cursor is assigned only when the load succeeds, so the handler below still finds it
        // at the start of the block and can read the object's name there.
        m_cursor = owned->load_checkpoint(m_cursor, allocator);
    } catch (const ParseException& e) {
        throw CheckpointObjectException(function, unreadable_frame(level(), m_name, e.message));
    } catch (const CheckpointObjectException&) {
        throw;
    } catch (const Exception& e) {
        throw CheckpointObjectException(
            function,
            "Checkpoint object " + stored_name(m_cursor) + " cannot be opened or read.\n    " + failure_text(e),
            may_read_later(e));
    }
    // Added before the checks, since its position in the list, size() - 1, is the place at which
    // check_loaded looks for its binding.
    m_objects.push_back(owned);
    if (m_manager->m_pool.count(owned->name) != 0) {
        throw CheckpointObjectException(function, "Naming Conflict.\n\n" +
                                                      object_mismatch(owned->name, "a frame before loaded it too."));
    }
    // Its figure first: cheap, and nothing of the object is read for it.
    m_manager->check_figure(*this, *owned, figure);
    m_manager->check_loaded(level(), m_objects.size() - 1, *owned);
    m_manager->m_pool.emplace(owned->name, owned);
    owned->owns_storage = true;
    // Files written before the header counted their own checkpoint carry
    // the largest without it: the loaded objects together are that one.
    m_manager->m_loaded_bytes += owned->checkpoint_bytes();
    // With 100 in the header and loaded objects of 60 and 50 bytes, the sum passes it at the
    // second one and the largest becomes 110. A header that already counts them is left unchanged.
    m_manager->m_largest = std::max(m_manager->m_largest, m_manager->m_loaded_bytes);
    return *owned;
}

}  // namespace kvp
