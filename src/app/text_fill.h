#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tbr {

// A string-table pattern with {1}, {2}... replaced by `values` (translations may put them
// in any order). A placeholder without a value stays as it is.
std::string FillText(std::string_view pattern, std::initializer_list<std::string> values);

}  // namespace tbr
