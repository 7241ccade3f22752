#include "VandrelUI/Conflict/ConflictDocumentTexts.hpp"

#include <QStringDecoder>

namespace vandrel {

QString conflictTextOf(std::string_view utf8) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

} // namespace vandrel
