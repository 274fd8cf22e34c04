// What the tests of the disk-swapping passes share: a far array that records
// every call (kind, places, sizes, thread) and may fail one; launchers that
// run each background job before or after the computation it overlaps, so
// that a pass touching the half in flight computes a wrong result in one of
// the two orders; a status node that logs what is pushed on it; and GMP
// products of digit operands.
#pragma once

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/exceptions.h"
#include "farmemory/far_memory.h"
#include "platform/parallel/async_launcher.h"
#include "platform/system/status_nodes.h"

namespace kvp::test {

// The bytes live in an ordinary vector. load and store copy them here, while the strided and
// window forms pass to the base class, whose default forms come back through inner calls; Outer
// keeps those out of the log, so one request leaves one entry. lock_ guards calls_, since
// background jobs may call in from other threads, and active_ is atomic because active() reads it
// without the lock.
class SpyFarArray final : public FarMemory {
public:
    struct Call {
        std::string kind;
        const void* buffer;
        uint64_t offset;  // the position for the window forms
        uint64_t bytes;
        uint64_t stride;
        uint64_t count;
        std::thread::id thread;
    };

    explicit SpyFarArray(uint64_t size) : FarMemory(size), bytes_(size) {}

    // Reaches the bytes without a log entry or a hook run, so a test can stage operands and read
    // results without disturbing the recorded calls.
    unsigned char* data() { return bytes_.data(); }

    // Copies the log under the lock, so the caller can walk it while other threads still append.
    std::vector<Call> calls() const {
        std::lock_guard<std::mutex> lock(lock_);
        return calls_;
    }
    uint64_t call_count() const {
        std::lock_guard<std::mutex> lock(lock_);
        return calls_.size();
    }
    void clear_calls() {
        std::lock_guard<std::mutex> lock(lock_);
        calls_.clear();
    }
    // Calls still running.
    int active() const { return active_; }

    // Runs before each call moves anything; what it throws is the call's
    // failure.
    std::function<void(const Call&)> hook;

    void load(void* destination, uint64_t offset, uint64_t bytes) override {
        // Outer comes before the range check, so a call refused for its range is still logged and
        // has already run the hook. A contiguous call is recorded with stride 0 and count 1, and
        // the empty last field is filled with the thread's id by Outer.
        Outer outer(*this, {"load", destination, offset, bytes, 0, 1, {}});
        check_range("FarMemory::load()", offset, bytes);
        // memcpy may not be given a null pointer even for zero bytes, so an empty transfer skips
        // it.
        if (bytes != 0) std::memcpy(destination, bytes_.data() + offset, bytes);
    }
    void store(const void* source, uint64_t offset, uint64_t bytes) override {
        Outer outer(*this, {"store", source, offset, bytes, 0, 1, {}});
        check_range("FarMemory::store()", offset, bytes);
        if (bytes != 0) std::memcpy(bytes_.data() + offset, source, bytes);
    }
    void gather(void* destination, uint64_t offset, uint64_t bytes, uint64_t stride, uint64_t count) override {
        Outer outer(*this, {"gather", destination, offset, bytes, stride, count, {}});
        FarMemory::gather(destination, offset, bytes, stride, count);
    }
    void scatter(const void* source, uint64_t offset, uint64_t bytes, uint64_t stride, uint64_t count) override {
        Outer outer(*this, {"scatter", source, offset, bytes, stride, count, {}});
        FarMemory::scatter(source, offset, bytes, stride, count);
    }
    void gather_padded(void* destination, uint64_t base, uint64_t position, uint64_t end, uint64_t bytes,
                       uint64_t stride, uint64_t count) override {
        // Only position, bytes, stride and count reach the log; base and end are not recorded, nor
        // are base, lo and hi of scatter_window.
        Outer outer(*this, {"gather_padded", destination, position, bytes, stride, count, {}});
        FarMemory::gather_padded(destination, base, position, end, bytes, stride, count);
    }
    void scatter_window(const void* source, uint64_t base, uint64_t position, uint64_t lo, uint64_t hi,
                        uint64_t bytes, uint64_t stride, uint64_t count) override {
        Outer outer(*this, {"scatter_window", source, position, bytes, stride, count, {}});
        FarMemory::scatter_window(source, base, position, lo, hi, bytes, stride, count);
    }

private:
    // Records the outermost call of a thread (the default forms run inner
    // ones) and runs the hook for it.
    class Outer {
    public:
        // outer_ is settled from the depth before the increment below: the first call on a thread
        // sees 0 and is logged, and one nested inside it sees 1 or more and only counts itself.
        Outer(SpyFarArray& far, Call call) : far_(far), outer_(depth() == 0) {
            depth()++;
            if (!outer_) return;
            call.thread = std::this_thread::get_id();
            far_.active_++;
            {
                // The lock covers the append alone. Were it held while the hook runs, a hook that
                // asks for calls() or call_count() would lock the same mutex twice on one thread.
                std::lock_guard<std::mutex> lock(far_.lock_);
                far_.calls_.push_back(call);
            }
            try {
                if (far_.hook) far_.hook(call);
            } catch (...) {
                // A constructor that throws gets no destructor call, so the depth and active_ must
                // be put back here. Otherwise later calls on this thread would pass for inner ones
                // and go unlogged, and active() would never return to 0.
                release();
                throw;
            }
        }
        ~Outer() { release(); }

