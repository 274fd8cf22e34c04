// A typed result record: what a finished run (a computation, a stress-test
// pass) hands to its status sink. Each record names its type and writes
// itself as an Object; the records themselves live with their runs.
#pragma once

#include <memory>
#include <string>

namespace kvp {

class Object;

class ResultRecord {
public:
    virtual ~ResultRecord() = default;
    virtual std::string type_name() const = 0;
    // A new object; the record is not changed.
    virtual std::unique_ptr<Object> to_object() const = 0;
};

}  // namespace kvp
