/*
 * Makes a uniquely named folder and later deletes it with its contents, reporting every
 * file-system failure in creation as one error type.
 */
#include "GitCLI/Runner/GitPrivateObjectDirectory.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

namespace vandrel {

GitPrivateObjectDirectory GitPrivateObjectDirectory::create(const std::filesystem::path& temporaryFolder) {
    std::string path;
    try {
        const std::filesystem::path folder =
            temporaryFolder.empty() ? std::filesystem::temp_directory_path() : temporaryFolder;
        path = (folder / directoryTemplate).string();
    } catch (const std::filesystem::filesystem_error&) {
        throw CreationError();
    }
    // Needs a writable, NUL-terminated buffer: mkdtemp overwrites the X's in place, so afterwards
    // `path` holds the real name.
    if (::mkdtemp(path.data()) == nullptr) {
        throw CreationError();
    }
    return GitPrivateObjectDirectory{.directory = path};
}

void GitPrivateObjectDirectory::remove() const noexcept {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

} // namespace vandrel