    private:
        // One counter per thread, shared by all spy arrays: calls overlapping on two threads are
        // both outermost, while a call the hook itself makes on a spy array counts as nested, so
        // it is not logged and does not run a hook again.
        static int& depth() {
            thread_local int d = 0;
            return d;
        }
        void release() {
            if (released_) return;
            released_ = true;
            depth()--;
            if (outer_) far_.active_--;
        }
        SpyFarArray& far_;
        bool outer_;
        bool released_ = false;
    };

    std::vector<unsigned char> bytes_;
    mutable std::mutex lock_;
    std::vector<Call> calls_;
    std::atomic<int> active_{0};
};

// A job that the launcher ran already (eager) or runs when its owner waits
// (deferred), on the owner's thread.
class OrderedJob final : public SlotJob {
public:
    explicit OrderedJob(std::function<void()> job) : job_(std::move(job)) {}
    // Runs the job at most once, whichever of dispatch, wait or get comes first. job_ is set to
    // null before the job starts, because a moved-from function is in an unspecified state and
    // could still test as callable. A throw is held in failure_ rather than let out, so wait()
    // returns normally and get() reports it.
    void run() {
        if (!job_) return;
        std::function<void()> job = std::move(job_);
        job_ = nullptr;
        try {
            job();
        } catch (...) {
            failure_ = std::current_exception();
        }
    }
    void wait() override { run(); }
    void get() override {
        run();
        if (failure_) {
            // failure_ is cleared before the rethrow, so the failure is delivered once and a
            // second get() returns normally.
            std::exception_ptr failure = failure_;
            failure_ = nullptr;
            std::rethrow_exception(failure);
        }
    }
    // The time limit is ignored: a deferred job runs to its end here on the caller's thread, so
    // the answer is always true. A failure stays held for get(), whereas try_get() throws it at
    // once.
    bool wait_for(int64_t) override {
        run();
        return true;
    }
    bool try_get(int64_t) override {
        get();
        return true;
    }

private:
    std::function<void()> job_;
    std::exception_ptr failure_;
};

// eager: each job runs inside dispatch, before the computation it overlaps;
// otherwise when the slot is completed, after it.
class OrderedLauncher final : public AsyncLauncher {
public:
    explicit OrderedLauncher(bool eager) : eager_(eager) {}
    void dispatch(AsyncSlot& slot, const std::function<void()>& job) override {
        // The slot's earlier job is finished before emplace puts the new one in its place. In
        // eager mode the new job then runs before dispatch returns, and what it throws waits in
        // the OrderedJob instead of leaving dispatch.
        slot.complete();
        OrderedJob& held = slot.emplace<OrderedJob>(job);
        dispatched++;
        if (eager_) held.run();
    }
    uint64_t dispatched = 0;

private:
    bool eager_;
};

// Logs what is pushed on it: "text:<text>", "iteration:<label>:<total>:<colour>",
// "pop", and the completed count of each iteration when it goes.
class PassLogNode final : public StatusNode {
public:
    class Counter final : public StatusIteration {
    public:
        explicit Counter(PassLogNode& node) : node_(node) {}
        // The count is logged on destruction, so the entry appears when pop_frame drops the
        // iteration, or when the node itself goes.
        ~Counter() override { node_.log.push_back("done:" + std::to_string(done_)); }
        std::unique_ptr<StatusIteration> make_iteration(ColorString, uint64_t, int, char) override {
            return nullptr;
        }
        void update(int) override {}
        uint64_t get_completed(StatusTree&) override { return done_; }
        void pop_frame(StatusFrame&) override {}
        void push_text(ColorString) override {}
        void push_text(std::vector<ColorString>) override {}
        StatusNode* push_node(std::unique_ptr<StatusNode>&&) override { return nullptr; }
        void add_completed(uint64_t n) override { done_ += n; }
        uint64_t completed() const override { return done_; }

    private:
        PassLogNode& node_;
        uint64_t done_ = 0;
    };

