#pragma once

#include <string>

#include "app/ui_language.h"
#include "firmware/package_verdict.h"

namespace tbr::cli {

// What is wrong with a package that is not whole, in `language`, from the verdict's values.
std::string DescribePackageProblem(const PackageVerdict& verdict, UiLanguage language);

}  // namespace tbr::cli
