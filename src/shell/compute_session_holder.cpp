#include "shell/compute_session_holder.h"

#include <vector>
#include <utility>

#include "config/object.h"
#include "constants/descriptors/constant_menu.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/console_printers.h"
#include "core/console_input.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/options.h"
#include "core/raise.h"
#include "farmemory/far_memory_framework.h"
#include "farmemory/far_memory_records.h"
#include "menus/compute/compute_menu.h"
#include "menus/compute/session_construction.h"
#include "platform/files/config_file.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/parallelism.h"
#include "session/computation_records.h"
#include "session/seed_digests.h"
#include "shell/option_tables.h"
#include "shell/run_modes.h"

namespace kvp {

namespace {

// What the computation options change on a holder. The allocator slot holds
// a bare allocator, so "-MA" works on a copy that commit() puts back.
class HolderOptionTarget final : public kvp::ComputeOptionTarget {
public:
    explicit HolderOptionTarget(ComputeSessionHolder& holder) : m_holder(holder) {}

    void select_algorithm(const std::string& name) override { settings().constant->set_algorithm(name); }
    // One count sets the other: a "-dec" after a "-hex" changes the
    // hexadecimal digits asked for, and says so as "-hex" does.
    void set_decimal_digits(uint64_t digits) override {
        m_holder.current()->set_decimal_digits(digits);
        const uint64_t hex = settings().size.hex_digits;
        if (m_hex_given == 0 || hex == m_hex_given) return;
        kvp::NormalFloatSession::note_digits_changed("Hexadecimal", hex, "decimal");
        m_hex_given = hex;
    }
    void set_hex_digits(uint64_t digits) override {
        m_holder.current()->set_hex_digits(digits);
        m_hex_given = digits;
    }
    void set_verify(bool verify) override { settings().verify_output = verify; }
    void print_constant_sizing() override {
        m_holder.current()->refresh();
        m_holder.current()->plan_constant_memory();
    }
    std::unique_ptr<kvp::DigitOutput>& digit_output() override { return settings().output; }

    void select_mode(bool swap) override {
        commit();
        m_holder.set_mode(swap ? "swap" : "ram", "");
    }

    kvp::ParallelConfig* parallelism() override { return m_holder.slots().parallelism->get(); }
    kvp::AllocatorHolder* allocator() override {
        const std::unique_ptr<kvp::MemoryAllocator>& held = *m_holder.slots().allocator;
        m_allocator.reset(held ? held->clone() : nullptr);
        m_allocator_taken = true;
        return &m_allocator;
    }
    void update_sizing() override { m_holder.current()->plan_constant_memory(); }

    kvp::MemoryRequest* memory_request() override {
        kvp::NormalFloatSessionS* swap = current_swap();
        if (swap == nullptr) return nullptr;
        m_memory.requested_memory = swap->requested_memory;
        return &m_memory;
    }
    void update_memory_plan() override {
        kvp::NormalFloatSessionS* swap = current_swap();
        if (swap == nullptr) return;
        swap->requested_memory = m_memory.requested_memory;
        swap->plan_constant_memory();
    }
    void replace_far_memory(std::unique_ptr<kvp::FarMemoryFramework> framework) override {
        m_holder.replace_far_memory(std::move(framework));
    }
    kvp::FarMemoryTuningParameters* far_memory_tuning() override {
        return current_swap() == nullptr ? nullptr : m_holder.slots().tuning->get();
    }

    void commit() {
        if (m_allocator_taken && m_allocator) *m_holder.slots().allocator = m_allocator->clone();
        m_allocator_taken = false;
    }

private:
    kvp::ComputationSettings& settings() { return m_holder.current()->settings(); }
    kvp::NormalFloatSessionS* current_swap() {
        kvp::NormalFloatSessionS* swap = m_holder.swap();
        return swap != nullptr && m_holder.current() == swap ? swap : nullptr;
    }

