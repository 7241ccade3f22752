#pragma once

#include "VandrelPlatform/FileURL.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace vandrel {

class ProcessEnvironment;

// The user's home folder and the folder Git reads as XDG_CONFIG_HOME, handed to every Git process as
// HOME and XDG_CONFIG_HOME, and used to find the global configuration file Git would edit.
struct GitUserEnvironment {
    // Both end in "/".
    FileURL homeDirectoryURL;
    FileURL xdgConfigurationDirectoryURL;

    // Without an XDG folder, the home folder's ".config/".
    static GitUserEnvironment make(const FileURL& homeDirectoryURL,
                                   const std::optional<FileURL>& xdgConfigurationDirectoryURL = std::nullopt);

    // The running user's folders, chosen as Git chooses them: the home folder from HOME of
    // `environment` when it names an absolute folder other than "/", else from the user database; the
    // XDG folder from XDG_CONFIG_HOME of `environment` when it is absolute. Nothing when neither gives
    // a usable home folder.
    static std::optional<GitUserEnvironment> capture(const ProcessEnvironment& environment);

    // The rule of capture for one home text (nothing when there is none) and the value of
    // XDG_CONFIG_HOME. Nothing when the home text is "/" or not absolute.
    static std::optional<GitUserEnvironment> fromHome(std::optional<std::string_view> home,
                                                      std::optional<std::string_view> xdgConfigurationHome);

    friend bool operator==(const GitUserEnvironment&, const GitUserEnvironment&) = default;
};

} // namespace vandrel

template <>
struct std::hash<vandrel::GitUserEnvironment> {
    std::size_t operator()(const vandrel::GitUserEnvironment& environment) const noexcept {
        const std::size_t home = std::hash<vandrel::FileURL>{}(environment.homeDirectoryURL);
        return home * 31 + std::hash<vandrel::FileURL>{}(environment.xdgConfigurationDirectoryURL);
    }
};
