// A direct-conversion plan with its power tables: level i keeps the forward
// transform of radix^(w0 2^i) (its zero low words dropped), made by squaring
// the previous level's power from its kept spectrum, on all the build's tasks
// (a level planned for fewer squares through a multiplier of its own that
// shares the planned spectrum, where its work area fits). The powers carry their
// residue modulo 2^61-1 from the first one on; the last is checked against
// its words, so a fault in a squaring is reported as such.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/memory/aligned_buffer.h"
#include "digits/radix_sizes.h"

namespace kvp {

class StatusNode;

template <typename W>
class ReadyTableB : public ConvertPlan<W> {
public:
    // A plan like `stored` (radix, base length, levels, its top tasks as T)
    // with its tables made in `table`, `scratch` used on the way.
    ReadyTableB(StatusNode* sink, const TransformContext& context, const ConvertPlan<W>& stored, AlignedBufferC table,
                AlignedBufferC scratch);
    // The same with a table block of its own and a scratch block that it
    // frees afterwards.
    ReadyTableB(StatusNode* sink, const TransformContext& context, const ConvertPlan<W>& stored);
    ~ReadyTableB();
    ReadyTableB(const ReadyTableB&) = delete;
    ReadyTableB& operator=(const ReadyTableB&) = delete;

    // Fills the table front first, one spectrum per level, and `uses` with
    // one power record per level {conversion multiplier, spectrum, words,
    // exponent}. Raises AlgorithmFailedException "ReadyTableB::make_tables()"
    // "Checksum Mismatch" when the last power disagrees with its residue,
    // InvalidParametersException "PowerTransform::replace()" "Transforms are
    // incompatible." when a level's two multipliers lay spectra out
    // differently, and the AlignedBufferC errors of too small views.
    void make_tables(StatusNode* sink, const TransformContext& context, AlignedBufferC table,
                     AlignedBufferC workspace);

private:
    void init_from(const ConvertPlan<W>& stored);

    void* owned_table_ = nullptr;
};

extern template class ReadyTableB<uint32_t>;
extern template class ReadyTableB<uint64_t>;

}  // namespace kvp
