// The program-wide Parallelizer of work that brings no context of its own: a
// push pool with the framework's default settings, made on first use and
// never destroyed (it may be used until the process ends).
#pragma once

namespace kvp {

class Parallelizer;

Parallelizer& shared_parallelizer();

}  // namespace kvp
