#include "multiply/param_record.h"
#include "multiply/table_sizers.h"

namespace kvp {

void TwiddleSizer::allocate_for_params(void*& out, TransformModule module, const ParamRecord& params) {
    // Limit 1 marks only the first rows; the candidate's own levels come on top.
    TwiddleSizer sizer(module, 1);
    sizer.mark(static_cast<uint32_t>(params.p), static_cast<uint32_t>(params.m),
               static_cast<uint32_t>(params.pbk + params.bk), static_cast<uint32_t>(params.ck));
    switch (module) {
        case TransformModule::n32: allocate_n32(out, sizer); return;
        case TransformModule::n64: allocate_n64(out, sizer); return;
        case TransformModule::vst: allocate_vst(out, sizer); return;
        case TransformModule::c17: allocate_c17(out, sizer); return;
    }
}

}  // namespace kvp
