#include "session/swap_driver.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_lock.h"
#include "checkpoint/checkpoint_manager.h"
#include "checkpoint/checkpointable.h"
#include "checkpoint/plan_figures.h"
#include "config/object.h"
#include "config/object_parser.h"
#include "constants/algorithms/constant_algorithm.h"
#include "constants/descriptors/constant_descriptor.h"
#include "core/console.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/kv_lines.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "core/text_format.h"
#include "core/version.h"
#include "digits/output/float_reader.h"
#include "digits/output/float_writer_s.h"
#include "farmemory/benchio_record.h"
#include "farmemory/far_memory.h"
#include "farmemory/far_memory_framework.h"
#include "farmemory/swap_folder_cleanup.h"
#include "farmemory/swap_folder_lock.h"
#include "functions/newton/progress_step.h"
#include "platform/files/file_calls.h"
#include "platform/files/paths.h"
#include "platform/files/stop_notice.h"
#include "platform/memory/mapped_memory.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/parallelism.h"
#include "platform/system/status_nodes.h"
#include "platform/system/stopwatch.h"
#include "series/swap_series.h"
#include "swap/swap_float_o.h"
#include "session/computation_report.h"
#include "session/compute_driver.h"
#include "session/driver_steps.h"
#include "session/normal_float_session.h"
#include "session/stop_notices.h"
#include "session/swap_resume.h"
#include "session/validation_file.h"

namespace kvp {

namespace {

constexpr const char* kFrameName = "NormalFloatSessionS::run()";
constexpr const char* kChecksumEnding = ".checksums";

// Held while far memory is made, so that no two far memories are made at
// once.
std::mutex& far_memory_lock() {
    static std::mutex lock;
    return lock;
}

// A far-memory object file of any run: "kqr_" … ".sf" or its side file.
bool is_object_file(std::string_view name) {
    const auto ends = [name](std::string_view end) {
        return name.size() >= end.size() && name.substr(name.size() - end.size()) == end;
    };
    return name.substr(0, 4) == "kqr_" && (ends(".sf") || ends(".sf.checksums"));
}

// The bytes the object files in a folder take on disk.
uint64_t object_file_bytes(const std::string& folder) {
    uint64_t bytes = 0;
    for_each_regular_file(folder, is_object_file, [&](int, const std::string& name) {
        struct stat status {};
        if (file_calls().stat(join_path(folder, name).c_str(), &status) == 0) {
            bytes = saturating_add(bytes, static_cast<uint64_t>(status.st_blocks) * 512);
        }
    });
    return bytes;
}

// What tells a published file from any other of its name.
struct FileIdentity {
    int64_t device = 0;
    int64_t inode = 0;
    int64_t bytes = 0;
    int64_t changed = 0;  // nanoseconds
    uint64_t disk_bytes = 0;

