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

StopWords swap_stop_words(const NormalFloatSessionS& session) {
    StopWords words;
    const std::string title = computation_title(session);
    const std::string swap = swap_folders_in_words(session);
    if (!session.checkpointing.enabled && !session.resumed()) {
        words.lost = ": the swap-mode computation of " + title +
                     " ended; it writes no checkpoint, nothing was kept. Remove " + swap +
                     " it leaves (the next swap run into them empties them too).";
        return words;
    }
    const std::string here = absolute_folder("");
    // Until its first checkpoint is in place the run's list of what it made
    // is there for the next start (settle_first_checkpoint).
    words.lost = ": the swap-mode computation of " + title +
                 " ended before its first checkpoint; nothing was kept. The next start of kalvenor in " + here +
                 " removes what it left there and in " + swap + ".";
    words.witness = here + "/" + checkpoint_file_name;
    words.kept = ". The checkpoint of " + title + " is kept in " + here +
                 ": run kalvenor there to resume it, or remove the \"Kalvenor Checkpoint File*\" files there and " +
                 swap + " to discard it.";
    return words;
}

StopWords finished_stop_words(const NormalFloatSession& session, bool validated) {
    const std::string head = ": the computation of " + computation_title(session) + " had finished; its digit files ";
    if (!validated) return {head + "are written in " + output_folder(session) + ", its validation file is not.", {}, {}};
    return {head + "and its validation file are written in " + output_folder(session) + ".", {}, {}};
}

StopWords removing_stop_words(const NormalFloatSessionS& session) {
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
