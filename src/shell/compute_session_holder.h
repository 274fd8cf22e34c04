// The two sessions of one custom computation (in memory and swap mode), the
// settings they share and which one the menus act on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "session/normal_float_session.h"

namespace kvp::CommandLine {
class ArgumentList;
}

namespace kvp {

class FarMemoryFramework;

class ComputeSessionHolder {
public:
    // In-memory session with defaults; no swap session.
    ComputeSessionHolder();
    ~ComputeSessionHolder();
    ComputeSessionHolder(const ComputeSessionHolder&) = delete;
    ComputeSessionHolder& operator=(const ComputeSessionHolder&) = delete;

    // From the root of a configuration file: its "CustomCompute" object,
    // whose "Mode" ("ram" or "swap") says which session is built.
    static std::unique_ptr<ComputeSessionHolder> from_config(const kvp::Object& root);

    // The custom compute menu loop; `flag` goes on to the session menus.
    void run_menu(bool flag);

    // Builds whichever session is absent and copies the current settings
    // into both, each planned again; a swap session that refuses them (the
    // constant has no swap form) is dropped.
    void ensure_sessions();
    // "-mode": "ram" or "swap". Swap without a possible swap session keeps
    // the current session and raises, so no later option or run meets a
    // holder without one.
    void set_mode(const std::string& mode, const std::string& argument);
    // The swap session's far memory becomes `framework`, its tuning follows
    // unless the user set it. With another session current: "Option -swap is not
    // supported for this mode."
    void replace_far_memory(std::unique_ptr<kvp::FarMemoryFramework> framework);

    uint64_t seed() const { return m_seed; }
    kvp::NormalFloatSession* current() const { return m_current; }
    kvp::NormalFloatSessionB* in_memory() const { return m_in_memory.get(); }
    kvp::NormalFloatSessionS* swap() const { return m_swap.get(); }
    const kvp::SessionSlots& slots() const { return m_slots; }

    // The session menu: the custom compute menu unless a test puts another
    // in; empty means none is available.
    static std::function<void(kvp::NormalFloatSession&, bool)>& session_menu();

private:
    struct Empty {};
    explicit ComputeSessionHolder(Empty);
    friend void Menu_SelectMode(ComputeSessionHolder& holder);

    uint64_t m_seed = 0;
    kvp::NormalFloatSession* m_current = nullptr;
    std::unique_ptr<kvp::NormalFloatSessionB> m_in_memory;
    std::unique_ptr<kvp::NormalFloatSessionS> m_swap;
    kvp::SessionSlots m_slots;
};

// "Select a Mode:" with the memory and disk figures of both sessions, each
// the total memory its run shows (swap mode's and its disk figure those of
// its least memory); the answer becomes the current session. Without a swap
// session only 1 is taken.
void Menu_SelectMode(ComputeSessionHolder& holder);

// "custom" with arguments: the current argument's key names the constant of
// the current session and its value is the constant's parameter, then the options of the computation table apply
// until the arguments run out; then the current session is planned, once
// (the options plan nothing themselves). Running the computation is the
// caller's.
void parse_constant_options(ComputeSessionHolder& holder, kvp::CommandLine::ArgumentList& args);

}  // namespace kvp
