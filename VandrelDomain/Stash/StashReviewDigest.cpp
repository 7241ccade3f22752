#include "VandrelDomain/Stash/StashReviewDigest.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/Sha256.hpp"
#include "VandrelPlatform/Text.hpp"

#include <concepts>
#include <utility>
#include <vector>

namespace vandrel {

namespace {

// The record's JSON form, with each text field that is not valid UTF-8 moved to "<key>Bytes" as Base64
// instead of being repaired (see the header).
template <JSONRecord T>
JSON losslessForm(const T& value, const JSONEncoder& encoder) {
    JSON object = encoder.encode(value);
    json_detail::forEachField(json_detail::fieldTable<T>(), [&](const auto& field) {
        using Member = typename std::decay_t<decltype(field)>::MemberType;
        if constexpr (std::same_as<Member, std::string>) {
            const std::string& text = value.*field.member;
            if (!isValidUTF8(text)) {
                const std::string key(field.key);
                object.erase(key);
                encoder.encodeByteText(object, key, key + "Bytes", text);
            }
        }
    });
    return object;
}

} // namespace

std::string canonicalJSONDigest(std::span<const GitConfigurationEntry> entries) {
    const JSONEncoder encoder;
    JSON list = JSON::array();
    for (const auto& entry : entries) {
        list.push_back(losslessForm(entry, encoder));
    }
    return jsonFingerprintText(list);
}

std::string canonicalJSONDigest(std::span<const std::vector<FilePreviewAttributeValue>> attributesByPath) {
    // The text of the whole list is its paths' texts between brackets, separated by commas, as the JSON
    // writer puts them: it is digested piece by piece, and the text of a path's values is written once
    // for all the paths that have the same values, which is most of them.
    const JSONEncoder encoder;
    std::vector<std::pair<const std::vector<FilePreviewAttributeValue>*, std::string>> written;
    const auto textOf = [&](const std::vector<FilePreviewAttributeValue>& attributes) -> const std::string& {
        for (const auto& [values, text] : written) {
            if (*values == attributes) {
                return text;
            }
        }
        JSON values = JSON::array();
        for (const auto& attribute : attributes) {
            values.push_back(losslessForm(attribute, encoder));
        }
        // Only the most recent few are kept: paths with the same values tend to come together.
        constexpr std::size_t remembered = 16;
        if (written.size() == remembered) {
            written.erase(written.begin());
        }
        return written.emplace_back(&attributes, jsonText(values)).second;
    };
    Sha256 digest;
    digest.update("[");
    for (std::size_t index = 0; index < attributesByPath.size(); ++index) {
        if (index > 0) {
            digest.update(",");
        }
        digest.update(textOf(attributesByPath[index]));
    }
    digest.update("]");
    return digest.finishHex();
}

} // namespace vandrel
