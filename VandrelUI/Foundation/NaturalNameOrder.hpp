#pragma once

#include <QString>

namespace vandrel {

// The standard order of names: letters without regard to case, runs of digits by their value
// (release-2 before release-10). The platform collator gives this only with ICU, which a C locale
// lacks, so the rule is spelled out here. Zero for names that differ only in case.
int compareNaturalOrder(const QString& left, const QString& right);

// The same order made total: names equal under it are ordered by their UTF-16 code units, so "V3"
// and "v3" always come out the same way round.
inline bool precedesInNaturalOrder(const QString& left, const QString& right) {
    const int order = compareNaturalOrder(left, right);
    return order != 0 ? order < 0 : left < right;
}

} // namespace vandrel
