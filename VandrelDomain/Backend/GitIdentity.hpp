#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"

#include <string>
#include <string_view>
#include <tuple>

namespace vandrel {

// The user name and e-mail address a commit is made with, in place of Git's configured identity for
// that one commit.
struct GitIdentity {
    std::string name;
    std::string email;

    // Trims white space and line breaks from both ends of each text; nothing inside is changed.
    static GitIdentity make(std::string_view name, std::string_view email);

    // Both texts hold something. Nothing is trimmed here: a decoded identity keeps what was stored.
    bool isComplete() const noexcept { return !name.empty() && !email.empty(); }
    // "Name <email>".
    std::string displayText() const;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const GitIdentity&, const GitIdentity&) = default;
};

extern template struct JSONForm<GitIdentity>;

} // namespace vandrel
