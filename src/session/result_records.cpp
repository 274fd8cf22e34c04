#include "session/result_records.h"

#include "config/object.h"
#include "digits/output/output_stage.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/stopwatch.h"

namespace kvp {

namespace {

constexpr uint64_t kMersenne61 = (uint64_t(1) << 61) - 1;

// 10000 x part / whole, truncated; a stopwatch that never ran reports 0
// rather than dividing by zero.
int64_t percent_x100(double part, double whole) {
    if (!(whole > 0)) {
        return 0;
    }
    return static_cast<int64_t>(10000.0 * part / whole);
}

int64_t millis(double seconds) { return static_cast<int64_t>(1000.0 * seconds); }

void add_last_digits(Object& stats, const char* key, const DigitOutputResult& digits) {
    Object& last = stats.add_object(key);
    last.add_integer("Offset", static_cast<int64_t>(digits.last.first));
    last.add_string("Digits", digits.last.digits);
}

void add_counts(Object& stats, const char* key, const DigitOutputResult& digits) {
    Object& entry = stats.add_object(key);
    entry.add_integer("Hash", static_cast<int64_t>(digits.stats.reduced_hash()));
    ConfigArrayNode& counts = entry.add_array("Counts");
    for (uint8_t d = 0; d < digits.stats.counts.radix; d++) {
        counts.append(std::make_unique<ConfigIntegerNode>(static_cast<int64_t>(digits.stats.counts.counts[d])));
    }
}

}  // namespace

uint64_t residue_hash(uint64_t residue) {
    uint64_t hash = (residue & kMersenne61) + (residue >> 61);
    return hash == kMersenne61 ? 0 : hash;
}

std::unique_ptr<Object> ComputationDiagnostics::to_object() const {
    auto object = Object::create();

    StopwatchTotals totals = stopwatch.totals();
    Object& utilization = object->add_object("Utilization");
    utilization.add_integer("MaxConcurrency", static_cast<int64_t>(usable_processors()));
    utilization.add_integer("UserTime%x100", percent_x100(totals.user, totals.wall));
    utilization.add_integer("KernelTime%x100", percent_x100(totals.kernel, totals.wall));

    Object& check = object->add_object("SpotCheck");
    if (spot_check < 0) {
        check.add_string("Status", "Mismatch");
        // Negating as unsigned keeps the most negative value meaningful.
        check.add_integer("Offset", static_cast<int64_t>(0 - static_cast<uint64_t>(spot_check)));
    } else if (spot_check > 0) {
        check.add_string("Status", "Passed");
        check.add_integer("Offset", spot_check);
    } else {
        check.add_string("Status", "Unavailable");
    }

    object->add_bool("Contiguous", contiguous);
    return object;
}

ComputationOutput::ComputationOutput() : digits(std::make_unique<DigitOutputResults>()) {}

ComputationOutput::~ComputationOutput() = default;

std::unique_ptr<Object> ComputationOutput::to_object() const {
    const DigitOutputResult* dec_stats = digits->dec.get();
    const DigitOutputResult* hex_stats = digits->hex.get();
    auto object = Object::create();

    Object& dates = object->add_object("Dates");
    dates.add_string("Start", start_date);
    dates.add_string("End", end_date);

    Object& times = object->add_object("Times");
    times.add_integer("ComputeTimeMillis", millis(compute_seconds));
    times.add_integer("WallTimeMillis", millis(wall_seconds));

    Object& stats = object->add_object("DigitStats");
    if (dec_stats != nullptr) {
        add_last_digits(stats, "LastDecDigits", *dec_stats);
    }
    if (hex_stats != nullptr) {
        add_last_digits(stats, "LastHexDigits", *hex_stats);
    }
    if (dec_stats != nullptr && dec_stats->extra) {
        const HashedDigits& hidden = *dec_stats->extra;
        Object& entry = stats.add_object("HiddenDecDigits");
        entry.add_integer("Offset", static_cast<int64_t>(hidden.start));
        entry.add_integer("Digits", static_cast<int64_t>(hidden.length));
        entry.add_string("SHA256", hidden.digest);
    }
    if (dec_stats != nullptr) {
        add_counts(stats, "DecStats", *dec_stats);
    }
    if (hex_stats != nullptr) {
        add_counts(stats, "HexStats", *hex_stats);
    }
    return object;
}

}  // namespace kvp
