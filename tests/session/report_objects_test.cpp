/*
 * Checks the report objects that describe a session for display, in which many values pair a raw
 * "Value" with a "DisplayText". The first tests cover the single builders for settings, sizes,
 * output, bytes and far memory. The session tests then overwrite the memory fields with round
 * figures and expect report_object() to combine those builders' results with mode, memory,
 * warnings and errors. Machine figures come from a replaceable source, so the warnings don't
 * depend on the computer running the tests.
 */
#include <gtest/gtest.h>

#include "config/config_test_util.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/object.h"
#include "platform/memory/allocator_records.h"
#include "farmemory/benchio_record.h"
#include "session/driver_steps.h"
#include "session/computation_records.h"
#include "farmemory/far_memory_records.h"
#include "platform/parallel/parallelism.h"
#include "session/report_objects.h"
#include "session/session_records.h"
#include "core/text_format.h"
#include "digits/digit_output.h"
#include "platform/memory/memory_allocator.h"
#include "platform/system/system_files.h"
#include "platform/system/system_info.h"
#include "session/normal_float_session.h"

namespace kvp {
namespace {

using kvp::test::keys_of;

constexpr uint64_t kReportSeed = 99;

// A plain vector lets one comparison check the order, the number and the text of the messages, and
// a mismatch prints both lists.
std::vector<std::string> strings_of(const ConfigArrayNode& array) {
    std::vector<std::string> values;
    for (const auto& element : array.elements()) values.push_back(element->expect_string("").value());
    return values;
}

// {"Value": value, "DisplayText": display} with string or integer value.
std::unique_ptr<Object> value_object(const std::string& value, const std::string& display) {
    auto object = Object::create();
    object->add_string("Value", value);
    object->add_string("DisplayText", display);
    return object;
}
// A literal such as 0 selects this overload: int to int64_t is a standard conversion, which ranks
// above making a std::string from a null pointer constant.
std::unique_ptr<Object> value_object(int64_t value, const std::string& display) {
    auto object = Object::create();
    object->add_integer("Value", value);
    object->add_string("DisplayText", display);
    return object;
}

// The machine as the memory test sees it: 4,096,000 bytes of physical
// memory of which 2,048,000 are available, and no /proc/meminfo.
class MachineMemory {
public:
    // The figures are static because the source is a plain function pointer and can carry no
    // object. A test may change them at any time, and the next query sees the new values.
    static inline PageFigures figures{1000, 500, 4096};
    static PageFigures source() { return figures; }

