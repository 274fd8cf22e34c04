// A checkpointable far number of the tests (a PersistentMemory with view
// fields, through the shared object block) and a three-step toy function
// that checkpoints such numbers the way every swap-mode function does.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checkpoint/checkpoint_manager.h"
#include "checkpoint/checkpointable.h"
#include "farmemory/far_memory.h"

namespace kvp::test {

// The version text the tests' checkpoints carry.
inline constexpr const char* toy_version = "Kalvenor test build";

template <typename W>
class ToyFarNumber final : public Checkpointable {
public:
    std::unique_ptr<PersistentMemory> storage;
    FarObjectBlock view;  // its name is unused: the object's name is `name`

    ToyFarNumber() = default;
    ~ToyFarNumber() override { FarObjectBlock::drop_storage(storage, owns_storage); }

    // `words` stored `offset` words into a new array of `allocated` words.
    static std::unique_ptr<ToyFarNumber> make(FileAllocator& allocator, const std::vector<W>& words, int64_t offset,
                                              int64_t allocated, int64_t exponent, bool sign) {
        auto number = std::make_unique<ToyFarNumber>();
        number->storage = allocator.create(static_cast<uint64_t>(allocated) * sizeof(W));
        number->view.offset = offset;
        number->view.length = static_cast<int64_t>(words.size());
        number->view.allocated = allocated;
        number->view.exponent = exponent;
        number->view.sign = sign;
        if (!words.empty()) number->storage->store(words.data(), number->view.byte_offset(sizeof(W)), words.size() * sizeof(W));
        return number;
    }

    std::vector<W> words() const {
        std::vector<W> out(static_cast<size_t>(view.length));
        if (!out.empty()) storage->load(out.data(), view.byte_offset(sizeof(W)), out.size() * sizeof(W));
        return out;
    }

