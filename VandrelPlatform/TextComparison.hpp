#pragma once

#include <compare>
#include <string>
#include <string_view>

namespace vandrel {

// The ordering a file browser uses for names in the user's locale: letters compared without regard to
// case (accents still count), runs of digits by their numeric value ("Repo9" before "Repo10"). Texts
// that differ only in letter case compare equivalent. Ill-formed UTF-8 is compared as if repaired.
std::weak_ordering localizedStandardCompare(std::string_view lhs, std::string_view rhs);

// The text with letter case and diacritics folded away, without regard to any locale: two texts are
// the same name in this sense exactly when their folded forms are equal ("Work", "work" and "Wórk").
std::string caseAndDiacriticFolded(std::string_view utf8);

} // namespace vandrel