    MachineMemory() : m_root(system_root()) {
        // Resetting the figures here undoes what an earlier test left in them, so a test must make
        // its own changes after the object is constructed.
        figures = {1000, 500, 4096};
        // The call installs the new source and returns the one it replaces, which the destructor
        // needs.
        m_previous = set_page_figures_source(&source);
        set_system_root("no-such-root/");
    }
    // Both settings are global to the process. Restoring them in the destructor also covers a test
    // that returns early from a failed ASSERT.
    ~MachineMemory() {
        set_page_figures_source(m_previous);
        set_system_root(m_root);
    }

private:
    std::string m_root;
    PageFiguresSource m_previous;
};

TEST(ReportObjectSettings, ComputationSettingsOfANewSession) {
    ComputationSettings settings;
    auto report = computation_settings_report_object(settings);
    // keys_of() is compared as a vector, so the order of the entries is fixed along with their
    // names.
    EXPECT_EQ(keys_of(*report), (std::vector<std::string>{"Constant", "ComputeSize", "Output", "OutputVerify"}));

    const Object& constant = report->get_object("Constant");
    // Pi takes no argument, so its object has just these two entries.
    EXPECT_EQ(keys_of(constant), (std::vector<std::string>{"Constant", "Algorithm"}));
    const Object& name = constant.get_object("Constant");
    EXPECT_EQ(keys_of(name), (std::vector<std::string>{"Value", "DisplayText", "DisplayColor"}));
    EXPECT_EQ(name.get_string("Value"), "pi");
    EXPECT_EQ(name.get_string("DisplayText"), settings.constant->name_long());
    EXPECT_EQ(name.get_string("DisplayColor"), "G");
    EXPECT_TRUE(constant.get("Algorithm").equals(
        *value_object(settings.constant->algorithm_key(), settings.constant->algorithm_name())));

    const Object& size = report->get_object("ComputeSize");
    EXPECT_EQ(keys_of(size), (std::vector<std::string>{"DecimalDigits", "HexadecimalDigits"}));
    EXPECT_TRUE(size.get("DecimalDigits").equals(*value_object(50000000, "50,000,000")));
    // 50,000,000 / 1.20412 is a little over 41,524,101, and the count is rounded up so that no
    // decimal digit is lost.
    EXPECT_TRUE(size.get("HexadecimalDigits").equals(*value_object(41524102, "41,524,102")));

    // The flag is reported as the string "true" or "false" and not as a boolean, so it has to be
    // read with get_string().
    EXPECT_EQ(report->get_string("OutputVerify"), "true");
    settings.verify_output = false;
    EXPECT_EQ(computation_settings_report_object(settings)->get_string("OutputVerify"), "false");
}

TEST(ReportObjectSettings, HexadecimalDigitsDisabled) {
    ComputeSize size = ComputeSize::from_decimal(50000000, false);
    auto report = compute_size_report_object(size);
    EXPECT_TRUE(report->get("DecimalDigits").equals(*value_object(50000000, "50,000,000")));
    // Digits that are turned off keep the number 0 as their value; only the display text changes
    // to "Disabled".
    EXPECT_TRUE(report->get("HexadecimalDigits").equals(*value_object(0, "Disabled")));
}

TEST(ReportObjectSettings, OutputShowsTheKindOnly) {
    struct Case {
        std::unique_ptr<DigitOutput> output;
        const char* name;
        const char* label;
    };
    // The two text outputs differ in path and flag but expect the same report, which shows that
    // neither of them gets into it.
    std::vector<Case> cases;
    cases.push_back({std::make_unique<TextDigitOutput>("", true), "txt", "Plain Text File (.txt)"});
    cases.push_back({std::make_unique<TextDigitOutput>("some/folder/", false), "txt", "Plain Text File (.txt)"});
    cases.push_back({std::make_unique<NoDigitOutput>("x/"), "none", "No Digit Output"});
    cases.push_back({std::make_unique<KqdDigitOutput>("d/", 1000000, true), "kqd", "Compressed KQD (.kqd)"});
    for (Case& c : cases) {
        // The path has to be read before the output is moved into the settings below, because
        // c.output is null after that.
        SCOPED_TRACE(c.output->path);
        ComputationSettings settings;
        settings.output = std::move(c.output);
        auto report = computation_settings_report_object(settings);
        const Object& output = report->get_object("Output");
        // The exact key list is what proves that path and options are left out: a further entry
        // beside "Format" would fail here.
        EXPECT_EQ(keys_of(output), (std::vector<std::string>{"Format"}));
        const Object& format = output.get_object("Format");
        EXPECT_EQ(keys_of(format), (std::vector<std::string>{"Framework"}));
        EXPECT_TRUE(format.get("Framework").equals(*value_object(c.name, c.label)));
    }
}

TEST(ReportObjectBytes, BinaryUnitsText) {
    // The largest case is still below the signed limit of 9,223,372,036,854,775,807, so the cast
    // to int64_t keeps its value. The text is made from the unsigned number.
    const uint64_t cases[] = {0, 1000, 1048576, 8070450532247928825ull};
    for (uint64_t bytes : cases) {
        auto object = bytes_report_object(bytes);
        EXPECT_TRUE(object->equals(*value_object(static_cast<int64_t>(bytes), to_string_bytes(bytes, 2))));
    }
    // A fixed text for 2^30 bytes is needed as well, since the loop above takes its expectation
    // from to_string_bytes() itself.
    EXPECT_EQ(bytes_report_object(1073741824)->get_string("DisplayText"), "1.00 GiB");
}

TEST(ReportObjectFarMemory, FrameworkThenItsReportEntries) {
    // A holder that is left alone contains the RAID 0 framework, and that one adds no entries of
    // its own.
    FarMemoryFrameworkHolder raid0;
    auto report = far_memory_report_object(raid0);
    EXPECT_EQ(keys_of(*report), (std::vector<std::string>{"Framework"}));
    EXPECT_TRUE(report->get("Framework").equals(*value_object("disk-raid0", "Disk RAID 0")));

    FarMemoryFrameworkHolder legacy;
    legacy.framework = std::make_unique<LegacyR03Settings>();
    report = far_memory_report_object(legacy);
    auto expected = Object::create();
    expected->add_node("Framework", value_object("legacy-r03", "Legacy Disk RAID 0/3"));
    // The framework's entries are merged in beside "Framework" and not nested below it. Taking
    // them from to_display_config() keeps the test valid when that framework gains settings.
    expected->merge(*legacy.framework->to_display_config());
    EXPECT_TRUE(report->equals(*expected));
}

TEST(ReportObjectSession, InMemorySession) {
    SessionSlots slots = SessionSlots::create();
    NormalFloatSessionB session(kReportSeed, slots.parallelism, slots.allocator);
    // The constructor has already planned real figures. Overwriting them afterwards gives sums
    // that can be checked by hand, and works because report_object() reads the fields without
    // planning again.
    session.working_memory = 1000000;
    session.table_memory = 24000;
    session.program_memory = 0;
    // The report needs 1,000,000 + 1,048,640 + 24,000 = 2,072,640 bytes. The default 500 available
    // pages give only 2,048,000 and would bring a warning, so the figures are raised to 1000
    // available pages, or 4,096,000 bytes.
    MachineMemory machine;
    // Room for the working region's slack beside the regions: no warning.
    MachineMemory::figures = {1000, 1000, 4096};

    auto report = session.report_object();
    EXPECT_EQ(keys_of(*report),
              (std::vector<std::string>{"Constant", "ComputeSize", "Output", "OutputVerify", "Mode", "Parallelism",
                                        "Allocator", "Memory", "Warnings", "Errors"}));
    auto settings = computation_settings_report_object(session.settings());
    // The settings entries stand directly in the session's report, so each is looked up at the top
    // level and compared as a whole.
    for (const ObjectEntry* entry : settings->entries()) {
        EXPECT_TRUE(report->get(entry->key).equals(*entry->node)) << entry->key;
    }
    const Object& mode = report->get_object("Mode");
    // The key is "value" in lower case here, unlike the "Value" of the other entries, so
    // value_object() can't supply the expectation.
    EXPECT_EQ(keys_of(mode), (std::vector<std::string>{"value", "DisplayText"}));
    EXPECT_EQ(mode.get_string("value"), "ram");
    EXPECT_EQ(mode.get_string("DisplayText"), "Ram Only");
    EXPECT_TRUE(report->get("Parallelism").equals(*parallelism_report_object(**slots.parallelism)));
    EXPECT_TRUE(report->get("Allocator").equals(*allocator_report_object(**slots.allocator)));

    const Object& memory = report->get_object("Memory");
    EXPECT_EQ(keys_of(memory), (std::vector<std::string>{"RequiredRam"}));
    // The working region with its slack and the tables.
    EXPECT_TRUE(memory.get("RequiredRam").equals(*bytes_report_object(1000000 + 1048640 + 24000)));
    EXPECT_TRUE(report->get_array("Warnings").empty());
    EXPECT_TRUE(report->get_array("Errors").empty());
}

TEST(ReportObjectSession, SwapSession) {
    SessionSlots slots = SessionSlots::create();
    NormalFloatSessionS session(kReportSeed, slots);
    // The requested memory is reported but takes no part in the sum. Required are 1,000,000 +
    // 500,000 + 24,000 = 1,524,000 bytes.
    session.requested_memory = 3000000;
    session.memory_limit = 1000000;
    session.sized_ram_buffers = 500000;
    session.program_memory = 24000;
    // A disk size beyond 32 bits makes sure that the figure reaches the report without being cut
    // down.
    session.sized_disk = 80000000000;
    session.checkpointing = {true, "sync"};
    // The default figures offer 2,048,000 available bytes. The required 1,524,000 fit, so no
    // warning is expected although the requested 3,000,000 do not.
    MachineMemory machine;

    auto report = session.report_object();
    EXPECT_EQ(keys_of(*report),
              (std::vector<std::string>{"Constant", "ComputeSize", "Output", "OutputVerify", "Mode", "Parallelism",
                                        "Allocator", "Memory", "Checkpointing", "FarMemoryTuning",
                                        "FarMemoryConfig", "Warnings", "Errors"}));
    const Object& mode = report->get_object("Mode");
    EXPECT_EQ(keys_of(mode), (std::vector<std::string>{"value", "DisplayText"}));
    EXPECT_EQ(mode.get_string("value"), "swap");
    EXPECT_EQ(mode.get_string("DisplayText"), "Swap Mode");

    const Object& memory = report->get_object("Memory");
    EXPECT_EQ(keys_of(memory), (std::vector<std::string>{"RequestedMemory", "RequiredRam", "RequiredDisk"}));
    EXPECT_TRUE(memory.get("RequestedMemory").equals(*bytes_report_object(3000000)));
    // The regions and the program beside them.
    EXPECT_TRUE(memory.get("RequiredRam").equals(*bytes_report_object(1524000)));
    EXPECT_TRUE(memory.get("RequiredDisk").equals(*bytes_report_object(80000000000)));

    // The plain configuration form, exactly as in the session object.
    EXPECT_TRUE(report->get("Checkpointing").equals(session.to_config()->get("Checkpointing")));
    EXPECT_TRUE(report->get("FarMemoryTuning").equals(*(*slots.tuning)->report_object()));
    // A slot points to a holder that in turn points to the settings, hence the two dereferences.
    // The session must report what is in the slots it was given.
    EXPECT_TRUE(report->get("FarMemoryConfig").equals(*far_memory_report_object(**slots.far_memory)));
    EXPECT_TRUE(report->get_array("Warnings").empty());
    EXPECT_TRUE(report->get_array("Errors").empty());
}

TEST(ReportObjectSession, BaseSessionReportsTheComputationSettingsOnly) {
    NormalFloatSession session(kReportSeed);
    // A session with no memory mode has nothing to add, so its report must equal that of the
    // settings alone.
    EXPECT_TRUE(session.report_object()->equals(*computation_settings_report_object(session.settings())));
}

TEST(ReportObjectSession, WarningsAndErrorsFromTheMemoryNeeded) {
    struct Case {
        uint64_t required;
        uint64_t physical_pages;
        std::vector<std::string> warnings;
        std::vector<std::string> errors;
    };
    const std::string short_physical = "There is insufficient physical memory.";
    const std::string short_available = "There is insufficient available physical memory.";
    const std::vector<std::string> none;
    // The limits are exclusive: 2,048,000 bytes fit exactly and one more byte brings the warning.
    // Past 4,096,000 the physical message replaces the milder one, so the two never appear
    // together. From 2^63, the smallest such figure tried, the address space error joins the
    // warning.
    const std::vector<Case> cases = {
        {2048000, 1000, none, none},
        {2048001, 1000, {short_available}, none},
        {4096000, 1000, {short_available}, none},
        {4096001, 1000, {short_physical}, none},
        {uint64_t(1) << 63, 1000, {short_physical}, {"Insufficient Address Space"}},
        {~uint64_t(0), 1000, {short_physical}, {"Insufficient Address Space"}},
        // Figures the system does not give produce no warning.
        {4096001, 0, {short_available}, none},
    };
    SessionSlots slots = SessionSlots::create();
    NormalFloatSessionB ram(kReportSeed, slots.parallelism, slots.allocator);
    NormalFloatSessionS swap(kReportSeed, slots);
    MachineMemory machine;
    // The figure is the working memory alone: the in-memory one takes its
    // region's slack back out of it.
    ram.table_memory = 0;
    // With the other parts at 0 the required figure is exactly the one named in the case, which
    // the checks at a single byte's distance depend on.
    ram.program_memory = 0;
    swap.sized_ram_buffers = 0;
    swap.program_memory = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.required);
        // Only the physical count changes. The 500 available pages stay, which is why the case
        // with 0 physical pages still gets the warning about available memory.
        MachineMemory::figures.physical_pages = c.physical_pages;
        // The report adds the slack again, so 2,048,000 becomes 999,360 here and returns to
        // 2,048,000 there. A case smaller than the slack would wrap around in this unsigned
        // subtraction.
        ram.working_memory = c.required - working_slack_bytes;
        swap.memory_limit = c.required;
        // The casts give the braced list one element type. Both modes then run through the same
        // checks, so their limits can't drift apart.
        for (const NormalFloatSession* session : {static_cast<const NormalFloatSession*>(&ram),
                                                  static_cast<const NormalFloatSession*>(&swap)}) {
            auto report = session->report_object();
            EXPECT_EQ(strings_of(report->get_array("Warnings")), c.warnings);
            EXPECT_EQ(strings_of(report->get_array("Errors")), c.errors);
        }
    }
    // The session still needs the 4,096,001 bytes of the last case, but with no figures at all
    // there is nothing to compare them with, so even the warning about available memory goes away.
    MachineMemory::figures = {0, 0, 0};
    auto report = ram.report_object();
    EXPECT_TRUE(report->get_array("Warnings").empty());
}

}  // namespace
}  // namespace kvp