    StatusTree get_tree() override { return {}; }
    std::unique_ptr<StatusNode> make_node() override { return nullptr; }
    std::unique_ptr<StatusNode> make_node(ColorString) override { return nullptr; }
    std::unique_ptr<StatusIteration> make_iteration(ColorString label, uint64_t total, int, char color) override {
        log.push_back("iteration:" + label.text + ":" + std::to_string(total) + ":" + color);
        return std::make_unique<Counter>(*this);
    }
    void update(int) override {}
    // Logs the pops first, then drops the newest iterations, one for each child of the frame,
    // whose destructors add their "done" entries. A frame of one piece and one child thus gives
    // "pop" and then "done:<n>". held_ must hold at least as many iterations as the frame has
    // children.
    void pop_frame(StatusFrame& frame) override {
        for (uint64_t i = 0; i < frame.pieces(); i++) log.push_back("pop");
        for (size_t i = 0; i < frame.children().size(); i++) held_.pop_back();
    }
    void push_text(ColorString text) override { log.push_back("text:" + text.text + ":" + text.color); }
    void push_text(std::vector<ColorString> texts) override {
        for (auto& text : texts) push_text(std::move(text));
    }
    StatusNode* push_node(std::unique_ptr<StatusNode>&&) override { return nullptr; }
    StatusIteration* push_node(std::unique_ptr<StatusIteration>&& child) override {
        held_.push_back(std::move(child));
        // The pointer stays good while held_ grows, since growth moves the owners and not the
        // iterations; it ends when pop_frame drops the entry.
        return held_.back().get();
    }

    std::vector<std::string> log;

private:
    // Declared after log so that it is destroyed first: the destructors of iterations still held
    // push onto log.
    std::vector<std::unique_ptr<StatusIteration>> held_;
};

inline std::vector<uint32_t> random_words(uint64_t n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<uint32_t> words(n);
    for (auto& w : words) w = static_cast<uint32_t>(rng());
    return words;
}

// The product's 32-bit words by GMP.
inline std::vector<uint32_t> gmp_product(const std::vector<uint32_t>& x, const std::vector<uint32_t>& y) {
    // Packs two 32-bit words into a limb, low word first, which takes 8-byte limbs on a
    // little-endian machine. Three words round up to two limbs, the upper half of the last staying
    // zero.
    auto limbs = [](const std::vector<uint32_t>& words) {
        std::vector<mp_limb_t> out((words.size() + 1) / 2, 0);
        std::memcpy(out.data(), words.data(), words.size() * 4);
        return out;
    };
    const std::vector<mp_limb_t> a = limbs(x), b = limbs(y);
    std::vector<mp_limb_t> r(a.size() + b.size());
    // mpn_mul wants the longer operand first and a second operand of at least one limb, so neither
    // x nor y may be empty.
    if (a.size() >= b.size()) {
        mpn_mul(r.data(), a.data(), a.size(), b.data(), b.size());
    } else {
        mpn_mul(r.data(), b.data(), b.size(), a.data(), a.size());
    }
    // Padding makes r longer than the product: 3 words by 1 word gives 2 + 1 limbs, or 6 words,
    // but the product fits in 4. The copy leaves out only zeros.
    std::vector<uint32_t> out(x.size() + y.size());
    std::memcpy(out.data(), r.data(), out.size() * 4);
    return out;
}

// Coefficients of 16-bit digits settled into `words` 32-bit words; the
// carry out of them must be zero.
inline std::vector<uint32_t> settle_digits(const std::vector<uint64_t>& coefficients, uint64_t words) {
    std::vector<uint16_t> digits(2 * words, 0);
    // Coefficient j weighs 2^(16j), so each step emits the low 16 bits and carries the rest.
    // Coefficients {0x1fffe, 1} with one word give digit 0xfffe, carry 1, then digit 2: the word
    // 0x0002fffe. The sum is 128 bits wide because a carry added to a 64-bit coefficient can pass
    // 2^64.
    unsigned __int128 carry = 0;
    for (uint64_t j = 0; j < coefficients.size(); j++) {
        carry += coefficients[j];
        if (j < digits.size()) {
            digits[j] = static_cast<uint16_t>(carry);
        } else {
            // A transform may have more points than the product has digits; those further places
            // must settle to zero.
            EXPECT_EQ(static_cast<uint16_t>(carry), 0u) << "digit " << j;
        }
        carry >>= 16;
    }
    EXPECT_EQ(static_cast<uint64_t>(carry), 0u);
    std::vector<uint32_t> out(words);
    std::memcpy(out.data(), digits.data(), words * 4);
    return out;
}

}  // namespace kvp::test

namespace kvp::test {

inline void expect_invalid_parameters(const std::function<void()>& body, const std::string& function,
                                      const std::string& message) {
    // A body that returns is recorded as a failure, and an exception of another type passes
    // through to the test framework, which fails the test.
    try {
        body();
        ADD_FAILURE() << "nothing raised; expected " << message;
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, function);
        EXPECT_EQ(e.message, message);
    }
}

inline void expect_buffer_too_small(const std::function<void()>& body, const std::string& function,
                                    uint64_t present, uint64_t needed) {
    try {
        body();
        ADD_FAILURE() << "nothing raised; expected " << function;
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, function);
        EXPECT_EQ(e.buffer_size, present);
        EXPECT_EQ(e.required_size, needed);
    }
}

}  // namespace kvp::test
