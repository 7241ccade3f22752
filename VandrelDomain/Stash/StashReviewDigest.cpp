#include "VandrelDomain/Stash/StashReviewDigest.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/Text.hpp"

#include <concepts>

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
    const JSONEncoder encoder;
    JSON list = JSON::array();
    for (const auto& attributes : attributesByPath) {
        JSON values = JSON::array();
        for (const auto& attribute : attributes) {
            values.push_back(losslessForm(attribute, encoder));
        }
        list.push_back(std::move(values));
    }
    return jsonFingerprintText(list);
}

} // namespace vandrel
