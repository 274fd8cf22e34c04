// The program's strided passes and row passes: a levels of every prime's
// transform over 2^a compact blocks, through one prime's work blocks at a
// time. Forward: the outer levels move the blocks from the compact spectrum
// to the work blocks (streaming loads), the inner levels run there and the
// last one writes them back twisted (streaming stores); the inverse mirrors
// it. Two or three levels run in place on the compact blocks instead and
// leave the work area alone. Work block r at work + r c f vectors, compact
// block r of the prime at data + r e (n e) vectors, twist entry r at
// tw + r. No fence: the tasks that call them issue it.
#pragma once

#include <cstdint>

#include "transforms/ntt32/ntt32_plan.h"
#include "transforms/ntt32/ntt32_records.h"
#include "transforms/ntt32/ntt32_tables.h"
#include "transforms/ntt32/ntt32_twiddle_records.h"

namespace kvp {

// Outer levels of an entry: min(a - 2, 3) up to 7, five up to 11, then the
// largest multiple of three not above a / 2.
uint32_t ntt32_pass_outer_levels(uint32_t a);

// == Ntt32PassSet::pass_fwd_top / pass_inv_top; the work area holds 2^a
// blocks of f vectors. Prime i's blocks at data + 8 i e words, its entries
// record.prime_entries(i).
void ntt32_pass_fwd_top(const Ntt32Tables& tables, const Ntt32Plan& plan, uint32_t a, uint32_t* work, uint32_t* data,
                        uint64_t e, const Ntt32TwiddleRecord& record);
void ntt32_pass_inv_top(const Ntt32Tables& tables, const Ntt32Plan& plan, uint32_t a, uint32_t* work, uint32_t* data,
                        uint64_t e, const Ntt32TwiddleRecord& record);

// == Ntt32PassSet::row_pass_fwd / row_pass_inv: count consecutive groups of
// 2^g blocks, group k at work + (k << g) c f, data + (k << g) e (n e) and
// tw + (k << g). Forward work canonical in, compact out canonical; inverse
// compact any 32-bit word in, work lazy out.
void ntt32_row_pass_fwd(const Ntt32Tables& tables, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t g,
                        uint64_t count, uint32_t* work, uint64_t c, uint32_t* data, uint64_t e, Ntt32TwiddleRow* tw);
void ntt32_row_pass_inv(const Ntt32Tables& tables, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t g,
                        uint64_t count, uint32_t* work, uint64_t c, const uint32_t* data, uint64_t e,
                        Ntt32TwiddleRow* tw);
// One group of 2^a blocks: the outer a - g levels as column passes on the
// work blocks, the inner g (ntt32_top_split_levels) by row passes.
void ntt32_row_group_fwd(const Ntt32Tables& tables, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t a,
                         uint32_t* work, uint64_t c, uint32_t* data, uint64_t e, Ntt32TwiddleRow* tw);
void ntt32_row_group_inv(const Ntt32Tables& tables, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t a,
                         uint32_t* work, uint64_t c, const uint32_t* data, uint64_t e, Ntt32TwiddleRow* tw);

}  // namespace kvp
