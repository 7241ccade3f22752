/*
 * Works out the home and XDG configuration folders handed to Git. capture tries HOME first and the
 * user database second; either text goes through fromHome, which turns down unusable ones and
 * passes the rest to make, where a missing XDG folder is filled in.
 */
#include "GitCLI/Environment/GitUserEnvironment.hpp"

#include "VandrelPlatform/Process.hpp"

#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace vandrel {

namespace {

constexpr long minimumUserEntryBufferBytes = 16'384;

std::optional<FileURL> folderURLOf(std::string_view path) {
    std::string text(path);
    // Adds the slash that marks a folder, so "/home/a" and "/home/a/" give the same URL.
    if (!text.ends_with('/')) {
        text.push_back('/');
    }
    return FileURL::fromPath(text);
}

} // namespace

GitUserEnvironment GitUserEnvironment::make(const FileURL& homeDirectoryURL,
                                            const std::optional<FileURL>& xdgConfigurationDirectoryURL) {
    if (xdgConfigurationDirectoryURL) {
        return {.homeDirectoryURL = homeDirectoryURL,
                .xdgConfigurationDirectoryURL = *xdgConfigurationDirectoryURL};
    }
    std::string configuration = homeDirectoryURL.path();
    if (!configuration.ends_with('/')) {
        configuration.push_back('/');
    }
    configuration += ".config/";
    // value() throws if no URL can be made of the path, so make does not return a half-filled
    // result.
    return {.homeDirectoryURL = homeDirectoryURL,
            .xdgConfigurationDirectoryURL = FileURL::fromPath(configuration).value()};
}

std::optional<GitUserEnvironment>
GitUserEnvironment::fromHome(std::optional<std::string_view> homeText,
                             std::optional<std::string_view> xdgConfigurationHome) {
    if (!homeText || !homeText->starts_with('/') || *homeText == "/") {
        return std::nullopt;
    }
    const std::optional<FileURL> home = folderURLOf(*homeText);
    if (!home) {
        return std::nullopt;
    }
    std::optional<FileURL> xdg;
    // A relative or empty value counts as unset and leads to ".config/", not to a failure.
    if (xdgConfigurationHome && xdgConfigurationHome->starts_with('/')) {
        xdg = folderURLOf(*xdgConfigurationHome);
    }
    return make(*home, xdg);
}

std::optional<GitUserEnvironment> GitUserEnvironment::capture(const ProcessEnvironment& environment) {
    const std::optional<std::string_view> xdgConfigurationHome = environment.value("XDG_CONFIG_HOME");
    // Git itself reads HOME: a run under another HOME (a container, "sudo -E", a sandbox) must find
    // the configuration that the user's own git would find there.
    if (std::optional<GitUserEnvironment> fromVariable =
            fromHome(environment.value("HOME"), xdgConfigurationHome)) {
        return fromVariable;
    }
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no figure; the minimum then applies and no negative number
    // reaches the cast.
    const long size = suggested > minimumUserEntryBufferBytes ? suggested : minimumUserEntryBufferBytes;
    std::vector<char> buffer(static_cast<std::size_t>(size), '\0');
    passwd entry{};
    passwd* found = nullptr;
    std::optional<std::string_view> home;
    // getpwuid_r also returns 0 when the user has no entry, leaving found null.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        // The view points into buffer, which must live until fromHome has copied the text.
        home = std::string_view(found->pw_dir);
    }
    return fromHome(home, xdgConfigurationHome);
}

} // namespace vandrel
