#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace vandrel {

// A Git object name exactly as Git printed it. Any text builds a value; operations that act on an
// object check that it is a full name themselves.
struct GitObjectID {
    std::string rawValue;

    const std::string& text() const noexcept { return rawValue; }
    // The first 8 characters (the whole text when shorter): the short form shown to people.
    std::string abbreviated() const;
    // Exactly 40 or 64 hexadecimal digits: the test every caller applies before acting on the object.
    bool isFullObjectID() const noexcept;

    friend bool operator==(const GitObjectID&, const GitObjectID&) = default;
};

// A bare string.
template <>
struct JSONCoding<GitObjectID> {
    static JSON encode(const GitObjectID& id, const JSONEncoder& encoder);
    static GitObjectID decode(const JSON& json, JSONDecoder& decoder);
};

} // namespace vandrel

template <>
struct std::hash<vandrel::GitObjectID> {
    std::size_t operator()(const vandrel::GitObjectID& id) const noexcept {
        return std::hash<std::string>{}(id.rawValue);
    }
};
