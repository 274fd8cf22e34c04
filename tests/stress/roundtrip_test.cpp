// Every settings record written, read back and written again gives the same
// object, both straight from the tree and through its text form.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/object.h"
#include "config/object_parser.h"
#include "platform/memory/allocator_records.h"
#include "farmemory/benchio_record.h"
#include "session/computation_records.h"
#include "constants/descriptors/constant_descriptor.h"
#include "farmemory/far_memory_records.h"
#include "platform/parallel/parallelism.h"
#include "session/result_records.h"
#include "session/session_records.h"
#include "stress/stress_records.h"
#include "core/exceptions.h"
#include "digits/digit_output.h"
#include "farmemory/io_benchmark.h"
#include "formulas/custom_formula_constant.h"
#include "platform/memory/memory_allocator.h"
#include "platform/system/stopwatch.h"
#include "digits/output/output_stage.h"
#include "session/normal_float_session.h"
#include "stress/stress_settings.h"
#include "platform/topology/core_topology.h"

namespace kvp {
namespace {

using ObjectPtr = std::unique_ptr<Object>;

// Builds a table of named records and puts each through the same check. A row holds two closures:
// one produces a first object, the other reads a node into fresh state and writes it out again.
// The check feeds the first object to the second closure twice, once as the tree itself and once
// after printing and parsing it, and compares both results with the first object. Nothing runs
// while the table is built, so a closure must carry what it needs by value.
struct Row {
    std::string name;
    // The record as first written.
    std::function<ObjectPtr()> write;
    // A new record read from the node with the record's reader, written again.
    std::function<ObjectPtr(const ConfigNode&)> read_write;
};

// The parser works through a pointer into the caller's string, so that string has to stay alive
// for the whole call. The line counter starts at 0 for each text.
std::unique_ptr<ConfigNode> parse_text(const std::string& text) {
    const char* cursor = text.c_str();
    uint64_t line = 0;
    return parse_config_value(cursor, line);
}

std::unique_ptr<ConfigNode> num(int64_t value) { return std::make_unique<ConfigIntegerNode>(value); }

// Parallelism: every framework kind, with settings away from the defaults.
ObjectPtr parallelism_seed(const char* framework) {
    // The same keys are given for all framework names, whether or not a framework uses them. That
    // does no harm because the row passes this seed through parallelism_cycle first: what gets
    // compared is one writer output with another, not with this hand-made object.
    auto object = Object::create();
    object->add_integer("TaskDecomposition", 24);
    object->add_string("Framework", framework);
    object->add_bool("AsyncOnly", false);
    object->add_integer("WorkerThreads", 3);
    object->add_bool("Randomization", false);
    object->add_integer("MaxSequentialDispatch", 100);
    return object;
}

// The config is a new local on each call, so a setting can reach the output only through the node
// or through a default, not from an earlier row.
ObjectPtr parallelism_cycle(const ConfigNode& node) {
    ParallelConfig config;
    read_parallelism_config(config, node);
    return write_parallelism_config(config);
}

// The holder starts out null and is dereferenced right after the load, so the load has to fill it
// or throw.
ObjectPtr allocator_cycle(const ConfigNode& node) {
    std::unique_ptr<MemoryAllocator> allocator;
    load_memory_allocator(allocator, node);
    return write_allocator_config(*allocator);
}

ObjectPtr far_memory_cycle(const ConfigNode& node) {
    FarMemoryFrameworkHolder holder;
    read_far_memory_config(holder, node, 0);
    return write_far_memory_config(holder);
}

ObjectPtr settings_cycle(const ConfigNode& node) {
    ComputationSettings settings;
    settings.from_config(node);
    return settings.to_config();
}

// The session rows build their first object with the same number 7 and slots from
// SessionSlots::create(), so the two sides differ only if the config fails to carry something.
ObjectPtr session_cycle(const ConfigNode& node) {
    return create_session_from_config(node, 7, SessionSlots::create())->to_config();
}

// Result records are only written: reading one back is reading its text.
ObjectPtr text_only_cycle(const ConfigNode& node) {
    // The node is const and check_row still compares against it afterwards, so merge is handed a
    // clone. In the direct half this compares a copy with its source; the half that goes through
    // text is where the parser is tested.
    auto copy = Object::create();
    copy->merge(node.clone());
    return copy;
}

std::vector<Row> all_records() {
    std::vector<Row> rows;

    for (const char* framework : {"none", "spawn", "cppasync", "taskqueue", "pushpool"}) {
        // The closures run long after this loop has ended, so the framework pointer is captured by
        // value. It points to a string literal, which lives as long as the program. A capture by
        // reference would dangle.
        rows.push_back({std::string("Parallelism/") + framework,
                        [framework] { return parallelism_cycle(*parallelism_seed(framework)); }, parallelism_cycle});
    }
    // No seed here: a default-constructed config is written directly, which covers the values the
    // seeds above move away from.
    rows.push_back({"Parallelism/defaults", [] { return write_parallelism_config(ParallelConfig()); },
                    parallelism_cycle});

    rows.push_back({"Allocator/malloc", [] { return write_allocator_config(*create_allocator("malloc")); },
                    allocator_cycle});
    // The hand-built object is only input. Sending it through allocator_cycle makes the row's
    // first object real writer output, in the writer's own key order and with its own choice of
    // keys.
    rows.push_back({"Allocator/mmap", [] {
                        auto object = Object::create();
                        object->add_string("Allocator", "mmap");
                        object->add_string("LargePages", "forced");
                        object->add_string("LockedPages", "disabled");
                        return allocator_cycle(*object);
                    },
                    allocator_cycle});
    // The node list 3, 1, 3 is out of order and has a duplicate. Whatever form the first pass
    // gives the list, the second pass has to reproduce that form exactly.
    rows.push_back({"Allocator/interleave", [] {
                        auto object = Object::create();
                        object->add_string("Allocator", "interleave");
                        object->add_bool("Hashed", false);
                        object->add_bool("mbind", true);
                        object->add_string("LockedPages", "attempt");
                        ConfigArrayNode& nodes = object->add_array("Nodes");
                        for (int64_t node : {3, 1, 3}) nodes.append(num(node));
                        return allocator_cycle(*object);
                    },
                    allocator_cycle});

    rows.push_back({"FarMemoryTuning", [] { return FarMemoryTuningParameters(65536).settings_object(); },
                    [](const ConfigNode& node) { return FarMemoryTuningParameters(node).settings_object(); }});
    // The directory is relative to the working directory and is created when the row runs, before
    // its path is used. create_directories accepts a directory that already exists, so running
    // again in the same place works.
    rows.push_back({"FarMemory/disk-raid0", [] {
                        std::filesystem::create_directories("lane-b");
                        DiskRaid0::Parameters parameters;
                        parameters.interleave_log2 = 16;
                        parameters.buffer_per_lane = 1 << 24;
                        parameters.checksums = false;
                        parameters.raw_io = false;
                        // The resize must come before lanes[1] is touched. Lane 0 is left at its
                        // defaults and lane 1 gets its own path and priority, so a reader that
                        // mixed up the lanes would change the output.
                        parameters.lanes.resize(2);
                        parameters.lanes[1].path = "lane-b/";
                        parameters.lanes[1].worker_priority = 1;
                        // Called after the width, buffer and lanes are set, so it works on their
                        // final values. It also has to precede the move below, which gives the
                        // parameters away.
                        parameters.clamp_raid_buffer();
                        FarMemoryFrameworkHolder holder;
                        holder.framework = std::make_unique<DiskRaid0Settings>(std::move(parameters));
                        return write_far_memory_config(holder);
                    },
                    far_memory_cycle});
    rows.push_back({"FarMemory/legacy-r03", [] {
                        R03::Parameters parameters;
                        // Two lanes with different raid types and different numbers of paths, two
                        // and three, so neither the type nor the path list can be taken from the
                        // wrong lane unnoticed.
                        parameters.lanes = {{R03::RaidType::raid0, {"a/", "b/"}},
                                            {R03::RaidType::raid3, {"c/", "d/", "e/"}}};
                        parameters.buffer_per_file = 1 << 20;
                        parameters.raw_io = false;
                        FarMemoryFrameworkHolder holder;
                        holder.framework = std::make_unique<LegacyR03Settings>(std::move(parameters));
                        return write_far_memory_config(holder);
                    },
                    far_memory_cycle});

    rows.push_back({"BenchIO", [] {
                        IoBenchmark benchmark;
                        // The cast comes before the shift because 2^31 is 2,147,483,648, one more
                        // than a 32-bit int can hold. The memory and the tuning are both set
                        // before fit_memory runs on them.
                        benchmark.working_memory = uint64_t(1) << 31;
                        benchmark.tuning = FarMemoryTuningParameters(1 << 20);
                        benchmark.fit_memory();
                        return write_benchio_config(benchmark);
                    },
                    [](const ConfigNode& node) {
                        IoBenchmark benchmark;
                        read_benchio_config(benchmark, node);
                        return write_benchio_config(benchmark);
                    }});

    rows.push_back({"StressTest", [] {
                        kvp::StressSettings settings;
                        settings.allocate_locally = false;
                        // Takes the first core of the machine running the test instead of a fixed
                        // number, so the record names a core that is in the topology. The written
                        // text may therefore differ between machines, but not between the two
                        // passes. The topology must not be empty.
                        settings.logical_cores = {*get_core_topology().begin()};
                        settings.total_memory = 1 << 30;
                        settings.seconds_per_test = 60;
                        settings.seconds_total = 600;
                        settings.stop_on_error = false;
                        // The order matters: everything is switched off first and one component is
                        // then switched on. Reversed, the record would have no enabled component
                        // left.
                        settings.disable_all();
                        settings.enable_component("BBP");
                        return settings.settings_object();
                    },
                    [](const ConfigNode& node) { return kvp::StressTest::configure(node).settings_object(); }});

    // Computation settings: every constant, each output kind, with and
    // without hexadecimal digits.
    for (ConstantId id = constant_sqrt; id <= constant_custom; id++) {
        // The id is captured by value because the loop variable has moved on by the time the
        // closure runs. The key in the row name tells which constant failed.
        rows.push_back({"ComputationSettings/" + constant_key_from_id(id), [id] {
                            ComputationSettings settings;
                            settings.constant_id = id;
                            settings.constant = id == constant_custom
                                                    ? std::unique_ptr<ConstantDescriptor>(
                                                          std::make_unique<CustomFormulaConstant>())
                                                    : make_default_constant(id);
                            // Arguments a user could have chosen; brent has none until then.
                            if (auto* sqrt = dynamic_cast<SqrtConstant*>(settings.constant.get())) sqrt->argument = 3;
                            // dynamic_cast gives null for a descriptor of another type, so these
                            // blocks are skipped for constants that have no such argument.
                            if (auto* log = dynamic_cast<LogConstant*>(settings.constant.get())) log->argument = 10;
                            if (auto* brent = dynamic_cast<EulerGammaOverrideConstant*>(settings.constant.get())) {
                                brent->k = 20;
                            }
                            // The remaining choices are derived from the id, so failures repeat.
                            // For id 4 the size is 1,000,004 with the flag true, 4 % 3 = 1 picks
                            // the text output, and verify_output is false. Remainders by 2 and 3
                            // together repeat every six ids, so six consecutive ids pair each
                            // output kind with both flag values.
                            settings.size = ComputeSize::from_decimal(1000000 + id, id % 2 == 0);
                            switch (id % 3) {
                                case 0: settings.output = std::make_unique<NoDigitOutput>(""); break;
                                case 1: settings.output = std::make_unique<TextDigitOutput>("", false); break;
                                default: settings.output = std::make_unique<KqdDigitOutput>("", 2000000, true);
                            }
                            settings.verify_output = id % 2 == 1;
                            return settings.to_config();
                        },
                        settings_cycle});
    }

    rows.push_back({"Session/ram", [] {
                        SessionSlots slots = SessionSlots::create();
                        return NormalFloatSessionB(7, slots.parallelism, slots.allocator).to_config();
                    },
                    session_cycle});
    rows.push_back({"Session/swap", [] {
                        NormalFloatSessionS session(7, SessionSlots::create());
                        // 2^35 is beyond 32 bits, so the shift is done in uint64_t. A memory size
                        // cut to 32 bits anywhere on the way would come back as 0.
                        session.requested_memory = uint64_t(1) << 35;
                        // The command contains double quotes, single quotes, spaces and a
                        // greater-than sign. Its text form survives only if the writer protects
                        // the inner double quotes and the parser undoes exactly that.
                        session.checkpointing = {true, "echo \"saved\" > 'last checkpoint.txt'"};
                        return session.to_config();
                    },
                    session_cycle});

    // Any time taken from the stopwatch is recorded in the single write() call. Both passes copy
    // that object, so no later clock reading enters the comparison.
    rows.push_back({"Result/ComputationDiagnostics", [] {
                        Stopwatch stopwatch;
                        return ComputationDiagnostics(stopwatch, -1200, true).to_object();
                    },
                    text_only_cycle});
    rows.push_back({"Result/ComputationOutput", [] {
                        ComputationOutput output;
                        // dec and hex are references to the members inside output, so filling them
                        // in fills the record. The count loops run to the radix, 10 and 16.
                        auto& dec = output.digits->dec = std::make_unique<DigitOutputResult>(10);
                        dec->last = {50, 10, "0123456789"};
                        for (int d = 0; d < 10; d++) dec->stats.counts.counts[d] = 6;
                        dec->stats.hash = 77;
                        dec->extra = std::make_unique<HashedDigits>(60, 10, "00ff");
                        auto& hex = output.digits->hex = std::make_unique<DigitOutputResult>(16);
                        hex->last = {50, 16, "0123456789"};
                        for (int d = 0; d < 16; d++) hex->stats.counts.counts[d] = 4;
                        hex->stats.hash = 77;
                        // Dates and times are fixed values, which keeps the text the same from run
                        // to run. 59.5 and 60.0 are both exact in binary floating point.
                        output.start_date = "Thu Jan  1 00:00:00 1970";
                        output.end_date = "Thu Jan  1 00:01:00 1970";
                        output.compute_seconds = 59.5;
                        output.wall_seconds = 60.0;
                        return output.to_object();
                    },
                    text_only_cycle});
    return rows;
}

// write() is called once and its text is taken before any reading, so both passes are measured
// against one unchanging object. The checks are EXPECT, not ASSERT: when the direct pass differs,
// the text pass still runs.
void check_row(const Row& row) {
        ObjectPtr first = row.write();
        const std::string text = first->to_text(0);

        // No text is involved in this pass. If it succeeds and the next one fails, the fault lies
        // in printing or parsing rather than in the record's reader.
        ObjectPtr direct = row.read_write(*first);
        EXPECT_TRUE(direct->equals(*first)) << text << "\n---\n" << direct->to_text(0);
        EXPECT_EQ(direct->to_text(0), text);

        // The parsed tree is a temporary that is destroyed at the end of this statement, so the
        // object returned must own all its data and keep no pointer into the node. The result is
        // compared with first, not with direct.
        ObjectPtr through_text = row.read_write(*parse_text(text));
        EXPECT_TRUE(through_text->equals(*first)) << text << "\n---\n" << through_text->to_text(0);
        EXPECT_EQ(through_text->to_text(0), text);
}

TEST(RecordRoundTrip, WriteReadWriteGivesTheSameObject) {
    for (const Row& row : all_records()) {
        SCOPED_TRACE(row.name);
        // The try block is inside the loop, so a StringException fails its own row and the
        // remaining rows still run. Exceptions of other types are not caught here.
        try {
            check_row(row);
        } catch (const StringException& e) {
            ADD_FAILURE() << e.get_typename() << " " << e.function << ": " << e.message;
        }
    }
}

}  // namespace
}  // namespace kvp
