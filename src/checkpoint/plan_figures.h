// The figures of a swap computation's plan that fix the shapes of its
// checkpoint objects (precision, tasks, working memory, a series' terms and
// parts, ...), kept in the checkpoint beside the settings they were planned
// from. Objects made for one plan are not the values another plan's steps
// expect: a resume plans its settings again and goes on only when every
// figure is the one its objects were made for.
//
// The item (key checkpoint_key_plan): "Settings:" TAB the SHA-256 of the
// settings item's text the plan was made from, then one line per figure,
// label TAB value, in the order the plan gives them. Figures are compared
// by label: a build that plans with a figure more or less plans otherwise.
// Readers that do not know the item keep it and hash it as any other.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "checkpoint/checkpoint_manager.h"

namespace kvp {

inline constexpr int32_t checkpoint_key_plan = -8;

struct PlanFigure {
    std::string label;  // ends with ':'
    std::string value;

    friend bool operator==(const PlanFigure&, const PlanFigure&) = default;
};

class PlanFigures {
public:
    // Labels are unique: a label met again raises StringException.
    void add(std::string label, std::string value);
    void add(std::string label, uint64_t value);
    // Numbers that fix one thing together, in one figure.
    void add(std::string label, const std::vector<uint64_t>& values);
    void add(std::string label, std::initializer_list<uint64_t> values) {
        add(std::move(label), std::vector<uint64_t>(values));
    }

    const std::vector<PlanFigure>& figures() const { return m_figures; }
    // The figure of that label; null without one.
    const PlanFigure* find(const std::string& label) const;
    friend bool operator==(const PlanFigures&, const PlanFigures&) = default;

private:
    std::vector<PlanFigure> m_figures;
};

// The SHA-256 of a settings item's text, in hexadecimal.
std::string plan_settings_digest(const std::string& settings);

// The item of `figures`, planned from the settings item `settings`.
std::string plan_item(const std::string& settings, const PlanFigures& figures);

// A plan item as read: the digest of its settings and its figures.
struct StoredPlan {
    std::string settings_digest;
    PlanFigures figures;
};
// ParseException when the first line is not "Settings:", a line has no TAB
// or a label is met twice.
StoredPlan read_plan_item(const char* item);

// The settings item is not the one the plan item was planned from (or the
// plan item does not read); false without a plan item, which tells nothing.
bool plan_settings_changed(const Checkpoint::Items& items);

// Empty text when `now`, planned from the settings item `settings`, is the
// plan of `item` (null: a checkpoint written before plans were kept, taken
// as it is). Otherwise the figures that differ, each with the value its
// objects were made for and the one planned now (the first few, and how
// many more), and why: settings changed since (no build goes on from its
// objects), or the same settings planned otherwise by this build (the build
// that made them may resume them). An item that does not read is refused
// as damaged.
ResumeProblem plan_problem(const char* item, const std::string& settings, const PlanFigures& now);

}  // namespace kvp
