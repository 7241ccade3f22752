#pragma once

#include <filesystem>

namespace vandrel {

// The folders of the application, after the XDG base directory rules: a variable that is unset, empty
// or not an absolute path counts as absent, and the home folder's defaults apply.
struct ApplicationFolders {
    // $XDG_DATA_HOME/vandrel, else ~/.local/share/vandrel: the library store and other data.
    static std::filesystem::path dataFolder();
    // $XDG_CONFIG_HOME/vandrel, else ~/.config/vandrel: settings.
    static std::filesystem::path configurationFolder();
    // $XDG_DATA_HOME, else ~/.local/share: the base of the freedesktop.org Trash.
    static std::filesystem::path dataHome();

    // Creates the folder and any missing parents; a folder it creates is private to the user (0700).
    // Throws std::filesystem::filesystem_error.
    static void createPrivateFolder(const std::filesystem::path& folder);
};

} // namespace vandrel
