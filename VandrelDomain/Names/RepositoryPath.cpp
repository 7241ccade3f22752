/*
 * Derives display text from a path's raw bytes and stores the path as JSON numbers. Repairing
 * ill-formed UTF-8 loses the original bytes, so encoding and decoding work on `bytes` and never on
 * the text.
 */
#include "VandrelDomain/Names/RepositoryPath.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/Text.hpp"

namespace vandrel {

std::string RepositoryPath::text() const {
    return repairUTF8(bytes);
}

std::string RepositoryPath::lastComponent() const {
    const std::string decoded = text();
    // U+FFFD never contains the byte "/", so splitting the decoded text at "/" bytes is exact.
    std::size_t end = decoded.size();
    // Skips trailing slashes. For "a/b//" `end` drops from 5 to 3, the separator is found at 1,
    // and the result is "b".
    while (end > 0 && decoded[end - 1] == '/') {
        --end;
    }
    if (end == 0) {
        return decoded;
    }
    const std::size_t separator = decoded.rfind('/', end - 1);
    const std::size_t start = separator == std::string::npos ? 0 : separator + 1;
    return decoded.substr(start, end - start);
}

const RepositoryPath& newOrOldPath(const std::optional<RepositoryPath>& newPath,
                                   const std::optional<RepositoryPath>& oldPath) noexcept {
    // Static, because the function returns a reference that must outlive the call. The other two
    // results refer into the caller's optionals and last only as long as those do.
    static const RepositoryPath emptyPath;
    if (newPath) {
        return *newPath;
    }
    if (oldPath) {
        return *oldPath;
    }
    return emptyPath;
}

JSON JSONCoding<RepositoryPath>::encode(const RepositoryPath& path, const JSONEncoder&) {
    JSON bytes = JSON::array();
    bytes.get_ref<JSON::array_t&>().reserve(path.bytes.size());
    for (const char byte : path.bytes) {
        // The cast through `unsigned char` keeps the number within 0 to 255. Where `char` is
        // signed, byte 0xE9 is -23 and would widen to a huge value.
        bytes.push_back(static_cast<std::uint64_t>(static_cast<unsigned char>(byte)));
    }
    JSON object = JSON::object();
    object["bytes"] = std::move(bytes);
    return object;
}

RepositoryPath JSONCoding<RepositoryPath>::decode(const JSON& json, JSONDecoder& decoder) {
    decoder.require(json.is_object(), "object", json);
    const auto bytes = decoder.decodeRequiredMember<std::vector<std::uint8_t>>(json, "bytes");
    return RepositoryPath{std::string(bytes.begin(), bytes.end())};
}

} // namespace vandrel
