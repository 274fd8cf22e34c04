/*
 * Supplies one set of block kernels for each supported prime count and looks the set up by that
 * count. Inbound, a block is copied to staged words, unpacked into fields and reduced to residues
 * for its primes. Outbound, a prime's row is scaled, the rows are reconstructed into integer
 * columns, and the columns are carried and packed into words. The kernels reach their tables and
 * layout through the stage's untyped pointers, and the one state they hold between calls is a
 * field buffer per thread.
 */
#include "transforms/vst/vst_stage_kernels.h"

#include <immintrin.h>

#include <cstring>
#include <vector>

#include "core/assertion.h"
#include "transforms/vst/vst_carry_kernels.h"
#include "transforms/vst/vst_input_kernels.h"
#include "transforms/vst/vst_layout.h"
#include "transforms/vst/vst_modular.h"
#include "transforms/vst/vst_output_kernels.h"
#include "transforms/vst/vst_pack_kernels.h"
#include "transforms/vst/vst_tables.h"

namespace kvp {

namespace {

// The cast is unchecked, so the stage must have been set up with a VstTables as its mode record,
// and likewise with a VstLayout in its plan.
const VstTables& tables_of(const void* mode_record) { return *static_cast<const VstTables*>(mode_record); }
const VstLayout& layout_of(const StagePlan* plan) { return *static_cast<const VstLayout*>(plan->layout); }

// The unpacked fields of one block, per thread: the stage scratch holds only
// the staged words.
uint64_t* fields_buffer(uint64_t count) {
    struct Buffer {
        std::vector<uint64_t> words;
    };
    thread_local Buffer buffer;
    // The four spare words cover the alignment below: data that starts 8 bytes past a 32-byte
    // boundary moves up by 24 bytes, three words. Growing may move the storage, so a pointer from
    // an earlier call on the same thread must not be kept.
    if (buffer.words.size() < count + 4) buffer.words.resize(count + 4);
    auto address = reinterpret_cast<uintptr_t>(buffer.words.data());
    return reinterpret_cast<uint64_t*>((address + 31) & ~uintptr_t(31));
}

void stage_block(const InputStage& stage, uint32_t* staged, const uint32_t* source) {
    std::memcpy(staged, source, stage.words_per_block * 4);
}

template <int N>
void convert_block(const InputStage& stage, void* points, const uint32_t* staged, const uint32_t* next) {
    const VstTables& tables = tables_of(stage.mode_record);
    const VstLayout& layout = layout_of(stage.plan);
    uint64_t* fields = fields_buffer(uint64_t(vst_input_fields(N)) * layout.kernel_length);
    // The kernel tables begin at 4 primes, so N = 4 is entry 0 and N = 11 is entry 7.
    vst_unpack_kernels[N - 4](layout.kernel_length, fields, staged);
    auto* row = static_cast<double*>(points);
    if (next != nullptr)
        vst_residue_prefetch_kernels[N - 4](tables, layout, row, fields, next);
    else
        vst_residue_kernels[N - 4](tables, layout, row, fields);
}

// By the inverse of the transform length, reduced twice so the residues end
// balanced as the reconstruction expects.
void scale_prime(const OutputStage& stage, void* points, uint32_t prime, uint32_t scale_index) {
    const VstPrimeRecord& record = tables_of(stage.mode_record).prime_records[prime];
    const VstLayout& layout = layout_of(stage.plan);
    const VstModulus modulus(record);
    const __m256d scale = _mm256_set1_pd(record.length_inverses[scale_index]);
    // Strides count vectors of four doubles: with a block_stride of 100, prime 2 starts 800
    // doubles in.
    double* row = static_cast<double*>(points) + uint64_t(prime) * layout.block_stride * 4;
    for (uint64_t v = 0; v < layout.kernel_vectors; ++v) {
        // Aligned loads and stores, so the point area must start on a 32-byte boundary.
        const __m256d x = _mm256_load_pd(row + 4 * v);
        _mm256_store_pd(row + 4 * v, modulus.reduce(modulus.mul(x, scale)));
    }
}

uint64_t recombine_block(const OutputStage& stage, void* rows, const void* points) {
    return vst_reconstruct(tables_of(stage.mode_record), layout_of(stage.plan), static_cast<const double*>(points),
                           static_cast<int64_t*>(rows));
}

// The carry turns the columns into fields in place: the rows are the
// stage's scratch.
template <int N>
void sum_rows(const OutputStage& stage, uint32_t* words, const void* rows, void* entry) {
    const uint64_t length = layout_of(stage.plan).kernel_length;
    auto* columns = static_cast<int64_t*>(const_cast<void*>(rows));
    // The carry has to run first, because the pack reads the fields it leaves in the same columns.
    vst_carry_kernel(N)(length, columns, static_cast<int64_t*>(entry));
    vst_pack_kernel(N, length, false, words)(length, columns, words);
}

template <int N>
constexpr StageKernels kernels_of() {
    return StageKernels{N, &stage_block, &convert_block<N>, &scale_prime, &recombine_block, nullptr, &sum_rows<N>};
}

// The order matters: the lookup subtracts vst_min_primes from the prime count and uses the result
// as the index.
constexpr StageKernels vst_kernels[8] = {kernels_of<4>(), kernels_of<5>(), kernels_of<6>(),  kernels_of<7>(),
                                         kernels_of<8>(), kernels_of<9>(), kernels_of<10>(), kernels_of<11>()};

}  // namespace

const StageKernels& vst_stage_kernels(int32_t primes) {
    if (primes < vst_min_primes || primes > vst_max_primes) invalid_function_parameters();
    return vst_kernels[primes - vst_min_primes];
}

uint64_t vst_stage_point_bytes(const VstLayout& layout, int32_t primes) {
    // A vector is 32 bytes, so 5 primes at a block_stride of 100 take 16000 bytes.
    return uint64_t(primes) * layout.block_stride * 32;
}

uint64_t vst_stage_row_bytes(const VstLayout& layout, int32_t primes) {
    // One 8-byte integer per point in each of the planes.
    return uint64_t(primes) * layout.kernel_length * 8;
}

}  // namespace kvp
