#pragma once

#include <exception>
#include <filesystem>
#include <string_view>

namespace vandrel {

// A throw-away object folder for one Git run that writes an object only to learn whether Git can: the
// run is pointed at it through GIT_OBJECT_DIRECTORY, so whatever it writes lands there and the
// repository's own object database gains nothing. Made just before Git starts and removed by the run
// that made it however the run ends; the value does not remove the folder by itself.
struct GitPrivateObjectDirectory {
    // The folder could not be made; nothing is left behind.
    class CreationError : public std::exception {
    public:
        static constexpr std::string_view message = "The file couldn't be saved.";
        const char* what() const noexcept override { return message.data(); }
    };

    static constexpr std::string_view directoryTemplate = "vandrel-object-check.XXXXXX";

    // Created by mkdtemp, so only its owner may enter it (0700).
    std::filesystem::path directory;

    // A fresh folder in `temporaryFolder` (the system's temporary folder when empty). Throws
    // CreationError.
    static GitPrivateObjectDirectory create(const std::filesystem::path& temporaryFolder = {});

    // Deletes the folder with everything Git wrote into it; errors are ignored.
    void remove() const noexcept;
};

} // namespace vandrel
