#pragma once

#include <QString>
#include <string_view>

namespace vandrel {

// UTF-8 bytes as the conflict resolver holds them, every unit kept: a leading byte-order mark too, as
// U+FEFF (Qt's own decoding drops it), so that the text turns back into the same bytes.
QString conflictTextOf(std::string_view utf8);

} // namespace vandrel
