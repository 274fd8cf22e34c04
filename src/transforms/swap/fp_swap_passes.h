// A self-contained family of disk-swapping passes written against a kernel
// record (`FpSwapKernel`) and a buffer record (`FpSwapBuffer`): the whole
// out-of-core convolution of a transform array of 2^k points of P bytes kept
// in far memory.
//
// Forward: the first column pass reads the operand's words (Q word-side
// bytes per point), turns them into points and does the first c levels over
// the array seen as 2^c rows; then every row, a segment of 2^e points seen as
// 2^d rows of 2^(e - d) columns, gets a column pass of d levels and its rows
// are split the same way, down to segments of 2^s points. The block pass
// finishes those, squares or multiplies and starts the inverse; the inverse
// column passes run back up, and the last column pass turns points into
// words, writing only a window of them and leaving its output state to
// finish the carries.
//
// Every pass has an overlapped form, which splits its buffer into two halves
// and moves one half through far memory in the background (one or two
// AsyncSlots, through the buffer's launcher) while the kernel computes on the
// other, and a sequential form with one area and synchronous transfers; the
// overlapped form runs the sequential one for fewer than 2 units of work.
// Every background job's result is taken, so a failed transfer raises from
// the pass; on any exception the pass waits for its jobs before letting it
// go. Buffers too small raise before anything moves.
//
// Progress: the passes take a progress counter (null: nothing shown); the
// recursion shows each segment's "(i / count)" on its status node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace kvp {

class AsyncLauncher;
class FarMemory;
class Parallelizer;
class StatusIteration;
class StatusNode;

// The output state of a last pass: what the kernel carries from one chunk of
// columns to the next, and settles after the last one.
class FpOutputState {
public:
    virtual ~FpOutputState() = default;
    // The value handed to every last-pass call in place of the buffer's
    // `extra`.
    virtual void* value(void* extra) = 0;
    // After the last chunk: the transform array (free by then) and the bytes
    // of one of its rows.
    virtual void finish(FarMemory& transform, uint64_t transform_offset, uint64_t row_bytes) = 0;
};

// Storage a last pass lends the kernel for its output state, for the length
// of the pass.
class FpOutputStorage {
public:
    static constexpr size_t storage_bytes = 256;

    FpOutputStorage() = default;
    FpOutputStorage(const FpOutputStorage&) = delete;
    FpOutputStorage& operator=(const FpOutputStorage&) = delete;
    ~FpOutputStorage() {
        if (m_state != nullptr) m_state->~FpOutputState();
    }

    template <class State, class... Args>
    State& emplace(Args&&... args) {
        static_assert(std::is_base_of_v<FpOutputState, State>, "the storage holds output states");
        static_assert(sizeof(State) <= storage_bytes && alignof(State) <= alignof(std::max_align_t),
                      "the output state does not fit the storage");
        if (m_state != nullptr) {
            m_state->~FpOutputState();
            m_state = nullptr;
        }
        State* state = ::new (static_cast<void*>(m_bytes)) State(std::forward<Args>(args)...);
        m_state = state;
        return *state;
    }
    FpOutputState* state() const { return m_state; }

private:
    FpOutputState* m_state = nullptr;
    alignas(std::max_align_t) unsigned char m_bytes[storage_bytes];
};

// What a transform module gives these passes. A segment of 2^e points in a
// buffer is 2^d row pieces of `columns` points each, one after another;
// column i of a block is column first_column + i x 2^step_exp of its
// transform, whose place decides the twiddles. `parallelizer`, `tasks` and
// `extra` come from the buffer unchanged.
class FpSwapKernel {
public:
    uint64_t point_bytes = 0;  // P
    uint32_t base_exp = 0;     // s: segments of 2^s points are the recursion's leaves
    uint32_t layer_limit = 0;  // the most levels one column pass may do
    uint64_t reserve = 0;      // bytes kept at the end of the buffer for the kernel's scratch
    uint64_t column_min = 0;   // the least buffer of a column pass
    uint64_t first_min = 0;    // the least buffer of the first pass, also its reserve
    uint64_t last_min = 0;     // the least buffer of the last pass, also its reserve

    virtual ~FpSwapKernel() = default;

