#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vandrel::RepositoryWindowIdentity {

// One repository record of the library: its folder path as stored, and the name the library shows
// (the alias when one is set, else the display name).
struct Entry {
    std::string path;
    std::string name;

    friend bool operator==(const Entry&, const Entry&) = default;
};

inline constexpr std::string_view separator = " \u2014 ";

// The title of the window on `repositoryPath`: the library's name for it, followed, when the library
// holds other repositories of that name, by the shortest run of parent folders that tells it apart.
std::string title(std::string_view repositoryPath, const std::vector<Entry>& entries);

} // namespace vandrel::RepositoryWindowIdentity
