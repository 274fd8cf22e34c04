// Registry of exception classes by type name, and the byte form of an
// exception. Blobs are meaningful only inside the run that made them: the type
// tag is the address of the class's type name text. Rebuilding never follows
// that address; it is only compared with the addresses of registered names.
#pragma once

#include <map>
#include <string>

#include "core/exceptions.h"

namespace kvp {

// Created on first use (static-initialisation order safe); filled during
// static initialisation and only read afterwards.
std::map<std::string, const ExceptionFactory*>& exception_registry();

// `name` must be the static text the class's get_typename returns. A name
// registered twice prints "Duplicate Exception Type" and ends the program
// with exit code 1.
void register_exception_type(const char* name, const ExceptionFactory* factory);

// Type tag followed by the exception's payload.
SerializedException serialize_exception(const Exception& exception);

}  // namespace kvp
