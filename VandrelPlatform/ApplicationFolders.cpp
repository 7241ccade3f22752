/*
 * Finds the application's data and settings folders, and creates folders that only the user can
 * enter. The finders only compute paths: a variable counts when it starts with a slash, else a
 * path below the home folder is returned.
 */
#include "VandrelPlatform/ApplicationFolders.hpp"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace vandrel {
namespace {

std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // The call returns 0 with found null when the user has no entry, so both are checked. pw_dir
    // points into buffer, and the returned path takes its own copy.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return "/";
}

std::filesystem::path baseFolder(const char* variable, const char* homeRelative) {
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
        return value;
    }
    return homeFolder() / homeRelative;
}

} // namespace

std::filesystem::path ApplicationFolders::dataHome() {
    return baseFolder("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path ApplicationFolders::dataFolder() {
    return dataHome() / "vandrel";
}

std::filesystem::path ApplicationFolders::configurationFolder() {
    return baseFolder("XDG_CONFIG_HOME", ".config") / "vandrel";
}

void ApplicationFolders::createPrivateFolder(const std::filesystem::path& folder) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) {
        return;
    }
    // Parents come first; the root is its own parent, which ends the recursion.
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        createPrivateFolder(folder.parent_path());
    }
    // EEXIST covers another process making the folder after the check above.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::filesystem::filesystem_error("Could not create the folder", folder,
                                                std::error_code(errno, std::generic_category()));
    }
}

} // namespace vandrel
