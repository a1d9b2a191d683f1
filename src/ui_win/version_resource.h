#pragma once

#include "app/product_data.h"

namespace tbr::win {

// The product name and version from the version resource of the program's own file:
// ProductName of the first translation, and major, minor and build from the fixed
// product version. What cannot be read stays empty or 0.
ProductData ProductDataFromVersionResource();

}  // namespace tbr::win