    // n blocks of 2^s points in place: the remaining forward levels, the
    // pointwise square, the first inverse levels.
    virtual void sqr_blocks(Parallelizer* parallelizer, uint64_t n, void* data, void* scratch, uint64_t tasks,
                            void* extra) const = 0;
    // The same on two operands, the products in data1.
    virtual void mul_blocks(Parallelizer* parallelizer, uint64_t n, void* data1, const void* data2, void* scratch,
                            uint64_t tasks, void* extra) const = 0;
    // Length-2^d transforms down `columns` columns (direction 1 forward, 0
    // inverse) of a transform of 2^k points; row pieces are `row_length`
    // points apart in the buffer.
    virtual void column_pass(Parallelizer* parallelizer, uint8_t direction, uint32_t d, uint64_t columns,
                             uint64_t row_length, uint32_t k, uint64_t first_column, uint32_t step_exp, void* data,
                             void* scratch, uint64_t tasks, void* extra) const = 0;
    // The output state of a last pass whose chunks are 2^chunk_exp columns.
    virtual FpOutputState& make_output_state(FpOutputStorage& storage, Parallelizer* parallelizer, void* scratch,
                                             uint32_t chunk_exp) const = 0;
    // Words (2^d row pieces of `columns` word-side points) to points, and the
    // forward column transform of d levels in a transform of 2^k points.
    virtual void first_pass(Parallelizer* parallelizer, uint32_t d, uint64_t columns, uint32_t k,
                            uint64_t first_column, const void* words, void* points, void* scratch, uint64_t tasks,
                            void* extra) const = 0;
    // The inverse column transform and points to words; returns flags, not 0
    // when a coefficient is out of range.
    virtual uint64_t last_pass(Parallelizer* parallelizer, uint32_t d, uint64_t columns, uint32_t k,
                               uint64_t first_column, void* words, void* points, void* scratch,
                               FpOutputState& state, uint64_t tasks, void* value) const = 0;
};

// The buffer every pass works in, and the kernel's three pass-through
// parameters.
struct FpSwapBuffer {
    uint64_t bytes = 0;
    void* extra = nullptr;
    void* data = nullptr;
    uint64_t tasks = 1;
    AsyncLauncher* launcher = nullptr;  // null: the default launcher
    Parallelizer* parallelizer = nullptr;
};

// The units of work a group of a pass holds in a buffer of `bytes`:
// BufferTooSmallException (function, bytes, minimum) below the minimum or
// the reserve, then (bytes - reserve) / unit capped at `cap`; 0 raises
// (function, 0, 1).
uint64_t fp_buffer_units(const char* function, uint64_t bytes, uint64_t minimum, uint64_t reserve, uint64_t unit,
                         uint64_t cap);

// The levels of one column pass over a segment of 2^e points whose leaves
// are 2^s: the e - s levels left spread evenly over the fewest passes of at
// most `layer_limit` levels, at least 2 (the number of passes into
// `passes`). e < s and e - s = 1 end the program.
uint32_t get_radix(uint32_t e, uint32_t s, uint32_t layer_limit, uint32_t* passes = nullptr);

// The whole forward transform of the words [0, source_bytes) at
// source_offset (zeros beyond) into the array of 2^k points.
void fp_forward_transform(StatusNode* node, const FpSwapKernel& kernel, const FpSwapBuffer& buffer, uint64_t q,
                          FarMemory& source, uint64_t source_offset, uint64_t source_bytes, uint32_t k, uint32_t c,
                          FarMemory& transform, uint64_t transform_offset);
// `count` segments of 2^e points from `offset`, carried down to 2^s.
void fp_se_vtk_forward(StatusNode* node, const FpSwapKernel& kernel, const FpSwapBuffer& buffer, uint32_t e,
                       uint64_t count, FarMemory& far, uint64_t offset);
// The block pass (op 0 squares operand 2's place into operand 1's, else
// multiplies operand 1 by operand 2) and the inverse back up to 2^e.
void fp_se_vtk_inverse_fmul(StatusNode* node, const FpSwapKernel& kernel, const FpSwapBuffer& buffer, uint8_t op,
                            uint32_t e, uint64_t count, FarMemory& far1, uint64_t offset1, FarMemory& far2,
                            uint64_t offset2);
// The block pass and the whole inverse; writes the word-side bytes whose
// position lies in [window_start, window_end), position p at result_base + p
// - window_start. Returns the kernel's flags ORed.
uint64_t fp_inverse_transform(StatusNode* node, const FpSwapKernel& kernel, const FpSwapBuffer& buffer, uint8_t op,
                              uint64_t q, uint64_t window_start, FarMemory& result, uint64_t result_base,
                              uint64_t window_end, uint32_t k, uint32_t c, FarMemory& transform,
                              uint64_t transform_offset, FarMemory& operand2, uint64_t operand2_offset);

