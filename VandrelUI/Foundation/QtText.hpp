#pragma once

#include <QString>
#include <string_view>

namespace vandrel {

// The UTF-8 text of the system or of a repository as a Qt string, unchanged. Where it is shown, the
// widget still decides that it is plain text.
inline QString qtText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace vandrel
