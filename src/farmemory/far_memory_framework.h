// The interface of a selectable far-memory framework: the settings object of
// one way of striping far memory over disk paths. This holds only what the
// settings records use; the I/O side of the frameworks builds on it.
#pragma once

#include <cstdint>
#include <memory>

namespace kvp {

class Object;
struct FarMemoryTuningParameters;

class FarMemoryFramework {
public:
    virtual ~FarMemoryFramework() = default;
    FarMemoryFramework(const FarMemoryFramework&) = delete;
    FarMemoryFramework& operator=(const FarMemoryFramework&) = delete;

    virtual const char* name() const = 0;   // "disk-raid0", "legacy-r03"
    virtual const char* label() const = 0;  // shown to the user
    // The tuning that suits the current lanes; `user_set` clear.
    virtual FarMemoryTuningParameters default_tuning() const = 0;
    // Bytes the framework's I/O buffers need; saturates, never wraps.
    virtual uint64_t buffer_memory() const = 0;
    // Configuration form: the framework's own keys, read back by its reader.
    virtual std::unique_ptr<Object> settings_object() const = 0;
    // Report form: never read back.
    virtual std::unique_ptr<Object> report_object() const = 0;

protected:
    FarMemoryFramework() = default;
};

}  // namespace kvp
