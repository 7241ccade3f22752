#include "VandrelDomain/Tags/TagDetails.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/Text.hpp"

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto TagDetails::jsonFields() {
    using T = TagDetails;
    return std::tuple{
        jsonField("reference", &T::reference),   jsonField("objectID", &T::objectID),
        jsonField("objectType", &T::objectType), jsonField("targetObjectID", &T::targetObjectID),
        jsonField("targetType", &T::targetType), jsonField("annotation", &T::annotation),
        jsonField("taggerName", &T::taggerName), jsonField("createdAt", &T::createdAt)};
}

namespace {

// The armour labels of the signature formats Git writes into signed tags, in the order they are tried.
constexpr std::array<std::string_view, 4> armorKinds = {"PGP SIGNATURE", "PGP MESSAGE", "SIGNED MESSAGE",
                                                        "SSH SIGNATURE"};

constexpr std::string_view base64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

// Every line break is a line feed; a carriage return stays part of its line, so CR LF text never passes
// the alphabet test below.
std::vector<std::string_view> splitAtLineFeeds(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// The alphabet is ASCII, so testing bytes rejects every non-ASCII scalar as testing scalars would.
bool isBase64Line(std::string_view line) {
    return line.find_first_not_of(base64Alphabet) == std::string_view::npos;
}

bool containsArmoredBlock(std::span<const std::string_view> lines, std::string_view kind) {
    const std::string endLine = "-----END " + std::string(kind) + "-----";
    const std::string beginLine = "-----BEGIN " + std::string(kind) + "-----";
    if (lines.empty() || lines.back() != endLine) {
        return false;
    }
    const std::size_t last = lines.size() - 1;
    // The nearest BEGIN line above the end: an earlier complete block in the message does not count.
    std::size_t begin = last;
    while (begin > 0 && lines[begin - 1] != beginLine) {
        --begin;
    }
    if (begin == 0) {
        return false;
    }
    --begin;
    if (last - begin < 2) {
        return false;
    }
    bool hasBody = false;
    for (std::size_t index = begin + 1; index < last; ++index) {
        const std::string_view line = lines[index];
        // Armour header lines ("Hash: SHA512", "Comment: ...") and blank separators carry no signature.
        if (line.empty() || line.find(':') != std::string_view::npos) {
            continue;
        }
        if (!isBase64Line(line)) {
            return false;
        }
        hasBody = true;
    }
    return hasBody;
}

} // namespace

bool hasArmoredSignatureBlock(std::string_view annotation) {
    const std::vector<std::string_view> lines = splitAtLineFeeds(trimWhitespaceAndNewlines(annotation));
    return std::any_of(armorKinds.begin(), armorKinds.end(),
                       [&](std::string_view kind) { return containsArmoredBlock(lines, kind); });
}

std::optional<GitObjectID> TagDetails::targetCommitID() const {
    if (targetType != TagObjectType::commit) {
        return std::nullopt;
    }
    return targetObjectID;
}

bool TagDetails::hasSignedAnnotation() const {
    return annotation.has_value() && hasArmoredSignatureBlock(*annotation);
}

template struct JSONForm<TagDetails>;

} // namespace vandrel
