#pragma once

#include <QChar>
#include <QString>

namespace vandrel {

// Marks that a label draws from its font. Each is a character that the default fonts of the Linux
// desktops have (DejaVu Sans, Debian's default, among them): a character no installed font has shows
// as an empty box.
namespace StatusMarks {

// Shown beside a control while its work runs: a circle with one quarter filled.
inline constexpr char16_t busyCharacter = u'\u25D4';

inline QString busy() {
    return QString(QChar(busyCharacter));
}

// Before a search field or a reading in progress: a circle on a stem, the glass of a magnifier.
inline constexpr char16_t searchCharacter = u'\u26B2';
// Before a note or a result: an information sign.
inline constexpr char16_t informationCharacter = u'\u2139';
// Before a branch: the alternative key's fork.
inline constexpr char16_t branchCharacter = u'\u2387';
// Before a result kept while the references it came from moved: a clock face.
inline constexpr char16_t clockCharacter = u'\u25F7';

// Every mark, for the check that the default fonts draw them.
inline constexpr char16_t allCharacters[] = {busyCharacter, searchCharacter, informationCharacter,
                                             branchCharacter, clockCharacter};

inline QString search() {
    return QString(QChar(searchCharacter));
}
inline QString information() {
    return QString(QChar(informationCharacter));
}
inline QString branch() {
    return QString(QChar(branchCharacter));
}
inline QString clock() {
    return QString(QChar(clockCharacter));
}

} // namespace StatusMarks

} // namespace vandrel
