// The logarithm of a positive in-memory float by the AGM:
//   log x = Pi x' / AGM(1, 2 x') - s log 2,  x' = x 2^(64 k),  s = 64 k + 3,
// with the word shift k putting x' near W^(floor((p + 2)/2) + 2), so large
// that the AGM formula's error log(y)/y^2 lies below the target. Pi comes
// from the Chudnovsky series, log 2 from its primary Machin-like formula
// derived for the precision, both computed by the run itself.
#pragma once

#include <cstdint>

#include "constants/log/log_machin.h"
#include "constants/pi/pi_series.h"
#include "functions/newton/division.h"
#include "functions/roots/agm.h"
#include "series/planning/series_evaluators.h"

namespace kvp {

class ConsoleStatus;
struct AlignedBufferC;
struct ComputeContext;

// The word shift k that puts the top word of x' = x 2^(64 k) at position
// floor((p + 2)/2) + 2, for x of `length` words and word exponent
// `exponent`. A k outside [-2^57, 2^57), whose 64 k would not fit a signed
// word: ExponentOverflowException (function, k, 2^57 - 1).
int64_t log_agm_shift(const char* function, uint64_t length, int64_t exponent, uint64_t p);

// Refuses an x the AGM has no logarithm of (0: "Log(0) is negative
// infinity.", negative: "Log of a negative number is complex.") or a q above
// the plan's p ("p is larger than plan."), then makes x the x' of q words:
// the words below its top q + 2 dropped, its exponent moved by the shift k.
// Returns s = 64 k + 3. Nothing changes when it raises.
int64_t scale_log_agm_argument(const char* function, BigFloat<uint64_t>& x, uint64_t q, uint64_t p);

class Log_AGM_alone_BigFloatR {
public:
    uint64_t p;
    AGM1_BigFloatR<uint64_t> agm;
    Division_BigFloatR<uint64_t> division;
    FusedPiChudnovskyB pi;
    Log_Machin_BigFloatR log2;
    uint64_t result_words;  // asked of the caller for X
    uint64_t agm_words;     // A = 2 x', then its AGM
    uint64_t pi_words;      // R = Pi, then the product
    uint64_t scale_words;   // B = s log 2
    uint64_t scratch_bytes;

    Log_AGM_alone_BigFloatR(uint64_t p, uint64_t tds);
    Log_AGM_alone_BigFloatR(const Log_AGM_alone_BigFloatR&) = delete;
    Log_AGM_alone_BigFloatR& operator=(const Log_AGM_alone_BigFloatR&) = delete;

    // X = log X to p words (p at most the object's). X = 0 or negative:
    // InvalidParametersException ("Log(0) is negative infinity.", "Log of a
    // negative number is complex."); a shift k outside [-2^57, 2^57):
    // ExponentOverflowException (k, 2^57 - 1); both before any output, X
    // unchanged. The workspace must hold scratch_bytes.
    void run(const ComputeContext& context, ConsoleStatus* sink, BigFloat<uint64_t>& X, uint64_t p,
             const AlignedBufferC& workspace) const;
};

}  // namespace kvp