// The first column pass: `columns` columns from first_column of rows of
// `row_length` columns; the words at positions [start, end) of the source
// (position p at source_base + p; zeros from end).
void fp_rs_vrk_forward(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                       uint64_t q, uint64_t start, uint64_t end, FarMemory& source, uint64_t source_base, uint32_t c,
                       uint64_t columns, uint64_t row_length, uint32_t k, uint64_t first_column,
                       FarMemory& transform, uint64_t transform_offset);
void fp_rs_vrk_forward_sequential(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                                  uint64_t q, uint64_t start, uint64_t end, FarMemory& source, uint64_t source_base,
                                  uint32_t c, uint64_t columns, uint64_t row_length, uint32_t k,
                                  uint64_t first_column, FarMemory& transform, uint64_t transform_offset);
void fp_rs_vrk_forward_overlapped(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                                  uint64_t q, uint64_t start, uint64_t end, FarMemory& source, uint64_t source_base,
                                  uint32_t c, uint64_t columns, uint64_t row_length, uint32_t k,
                                  uint64_t first_column, FarMemory& transform, uint64_t transform_offset);

// The last column pass over a power of two of columns: word-side position
// first_position onwards, written where it lies in the window; returns the
// flags ORed (0 and nothing done for 0 columns).
uint64_t fp_rs_vrk_inverse(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                           uint64_t q, uint64_t first_position, uint64_t window_start, FarMemory& result,
                           uint64_t result_base, uint64_t window_end, uint32_t c, uint64_t columns,
                           uint64_t row_length, uint32_t k, uint64_t first_column, FarMemory& transform,
                           uint64_t transform_offset);
uint64_t fp_rs_vrk_inverse_sequential(StatusIteration* progress, const FpSwapKernel& kernel,
                                      const FpSwapBuffer& buffer, uint64_t q, uint64_t first_position,
                                      uint64_t window_start, FarMemory& result, uint64_t result_base,
                                      uint64_t window_end, uint32_t c, uint64_t columns, uint64_t row_length,
                                      uint32_t k, uint64_t first_column, FarMemory& transform,
                                      uint64_t transform_offset);
uint64_t fp_rs_vrk_inverse_overlapped(StatusIteration* progress, const FpSwapKernel& kernel,
                                      const FpSwapBuffer& buffer, uint64_t q, uint64_t first_position,
                                      uint64_t window_start, FarMemory& result, uint64_t result_base,
                                      uint64_t window_end, uint32_t c, uint64_t columns, uint64_t row_length,
                                      uint32_t k, uint64_t first_column, FarMemory& transform,
                                      uint64_t transform_offset);

// A column pass of d levels over `columns` columns of a segment at
// segment_offset whose rows are row_length columns long.
void fp_ss_vrk_overlapped(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                          uint8_t direction, uint32_t d, uint64_t columns, uint64_t row_length, uint32_t k,
                          uint64_t first_column, uint32_t step_exp, FarMemory& far, uint64_t segment_offset);
// The same; only the direction's low byte counts.
void fp_ss_vrk_overlapped(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                          int32_t direction, uint32_t d, uint64_t columns, uint64_t row_length, uint32_t k,
                          uint64_t first_column, uint32_t step_exp, FarMemory& far, uint64_t segment_offset);
void fp_ss_vrk_sequential(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                          uint8_t direction, uint32_t d, uint64_t columns, uint64_t row_length, uint32_t k,
                          uint64_t first_column, uint32_t step_exp, FarMemory& far, uint64_t segment_offset);

// The block passes over `count` blocks of 2^s points: the squares of the
// source written to the destination at the same relative offsets (one place
// is allowed), the products written over operand 1.
void fp_me_vtk_fsqr_overlapped(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                               uint64_t count, FarMemory& destination, uint64_t destination_offset,
                               FarMemory& source, uint64_t source_offset);
void fp_me_vtk_fsqr_sequential(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                               uint64_t count, FarMemory& destination, uint64_t destination_offset,
                               FarMemory& source, uint64_t source_offset);
void fp_me_vtk_fmul_overlapped(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                               uint64_t count, FarMemory& operand1, uint64_t offset1, FarMemory& operand2,
                               uint64_t offset2);
void fp_me_vtk_fmul_sequential(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                               uint64_t count, FarMemory& operand1, uint64_t offset1, FarMemory& operand2,
                               uint64_t offset2);
// fp_me_vtk_fmul_overlapped when `multiply`, else fp_me_vtk_fsqr_overlapped.
void fp_me_vtk_overlapped(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                          uint64_t count, FarMemory& far1, uint64_t offset1, FarMemory& far2, uint64_t offset2,
                          bool multiply);

}  // namespace kvp
