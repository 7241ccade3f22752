#pragma once

#include <string>
#include <string_view>

namespace vandrel {

// The text in lower case by the rules of the user's locale (so a Turkish "I" becomes a dotless "ı").
// Ill-formed UTF-8 is repaired first.
std::string localizedLowercase(std::string_view utf8);

} // namespace vandrel
