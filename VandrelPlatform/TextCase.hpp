#pragma once

#include <string>
#include <string_view>

namespace vandrel {

// The text in lower case by the default Unicode full case mapping, the same whatever the user's locale
// (so "I" becomes "i" also for a Turkish user, and the Kelvin sign becomes "k"). A lower-cased text may
// differ in length from the original. Ill-formed bytes become U+FFFD first, as repairUTF8 replaces them.
std::string lowercasedText(std::string_view utf8);

// The text in lower case by the rules of the user's locale (so a Turkish "I" becomes a dotless "ı").
// Ill-formed UTF-8 is repaired first.
std::string localizedLowercase(std::string_view utf8);

} // namespace vandrel
