// The build-time copy of the package tool: it generates the built-in package, so it cannot
// carry one itself.
#include <iostream>

#include "common/library_search.h"
#include "fwpack/fwpack_cli.h"

int main(int argc, char** argv) {
  tbr::RestrictLibrarySearch();
  return tbr::fwpack::RunFwpack(argc, argv, std::nullopt, std::cout, std::cerr);
}
