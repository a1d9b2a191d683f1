// tbr5400kd-fwpack: builds, inspects and checks firmware packages and images.
#include <iostream>

#include "common/library_search.h"
#include "fwpack/fwpack_cli.h"
#include "res/builtin_package.h"

int main(int argc, char** argv) {
  tbr::RestrictLibrarySearch();
  return tbr::fwpack::RunFwpack(argc, argv, tbr::BuiltinPackage(), std::cout, std::cerr);
}
