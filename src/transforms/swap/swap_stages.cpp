/*
 * Translates group and half numbers into far offsets and buffer addresses, and issues the matching
 * transfers for columns, blocks and the passes between words and points. The constructors fix the
 * buffer addresses from the full group size, so a shorter last group uses just part of its area.
 * The transfer methods change no member, which lets a job on one half run beside arithmetic on the
 * other. Derived stages add compute() and reach the areas through the protected accessors.
 */
#include "transforms/swap/swap_stages.h"

#include "farmemory/far_memory.h"
#include "platform/parallel/async_launcher.h"

namespace kvp {

namespace {

unsigned char* swap_stage_bytes(void* buffer) { return static_cast<unsigned char*>(buffer); }

}  // namespace

SwapColumnStage::SwapColumnStage(uint64_t columns, uint64_t per, uint64_t unit, uint64_t stride, uint64_t rows,
                                 FarMemory& far, uint64_t offset, void* buffer, int halves)
    : SwapPipelineStage(columns, per), m_unit(unit), m_stride(stride), m_rows(rows), m_far(far), m_offset(offset) {
    // With per = 4, unit = 16 and rows = 8 an area is 512 bytes: half 1 starts at 512 and the
    // scratch at 1024. With one half the scratch starts at 512 too, so half 1 must then stay
    // unused.
    const uint64_t area = per * unit * rows;
    m_area[0] = swap_stage_bytes(buffer);
    m_area[1] = m_area[0] + area;
    m_scratch = m_area[0] + halves * area;
}

void SwapColumnStage::read(uint64_t g, int h) {
    // Only the start and the piece length depend on the group; stride and row count stay fixed, so
    // the groups visit the same rows at different columns.
    m_far.gather(m_area[h], place(g), width(g) * m_unit, m_stride, m_rows);
}

void SwapColumnStage::write(uint64_t g, int h) {
    m_far.scatter(m_area[h], place(g), width(g) * m_unit, m_stride, m_rows);
}

// Passes the same arguments as read(), but to the far array's own async form; the two must be kept
// in step.
void SwapColumnStage::read_async(uint64_t g, int h, AsyncSlot& slot, AsyncLauncher& launcher) {
    m_far.gather_async(slot, launcher, m_area[h], place(g), width(g) * m_unit, m_stride, m_rows);
}

void SwapColumnStage::write_async(uint64_t g, int h, AsyncSlot& slot, AsyncLauncher& launcher) {
    m_far.scatter_async(slot, launcher, m_area[h], place(g), width(g) * m_unit, m_stride, m_rows);
}

SwapBlockStage::SwapBlockStage(uint64_t blocks, uint64_t per, uint64_t block_bytes, SwapFarPlace written,
                               SwapFarPlace read1, const SwapFarPlace* read2, void* buffer, int halves,
                               bool second_apart)
    : SwapPipelineStage(blocks, per),
      m_block_bytes(block_bytes),
      m_written(written),
      m_read1(read1),
      m_read2(read2 != nullptr ? *read2 : SwapFarPlace{nullptr, 0}),
      m_second_apart(second_apart) {
    // With per = 2, 64-byte blocks and two operands an area is 128 bytes, half 1 starts at 256 and
    // the scratch of a two-half buffer at 512. With one operand m_second[0] equals m_first[1], so
    // second areas have a meaning only when multiplies() holds.
    const uint64_t area = per * block_bytes;
    const uint64_t areas = read2 != nullptr ? 2 : 1;
    for (int h = 0; h < 2; h++) {
        m_first[h] = swap_stage_bytes(buffer) + h * areas * area;
        m_second[h] = m_first[h] + area;
    }
    m_scratch = swap_stage_bytes(buffer) + halves * areas * area;
}

uint64_t SwapBlockStage::place(const SwapFarPlace& place, uint64_t g) const {
    return place.offset + first(g) * m_block_bytes;
}

void SwapBlockStage::read1(uint64_t g, int h) { m_read1.far->load(m_first[h], place(m_read1, g), bytes(g)); }

void SwapBlockStage::read(uint64_t g, int h) {
    read1(g, h);
    if (multiplies()) m_read2.far->load(m_second[h], place(m_read2, g), bytes(g));
}

// Stores the first area alone, so compute() has to leave its result there; the second operand is
// never written back.
void SwapBlockStage::write(uint64_t g, int h) { m_written.far->store(m_first[h], place(m_written, g), bytes(g)); }

void SwapBlockStage::read_async(uint64_t g, int h, AsyncSlot& slot, AsyncLauncher& launcher) {
    // Both operands' reads are one job.
    if (multiplies()) return SwapPipelineStage::read_async(g, h, slot, launcher);
    m_read1.far->load_async(slot, launcher, m_first[h], place(m_read1, g), bytes(g));
}

void SwapBlockStage::write_async(uint64_t g, int h, AsyncSlot& slot, AsyncLauncher& launcher) {
    m_written.far->store_async(slot, launcher, m_first[h], place(m_written, g), bytes(g));
}

void SwapBlockStage::refill_async(uint64_t written, uint64_t g, int h, AsyncSlot* slots, AsyncLauncher& launcher) {
    if (!multiplies() || !m_second_apart) return SwapPipelineStage::refill_async(written, g, h, slots, launcher);
    // The write and the first operand's read share m_first[h] and must stay in this order within
    // one job. The second operand's area holds nothing to be saved, so its load can run at the
    // same time in the other slot.
    launcher.dispatch(slots[0], [this, written, g, h] {
        write(written, h);
        read1(g, h);
    });
    m_read2.far->load_async(slots[1], launcher, m_second[h], place(m_read2, g), bytes(g));
}

SwapTopStage::SwapTopStage(bool forward, uint64_t columns, uint64_t per, uint64_t point, uint64_t word,
                           uint64_t rows, uint64_t row_length, SwapWordsPlace words, FarMemory& transform,
                           uint64_t transform_offset, void* buffer, int halves)
    : SwapPipelineStage(columns, per),
      m_forward(forward),
      m_point(point),
      m_word(word),
      m_rows(rows),
      m_row_length(row_length),
      m_words(words),
      m_transform(transform),
      m_transform_offset(transform_offset) {
    // With per = 2, rows = 4, point = 16 and word = 8 a half takes 192 bytes: its points at 0 and
    // its words at 128. Half 1 follows at 192 and the scratch of a two-half buffer at 384.
    const uint64_t points = per * rows;
    for (int h = 0; h < 2; h++) {
        m_points[h] = swap_stage_bytes(buffer) + h * (point + word) * points;
        m_words_area[h] = m_points[h] + point * points;
    }
    m_scratch = swap_stage_bytes(buffer) + halves * (point + word) * points;
}

bool SwapTopStage::in_window(uint64_t g) const {
    const uint64_t units = width(g);
    const uint64_t begin = word_position(g);
    // The span runs from the first row's piece to the end of the last row's. With 3 rows of 8
    // columns of 8 bytes, a 2-column group at position 0 ends at 2 * 64 + 16 = 144.
    const uint64_t end = begin + (m_rows - 1) * m_row_length * m_word + units * m_word;
    return begin < m_words.hi && end > m_words.lo && units != 0;
}

void SwapTopStage::read(uint64_t g, int h) {
    if (m_forward) {
        // Going forward just the upper bound matters, as the place where the words end and zeros
        // begin; lo is not used.
        m_words.far->gather_padded(m_words_area[h], m_words.base, word_position(g), m_words.hi, width(g) * m_word,
                                   m_row_length * m_word, m_rows);
    } else {
        m_transform.gather(m_points[h], point_place(g), width(g) * m_point, m_row_length * m_point, m_rows);
    }
}

// Writes from the area that read() did not fill, so compute() must convert between the two in the
// meantime. As these areas are apart, a derived stage may choose a refill() order other than the
// default.
void SwapTopStage::write(uint64_t g, int h) {
    if (m_forward) {
        m_transform.scatter(m_points[h], point_place(g), width(g) * m_point, m_row_length * m_point, m_rows);
    } else {
        m_words.far->scatter_window(m_words_area[h], m_words.base, word_position(g), m_words.lo, m_words.hi,
                                    width(g) * m_word, m_row_length * m_word, m_rows);
    }
}

void SwapTopStage::read_async(uint64_t g, int h, AsyncSlot& slot, AsyncLauncher& launcher) {
    if (m_forward) {
        m_words.far->gather_padded_async(slot, launcher, m_words_area[h], m_words.base, word_position(g),
                                         m_words.hi, width(g) * m_word, m_row_length * m_word, m_rows);
    } else {
        m_transform.gather_async(slot, launcher, m_points[h], point_place(g), width(g) * m_point,
                                 m_row_length * m_point, m_rows);
    }
}

void SwapTopStage::write_async(uint64_t g, int h, AsyncSlot& slot, AsyncLauncher& launcher) {
    if (m_forward) {
        m_transform.scatter_async(slot, launcher, m_points[h], point_place(g), width(g) * m_point,
                                  m_row_length * m_point, m_rows);
    } else {
        m_words.far->scatter_window_async(slot, launcher, m_words_area[h], m_words.base, word_position(g),
                                          m_words.lo, m_words.hi, width(g) * m_word, m_row_length * m_word, m_rows);
    }
}

}  // namespace kvp
