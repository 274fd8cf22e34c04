/*
 * Turns the figures of a plan into checkpoint text and back, and compares a stored plan with one
 * made now. plan_item writes a digest of the settings and then the figures; read_plan_item parses
 * that text strictly and raises ParseException on damage, which both callers here turn into a
 * result instead of passing it on. plan_problem decides by the figures alone whether there is a
 * problem and uses the digest only to say why they differ.
 */
#include "checkpoint/plan_figures.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/kv_lines.h"
#include "core/text_format.h"
#include "platform/files/sha.h"

namespace kvp {

namespace {

// Written by plan_item and demanded by read_plan_item as the first label, so a change here makes
// items already stored unreadable.
constexpr const char* settings_label = "Settings:";
// More differing figures than this are counted, not listed.
constexpr size_t listed_differences = 6;

[[noreturn]] void unreadable_plan(const std::string& why) {
    throw ParseException("read_plan_item()", "The plan item does not read: " + why);
}

// A number as people read it; any other value as written.
std::string shown_value(const std::string& value) {
    // At most 19 digits, so that std::stoull cannot overflow: 9,999,999,999,999,999,999 is below
    // 2^64, while a number of 20 digits may not be. A list such as "3 5 8" holds spaces and is
    // shown as it stands.
    const bool number = !value.empty() && value.size() <= 19 &&
                        std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    return number ? to_string_commas(std::stoull(value)) : value;
}

std::string difference_line(const std::string& label, const PlanFigure* made, const PlanFigure* now) {
    return "\n    " + label + " " + (made != nullptr ? shown_value(made->value) : std::string("none")) +
           " when its objects were made, " + (now != nullptr ? shown_value(now->value) : std::string("none")) + " now";
}

}  // namespace

void PlanFigures::add(std::string label, std::string value) {
    // Plans are compared by label, so a second figure under one label would be hidden behind the
    // first that find meets.
    if (find(label) != nullptr) {
        throw StringException("PlanFigures::add()", "Contract Violation - Plan figure given twice: " + label);
    }
    m_figures.push_back({std::move(label), std::move(value)});
}

void PlanFigures::add(std::string label, uint64_t value) { add(std::move(label), std::to_string(value)); }

void PlanFigures::add(std::string label, const std::vector<uint64_t>& values) {
    std::string text;
    for (const uint64_t value : values) {
        // The values 3, 5 and 8 become "3 5 8". Figures compare as text, so the order of the
        // values counts.
        if (!text.empty()) text += ' ';
        text += std::to_string(value);
    }
    add(std::move(label), std::move(text));
}

const PlanFigure* PlanFigures::find(const std::string& label) const {
    // The pointer returned leads into m_figures, so a later add may leave it dangling.
    for (const PlanFigure& figure : m_figures) {
        if (figure.label == label) return &figure;
    }
    return nullptr;
}

std::string plan_settings_digest(const std::string& settings) {
    Sha256 sha;
    sha.update(settings.data(), settings.size());
    sha.finish();
    return digest_to_hex(sha.state);
}

std::string plan_item(const std::string& settings, const PlanFigures& figures) {
    std::string text;
    append_line(text, settings_label, plan_settings_digest(settings));
    // The reader splits a line at its first TAB, so a label must hold none, and neither label nor
    // value may hold a line break.
    for (const PlanFigure& figure : figures.figures()) append_line(text, figure.label, figure.value);
    return text;
}

StoredPlan read_plan_item(const char* item) {
    StoredPlan plan;
    bool first = true;
    for (const char* line = item; *line != '\0';) {
        const char* end = line;
        while (*end != '\0' && *end != '\n') end++;
        std::string text(line, end);
        line = *end == '\n' ? end + 1 : end;
        // Drops the CR of a CRLF line end, which would otherwise become part of the value and make
        // it differ.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        const size_t tab = text.find('\t');
        // An empty line between others is refused here too. The break after the last line adds
        // none, since the loop stops at the terminating null.
        if (tab == std::string::npos) unreadable_plan("a line without a value: \"" + text + "\"");
        std::string label = text.substr(0, tab);
        std::string value = text.substr(tab + 1);
        if (first) {
            if (label != settings_label) unreadable_plan("it does not begin with its settings.");
            plan.settings_digest = std::move(value);
            first = false;
            continue;
        }
        // Tested here so that damage raises ParseException, the type the callers catch, rather
        // than the StringException of add.
        if (plan.figures.find(label) != nullptr) unreadable_plan("the figure " + label + " is given twice.");
        plan.figures.add(std::move(label), std::move(value));
    }
    if (first) unreadable_plan("it is empty.");
    return plan;
}

bool plan_settings_changed(const Checkpoint::Items& items) {
    const auto plan = items.find(checkpoint_key_plan);
    if (plan == items.end()) return false;
    const auto settings = items.find(checkpoint_key_session_config);
    try {
        return read_plan_item(plan->second.c_str()).settings_digest !=
               plan_settings_digest(settings != items.end() ? settings->second : std::string());
    } catch (const ParseException&) {
        return true;
    }
}

ResumeProblem plan_problem(const char* item, const std::string& settings, const PlanFigures& now) {
    if (item == nullptr) return {};
    StoredPlan made;
    try {
        made = read_plan_item(item);
    } catch (const ParseException& e) {
        return {e.message + "\n\nThe checkpoint file was edited or damaged. Nothing was opened or changed."};
    }
    std::string lines;
    size_t differing = 0;
    const auto differ = [&](const std::string& label, const PlanFigure* was, const PlanFigure* is) {
        // The count runs on past the limit: of 9 differences 6 are listed, and the text ends with
        // "and 3 more figures".
        if (differing++ < listed_differences) lines += difference_line(label, was, is);
    };
    for (const PlanFigure& figure : made.figures.figures()) {
        const PlanFigure* planned = now.find(figure.label);
        if (planned == nullptr || planned->value != figure.value) differ(figure.label, &figure, planned);
    }
    // The first pass found the figures changed or dropped; this one adds only those that are new,
    // so none is counted twice. Made with a=1, b=2 and planned now with b=3, c=4, the plans differ
    // in three figures.
    for (const PlanFigure& figure : now.figures()) {
        if (made.figures.find(figure.label) == nullptr) differ(figure.label, nullptr, &figure);
    }
    // Changed settings that still plan the same figures are no problem: the digest is looked at
    // only below.
    if (differing == 0) return {};
    if (differing > listed_differences) {
        lines += "\n    and " + to_string_commas(differing - listed_differences) + " more figures";
    }
    const std::string head = "Its objects were made for another plan than its settings make now:" + lines + "\n\n";
    if (made.settings_digest != plan_settings_digest(settings)) {
        return {head + "Its settings were changed after its objects were made: the computation they ask for "
                       "cannot go on from these objects. Nothing was opened or changed."};
    }
    // Only this outcome sets the second member of the result; damage and changed settings leave it
    // at its default.
    return {head + "Its settings are those its objects were made from: this build plans them otherwise."
                   "\nNothing was opened or changed: the build that made them can resume them.",
            true};
}

}  // namespace kvp
