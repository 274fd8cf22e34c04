// The scope of code that lifts. A checked build (KVP_C17_CHECKED_LIFTS, test
// programs and benches only) compiles its own copies of the steps, kernels
// and layers that lift; KVP_C17_LIFT_STEPS_BEGIN/END put every declaration
// and definition of such code in an inline namespace of its own, so the
// checked copies link beside the program's and never stand in for them. In
// the program the two are empty. Kept apart from the lane arithmetic so the
// layers' plain declarations take the scope without the intrinsics.
#pragma once

#ifdef KVP_C17_CHECKED_LIFTS
#define KVP_C17_LIFT_STEPS_BEGIN inline namespace c17_checked_lifts {
#define KVP_C17_LIFT_STEPS_END }
#else
#define KVP_C17_LIFT_STEPS_BEGIN
#define KVP_C17_LIFT_STEPS_END
#endif
