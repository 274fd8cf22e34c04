/*
 * Keeps checkpointable objects in memory for a stack of nested frames and writes no checkpoint. A
 * frame gathers the objects of its current step in its own set; a commit moves that set into the
 * frame's slot in the manager and rebuilds the live set as the union of all slots. Lookups go to
 * the live set, so an object can be found only once it has been committed. Frames have to be
 * destroyed in the reverse order of their creation, as a frame's level is its index in the slots.
 */
#include <cstdint>
#include <string>

#include "checkpoint/checkpoint_manager.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"

namespace kvp {

class NullStackFrame final : public StackFrame {
public:
    NullStackFrame(NullManager& manager, size_t level) : m_manager(&manager), m_level(level) {}
    ~NullStackFrame() override;

    void begin_step(uint64_t step) override {
        // Drops what the previous step gathered without committing; objects already committed are
        // held by the manager's sets too.
        m_own.clear();
        m_step = step;
    }
    void commit_checkpoint() override { m_manager->commit_objects(*this); }
    void update_checkpoint() override {}
    uint64_t get_step() const override { return m_step; }
    void assert_sL(const char*, int64_t) override {}
    void process_sL(const char*, int64_t&) override {}
    Checkpointable& process_object(FileAllocator& allocator, const char* name, uint64_t index,
                                   Checkpointable& object, const ObjectFigure& figure = {}) override;
    Checkpointable& process_checkpointable(Checkpointable& object, const ObjectFigure& figure = {}) override;
    Checkpointable& process_checkpointable(FileAllocator& allocator, std::unique_ptr<Checkpointable> object,
                                           const ObjectFigure& figure = {}) override;

private:
    friend class NullManager;

    NullManager* m_manager;
    size_t m_level;
    NullManager::Set m_own;
    uint64_t m_step = 0;
};

namespace {

// The key of an object the null frames hold: its address, as no two live
// objects share one.
std::string address_key(const Checkpointable& object) {
    return std::to_string(reinterpret_cast<uintptr_t>(&object));
}

}  // namespace

std::unique_ptr<StackFrame> NullManager::function_begin(const char*, uint64_t) {
    // The slot is added first, so the level is its index: 0 for the outermost frame, 1 for one
    // begun inside it.
    m_committed.emplace_back();
    return std::make_unique<NullStackFrame>(*this, m_committed.size() - 1);
}

void NullManager::commit_objects(NullStackFrame& frame) {
    // This replaces the slot's former set, while m_live still shares its objects until the swap
    // below. The moved-from set is then cleared, as a move leaves its content unspecified.
    m_committed[frame.m_level] = std::move(frame.m_own);
    frame.m_own.clear();
    Set live;
    for (const Set& set : m_committed) live.insert(set.begin(), set.end());
    // The old live set goes last: what no set holds any more is released.
    m_live.swap(live);
}

NullStackFrame::~NullStackFrame() {
    if (m_level + 1 != m_manager->m_committed.size()) fatal_error("NullStackFrame::~NullStackFrame(): Inconsistent State");
    // m_live is not rebuilt here, so what an inner frame committed can still be found by the outer
    // one until the next commit.
    m_manager->m_committed.pop_back();
    m_own.clear();
}

Checkpointable& NullStackFrame::process_object(FileAllocator&, const char*, uint64_t, Checkpointable& object,
                                               const ObjectFigure&) {
    std::shared_ptr<Checkpointable> fresh = object.release_to_new();
    fresh->name = address_key(*fresh);
    m_own[fresh->name] = fresh;
    return *fresh;
}

Checkpointable& NullStackFrame::process_checkpointable(Checkpointable& object, const ObjectFigure&) {
    auto found = m_manager->m_live.find(object.name);
    if (found == m_manager->m_live.end()) {
        throw StringException("NullStackFrame::process_checkpointable()", "Object not found in pool.");
    }
    // Sharing the object into this step's set is what carries it through this frame's next commit,
    // which replaces the former set.
    m_own[object.name] = found->second;
    return object;
}

Checkpointable& NullStackFrame::process_checkpointable(FileAllocator&, std::unique_ptr<Checkpointable> object,
                                                       const ObjectFigure&) {
    Console::print_warning("NullStackFrame::process_checkpointable(): Loading should not be possible.");
    std::shared_ptr<Checkpointable> kept(std::move(object));
    m_own[address_key(*kept)] = kept;
    return *kept;
}

}  // namespace kvp
