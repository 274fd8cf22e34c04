#include "shell/compute_session_holder.h"

#include <random>
#include <utility>

#include "config/object.h"
#include "config/records/computation_records.h"
#include "core/console.h"
#include "core/console_input.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "shell/run_modes.h"

namespace kalvenor {

namespace {

uint64_t make_random_seed() {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) | device();
}

}  // namespace

ComputeSessionHolder::ComputeSessionHolder(Empty) : m_seed(make_random_seed()), m_slots(kvp::SessionSlots::create()) {}

ComputeSessionHolder::ComputeSessionHolder() : ComputeSessionHolder(Empty{}) {
    m_in_memory = std::make_unique<kvp::NormalFloatSessionB>(m_seed, m_slots.parallelism, m_slots.allocator);
    m_current = m_in_memory.get();
}

ComputeSessionHolder::~ComputeSessionHolder() = default;

std::unique_ptr<ComputeSessionHolder> ComputeSessionHolder::from_config(const kvp::Object& root) {
    std::unique_ptr<ComputeSessionHolder> holder(new ComputeSessionHolder(Empty{}));
    const kvp::Object& session = root.get_object("CustomCompute");
    const std::string& mode = session.get_string("Mode");
    if (mode == "ram") {
        holder->m_in_memory = std::make_unique<kvp::NormalFloatSessionB>(
            session, holder->m_seed, holder->m_slots.parallelism, holder->m_slots.allocator);
        holder->m_current = holder->m_in_memory.get();
    } else if (mode == "swap") {
        holder->m_swap = std::make_unique<kvp::NormalFloatSessionS>(session, holder->m_seed, holder->m_slots);
        holder->m_current = holder->m_swap.get();
    } else {
        kvp::throw_invalid_parameters("", "Invalid Mode: " + mode);
    }
    return holder;
}

std::function<void(kvp::NormalFloatSession&, bool)>& ComputeSessionHolder::session_menu() {
    static std::function<void(kvp::NormalFloatSession&, bool)> menu;
    return menu;
}

void ComputeSessionHolder::sync_sessions() {
    const kvp::ComputationSettings settings = m_current->settings();
    if (!m_in_memory) {
        m_in_memory = std::make_unique<kvp::NormalFloatSessionB>(m_seed, m_slots.parallelism, m_slots.allocator);
    }
    m_in_memory->settings() = settings;
    if (!m_swap) {
        m_swap = std::make_unique<kvp::NormalFloatSessionS>(m_seed, m_slots);
    }
    try {
        m_swap->settings() = settings;
    } catch (const ModeNotSupportedException&) {
        if (m_current == m_swap.get()) m_current = m_in_memory.get();
        m_swap.reset();
    }
}

void ComputeSessionHolder::set_mode(const std::string& mode, const std::string& argument) {
    sync_sessions();
    if (mode == "ram") {
        m_current = m_in_memory.get();
    } else if (mode == "swap") {
        // Without a swap session the holder keeps its current one rather
        // than being left with none.
        if (!m_swap) {
            kvp::throw_invalid_parameters("", "Swap mode is not supported for the current settings.");
        }
        m_current = m_swap.get();
    } else {
        kvp::throw_invalid_parameters("", "Invalid Command: " + argument);
    }
}

void ComputeSessionHolder::select_mode() {
    sync_sessions();
    for (;;) {
        kvp::Console::println_color("Select a Mode:", 'w');
        kvp::Console::println_color("  1         Ram Only", 'T');
        kvp::Console::println_color(m_swap ? "  2         Swap Mode" : "  2         Swap Mode (not supported)", 'T');
        uint64_t choice = kvp::Console::scan_int_range("option: ", 1, 2, 'T');
        kvp::Console::println();
        if (choice == 1) {
            m_current = m_in_memory.get();
            return;
        }
        if (m_swap) {
            m_current = m_swap.get();
            return;
        }
    }
}

void ComputeSessionHolder::run_menu(bool flag) {
    auto& menu = session_menu();
    if (!menu) mode_not_available("The custom compute menu");
    for (;;) {
        try {
            menu(*m_current, flag);
            return;
        } catch (const ModeChangeException& change) {
            if (change.unsupported) {
                sync_sessions();
                m_current = m_in_memory.get();
            } else {
                select_mode();
            }
        } catch (ConfigLoadException& load) {
            std::unique_ptr<kvp::Object> config = std::move(load.config);
            std::unique_ptr<ComputeSessionHolder> loaded;
            try {
                loaded = from_config(*config);
            } catch (const kvp::Exception& e) {
                e.print();
                kvp::Console::pause(' ');
                continue;
            }
            m_seed = loaded->m_seed;
            m_current = loaded->m_current;
            std::swap(m_in_memory, loaded->m_in_memory);
            std::swap(m_swap, loaded->m_swap);
            std::swap(m_slots, loaded->m_slots);
        }
    }
}

}  // namespace kalvenor
