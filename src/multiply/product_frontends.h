// The product front-ends of the number views (BigInt::set_mul and its
// siblings, product_frontends.cpp).
#pragma once

namespace kvp {

// Hands them to the views (numbers/product_hooks.h); the start-up order
// calls it.
void register_product_frontends();

}  // namespace kvp
