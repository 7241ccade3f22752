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

} // namespace StatusMarks

} // namespace vandrel
