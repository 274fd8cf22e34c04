/*
 * Hands run_once a step that runs the platform step first and then registers the product
 * front-ends.
 */
#include "multiply/multiply_startup.h"

#include "core/startup_step.h"
#include "multiply/product_frontends.h"
#include "platform/memory/platform_startup.h"

namespace kvp::Startup {

namespace {

void steps() {
    run_platform_step();
    register_product_frontends();
}

}  // namespace

void run_multiply_step() { run_once<steps>(); }

}  // namespace kvp::Startup
