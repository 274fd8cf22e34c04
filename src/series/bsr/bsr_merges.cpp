// Placeholder until the truncated merges land: every call raises.
#include "series/bsr/bsr_merges.h"
#include "core/raise.h"
namespace kvp::BinarySplitting {
void mul_pair_shared_truncated(const BSR_Context&, BigFloat64&, uint64_t, BigFloat64&, uint64_t, const BigFloat64&, const BigFloat64&, const BigFloat64&) { throw_invalid_parameters("stub", "stub"); }
void BinaryBBP::merge_truncated(const BSR_Context&, BigFloat64&, BigFloat64&, BigFloat64&, const BigFloat64&, const BigFloat64&, const BigFloat64&, const BigFloat64&, uint64_t, uint64_t) { throw_invalid_parameters("stub", "stub"); }
void CommonP2B3::merge_truncated(const BSR_Context&, BigFloat64&, BigFloat64&, BigFloat64&, const BigFloat64&, const BigFloat64&, const BigFloat64&, const BigFloat64&, const BigFloat64&, const BigFloat64&, BigFloat64&, uint64_t, uint64_t) { throw_invalid_parameters("stub", "stub"); }
void BrentMcMillanAB::merge_truncated(const BSR_Context&, BigFloat64&, BigFloat64&, BigFloat64&, BigFloat64&, const BigFloat64&, const BigFloat64&, const BigFloat64&, const BigFloat64&, const BigFloat64&, const BigFloat64&, const BigFloat64&, BigFloat64&, BigFloat64&, BigFloat64&, BigFloat64&, uint64_t) { throw_invalid_parameters("stub", "stub"); }
}
