#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// A path inside a working tree, held as the exact bytes Git reports ("/"-separated, relative to the
// top of the working tree). Identity, equality, hashing and storage use the bytes; text is for display.
struct RepositoryPath {
    // Raw bytes; a std::string only for its small-buffer storage, never read as text.
    std::string bytes;

    static RepositoryPath fromBytes(std::string_view bytes) { return RepositoryPath{std::string(bytes)}; }
    // The UTF-8 bytes of the text, without normalisation.
    static RepositoryPath fromText(std::string_view text) { return RepositoryPath{std::string(text)}; }

    // The bytes decoded as UTF-8, every ill-formed sequence replaced by U+FFFD.
    std::string text() const;
    // The last non-empty "/"-separated piece of the text form; the whole text when there is none.
    std::string lastComponent() const;
    // A path is its own identity in lists.
    const std::string& id() const noexcept { return bytes; }

    friend bool operator==(const RepositoryPath&, const RepositoryPath&) = default;
};

// The path a change is known by: its new path, else its old path, else the empty path.
const RepositoryPath& newOrOldPath(const std::optional<RepositoryPath>& newPath,
                                   const std::optional<RepositoryPath>& oldPath) noexcept;

// {"bytes":[...]}: every byte as an integer from 0 to 255.
template <>
struct JSONCoding<RepositoryPath> {
    static JSON encode(const RepositoryPath& path, const JSONEncoder& encoder);
    static RepositoryPath decode(const JSON& json, JSONDecoder& decoder);
};

} // namespace vandrel

template <>
struct std::hash<vandrel::RepositoryPath> {
    std::size_t operator()(const vandrel::RepositoryPath& path) const noexcept {
        return std::hash<std::string>{}(path.bytes);
    }
};
