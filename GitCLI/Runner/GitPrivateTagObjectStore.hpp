#pragma once

#include "GitCLI/Environment/GitProcessEnvironment.hpp"
#include "VandrelDomain/Backend/GitConfigurationEntry.hpp"

#include <exception>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace vandrel {

// A throw-away bare Git directory through which a tag is created: its HEAD, references and
// configuration are private, its objects are the repository's own. Git runs in it with the
// repository's settings passed in explicitly and everything else (hooks, includes, replace objects,
// global and system configuration, every transport) cut off. The value does not remove the folder by
// itself: the run that made it does, however it ends.
struct GitPrivateTagObjectStore {
    // A private file could not be written; nothing is left behind.
    class FileWriteError : public std::exception {
    public:
        static constexpr std::string_view message = "The file couldn't be saved.";
        const char* what() const noexcept override { return message.data(); }
    };

    static constexpr std::string_view directoryPrefix = "vandrel-tag-object-";

    std::filesystem::path directory;
    // Applied last to every Git process of the runner copy that carries the store.
    GitEnvironmentOverrides environment;

    // Makes the store in `temporaryFolder` (the system's temporary folder when empty). Throws the file
    // system's error (std::filesystem::filesystem_error) for a folder, FileWriteError for a file.
    // `beforeEachEntry`, when given, is called with the name of each entry ("refs", "objects", "HEAD",
    // "config") just before it is made; whatever it throws is handled as that entry's failure.
    static GitPrivateTagObjectStore create(const std::filesystem::path& objectDirectory,
                                           const std::vector<GitConfigurationEntry>& configuration,
                                           bool usesSHA256, const std::filesystem::path& temporaryFolder = {},
                                           const std::function<void(std::string_view)>& beforeEachEntry = {});

    // The private configuration file's text for the repository's object format.
    static std::string configurationText(bool usesSHA256);

    // The environment of step 6 onwards, for inspection: the repository location, the cut-off
    // configuration sources and the repository's settings as counted configuration variables.
    static GitEnvironmentOverrides makeEnvironment(const std::filesystem::path& directory,
                                                   const std::filesystem::path& objectDirectory,
                                                   const std::vector<GitConfigurationEntry>& configuration);

    // Deletes the folder with everything in it; errors are ignored.
    void remove() const noexcept;
};

} // namespace vandrel
