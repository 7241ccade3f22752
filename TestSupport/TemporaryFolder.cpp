/*
 * Creates a uniquely named folder and deletes it with its contents when the owner is destroyed or
 * assigned another folder. An empty path means that nothing is owned. Removal reports no failure:
 * if the first attempt fails, it opens up the folder permissions and tries once more.
 */
#include "TestSupport/TemporaryFolder.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

namespace vandrel::testing {

namespace {

std::filesystem::path temporaryRoot() {
    const char* configured = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; it would otherwise put the folder in the current directory.
    return configured != nullptr && *configured != '\0' ? std::filesystem::path(configured)
                                                        : std::filesystem::path("/tmp");
}

/// Entries can only be unlinked from folders we may write and search; a test that made a folder
/// read-only would otherwise leave it behind.
void makeFoldersWritable(const std::filesystem::path& root) noexcept {
    std::error_code ignored;
    const auto ownerAll = std::filesystem::perms::owner_all;
    // The root comes first, because the iterator must be able to open it.
    std::filesystem::permissions(root, ownerAll, std::filesystem::perm_options::add, ignored);
    for (auto iterator = std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied, ignored);
         !ignored && iterator != std::filesystem::recursive_directory_iterator();
         iterator.increment(ignored)) {
        std::error_code notFolder;
        // Changing permissions follows symbolic links, so a link could otherwise alter a folder
        // outside the tree.
        if (iterator->is_directory(notFolder) && !iterator->is_symlink(notFolder)) {
            std::filesystem::permissions(iterator->path(), ownerAll, std::filesystem::perm_options::add,
                                         notFolder);
        }
    }
}

} // namespace

TemporaryFolder::TemporaryFolder(std::string_view prefix, const std::filesystem::path& parent) {
    std::string pattern =
        ((parent.empty() ? temporaryRoot() : parent) / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the six X in place, so `pattern` names the real folder afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    try {
        path_ = std::filesystem::canonical(pattern);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the still empty
        // folder is removed here.
        std::error_code ignored;
        std::filesystem::remove(pattern, ignored);
        throw;
    }
}

TemporaryFolder::~TemporaryFolder() {
    remove();
}

// A moved-from path has no specified value; the exchange makes it empty, so `other` removes
// nothing.
TemporaryFolder::TemporaryFolder(TemporaryFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TemporaryFolder& TemporaryFolder::operator=(TemporaryFolder&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

void TemporaryFolder::remove() noexcept {
    if (path_.empty()) {
        return;
    }
    std::error_code error;
    std::filesystem::remove_all(path_, error);
    if (error) {
        makeFoldersWritable(path_);
        std::filesystem::remove_all(path_, error);
    }
    path_.clear();
}

} // namespace vandrel::testing
