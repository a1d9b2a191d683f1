#include <windows.h>

#include "common/library_search.h"

namespace tbr {

void RestrictLibrarySearch() {
  // The application folder stays: the libraries we ship (libgcrypt, libgpg-error) live
  // beside the programs.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
}

}  // namespace tbr
