#include "session/stop_notices.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpointable.h"
#include "core/console.h"
#include "core/console_printers.h"
#include "core/text_format.h"
#include "digits/digit_output.h"
#include "digits/output/float_writer_s.h"
#include "farmemory/far_memory_framework.h"
#include "session/computation_records.h"
#include "session/normal_float_session.h"

namespace kvp {

namespace {

// The folder absolute, as the user's shell would name it from anywhere;
// empty: the working folder.
std::string absolute_folder(const std::string& folder) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(folder.empty() ? "." : folder, error);
    if (error) return folder.empty() ? "." : folder;
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::vector<std::string> absolute_swap_folders(const NormalFloatSessionS& session) {
    std::vector<std::string> folders;
    if (!session.far_memory().framework) return folders;
    for (const std::string& folder : session.far_memory().framework->swap_folders()) {
        folders.push_back(absolute_folder(folder));
    }
    return folders;
}

// "a", "a and b", "a, b and c".
std::string listed_in_words(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); i++) {
        if (i != 0) text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

}  // namespace

std::string computation_title(const NormalFloatSession& session) {
    return session.name_long + " (" + to_string_commas(session.settings().size.decimal_digits) + " digits)";
}

namespace {

// The folder the digit files go to.
std::string output_folder(const NormalFloatSession& session) {
    return absolute_folder(session.settings().output ? session.settings().output->path : std::string());
}

// The swap folders (the far memory's "kqs-..." folders, which hold only the
// run's files), or "its swap folders" where none can be named.
std::string swap_folders_in_words(const NormalFloatSessionS& session) {
    const std::vector<std::string> folders = absolute_swap_folders(session);
    if (folders.empty()) return "its swap folders";
    return (folders.size() == 1 ? "the swap folder " : "the swap folders ") + listed_in_words(folders);
}

}  // namespace

StopWords ram_stop_words(const NormalFloatSession& session) {
    return {": the in-memory computation of " + computation_title(session) +
                " ended; nothing was kept but such of its digit files as it had finished, in " +
                output_folder(session) + ".",
            {},
            {}};
}

namespace {

// A run without checkpoints keeps nothing a start could resume.
bool keeps_checkpoints(const NormalFloatSessionS& session) {
    return session.checkpointing.enabled || session.resumed();
}

// The digit files by their names in the output folder, quoted; a set of
// files in a folder of its own by that folder ("name/").
std::vector<std::string> digit_file_names_in_words(const NormalFloatSessionS& session) {
    std::vector<std::string> names;
    if (!session.output_stage || !session.settings().output) return names;
    const std::string& folder = session.settings().output->path;
    for (const std::string& path : session.output_stage->final_paths()) {
        std::string name = path.compare(0, folder.size(), folder) == 0 ? path.substr(folder.size()) : path;
        const size_t below = name.find('/');
        if (below != std::string::npos) name.resize(below + 1);
        names.push_back("\"" + name + "\"");
    }
    return names;
}

// Once every digit file is published: they are written, by name, and
// whether the validation file is; with `resumable` what the resume does
// with them and that discarding it takes them too. Empty where nothing is
// written.
std::string written_files_in_words(const NormalFloatSessionS& session, bool validated, bool resumable) {
    const std::vector<std::string> names = digit_file_names_in_words(session);
    const std::string folder = output_folder(session);
    if (names.empty()) {
        if (!validated) return {};
        return "It writes no digit files; its validation file is written in " + folder +
               (resumable ? ": the resume writes one of its own; to discard it, remove it too." : ".");
    }
    return "Its digit files " + listed_in_words(names) + " are written in " + folder +
           (validated ? ", and so is its validation file" : ", its validation file is not") +
           (resumable ? std::string(": the resume writes them again") +
                            (validated ? " and a validation file of its own" : "") +
                            "; to discard it, remove them too."
                      : ".");
}

}  // namespace

StopWords swap_stop_words(const NormalFloatSessionS& session, SwapStopStage stage) {
    StopWords words;
    const std::string title = computation_title(session);
    const std::string swap = swap_folders_in_words(session);
    const bool checkpointed = keeps_checkpoints(session);
    const bool validated = stage == SwapStopStage::validated;
    const std::string written =
        stage >= SwapStopStage::digits_written ? written_files_in_words(session, validated, checkpointed) : "";
    const bool writing = stage == SwapStopStage::writing_digits && !digit_file_names_in_words(session).empty();
    if (!checkpointed) {
        const std::string leaves = "Remove " + swap + " it leaves (the next swap run into them empties them too).";
        if (!written.empty()) {
            words.lost = ": the swap-mode computation of " + title + " had finished; it writes no checkpoint. " +
                         written + " " + leaves;
            return words;
        }
        words.lost = ": the swap-mode computation of " + title + " ended; it writes no checkpoint, nothing was kept" +
                     (writing ? " but such of its digit files as it had finished, in " + output_folder(session) : "") +
                     ". " + leaves;
        return words;
    }
    const std::string here = absolute_folder("");
    const std::string kept = ". The checkpoint of " + title + " is kept in " + here +
                             ": run kalvenor there to resume it, or remove the \"Kalvenor Checkpoint File*\" files "
                             "there and " + swap + " to discard it.";
    // From its output stage on the checkpoint is on disk: its step before
    // the digits is committed first.
    if (!written.empty()) {
        words.lost = kept + " " + written;
        return words;
    }
    if (writing) {
        words.lost = kept + " Such of its digit files as it had finished are in " + output_folder(session) +
                     ": the resume writes them again; to discard it, remove them too.";
        return words;
    }
    // Until its first checkpoint is in place the run's list of what it made
    // is there for the next start (settle_first_checkpoint).
    words.lost = ": the swap-mode computation of " + title +
                 " ended before its first checkpoint; nothing was kept. The next start of kalvenor in " + here +
                 " removes what it left there and in " + swap + ".";
    words.witness = here + "/" + checkpoint_file_name;
    words.kept = kept;
    return words;
}

StopWords finished_stop_words(const NormalFloatSession& session, bool validated) {
    const std::string head = ": the computation of " + computation_title(session) + " had finished; ";
    const std::string folder = output_folder(session);
    if (!session.settings().output || !session.settings().output->writes_files()) {
        if (!validated) return {head + "it writes no digit files, and its validation file is not written.", {}, {}};
        return {head + "it writes no digit files; its validation file is written in " + folder + ".", {}, {}};
    }
    if (!validated) return {head + "its digit files are written in " + folder + ", its validation file is not.", {}, {}};
    return {head + "its digit files and its validation file are written in " + folder + ".", {}, {}};
}

StopWords removing_stop_words(const NormalFloatSessionS& session) {
    if (!keeps_checkpoints(session)) return swap_stop_words(session, SwapStopStage::validated);
    StopWords words = finished_stop_words(session, true);
    words.lost += " The next start of kalvenor in " + absolute_folder("") + " removes what is left of its checkpoint.";
    return words;
}

void print_resumed_computation(const NormalFloatSessionS& session) {
    Console::print_labeled_line(22, "Constant:", session.name_long, session.color);
    Console::print_labeled_line_commas(22, "Decimal Digits:",
                                       static_cast<int64_t>(session.settings().size.decimal_digits), 'G');
    Console::print_labeled_line(22, "Checkpoint Folder:", absolute_folder(""), 'Y');
    const std::vector<std::string> folders = absolute_swap_folders(session);
    for (size_t i = 0; i < folders.size(); i++) {
        Console::print_labeled_line(22, i == 0 ? "Swap Folders:" : "", folders[i], 'Y');
    }
    if (session.settings().output) {
        Console::print_labeled_line(22, "Output Folder:", absolute_folder(session.settings().output->path), 'Y');
    }
    Console::set_color('w');
}

}  // namespace kvp
