// Helpers shared by the configuration tests.
#pragma once

#include <functional>
#include <string>

#include "core/exceptions.h"

namespace kvp::test {

// What a StringException-family failure carried.
struct Failure {
    std::string type;  // get_typename(), empty when nothing was raised
    std::string function;
    std::string message;
};

inline Failure failure_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const StringException& e) {
        return {e.get_typename(), e.function, e.message};
    }
    return {};
}

}  // namespace kvp::test