    ComputeSessionHolder& m_holder;
    kvp::AllocatorHolder m_allocator;
    bool m_allocator_taken = false;
    kvp::MemoryRequest m_memory;
    uint64_t m_hex_given = 0;  // the count of the last "-hex", 0: none
};

}  // namespace

ComputeSessionHolder::ComputeSessionHolder(Empty) : m_seed(make_random_seed()), m_slots(kvp::SessionSlots::create()) {}

ComputeSessionHolder::ComputeSessionHolder() : ComputeSessionHolder(Empty{}) {
    kvp::make_ram_session(m_in_memory, m_seed, m_slots.parallelism, m_slots.allocator);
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
    static std::function<void(kvp::NormalFloatSession&, bool)> menu = kvp::repeat_compute_menu;
    return menu;
}

void ComputeSessionHolder::ensure_sessions() {
    const kvp::ComputationSettings settings = m_current->settings();
    if (!m_in_memory) kvp::make_ram_session(m_in_memory, m_seed, m_slots.parallelism, m_slots.allocator);
    m_in_memory->settings() = settings;
    m_in_memory->refresh();
    m_in_memory->plan_constant_memory();
    try {
        if (!m_swap) kvp::make_swap_session(m_swap, m_seed, m_slots);
        m_swap->settings() = settings;
        // A constant without a swap-mode form refuses the plan.
        m_swap->refresh();
        m_swap->plan_constant_memory();
    } catch (const ModeNotSupportedException&) {
        if (m_current == m_swap.get()) m_current = m_in_memory.get();
        m_swap.reset();
    }
}

void ComputeSessionHolder::set_mode(const std::string& mode, const std::string& argument) {
    if (mode != "ram" && mode != "swap") {
        kvp::throw_invalid_parameters("", "Invalid Command: " + argument + "\nValid: -mode:ram, -mode:swap");
    }
    ensure_sessions();
    if (mode == "ram") {
        m_current = m_in_memory.get();
        return;
    }
    // Without a swap session the holder keeps its current one rather than
    // being left with none.
    if (!m_swap) kvp::throw_invalid_parameters("", "Swap mode is not supported for the current settings.");
    m_current = m_swap.get();
}

void ComputeSessionHolder::replace_far_memory(std::unique_ptr<kvp::FarMemoryFramework> framework) {
    if (m_swap == nullptr || m_current != m_swap.get()) refuse_swap_only("-swap");
    (*m_slots.far_memory)->replace(std::move(framework));
    kvp::refresh_swap_tuning(*m_swap);
}

void Menu_SelectMode(ComputeSessionHolder& holder) {
    holder.ensure_sessions();
    const kvp::NormalFloatSessionB& ram = *holder.m_in_memory;
    kvp::NormalFloatSessionS* swap = holder.m_swap.get();
    // Both figures are the "Total Memory" a run shows, what it measures of the
    // program included; swap mode's, and its disk, at its least memory.
    const kvp::NormalFloatSessionS::LeastPlan least =
        swap != nullptr ? swap->least_plan() : kvp::NormalFloatSessionS::LeastPlan{};

    kvp::Console::println();
    kvp::Console::println_color("Select a Mode:", 'P');
    kvp::Console::println_color("Option      Mode            Memory      Disk Memory", 'w');
    kvp::Console::print(" 1      Ram Only            ", 'G');
    kvp::print_bytes_units_line(ram.required_memory(), 'Y');
    if (swap != nullptr) {
        kvp::Console::print(" 2      Swap Mode         > ", 'G');
        kvp::Console::print_uint(least.total, 2, 'Y');
        kvp::Console::print("    > ", 'G');
        kvp::Console::print_uint(least.disk, 2, 'T');
        kvp::Console::println_color("*", 'w');
    } else {
        kvp::Console::print("        Swap Mode           ", 'g');
        kvp::Console::println_color("Not Supported", 'y');
    }
    kvp::Console::println_color("", 'w');
    static const std::vector<std::vector<const char*>> notes = {
        {"    *Disk usage varies with the amount of memory that is being used.",
         "    More memory usually means more disk usage. The value shown here is for",
         "    the lowest possible amount of working memory."},
        {"    Memory and disk usage estimates are provable upper-bounds for what they",
         "    are measuring. But they do not include unmeasureable overheads such as",
         "    run-time libraries, bookkeeping, OS system memory, etc..."},
        {"    Each memory figure is the \"Total Memory\" a run shows, swap mode's at its",
         "    lowest possible working memory. It counts the regions the run plans and",
         "    what can be measured of the program before it starts: its code, its heap",
         "    then, and an allowance for its threads and buffers. Overheads that cannot",
         "    be measured so, as the operating system's own memory, are left out."},
        {"    Disk usage estimates is for the amount of logical data. Overheads such as",
         "    redundant RAID will cause the actual disk requirement to be higher than",
         "    what is displayed."},
    };
    for (const std::vector<const char*>& group : notes) {
        for (const char* line : group) kvp::Console::println_color(line, ' ');
        kvp::Console::println();
    }
    kvp::Console::println_color("", 'w');
    for (;;) {
        const uint64_t choice = kvp::Console::scan_int_range("option: ", 1, 2, 'T');
        if (choice == 1) {
            holder.m_current = holder.m_in_memory.get();
            return;
        }
        if (holder.m_swap) {
            holder.m_current = holder.m_swap.get();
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
                ensure_sessions();
                m_current = m_in_memory.get();
            } else {
                Menu_SelectMode(*this);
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

void parse_constant_options(ComputeSessionHolder& holder, kvp::CommandLine::ArgumentList& args) {
    {
        // Each option would plan again: the plan waits for the last one.
        const kvp::PlanDeferral deferral;
        const auto& [key, parameter] = args.take();
        kvp::ComputationSettings& settings = holder.current()->settings();
        kvp::select_constant(settings.constant_id, settings.constant, key, parameter);

        HolderOptionTarget target(holder);
        kvp::apply_option_table<kvp::ComputeOptionTarget>(kvp::compute_option_table(), target, args);
        target.commit();
    }
    kvp::NormalFloatSession& session = *holder.current();
    session.refresh();
    try {
        session.plan_constant_memory();
    } catch (const ModeNotSupportedException&) {
        // Found only now that "-mode:swap" no longer planned on the spot.
        kvp::throw_invalid_parameters("", "Swap mode is not supported for the current settings.");
    }
}

}  // namespace kvp
