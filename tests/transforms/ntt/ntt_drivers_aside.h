// Stands a module without drivers of its own for a scope, as a module is
// before its drivers are written: the paths of the transform class that
// run when a module has none.
#pragma once

#include "transforms/module_descriptor.h"

namespace kvp::test {

class NttDriversAside {
public:
    explicit NttDriversAside(ModuleDescriptor& module) : module_(module), own_(module.drivers) {
        module.drivers = nullptr;
    }
    ~NttDriversAside() { module_.drivers = own_; }
    NttDriversAside(const NttDriversAside&) = delete;
    NttDriversAside& operator=(const NttDriversAside&) = delete;

private:
    ModuleDescriptor& module_;
    decltype(ModuleDescriptor::drivers) own_;
};

}  // namespace kvp::test
