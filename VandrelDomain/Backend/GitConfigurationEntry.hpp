#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"

#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace vandrel {

// One entry of the effective Git configuration as Git lists it. A key that occurs several times gives
// one entry per occurrence, in Git's order.
struct GitConfigurationEntry {
    enum class Scope {
        command, // given on Git's command line for this run
        worktree,
        local,
        global,
        system,
        unknown, // any scope text Git reports beyond the five above
    };

    // Section, optional subsection and variable joined by ".", exactly as Git lists it.
    std::string key;
    // Empty for a key listed without a value.
    std::string value;
    Scope scope = Scope::unknown;
    // Where the entry comes from, exactly as Git lists it (for a file, its path with Git's prefix).
    std::string origin;

    // "scope:origin:key", without escaping. The value is left out, so the occurrences of a
    // multi-valued key in one file share an identifier.
    std::string id() const;

    friend bool operator==(const GitConfigurationEntry&, const GitConfigurationEntry&) = default;

    static constexpr auto jsonFields() {
        return std::tuple{jsonField("key", &GitConfigurationEntry::key),
                          jsonField("value", &GitConfigurationEntry::value),
                          jsonField("scope", &GitConfigurationEntry::scope),
                          jsonField("origin", &GitConfigurationEntry::origin)};
    }
};

extern template struct JSONForm<GitConfigurationEntry>;

constexpr auto rawValueTable(GitConfigurationEntry::Scope) {
    using Scope = GitConfigurationEntry::Scope;
    return std::array{
        std::pair{Scope::command, std::string_view("command")},
        std::pair{Scope::worktree, std::string_view("worktree")},
        std::pair{Scope::local, std::string_view("local")},
        std::pair{Scope::global, std::string_view("global")},
        std::pair{Scope::system, std::string_view("system")},
        std::pair{Scope::unknown, std::string_view("unknown")},
    };
}

} // namespace vandrel
