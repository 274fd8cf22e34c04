// The owning far float: its constructors, copies and moves on the tests'
// in-memory far memory, and its checkpoints over "disk-raid0" lane files:
// kept by renaming the files in place, rebuilt from the checkpoint file.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
#include "checkpoint/toy_far_number.h"
#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "farmemory/raid0_fixture.h"
#include "numbers/swap_fixture.h"
#include "numbers/number_views.h"
#include "support/console_capture.h"
#include "support/word_types.h"
#include "swap/swap_float_o.h"

namespace kvp {
namespace {

using test::InMemoryFarAllocator;
using test::view_words;

// The view points into the caller's vector twice and holds no words of its own, so the vector must
// outlive it and must not be resized while the view is in use.
template <typename W>
BigFloat<W> memory_view(std::vector<W>& words, int64_t exp, uint8_t sign) {
    return BigFloat<W>{words.data(), words.size(), exp, sign, words.data(), words.size()};
}

template <typename W>
class SwapFloatOwnerTest : public testing::Test {
protected:
    // Points the context at the fixture's one buffer and one allocator. A second call reassigns
    // that buffer, so a context from an earlier call should not be used after it.
    SwapContext context(uint64_t bytes) {
        // The extra word covers a byte count that is not a multiple of the word size, and keeps
        // the vector non-empty when bytes is smaller than a word.
        buffer_.assign(bytes / sizeof(W) + 1, 0);
        SwapContext c;
        c.memory_bytes = bytes;
        c.buffer = buffer_.data();
        c.far_allocator = &allocator_;
        return c;
    }
    // A fixture member, so it outlives the numbers a test body creates and can still take back
    // their arrays when they are destroyed.
    InMemoryFarAllocator allocator_;
    std::vector<W> buffer_;
};
TYPED_TEST_SUITE(SwapFloatOwnerTest, test::WordTypes);

TYPED_TEST(SwapFloatOwnerTest, AWordKeepsOneWordOfStorageEvenForZero) {
    using W = TypeParam;
    SwapFloatO<W> zero(this->allocator_, W(0));
    EXPECT_EQ(zero.L, 0u);
    EXPECT_EQ(zero.AL, 1u);
    EXPECT_EQ(zero.exp, 0);
    EXPECT_EQ(zero.sign, 1);
    ASSERT_NE(zero.storage, nullptr);
    EXPECT_EQ(zero.storage->size(), sizeof(W));
    EXPECT_EQ(zero.data, zero.storage.get());
    // A zero has L = 0, so its one word is reserved without being written; AL and the storage size
    // still count it.
    EXPECT_EQ(this->allocator_.bytes_written(), 0u);

    SwapFloatO<W> seven(this->allocator_, W(7));
    EXPECT_EQ(seven.L, 1u);
    EXPECT_EQ(view_words(seven), std::vector<W>{W(7)});
    EXPECT_EQ(seven.checkpoint_bytes(), sizeof(W));
}

TYPED_TEST(SwapFloatOwnerTest, ACopyOfAnInMemoryFloatHasFourSpareWords) {
    using W = TypeParam;
    std::vector<W> words{W(1), W(2), W(3)};
    SwapFloatO<W> x(this->allocator_, memory_view(words, -4, 0));
    EXPECT_EQ(view_words(x), words);
    // Three words plus four spare ones make AL 7. L stays 3, and the spare words show in the
    // storage size but not in the viewed words.
    EXPECT_EQ(x.AL, 7u);
    EXPECT_EQ(x.storage->size(), 7 * sizeof(W));
    EXPECT_EQ(x.exp, -4);
    EXPECT_EQ(x.sign, 0);
    EXPECT_EQ(x.T, 0u);
    EXPECT_EQ(x.name, "");
    EXPECT_TRUE(x.owns_storage);
}

TYPED_TEST(SwapFloatOwnerTest, CopiesOfAViewKeepTheTopPPlusTwoWords) {
    using W = TypeParam;
    std::vector<W> words(10);
    for (size_t i = 0; i < words.size(); i++) words[i] = static_cast<W>(100 + i);
    SwapFloatO<W> x(this->allocator_, memory_view(words, 3, 0));
    // p = 3 keeps 5 words and raises exp by 5; p = 100 and p = 0 keep all.
    const SwapContext context = this->context(2 * sizeof(W));
    // The buffer holds two words and the copy needs five, so it cannot pass through the buffer in
    // one piece. The words are stored lowest first: of 10 words the low five go, exp rises from 3
    // to 8 to keep the weight of the rest, and AL becomes 5 + 4 = 9.
    SwapFloatO<W> three(context, nullptr, x, 3);
    EXPECT_EQ(view_words(three), std::vector<W>(words.begin() + 5, words.end()));
    EXPECT_EQ(three.exp, 8);
    EXPECT_EQ(three.AL, 9u);
    EXPECT_EQ(three.sign, 0);
    // p = 100 asks for 102 words and the number has 10, so nothing is cut. p = 0 means no limit
    // here rather than a cut to two words. In both cases exp stays 3 and AL is 10 + 4 = 14.
    for (uint64_t p : {uint64_t(100), uint64_t(0)}) {
        SwapFloatO<W> all(context, nullptr, x, p);
        EXPECT_EQ(view_words(all), words);
        EXPECT_EQ(all.exp, 3);
        EXPECT_EQ(all.AL, 14u);
        EXPECT_NE(all.data, x.data);
    }
    // A zero view: no storage, sign 0.
    const uint64_t in_use = this->allocator_.bytes_in_use();
    // Assigning to the base type takes just the view: it shares x's array and owns nothing, so
    // changing its L and sign leaves x as it was.
    SwapFloat<W> zero = x;
    zero.L = 0;
    zero.sign = 1;
    // The sign is 1 on the way in and 0 on the way out, so a zero view yields the default empty
    // number instead of carrying its sign along. Unchanged bytes_in_use shows that no array was
    // allocated.
    SwapFloatO<W> none(context, nullptr, zero, 3);
    EXPECT_EQ(none.storage, nullptr);
    EXPECT_EQ(none.sign, 0);
    EXPECT_EQ(none.AL, 0u);
    EXPECT_EQ(this->allocator_.bytes_in_use(), in_use);
    // A buffer without a word: BufferTooSmallException ("", 0, 1).
    EXPECT_THROW(SwapFloatO<W>(this->context(sizeof(W) - 1), nullptr, x, 0), BufferTooSmallException);
}

TYPED_TEST(SwapFloatOwnerTest, DescribeWritesTheObjectBlockInWords) {
    using W = TypeParam;
    SwapFloatO<W> x;
    x.name = "P";
    x.T = 0;
    x.exp = -3;
    x.L = 5;
    x.AL = 9;
    x.sign = 0;
    EXPECT_EQ(x.describe(),
              "Object:\tP\r\n    T   :\t0\r\n    exp :\t-3\r\n    L   :\t5\r\n    AL  :\t9\r\n    sign:\t0\r\n");
    // The checkpoint size follows AL, not L: nine words are counted although five are in use.
    // Neither this nor describe() needs storage to be present.
    EXPECT_EQ(x.checkpoint_bytes(), 9 * sizeof(W));
    // T is a byte offset in the view and counts words in the block.
    x.T = 4 * sizeof(W);
    x.sign = 1;
    EXPECT_NE(x.describe().find("    T   :\t4\r\n"), std::string::npos);
    EXPECT_NE(x.describe().find("    sign:\t1\r\n"), std::string::npos);
}

TEST(SwapFloatOwner32, DescribeOfThe32BitNumberP) {
    SwapFloatO<uint32_t> x;
    x.name = "P";
    x.exp = -3;
    x.L = 5;
    x.AL = 9;
    // Nine allocated words of four bytes each give 36.
    EXPECT_EQ(x.checkpoint_bytes(), 36u);
}

TYPED_TEST(SwapFloatOwnerTest, AMovedFromNumberIsZeroAndTouchesNoFarMemory) {
    using W = TypeParam;
    std::vector<W> words{W(5), W(6)};
    SwapFloatO<W> a(this->allocator_, W(9));
    auto b = std::make_unique<SwapFloatO<W>>(this->allocator_, memory_view(words, 1, 1));
    // Kept as a raw pointer to compare identity: the moves below must hand on this very array
    // instead of making another one and copying the words.
    PersistentMemory* array = b->storage.get();
    b->name = "b";
    // The array that held the 9 is given up by a, which takes over b's array, name and fields. The
    // source ends with the same zero fields as a default number.
    a = std::move(*b);
    EXPECT_EQ(a.storage.get(), array);
    EXPECT_EQ(a.name, "b");
    EXPECT_EQ(view_words(a), words);
    EXPECT_EQ(b->L, 0u);
    EXPECT_EQ(b->AL, 0u);
    EXPECT_EQ(b->exp, 0);
    EXPECT_EQ(b->sign, 0);
    EXPECT_EQ(b->name, "");
    EXPECT_EQ(b->storage, nullptr);
    // Sampled after the last view_words call, so the destruction of the moved-from number is the
    // one thing between these values and the checks below.
    const uint64_t read = this->allocator_.bytes_read(), written = this->allocator_.bytes_written();
    const uint64_t in_use = this->allocator_.bytes_in_use();
    b.reset();
    EXPECT_EQ(this->allocator_.bytes_read(), read);
    EXPECT_EQ(this->allocator_.bytes_written(), written);
    EXPECT_EQ(this->allocator_.bytes_in_use(), in_use);

    // release_to_new: the same, into a new object.
    std::unique_ptr<Checkpointable> moved = a.release_to_new();
    // release_to_new returns the base type; the cast is valid because the object it made has the
    // same type as a. The data pointer has to follow storage to the same array, and AL is the 2 +
    // 4 from the first copy.
    auto& c = static_cast<SwapFloatO<W>&>(*moved);
    EXPECT_EQ(c.storage.get(), array);
    EXPECT_EQ(c.data, array);
    EXPECT_EQ(c.name, "b");
    EXPECT_EQ(c.L, 2u);
    EXPECT_EQ(c.AL, 6u);
    EXPECT_EQ(c.exp, 1);
    EXPECT_EQ(c.sign, 1);
    EXPECT_EQ(a.storage, nullptr);
    EXPECT_EQ(a.L, 0u);
    EXPECT_EQ(a.name, "");
}

TYPED_TEST(SwapFloatOwnerTest, StorageItDoesNotOwnOutlivesItsReplacement) {
    using W = TypeParam;
    SwapFloatO<W> kept(this->allocator_, W(4));
    const std::string name = kept.storage->name();
    kept.owns_storage = false;
    // The assignment must act on the old flag, false, before it takes the incoming one, true. Read
    // in the other order, the flag would have the old array deleted along with its name.
    kept = SwapFloatO<W>(this->allocator_, W(5));
    EXPECT_TRUE(this->allocator_.holds(name));
    // An owning number's files go with it.
    const std::string replaced = kept.storage->name();
    // The flag came over as true with the previous assignment, so this one does delete the array
    // it replaces.
    kept = SwapFloatO<W>();
    EXPECT_FALSE(this->allocator_.holds(replaced));
}

// The residue of the value, read in chunks of any buffer, against Horner's
// rule modulo 2^61 - 1 over the words; every chunk but the lowest starts on a
// multiple of the largest power of two of words the buffer holds, wherever
// the number starts in its storage.
TYPED_TEST(SwapFloatOwnerTest, TheValueResidueReadsAlignedChunksOfAnyBuffer) {
    using W = TypeParam;
    constexpr uint64_t p = (uint64_t(1) << 61) - 1;
    std::mt19937_64 rng(29);
    std::vector<W> words(1000);
    for (W& w : words) w = static_cast<W>(rng());
    for (uint64_t dropped : {uint64_t(0), uint64_t(1), uint64_t(37)}) {
        for (uint8_t sign : {uint8_t(0), uint8_t(1)}) {
            SwapFloatO<W> x(this->allocator_, memory_view(words, 3, sign));
            // The low words dropped: the number starts inside its storage.
            x.T += dropped * sizeof(W);
            x.L -= dropped;
            x.exp += static_cast<int64_t>(dropped);
            // h * 2^bits as h * (2^bits - 1) + h, in 128 bits.
            const unsigned __int128 top = uint64_t(~W(0));
            unsigned __int128 h = 0;
            // Runs from the top word down and stops above the dropped ones. Since h is below 2^61
            // and a word has at most 64 bits, h * 2^bits plus a word stays below 2^126 and cannot
            // overflow 128 bits.
            for (uint64_t i = words.size(); i-- > dropped;) h = (h * top + h + words[i]) % p;
            // Each unit of exp is one whole word, so it multiplies the residue by 2^bits once
            // more.
            for (int64_t e = 0; e < x.exp; e++) h = (h * top + h) % p;
            // Sign 0 is negative, so its residue is p - h. The final reduction turns the p that h
            // = 0 would give back into 0.
            const uint64_t want = sign != 0 ? uint64_t(h) : (p - uint64_t(h)) % p;
            for (uint64_t chunk : {uint64_t(1), uint64_t(3), uint64_t(64), uint64_t(100), uint64_t(1000)}) {
                SCOPED_TRACE("dropped " + std::to_string(dropped) + ", sign " + std::to_string(sign) + ", chunk " +
                             std::to_string(chunk));
                std::vector<uint64_t> starts;
                // Records the byte offset of each load, in order, and ignores stores. The offsets
                // count from the start of the array, not from T, which is what makes the alignment
                // check meaningful for a number that begins inside it.
                this->allocator_.set_failure_hook([&](const test::InMemoryFarArray&, bool store, uint64_t offset,
                                                      uint64_t) {
                    if (!store) starts.push_back(offset);
                });
                std::vector<W> buffer(chunk);
                EXPECT_EQ(x.value_residue(buffer.data(), chunk * sizeof(W)), want);
                // The hook holds a reference to starts, which dies at the end of this pass, so it
                // has to be removed first.
                this->allocator_.set_failure_hook(nullptr);
                // A 100-word buffer gives a granule of 64 words, a 3-word one gives 2 and a
                // 1000-word one gives 512.
                const uint64_t granule = std::bit_floor(chunk) * sizeof(W);
                ASSERT_FALSE(starts.empty());
                // Reading goes from the top down, as Horner's rule needs, so the last load is the
                // lowest chunk. It begins exactly at T, which with 37 words dropped is no multiple
                // of 64 words; the loop below therefore leaves it out.
                EXPECT_EQ(starts.back(), x.T);
                for (size_t i = 0; i + 1 < starts.size(); i++) EXPECT_EQ(starts[i] % granule, 0u) << i;
            }
        }
    }
}

// ---------------------------------------------------------------- checkpoints over disk-raid0

test::Raid0Shape two_lanes() {
    test::Raid0Shape shape;
    shape.lanes = 2;
    return shape;
}

// The object files under the swap path, lock files left out; with an
// allocator, once its lanes have deleted those of destroyed objects.
std::vector<std::string> swap_object_files(const test::Raid0* raid = nullptr) {
    // Lanes delete files later than the objects are destroyed, so without this wait a listing
    // could still show files on their way out.
    if (raid != nullptr) (*raid)->settle();
    std::vector<std::string> found;
    for (const std::string& f : test::files_under("swap")) {
        if (f.find("kqs.lock") == std::string::npos) found.push_back(f);
    }
    return found;
}

template <typename W>
class SwapFloatCheckpointTest : public test::CheckpointFolderTest {};
TYPED_TEST_SUITE(SwapFloatCheckpointTest, test::WordTypes);

TYPED_TEST(SwapFloatCheckpointTest, AKeptNumberIsRenamedInPlaceAndComesBackWhole) {
    using W = TypeParam;
    std::mt19937_64 rng(sizeof(W));
    std::vector<W> words(5000);
    for (W& w : words) w = static_cast<W>(rng());
    // Three zero words below: stripped, they leave T three words in.
    std::vector<W> padded(3, 0);
    padded.insert(padded.end(), words.begin(), words.end());
    // Forces the top word to be non-zero, in both vectors alike so that they still compare equal.
    padded.back() |= 1;
    words.back() |= 1;

    uint64_t t_bytes = 0;
    {
        test::ConsoleCapture quiet;
        test::Raid0 raid(two_lanes());
        KeyValueManager manager(test::toy_version, "");
        auto frame = manager.function_begin("SwapFloat::kept()", 1);
        ASSERT_EQ(frame->get_step(), 0u);
        SwapFloatO<W> x(*raid.allocator, memory_view(padded, -7, 0));
        std::vector<W> buffer(64);
        // Stripping moves the start instead of the words: T becomes three words, L drops from 5003
        // to 5000 and exp rises from -7 to -4, while AL stays 5003 + 4 = 5007. The resumed half
        // checks these same values.
        x.strip_low_zeros(buffer.data(), buffer.size() * sizeof(W));
        t_bytes = x.T;
        ASSERT_EQ(t_bytes, 3 * sizeof(W));
        const std::string generated = x.storage->name();

        const uint64_t written = raid->bytes_written();
        frame->begin_step(1);
        // The frame takes the number over and leaves x empty, so from here on the returned
        // reference is the one to use.
        auto& kept = static_cast<SwapFloatO<W>&>(frame->process_object(*raid.allocator, "X", 0, x));
        frame->commit_checkpoint();
        // Renamed, never copied.
        EXPECT_EQ(raid->bytes_written(), written);
        EXPECT_EQ(x.storage, nullptr);
        EXPECT_TRUE(std::regex_match(kept.name, std::regex("kqr_checkpoint[0-9]+_0_X\\.sf"))) << kept.name;
        EXPECT_EQ(kept.storage->name(), kept.name);
        EXPECT_EQ(kept.T, t_bytes);
        EXPECT_EQ(view_words(kept), words);
        const std::vector<std::string> files = swap_object_files(&raid);
        EXPECT_FALSE(files.empty());
        // Every remaining file must carry the new name and none the generated one, which shows
        // that the rename reached all lanes; the two finds below then confirm a file in each lane
        // folder.
        for (const std::string& f : files) {
            EXPECT_NE(f.find(kept.name), std::string::npos) << f;
            EXPECT_EQ(f.find(generated), std::string::npos) << f;
        }
        EXPECT_NE(std::find(files.begin(), files.end(), "kqs-0/" + kept.name), files.end());
        EXPECT_NE(std::find(files.begin(), files.end(), "kqs-1/" + kept.name), files.end());
        // The process ends here: frame, manager and allocator go.
    }
    ASSERT_TRUE(std::filesystem::exists(checkpoint_file_name));
    {
        test::Raid0 raid(two_lanes());
        KeyValueManager resumed(KeyValueManager::Resume{}, test::toy_version);
        auto frame = resumed.function_begin("SwapFloat::kept()", 1);
        // Step 1 was committed before the first scope ended, so the resumed frame reports 1 rather
        // than 0.
        ASSERT_EQ(frame->get_step(), 1u);
        frame->begin_step(1);
        SwapFloatO<W> empty;
        // On resume the object passed in is a placeholder: the frame returns X rebuilt from the
        // checkpoint, with its words read through a new allocator.
        auto& x = static_cast<SwapFloatO<W>&>(frame->process_object(*raid.allocator, "X", 0, empty));
        frame->commit_checkpoint();
        // Rules out a pass by accident: the offset must be restored as non-zero, not merely match.
        EXPECT_NE(x.T, 0u);
        EXPECT_EQ(x.T, t_bytes);
        EXPECT_EQ(x.L, words.size());
        EXPECT_EQ(x.AL, padded.size() + 4);
        EXPECT_EQ(x.exp, -4);
        EXPECT_EQ(x.sign, 0);
        EXPECT_EQ(x.data, x.storage.get());
        EXPECT_EQ(view_words(x), words);
        // The frame goes before the checkpoint is deleted, and the allocator goes at the end of
        // the scope, so the listing afterwards needs no wait.
        frame.reset();
        resumed.delete_checkpoint();
    }
    EXPECT_FALSE(std::filesystem::exists(checkpoint_file_name));
    EXPECT_TRUE(swap_object_files().empty());
}

// Step 1 makes X; step 2 keeps it again through checkpoint_swap_float, which
// restores it when the run resumes at step 2. Returns X's words.
std::vector<uint64_t> run_two_steps(CheckpointManager& manager, FileAllocator& allocator, int stop_after) {
    auto frame = manager.function_begin("SwapFloat::two()", 2);
    const uint64_t s = frame->get_step();
    SwapFloatO<uint64_t>* x = nullptr;
    // A fresh run (0) builds X, a run resumed at 1 passes an empty local and gets X back from the
    // frame, and a run resumed at 2 skips this block with x still null.
    if (s <= 1) {
        SwapFloatO<uint64_t> local;
        if (s == 0) {
            std::vector<uint64_t> w{11, 12, 13, 14};
            local = SwapFloatO<uint64_t>(allocator, memory_view(w, 2, 1));
        }
        frame->begin_step(1);
        // The local dies at the end of this block, so x must point at the object the frame holds.
        x = &static_cast<SwapFloatO<uint64_t>&>(frame->process_object(allocator, "X", 0, local));
        frame->commit_checkpoint();
        if (stop_after == 1) throw test::ToyStopped{};
    }
    frame->begin_step(2);
    // Null is allowed when resuming at step 2, where X comes from the checkpoint. In the other two
    // cases x was set above and is kept again.
    x = &checkpoint_swap_float(*frame, allocator, s == 2 ? nullptr : x, kvp::ObjectFigure::none());
    frame->commit_checkpoint();
    if (stop_after == 2) throw test::ToyStopped{};
    // The words are read into the result before the frame is destroyed on return.
    return view_words(*x);
}

using SwapFloatCheckpoint64 = test::CheckpointFolderTest;

TEST_F(SwapFloatCheckpoint64, CheckpointSwapFloatKeepsAndRestoresTheNumber) {
    const std::vector<uint64_t> expected{11, 12, 13, 14};
    // Stopping after step 1 resumes with s = 1, stopping after step 2 with s = 2, so both ways of
    // getting X back are covered. The second run passes 0, which matches neither stop and lets it
    // finish.
    for (int stop : {1, 2}) {
        SCOPED_TRACE(stop);
        {
            test::ConsoleCapture quiet;
            test::Raid0 raid(two_lanes());
            KeyValueManager manager(test::toy_version, "");
            EXPECT_THROW(run_two_steps(manager, *raid.allocator, stop), test::ToyStopped);
        }
        test::Raid0 raid(two_lanes());
        KeyValueManager resumed(KeyValueManager::Resume{}, test::toy_version);
        EXPECT_EQ(run_two_steps(resumed, *raid.allocator, 0), expected);
        resumed.delete_checkpoint();
        EXPECT_TRUE(swap_object_files(&raid).empty());
    }
}

TEST_F(SwapFloatCheckpoint64, NoObjectWhileRunningIsAContractViolation) {
    test::Raid0 raid(two_lanes());
    KeyValueManager manager(test::toy_version, "");
    auto frame = manager.function_begin("SwapFloat::null()", 1);
    frame->begin_step(1);
    // Caught by hand instead of with EXPECT_THROW, because the function and message fields are
    // compared as well. The manager is new and nothing is being resumed, so there is no stored X
    // to stand in for the null pointer.
    try {
        checkpoint_swap_float(*frame, *raid.allocator, nullptr, kvp::ObjectFigure::none());
        ADD_FAILURE() << "no exception";
    } catch (const StringException& e) {
        EXPECT_EQ(e.function, "KeyValueStackFrame::process_checkpointable()");
        EXPECT_EQ(e.message, "Contract Violation - Null recheckpoint.");
    }
}

}  // namespace
}  // namespace kvp
