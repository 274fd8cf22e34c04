/*
 * Sizes the blocks and buffers of a group list, computes and checks parity in the path buffers,
 * and maps a strided request onto the rows of one group. Groups and paths come first, then
 * compute_block_sizes, then set_buffer_size, since rows per buffer depend on block size. The
 * parity methods share one addressing: slot s starts at s x block_bytes in every path buffer, and
 * the last path holds parity. StripeCursor uses the same block size to find which rows a group has
 * to move.
 */
#include "farmemory/raid_groups.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

#include "core/console.h"
#include "core/raise.h"
#include "platform/files/paths.h"

namespace kvp {

namespace {

constexpr uint64_t page_bytes = 4096;
// 256 KiB, the floor for the block of the group with the most data paths; that group has the
// smallest block, so the others lie at or above it.
constexpr uint64_t min_widest_block = 262144;
constexpr uint64_t min_buffer_bytes = 1048576;
constexpr uint64_t chunk_words = 8;  // one 64-byte chunk

uint64_t saturating_add(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

uint64_t saturating_mul(uint64_t a, uint64_t b) {
    if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
    return a * b;
}

// Buffers are only 4096-aligned as regions, so words are moved with memcpy;
// the compiler keeps them in registers.
inline uint64_t load_word(const unsigned char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

inline void store_word(unsigned char* p, uint64_t w) { std::memcpy(p, &w, sizeof w); }

}  // namespace

// folder is built from the member path because path_text has already been moved from. With
// group_text "02-" and index 1 the folder is "kqs-02-1" under the path.
RaidPath::RaidPath(std::string path_text, const std::string& group_text, size_t index)
    : path(std::move(path_text)), folder(join_path(path, "kqs-" + group_text + std::to_string(index))) {
    ::mkdir(folder.c_str(), 0775);
}

void RaidGroup::add_path(const std::string& path, const std::string& group_text) {
    if (paths.size() >= max_raid_paths)
        throw_invalid_parameters("", "The maximum number of paths per group has been exceeded.");
    const bool writable = path_check(path);
    if (!writable) {
        Console::print("Unable to write to: " + path, 'Y');
        Console::println();
        Console::print("Marking drive as failed.");
        Console::println();
        Console::println_white();
        failed_paths++;
    }
    // A path that cannot be written is still added, flagged with -1, so that later paths keep
    // their index and the parity path stays last. failed_paths has already counted it against the
    // tolerance.
    paths.emplace_back(path, group_text, paths.size());
    paths.back().status = writable ? 0 : -1;
}

uint64_t RaidGroupShape::data_paths() const {
    switch (type) {
        case 0:
            return paths;
        case 1:
            return paths == 0 ? 0 : paths - 1;
        default:
            return 0;
    }
}

// Finds one row size that all groups share, so that each takes equal bytes per row; a block of 0
// marks a group without data paths. With 2 and 3 data paths the lcm of 8192 and 12288 is 24576 and
// the widest block 8192. Five doublings make them 786432 and 262144, so the blocks are 393216 and
// 262144, and both rows hold 786432 bytes.
std::vector<uint64_t> raid_block_bytes(const std::vector<RaidGroupShape>& groups) {
    std::vector<uint64_t> blocks(groups.size(), 0);
    uint64_t lcm = 1, widest = 1;
    for (const RaidGroupShape& g : groups) {
        const uint64_t d = g.data_paths();
        if (d == 0) continue;
        lcm = std::lcm(lcm, d * page_bytes);
        widest = std::max(widest, d);
    }
    // An lcm below widest would make widest_block 0, and doubling 0 would never end the loop
    // below.
    if (groups.empty() || lcm < widest) return blocks;
    uint64_t widest_block = lcm / widest;
    while (widest_block < min_widest_block) {
        widest_block *= 2;
        lcm *= 2;
    }
    for (size_t i = 0; i < groups.size(); i++) {
        const uint64_t d = groups[i].data_paths();
        if (d != 0) blocks[i] = lcm / d;
    }
    return blocks;
}

uint64_t raid_path_buffer_request(uint64_t bytes) {
    if (static_cast<int64_t>(bytes) < 0) return static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return std::max(bytes, min_buffer_bytes);
}

namespace {

// A group's path buffers: a huge request per path must not wrap the total
// into a small one.
uint64_t group_buffer_bytes(uint64_t paths, uint64_t rows, uint64_t block_bytes) {
    return saturating_mul(saturating_mul(paths, rows), block_bytes);
}

}  // namespace

// Foretells the total that set_buffer_size reaches for the same shapes, parity buffers included,
// so both must use the same steps. They differ for no groups: 0 here, the request itself there.
uint64_t raid_buffer_bytes(const std::vector<RaidGroupShape>& groups, uint64_t bytes) {
    const uint64_t request = raid_path_buffer_request(bytes);
    const std::vector<uint64_t> blocks = raid_block_bytes(groups);
    uint64_t total = 0;
    for (size_t i = 0; i < groups.size(); i++) {
        if (groups[i].data_paths() == 0) continue;
        total = saturating_add(total, group_buffer_bytes(groups[i].paths, raid_rows_per_buffer(request, blocks[i]),
                                                         blocks[i]));
    }
    return total;
}

uint64_t RaidGroup::data_paths() const { return RaidGroupShape{type, paths.size()}.data_paths(); }

// Goes below 0 once a group has lost more than it survives: one failed path gives 0 for type 1 and
// -1 for type 0.
int32_t RaidGroup::tolerated_failures() const { return (type == 1 ? 1 : 0) - failed_paths; }

void RaidGroup::check_slots(const char* function, uint64_t s, uint64_t n) const {
    // Callers size the slots from rows per buffer; a slip here would write
    // past a path buffer, so it is refused outright.
    const uint64_t end = saturating_mul(saturating_add(s, n), block_bytes);
    for (const RaidPath& p : paths)
        if (n != 0 && (p.data() == nullptr || end > p.buffer->size))
            throw_invalid_parameters(function, "The slot range lies outside a path buffer.");
    if (block_bytes % (chunk_words * sizeof(uint64_t)) != 0)
        throw_invalid_parameters(function, "The block size is not a multiple of 64 bytes.");
}

// Parity is the complement of the XOR of the data paths, so all paths together XOR to all ones.
// Data bytes 0x0F and 0x3C XOR to 0x33, parity is 0xCC, and the three give 0xFF. Blocks that are
// zero on every path therefore fail check_parity.
void RaidGroup::xor_parity(uint64_t s, uint64_t n) {
    check_slots("RaidGroup::xor_parity()", s, n);
    if (paths.empty() || n == 0) return;
    const uint64_t begin = s * block_bytes, end = (s + n) * block_bytes;
    const size_t last = paths.size() - 1;
    for (uint64_t at = begin; at < end; at += 64) {
        uint64_t w[chunk_words];
        for (uint64_t i = 0; i < chunk_words; i++) w[i] = ~uint64_t{0};
        for (size_t p = 0; p < last; p++) {
            const unsigned char* src = paths[p].data() + at;
            for (uint64_t i = 0; i < chunk_words; i++) w[i] ^= load_word(src + 8 * i);
        }
        unsigned char* dst = paths[last].data() + at;
        for (uint64_t i = 0; i < chunk_words; i++) store_word(dst + 8 * i, w[i]);
    }
}

// Folds every path but k, parity included, from the same all-ones start: with 0x3C lost, 0x0F and
// 0xCC give 0x3C again. The other paths' slots must hold good data first.
void RaidGroup::rebuild_path(uint64_t s, uint64_t n, uint64_t k) {
    check_slots("RaidGroup::rebuild_path()", s, n);
    // The parity path, and a path the group does not have, are left alone.
    if (paths.empty() || k + 1 >= paths.size() || n == 0) return;
    const uint64_t begin = s * block_bytes, end = (s + n) * block_bytes;
    for (uint64_t at = begin; at < end; at += 64) {
        uint64_t w[chunk_words];
        for (uint64_t i = 0; i < chunk_words; i++) w[i] = ~uint64_t{0};
        for (size_t p = 0; p < paths.size(); p++) {
            if (p == k) continue;
            const unsigned char* src = paths[p].data() + at;
            for (uint64_t i = 0; i < chunk_words; i++) w[i] ^= load_word(src + 8 * i);
        }
        unsigned char* dst = paths[k].data() + at;
        for (uint64_t i = 0; i < chunk_words; i++) store_word(dst + 8 * i, w[i]);
    }
}

int32_t RaidGroup::check_parity(uint64_t s, uint64_t n) const {
    check_slots("RaidGroup::check_parity()", s, n);
    if (paths.empty() || n == 0) return 0;
    const uint64_t begin = s * block_bytes, end = (s + n) * block_bytes;
    uint64_t bad = 0;  // any zero bit of the folded words
    for (uint64_t at = begin; at < end; at += 64) {
        uint64_t w[chunk_words];
        const unsigned char* first = paths[0].data() + at;
        for (uint64_t i = 0; i < chunk_words; i++) w[i] = load_word(first + 8 * i);
        for (size_t p = 1; p < paths.size(); p++) {
            const unsigned char* src = paths[p].data() + at;
            for (uint64_t i = 0; i < chunk_words; i++) w[i] ^= load_word(src + 8 * i);
        }
        for (uint64_t i = 0; i < chunk_words; i++) bad |= ~w[i];
    }
    return bad == 0 ? 0 : raid_parity_mismatch;
}

// Like check_parity, but a 64-byte chunk that is zero on every path also passes, as in file ranges
// never written, which read as zeros. A single set bit on any path makes the full rule apply to
// that chunk.
int32_t RaidGroup::check_stored_parity(uint64_t s, uint64_t n) const {
    check_slots("RaidGroup::check_stored_parity()", s, n);
    if (paths.empty() || n == 0) return 0;
    const uint64_t begin = s * block_bytes, end = (s + n) * block_bytes;
    for (uint64_t at = begin; at < end; at += 64) {
        uint64_t folded = ~uint64_t{0}, any = 0;
        for (uint64_t i = 0; i < chunk_words; i++) {
            uint64_t w = 0;
            for (const RaidPath& p : paths) {
                const uint64_t word = load_word(p.data() + at + 8 * i);
                w ^= word;
                any |= word;
            }
            folded &= w;
        }
        if (any != 0 && folded != ~uint64_t{0}) return raid_parity_mismatch;
    }
    return 0;
}

void RaidGroupList::add_group(int32_t type) {
    if (groups.size() >= max_raid_groups)
        throw_invalid_parameters("", "The maximum number of groups has been exceeded.");
    groups.emplace_back(type);
}

// The group number is padded to two digits, so group 3 gives "03-". at() throws for a group that
// does not exist.
void RaidGroupList::add_path(size_t group, const std::string& path) {
    std::string text = std::to_string(group);
    if (text.size() < 2) text.insert(0, 2 - text.size(), '0');
    groups.at(group).add_path(path, text + "-");
}

void RaidGroupList::compute_block_sizes() {
    std::vector<RaidGroupShape> shapes;
    for (const RaidGroup& g : groups) shapes.push_back({g.type, g.paths.size()});
    const std::vector<uint64_t> blocks = raid_block_bytes(shapes);
    for (size_t i = 0; i < groups.size(); i++) {
        // A group without data paths keeps the block size it had.
        if (blocks[i] != 0) groups[i].block_bytes = blocks[i];
    }
}

void RaidGroupList::set_buffer_size(uint64_t bytes) {
    const uint64_t a = raid_path_buffer_request(bytes);
    buffer_bytes_per_path = a;
    total_buffer_bytes = 0;
    if (groups.empty()) {
        total_buffer_bytes = a;
        return;
    }
    for (RaidGroup& g : groups) {
        if (g.data_paths() == 0) continue;
        g.rows_per_buffer = raid_rows_per_buffer(a, g.block_bytes);
        total_buffer_bytes = saturating_add(total_buffer_bytes,
                                            group_buffer_bytes(g.paths.size(), g.rows_per_buffer, g.block_bytes));
    }
}

bool RaidGroupList::is_usable() const {
    // all_of is true for an empty list, so that case needs its own answer.
    if (groups.empty()) return false;
    return std::all_of(groups.begin(), groups.end(), [](const RaidGroup& g) { return g.data_paths() >= 1; });
}

// unit is this group's bytes in one row, row_size those of all groups. The walk starts at the row
// holding offset, as no earlier row can be touched. Without data paths row_size is 0, and the test
// avoids dividing by it.
StripeCursor::StripeCursor(const RaidGroup& raid_group, uint64_t groups, uint64_t group, uint64_t max_rows,
                           uint64_t offset, uint64_t stride, uint64_t length, uint64_t count)
    : block_bytes(raid_group.block_bytes),
      data_paths(raid_group.data_paths()),
      groups(groups),
      group(group),
      max_rows(max_rows),
      offset(offset),
      stride(stride),
      length(length),
      count(count),
      unit(data_paths * block_bytes),
      row_size(unit * groups),
      current_row(row_size == 0 ? 0 : offset / row_size) {}

// Returns the next run of consecutive rows in which one block touches this group's unit. With 2
// groups, unit 100 and a block of 400 bytes at 50, group 0 gets rows 0 to 2, partial at both ends,
// and group 1 gets rows 0 and 1 whole. Rows are not revisited, so blocks must ascend without
// overlapping.
bool StripeCursor::next(StripeRun& run) {
    run = StripeRun{};
    // Without a unit every block would lie past every row: nothing to walk.
    if (current_block >= count || row_size == 0) return false;
    uint64_t rows_found = 0;
    uint64_t s = 0;
    for (;;) {
        s = offset + stride * current_block;
        const uint64_t e = s + length;
        const uint64_t us = unit * (group + groups * current_row);
        const uint64_t ue = us + unit;
        if (s >= ue) {
            current_row++;
            continue;
        }
        if (e <= us) {
            current_block++;
            // When the last block misses this group, the result is still true with run as reset
            // above, so callers must accept a run without rows.
            if (current_block >= count || rows_found > 0) break;
            continue;
        }
        if (rows_found == 0) {
            run.first_row = current_row;
            run.block = current_block;
            run.partial_first = s > us;
        }
        rows_found++;
        run.rows = rows_found;
        if (e < ue) {
            current_block++;
            run.partial_last = true;
            break;
        }
        current_row++;
        // The block stays current and the row has moved on, so the next call continues the same
        // block.
        if (rows_found == max_rows) return true;
    }
    // s still belongs to the block just left, so this is where the next one starts. A wide stride
    // jumps straight to its row; the test keeps the walk from going back.
    const uint64_t next_start = s + stride;
    if (next_start / row_size > current_row) current_row = next_start / row_size;
    return true;
}

}  // namespace kvp
