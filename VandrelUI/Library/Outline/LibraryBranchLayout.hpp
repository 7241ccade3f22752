#pragma once

// The row columns, the branch split and the branch details live with the library window.
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Library/Window/LibraryBranchDetails.hpp"

#include <string>
#include <string_view>

namespace vandrel {

// The cache key of a row's branch split: width (shortest form, at least one fractional digit), density
// and text.
std::string libraryBranchLayoutKey(double width, VandrelDensity density, std::string_view text);

} // namespace vandrel
