#include "common/library_search.h"

namespace tbr {

void RestrictLibrarySearch() {}

}  // namespace tbr
