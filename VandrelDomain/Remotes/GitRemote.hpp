#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"

#include <string>
#include <tuple>
#include <vector>

namespace vandrel {

// One configured remote with its URLs exactly as Git reports them; the URLs are neither parsed nor
// checked here.
struct GitRemote {
    // The name as written in the configuration.
    std::string name;
    // The "url" entries, in Git's order.
    std::vector<std::string> fetchURLs;
    // Where a push goes: the "pushurl" entries when the remote has any, otherwise the fetch URLs.
    std::vector<std::string> pushURLs;

    const std::string& id() const noexcept { return name; }

    friend bool operator==(const GitRemote&, const GitRemote&) = default;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
};

extern template struct JSONForm<GitRemote>;

} // namespace vandrel