    bool same(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && bytes == other.bytes && changed == other.changed;
    }
};

std::optional<FileIdentity> identity_of(const std::string& path) {
    struct stat status {};
    if (file_calls().stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    FileIdentity identity;
    identity.device = static_cast<int64_t>(status.st_dev);
    identity.inode = static_cast<int64_t>(status.st_ino);
    identity.bytes = static_cast<int64_t>(status.st_size);
    identity.changed = static_cast<int64_t>(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
    identity.disk_bytes = static_cast<uint64_t>(status.st_blocks) * 512;
    return identity;
}

// The far number a checkpoint object of these words is.
std::unique_ptr<Checkpointable> make_far_number(uint32_t word_bytes) {
    if (word_bytes == sizeof(uint64_t)) return std::make_unique<SwapFloatO<uint64_t>>();
    if (word_bytes == sizeof(uint32_t)) return std::make_unique<SwapFloatO<uint32_t>>();
    return nullptr;
}

}  // namespace

std::string object_of_file(const std::string& name) {
    const size_t ending = std::strlen(kChecksumEnding);
    if (name.size() > ending && name.compare(name.size() - ending, ending, kChecksumEnding) == 0) {
        return name.substr(0, name.size() - ending);
    }
    return name;
}

std::vector<std::string> checkpoint_object_files(const std::string& folder) {
    std::vector<std::string> found;
    const std::string_view prefix = checkpoint_object_prefix;
    for_each_regular_file(
        folder, [prefix](std::string_view name) { return name.substr(0, prefix.size()) == prefix; },
        [&found](int, const std::string& name) { found.push_back(name); });
    std::sort(found.begin(), found.end());
    return found;
}

std::unique_ptr<FloatReaderS> run_and_output(NormalFloatSessionS& session, ComputationOutput& result,
                                             SwapRunContext& context) {
    const WallTime begin = wall_clock_now();
    SwapFloat64O computed;
    std::unique_ptr<StackFrame> frame = context.checkpoints->function_begin(kFrameName, 2);
    const uint64_t step = frame->get_step();
    if (step == 0) {
        Stopwatch& stopwatch = session.times.stopwatch;
        if (!stopwatch.running()) stopwatch.start();
        bool fresh = true;
        computed = session.algorithm->run(fresh, context.swap, *context.checkpoints, context.sink);
        if (stopwatch.running()) stopwatch.stop();
        if (!fresh) context.sink->println("");
        context.sink->print_label_duration(session.name_short, wall_interval(begin, wall_clock_now()));
        context.sink->println("");
    } else if (step > 2) {
        return nullptr;
    }
    frame->begin_step(1);
    // A custom formula's exact value may hold fewer words than its figure.
    const ObjectFigure figure = session.settings().constant_id == constant_custom
                                    ? ObjectFigure::none()
                                    : ObjectFigure::result(session.algorithm->result_words);
    auto& final_result = static_cast<SwapFloat64O&>(
        frame->process_object(*context.swap.far_allocator, result_object_name, 0, computed, figure));
    frame->commit_checkpoint();
    if (step == 2) session.remove_published_digits();
    set_stop_notice(swap_stop_words(session, SwapStopStage::writing_digits).lost);
    std::unique_ptr<FloatReaderS> reader =
        write_output_digits(*session.output_stage, context, *result.digits, final_result);
    set_stop_notice(swap_stop_words(session, SwapStopStage::digits_written).lost);
    // A run cut short from here on (a full disk for the validation file)
    // finds its digit files named in the checkpoint.
    frame->begin_step(2);
    frame->process_checkpointable(final_result, figure);
    session.record_published_digits();
    frame->commit_checkpoint();
    return reader;
}

void NormalFloatSessionS::end_run() {
    m_own_checkpoints.reset();
    m_checkpoints = nullptr;
    m_far.reset();
    m_lock.reset();
}

void NormalFloatSessionS::write_session_state(KeyValueManager& manager) {
    const std::unique_ptr<Object> counters = m_far ? m_far->statistics() : Object::create();
    manager.set_item(checkpoint_key_session_state,
                     append_time_header(static_cast<int64_t>(seed()), times, *counters));
    manager.set_item(checkpoint_key_event_log, event_log.text());
}

namespace {

// Item -1 as a resume takes it back: its seed (the session was built with
// it), the first run's start, the stopwatch and the far memory's counters.
struct StoredSessionState {
    std::string date_start;
    int64_t epoch_millis_start = 0;
    StopwatchTotals totals;
    std::unique_ptr<ConfigNode> far_statistics;
};

StoredSessionState read_session_state(const CheckpointManager& checkpoints) {
    const char* state = checkpoints.get_item(checkpoint_key_session_state);
    if (state == nullptr) throw_invalid_parameters("NormalFloatSessionS::run_computation()", "Session state not found.");
    StoredSessionState stored;
    const char* cursor = state;
    try {
        (void)checkpoint_read_int(cursor);
        stored.date_start = checkpoint_read_string(cursor);
        stored.epoch_millis_start = checkpoint_read_int(cursor);
        stored.totals.wall = checkpoint_read_double(cursor);
        stored.totals.user = checkpoint_read_double(cursor);
        stored.totals.kernel = checkpoint_read_double(cursor);
        stored.far_statistics = parse_config_document(cursor);
    } catch (const ParseException& e) {
        throw ParseException(e.function.c_str(), "The session state (item -1) does not read: " + e.message);
    }
    return stored;
}

}  // namespace

void NormalFloatSessionS::restore_session_state() {
    StoredSessionState stored = read_session_state(*m_checkpoints);
    times.date_start = std::move(stored.date_start);
    times.epoch_millis_start = stored.epoch_millis_start;
    times.stopwatch.restore(stored.totals);
    // The start-to-end time counts from the first run's start.
    const int64_t since_start = std::max<int64_t>(real_time_now_ns() / 1000000 - times.epoch_millis_start, 0);
    times.monotonic_millis_start = monotonic_now_ns() / 1000000 - since_start;
    m_far_statistics = std::move(stored.far_statistics);

    if (const char* saved = m_checkpoints->get_item(checkpoint_key_event_log)) restore_event_log(saved);
}

void NormalFloatSessionS::open_checkpoints() {
    const std::vector<std::string> folders = far_memory().framework->swap_folders();
    if (m_resumed) {
        // The manager goes with the run that resumed it.
        if (m_checkpoints == nullptr) {
            throw_invalid_parameters("NormalFloatSessionS::run_computation()",
                                     "The resumed computation has already run.");
        }
        // Its end would mark its checkpoint "(finished)" over a mark left here.
        const auto* manager = dynamic_cast<const KeyValueManager*>(m_checkpoints);
        const std::string left = left_marks_text(false, manager ? manager->bound_names() : std::set<std::string>{},
                                                 folders);
        if (!left.empty()) throw_invalid_parameters("", left);
        restore_session_state();
        // A checkpoint of a build that kept no plan goes on with this one's.
        const char* settings = m_checkpoints->get_item(checkpoint_key_session_config);
        m_checkpoints->set_item(checkpoint_key_plan, plan_item(settings != nullptr ? settings : "", plan_figures()));
        return;
    }
    if (!checkpointing.enabled) {
        m_own_checkpoints = std::make_unique<NullManager>();
        m_checkpoints = m_own_checkpoints.get();
        return;
    }
    // The new checkpoint would be written over the one in the folder, which
    // no start could resume (it is another computation's, or damaged).
    if (file_exists(checkpoint_file_name)) throw_invalid_parameters("", checkpoint_in_the_way_text());
    // Its first checkpoint's list and its "(finished)" mark would take the
    // names of files left here: what those name would be lost.
    const std::string left = left_marks_text(true, {}, folders);
    if (!left.empty()) throw_invalid_parameters("", left);
    auto manager = std::make_unique<KeyValueManager>(std::string(version_build_full),
                                                     checkpointing.post_checkpoint_command);
    manager->set_estimated_limit(checkpoint_limit());
    manager->set_hook(this);
    std::string settings = to_config()->to_text(0);
    manager->set_item(checkpoint_key_plan, plan_item(settings, plan_figures()));
    manager->set_item(checkpoint_key_session_config, std::move(settings));
    m_checkpoints = manager.get();
    m_own_checkpoints = std::move(manager);
}

std::vector<std::shared_ptr<SwapFolderLock>> NormalFloatSessionS::check_swap_folders() const {
    const FarMemoryFramework& framework = *far_memory().framework;
    const std::vector<std::string> folders = framework.swap_folders();
    // Held until the far memory takes them: nobody may start in these
    // folders between the check and the run.
    std::vector<std::shared_ptr<SwapFolderLock>> locks;
    for (const std::string& folder : folders) locks.push_back(SwapFolderLock::acquire(folder));

    // A resume removes nothing before its objects are checked.
    if (m_resumed) return locks;
    std::vector<std::string> found;
    for (const std::string& folder : folders) {
        for (const std::string& name : checkpoint_object_files(folder)) found.push_back(join_path(folder, name));
    }
    if (!found.empty()) throw_invalid_parameters("", objects_in_the_way_text(found));
    framework.clean_swap_folders();
    return locks;
}

std::vector<DiskNeed> NormalFloatSessionS::disk_needs() const {
    std::vector<DiskNeed> needs = NormalFloatSession::disk_needs();
    if (m_resumed) {
        const ComputationSettings& s = settings();
        const uint64_t digits = s.output->disk_bytes(s.size.decimal_digits, s.size.hex_digits);
        uint64_t published = 0;
        for (const auto& [path, bytes] : published_digit_files()) published = saturating_add(published, bytes);
        needs.front().bytes -= std::min(published, digits);
    }
    for (DiskNeed need : far_memory().framework->disk_needs(sized_disk)) {
        // What a resume finds in a swap folder is the checkpoint's objects,
        // within the plan, and the files of the run that was cut short,
        // removed before it goes on: neither takes more room.
        if (m_resumed) need.bytes -= std::min(need.bytes, object_file_bytes(need.folder));
        needs.push_back(std::move(need));
    }
    if (m_resumed || checkpointing.enabled) needs.push_back(DiskNeed{"", checkpoint_file_reserve});
    return needs;
}

void NormalFloatSessionS::record_published_digits() {
    std::string text;
    std::vector<std::pair<std::string, FileIdentity>> files;
    for (const std::string& path : output_stage->final_paths()) {
        if (const std::optional<FileIdentity> identity = identity_of(path)) files.emplace_back(path, *identity);
    }
    append_tab_int(text, "Files:", static_cast<int64_t>(files.size()));
    for (const auto& [path, identity] : files) {
        append_line(text, "File:", path);
        append_tab_int(text, "    Device :", identity.device);
        append_tab_int(text, "    Inode  :", identity.inode);
        append_tab_int(text, "    Bytes  :", identity.bytes);
        append_tab_int(text, "    Changed:", identity.changed);
    }
    m_checkpoints->set_item(checkpoint_key_published_digits, std::move(text));
}

std::vector<std::pair<std::string, uint64_t>> NormalFloatSessionS::published_digit_files() const {
    const char* item = m_checkpoints != nullptr ? m_checkpoints->get_item(checkpoint_key_published_digits) : nullptr;
    if (item == nullptr || !output_stage) return {};
    // Only what the run's own digit files will replace in any case.
    const std::vector<std::string> own = output_stage->final_paths();
    std::vector<std::pair<std::string, uint64_t>> found;
    try {
        const char* cursor = item;
        const int64_t count = checkpoint_read_int(cursor);
        for (int64_t i = 0; i < count; i++) {
            std::string path = checkpoint_read_string(cursor);
            FileIdentity recorded;
            recorded.device = checkpoint_read_int(cursor);
            recorded.inode = checkpoint_read_int(cursor);
            recorded.bytes = checkpoint_read_int(cursor);
            recorded.changed = checkpoint_read_int(cursor);
            if (std::find(own.begin(), own.end(), path) == own.end()) continue;
            const std::optional<FileIdentity> now = identity_of(path);
            if (now && now->same(recorded)) found.emplace_back(std::move(path), now->disk_bytes);
        }
    } catch (const ParseException&) {
        return {};
    }
    return found;
}

void NormalFloatSessionS::remove_published_digits() {
    for (const auto& [path, bytes] : published_digit_files()) {
        // One left in place is replaced when the new file is published.
        if (file_calls().remove(path.c_str()) == 0) event_log.println_str("Removed Digit File To Rewrite: " + path);
    }
}

void NormalFloatSessionS::verify_resumed_objects(ConsoleStatus& sink, void* buffer, uint64_t bytes) {
    auto& manager = static_cast<KeyValueManager&>(*m_checkpoints);
    {
        const ProgressStep step(&event_log, &sink, "Verify Checkpoint Objects", "Verifying Checkpoint Objects...");
        manager.verify_objects(*m_far, make_far_number, buffer, bytes);
    }
    // Files a commit cut short renamed but no checkpoint names, which the
    // next commits would take the names of, and the dead run's working
    // files: gone once every stored step has loaded and been checked, so
    // that a checkpoint refused while it replays keeps every file it had.
    manager.on_replayed([this, &manager] {
        const FarMemoryFramework& framework = *far_memory().framework;
        const std::set<std::string> named = manager.bound_names();
        for (const std::string& folder : framework.swap_folders()) {
            for (const std::string& name : checkpoint_object_files(folder)) {
                if (named.count(object_of_file(name)) == 0) file_calls().remove(join_path(folder, name).c_str());
            }
        }
        framework.clean_swap_folders();
    });
}

void NormalFloatSessionS::open_resumed_objects() {
    auto* manager = dynamic_cast<KeyValueManager*>(m_checkpoints);
    if (!m_resumed || manager == nullptr) return;
    AllocationContext allocation(nullptr, 1);
    const std::unique_ptr<FileAllocator> far = far_memory().framework->create_check_allocator(allocation);
    if (far) manager->open_objects(*far, make_far_number);
}

void NormalFloatSessionS::refuse_unstartable() {
    if (m_plan_failure) std::rethrow_exception(m_plan_failure);
    if (algorithm) algorithm->raise_refusal();
    if (!algorithm || !output_stage) throw_not_available("", name_long);
    refuse_beyond_memory_bounds();
    if (m_resumed && m_checkpoints != nullptr) (void)read_session_state(*m_checkpoints);
}

void NormalFloatSessionS::run_computation(ConsoleStatus* sink) {
    refuse_unstartable();
    // What the run holds goes however it ends: the manager first, so that
    // the objects it still holds keep their files while the far memory
    // under them is there.
    struct RunHold {
        NormalFloatSessionS& session;
        ~RunHold() { session.end_run(); }
    } hold{*this};
    // The checkpoint is locked before it is first read or written.
    if (m_resumed || checkpointing.enabled) m_lock = CheckpointLock::acquire();
    output_stage->check_output();
    // What killed runs left staged there is garbage; its space counts below.
    output_stage->remove_ended_staged_files();

    std::unique_ptr<ConsoleStatus> own_sink;
    sink = run_sink(sink, own_sink);
    times.start();
    open_checkpoints();
    const StopWords stop = swap_stop_words(*this);
    const StopNoticeScope notice(stop.lost, stop.witness, stop.kept);

    check_output_memory(sink, total_memory());
    MemoryAllocator& allocator = **m_slots.allocator;
    allocator.usable();

    Console::println();
    print_computation_header(*this);
    // Before anything is made in the swap folders, their locks included.
    if (auto* manager = dynamic_cast<KeyValueManager*>(m_checkpoints); manager != nullptr && !m_resumed) {
        manager->open_first_list();
    }
    std::vector<std::shared_ptr<SwapFolderLock>> folder_locks = check_swap_folders();
    // Asked once stale files are gone, before any memory is taken.
    check_disk_space(disk_needs());

    const ParallelFramework& framework = *parallelism().framework;
    print_mode_lines(event_log, "Swap Mode", framework, algorithm->tasks, parallelism().tasks, precision.words);
    Console::print_labeled(22, "Far Memory Config:", "", 'w');
    far_memory().framework->print_summary();
    Console::print_labeled_line(22, "Far Memory Tuning:", static_cast<int64_t>(tuning().bytes_per_seek), 'G');
    const bool far_errors_detected = far_memory().framework->detects_errors();
    if (!far_errors_detected) Console::print_labeled_line(22, "Error Detection:", far_errors_undetected_text, 'R');
    Console::println();

    print_start_time(*this, *sink);

    std::unique_ptr<Parallelizer> parallelizer = framework.make_parallelizer();
    AllocationContext allocation(parallelizer.get(), algorithm->tasks);

    RunMemory memory(allocator, allocation, event_log, *sink, memory_limit, table_sizer);
    void* workspace = memory.workspace();
    TransformTableSet& tables = memory.tables();

    PlacementReport buffers;
    {
        std::lock_guard<std::mutex> guard(far_memory_lock());
        event_log.println("I/O Buffers");
        sink->print("I/O Buffers...     ");
        m_far.reset();
        m_far = far_memory().framework->create_allocator(allocation, far_memory_limit(), &buffers,
                                                         m_far_statistics.get(), buffer_far_bytes());
        report_region(event_log, *sink, "I/O Buffers", allocation_report(buffers));
    }
    report_total_memory(event_log, *sink, total_memory(), program_memory);
    folder_locks.clear();

    bool allocation_errors = false;
    memory.log_allocation_errors(event_log, allocation_errors);
    log_allocation_errors(event_log, &buffers, allocation_errors);
    if (allocation_errors) {
        Console::println_color("Memory allocation errors detected. Possible performance degradation.", 'R');
        Console::print("Please see event log for details.");
        Console::println();
        Console::println_color("", 'w');
    }

    if (m_resumed) {
        event_log.println("Resuming Computation");
        sink->print_labeled(24, "Resuming Computation:", ColorString{'Y', local_date_string()});
    } else {
        event_log.println("Begin Computation");
        sink->println("Begin Computation:");
    }
    sink->println("");
    if (m_resumed) verify_resumed_objects(*sink, workspace, memory_limit);

    SwapRunContext context;
    context.swap.far = m_far.get();
    context.swap.memory_bytes = memory_limit;
    context.swap.tasks = algorithm->tasks;
    context.swap.buffer = workspace;
    context.swap.parallelizer = parallelizer.get();
    context.swap.tables = &tables;
    context.swap.far_allocator = m_far.get();
    context.swap.event_log = &event_log;
    context.swap.seek_bytes = tuning().bytes_per_seek;
    context.checkpoints = m_checkpoints;
    context.event_log = &event_log;
    context.sink = sink;
    context.stopwatch = &times.stopwatch;
    std::unique_ptr<FloatReaderS> reader = run_and_output(*this, result, context);
    if (!reader) throw_invalid_parameters("NormalFloatSessionS::run_computation()", "Invalid checkpoint step.");

    parallelizer.reset();
    allocation.parallelizer = nullptr;

    ValidationInput validation;
    validation.mode = 1;
    validation.task_decomposition = parallelism().tasks;
    // The working region as the run shows it, slack and all; the total as
    // its memory requirements show it, the program included.
    validation.working_bytes = saturating_add(memory_limit, working_slack_bytes);
    validation.total_bytes = total_memory();
    validation.framework = &framework;
    validation.far_memory = m_far.get();
    validation.largest_checkpoint = m_checkpoints->get_largest_checkpoint();
    validation.far_errors_detected = far_errors_detected;
    // A resumed run's times and log span restarts.
    validation.contiguous = !m_resumed;
    // The checkpoint outlives the file: a file that cannot be written, or a
    // wrong digit, raises with the checkpoint still there to resume from.
    finish_run(*this, *sink, std::move(reader), memory, validation, [this](bool validated) {
        return swap_stop_words(*this, validated ? SwapStopStage::validated : SwapStopStage::digits_written).lost;
    });
    set_stop_notice(removing_stop_words(*this).lost);
    const bool marked = m_checkpoints->delete_checkpoint();
    m_own_checkpoints.reset();
    m_checkpoints = nullptr;
    // The far memory removes the objects' files before it is gone.
    m_far.reset();
    if (marked) file_calls().remove(checkpoint_finished_file_name);
}

}  // namespace kvp