    uint64_t checkpoint_bytes() const override { return static_cast<uint64_t>(view.allocated) * sizeof(W); }
    void rename_storage(const std::string& file_name, bool read_only) override {
        if (storage) storage->rename(file_name, read_only);
    }
    void sync_storage() override {
        if (storage) storage->sync();
    }
    std::unique_ptr<Checkpointable> release_to_new() override {
        auto fresh = std::make_unique<ToyFarNumber>();
        fresh->name = std::move(name);
        fresh->owns_storage = owns_storage;
        fresh->storage = std::move(storage);
        fresh->view = view;
        name.clear();
        view = FarObjectBlock{};
        return fresh;
    }
    std::string describe() const override {
        FarObjectBlock block = view;
        block.name = name;
        std::string text;
        block.describe(text);
        return text;
    }
    const char* load_checkpoint(const char* cursor, FileAllocator& allocator) override {
        cursor = view.load(cursor, allocator, sizeof(W), storage);
        name = view.name;
        return cursor;
    }
    uint32_t word_bytes() const override { return sizeof(W); }
    // A stand-in digest of the value below 2^61: its words, exponent and
    // sign; the frames only compare it.
    uint64_t value_residue(void*, uint64_t) const override {
        if (view.length == 0) return 0;
        uint64_t h = 1469598103934665603ull;
        auto mix = [&h](uint64_t x) { h = (h ^ x) * 1099511628211ull; };
        for (W w : words()) mix(w);
        mix(static_cast<uint64_t>(view.exponent));
        mix(view.sign ? 1 : 0);
        return h >> 3;
    }
};

// Thrown by the toy function after the commit it was told to stop at.
struct ToyStopped {};

struct ToyOptions {
    int stop_after_commit = 0;  // 0: run to the end
    const char* function_name = "Toy::run()";
    uint64_t last_step = 3;
    int64_t length = 37;  // the words of A
};

// Step 1: A (T = 2 words into its array, sign set) and n. Step 2: B = 3A + 1
// word by word, A kept again, n asserted. Step 3: C = A + B, B kept again.
// Returns C's words. Resuming at any step replays its entry and goes on.
template <typename W>
std::vector<W> run_toy(CheckpointManager& manager, FileAllocator& allocator, const ToyOptions& options = {}) {
    using Number = ToyFarNumber<W>;
    auto frame = manager.function_begin(options.function_name, options.last_step);
    const uint64_t s = frame->get_step();
    auto commit = [&](int step) {
        frame->commit_checkpoint();
        if (step == options.stop_after_commit) throw ToyStopped{};
    };
    Number* a = nullptr;
    Number* b = nullptr;
    Number* c = nullptr;
    int64_t n = options.length;

    if (s <= 1) {
        std::unique_ptr<Number> local;
        if (s == 0) {
            std::vector<W> words(static_cast<size_t>(n));
            for (size_t i = 0; i < words.size(); i++) words[i] = static_cast<W>(0x9E3779B97F4A7C15ull * (i + 1));
            local = Number::make(allocator, words, 2, n + 5, -4, true);
        } else {
            local = std::make_unique<Number>();
        }
        frame->begin_step(1);
        a = &static_cast<Number&>(frame->process_object(allocator, "A", 0, *local));
        frame->process_sL("n:", n);
        commit(1);
    }
    if (s <= 2) {
        std::unique_ptr<Number> local;
        if (s < 2) {
            std::vector<W> words = a->words();
            for (W& w : words) w = static_cast<W>(w * 3 + 1);
            local = Number::make(allocator, words, 0, n, 0, false);
        } else {
            local = std::make_unique<Number>();
        }
        frame->begin_step(2);
        if (s == 2) {
            a = &static_cast<Number&>(frame->process_checkpointable(allocator, std::make_unique<Number>()));
        } else {
            frame->process_checkpointable(*a);
        }
        b = &static_cast<Number&>(frame->process_object(allocator, "B", 0, *local));
        frame->assert_sL("n:", n);
        commit(2);
    }
    {
        std::unique_ptr<Number> local;
        if (s < 3) {
            std::vector<W> x = a->words();
            std::vector<W> y = b->words();
            for (size_t i = 0; i < x.size(); i++) x[i] = static_cast<W>(x[i] + y[i]);
            local = Number::make(allocator, x, 1, n + 1, 0, false);
        } else {
            local = std::make_unique<Number>();
        }
        frame->begin_step(3);
        if (s == 3) {
            b = &static_cast<Number&>(frame->process_checkpointable(allocator, std::make_unique<Number>()));
        } else {
            frame->process_checkpointable(*b);
        }
        c = &static_cast<Number&>(frame->process_object(allocator, "C", 0, *local));
        commit(3);
    }
    return c->words();
}

// What the toy computes, in memory.
template <typename W>
std::vector<W> toy_reference(int64_t length = 37) {
    std::vector<W> c(static_cast<size_t>(length));
    for (size_t i = 0; i < c.size(); i++) {
        const W a = static_cast<W>(0x9E3779B97F4A7C15ull * (i + 1));
        c[i] = static_cast<W>(a + static_cast<W>(a * 3 + 1));
    }
    return c;
}

// The tests of one process share its folder: each starts without the files
// of the one before.
inline void clean_checkpoint_folder() {
    std::error_code ignored;
    std::filesystem::remove(checkpoint_file_name, ignored);
    std::filesystem::remove(checkpoint_new_file_name, ignored);
    std::filesystem::remove(checkpoint_first_file_name, ignored);
    std::filesystem::remove_all("swap", ignored);
}

// Every object a frame takes in a test must fit the figure its code gives
// it: a resume checks objects by those figures, and a fresh one that misses
// its figure would have its resume refused.
class CheckpointFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        clean_checkpoint_folder();
        checkpoint_write_hooks().figure_missed = [](const std::string& name, const std::string& misfit) {
            ADD_FAILURE() << "A checkpoint object missed its figure: " << name << " " << misfit;
        };
    }
    void TearDown() override { checkpoint_write_hooks().figure_missed = nullptr; }
};

// Writes the items as the checkpoint file (or the file at `path`) with a
// header (sequence number 0) whose hash fits them, as a hand edit that knew
// the hash would.
inline void rewrite_checkpoint(const Checkpoint& edited, const std::string& version,
                               const std::string& path = checkpoint_file_name) {
    KeyValueManager writer(version, "");
    for (const auto& [key, text] : edited.items) {
        if (key != checkpoint_key_header) writer.set_item(key, text);
    }
    writer.write_header_item(writer.compute_hash());
    Checkpoint rewritten = edited;
    rewritten.items[checkpoint_key_header] = writer.get_item(checkpoint_key_header);
    rewritten.write_file(path);
}

}  // namespace kvp::test
