#include "VandrelDomain/Names/GitObjectID.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Names/ObjectIDChecks.hpp"
#include "VandrelPlatform/Text.hpp"

namespace vandrel {

std::string GitObjectID::abbreviated() const {
    constexpr std::size_t length = 8;
    // Object names are ASCII hex; only other text needs the grapheme-aware cut. A carriage return
    // could pair with a following line feed into one character, so it also takes the slow path.
    const std::size_t probe = std::min(rawValue.size(), length + 1);
    bool plain = true;
    for (std::size_t index = 0; index < probe; ++index) {
        const auto byte = static_cast<unsigned char>(rawValue[index]);
        if (byte >= 0x80 || byte == '\r') {
            plain = false;
            break;
        }
    }
    if (plain) {
        return rawValue.substr(0, length);
    }
    return graphemePrefix(rawValue, length);
}

bool GitObjectID::isFullObjectID() const noexcept {
    return vandrel::isFullObjectID(rawValue);
}

JSON JSONCoding<GitObjectID>::encode(const GitObjectID& id, const JSONEncoder& encoder) {
    return encoder.encodeText(id.rawValue);
}

GitObjectID JSONCoding<GitObjectID>::decode(const JSON& json, JSONDecoder& decoder) {
    return GitObjectID{decoder.decodeText(json)};
}

} // namespace vandrel
