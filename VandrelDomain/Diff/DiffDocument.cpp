#include "VandrelDomain/Diff/DiffDocument.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/Text.hpp"

#include <limits>

namespace vandrel {

std::string DiffLine::displayText() const {
    return repairUTF8(text);
}

JSON JSONCoding<LineRange>::encode(const LineRange& range, const JSONEncoder& encoder) {
    return JSON::array({encoder.encode(range.lowerBound), encoder.encode(range.upperBound)});
}

LineRange JSONCoding<LineRange>::decode(const JSON& json, JSONDecoder& decoder) {
    decoder.require(json.is_array(), "array", json);
    std::array<std::int64_t, 2> bounds{};
    for (std::size_t index = 0; index < bounds.size(); ++index) {
        JSONDecoder::PathStep step(decoder, index);
        if (index >= json.size()) {
            decoder.fail(DecodingError::Kind::valueNotFound, "Unkeyed container is at end.");
        }
        bounds[index] = decoder.decodeSignedInteger(json[index], std::numeric_limits<std::int64_t>::min(),
                                                    std::numeric_limits<std::int64_t>::max());
    }
    if (bounds[0] > bounds[1]) {
        decoder.failDataCorrupted("Cannot initialize Range with a lowerBound (" + std::to_string(bounds[0]) +
                                  ") greater than upperBound (" + std::to_string(bounds[1]) + ")");
    }
    return LineRange{bounds[0], bounds[1]};
}

const RepositoryPath& FileDiff::path() const noexcept {
    return newOrOldPath(newPath, oldPath);
}

template struct JSONForm<DiffLine>;
template struct JSONForm<DiffHunk>;
template struct JSONForm<FileDiff>;
template struct JSONForm<DiffDocument>;

} // namespace vandrel
