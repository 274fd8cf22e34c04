// The result records of a computation: its output (dates, times, digit
// statistics) and its diagnostics (utilisation, spot check, contiguity),
// which the compute drivers hand to the run's status sink.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/system/result_record.h"

namespace kvp {

class Object;
class Stopwatch;
struct DigitOutputResults;

// Built by the compute driver once the working memory is freed after the
// spot check.
class ComputationDiagnostics final : public ResultRecord {
public:
    const Stopwatch& stopwatch;
    // > 0 passed, < 0 mismatch (the magnitude is the offset), 0 no reference.
    int64_t spot_check;
    // False for a run resumed from a checkpoint.
    bool contiguous;

    ComputationDiagnostics(const Stopwatch& stopwatch, int64_t spot_check, bool contiguous)
        : stopwatch(stopwatch), spot_check(spot_check), contiguous(contiguous) {}

    std::string type_name() const override { return "ComputationDiagnostics"; }
    // "Utilization", "SpotCheck", "Contiguous".
    std::unique_ptr<Object> to_object() const override;
};

// Held by the session from its construction; the dates and times are filled
// when the computation ends, the digit records by the output stage.
class ComputationOutput final : public ResultRecord {
public:
    std::string start_date;
    std::string end_date;
    double compute_seconds = 0;
    double wall_seconds = 0;
    // Each record null until its digit pass ran.
    std::unique_ptr<DigitOutputResults> digits;

    ComputationOutput();
    ~ComputationOutput() override;

    std::string type_name() const override { return "ComputationOutput"; }
    // "Dates", "Times", "DigitStats".
    std::unique_ptr<Object> to_object() const override;
};

// The "Hash" of a residue modulo 2^61-1 as stored: its two 61-bit halves
// added, with 2^61-1 itself written as 0.
uint64_t residue_hash(uint64_t residue);

}  // namespace kvp
