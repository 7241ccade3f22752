/*
 * Moves a repository folder into the Trash and back again. Both directions normalise their paths
 * first and hold one mutex for the whole call, so that a check and the move after it are not
 * interleaved with another call on the same service. The way in is a stored function set by either
 * constructor; the way back is putBackFromTrash. Refusals are thrown as
 * RepositoryRemovalServiceError, while an error of the move itself passes through.
 */
#include "RepositoryEngine/Recovery/RepositoryRemovalService.hpp"

#include "VandrelPlatform/Trash.hpp"

#include <system_error>
#include <utility>

namespace vandrel {

namespace {

// Whether anything (a file, a folder, a link even when dangling) exists at the path. A path that cannot
// be examined counts as taken: nothing is moved onto what cannot be seen.
bool somethingExistsAt(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    if (error) {
        // Both codes mean that nothing is there: a name is absent, or something on the way to it
        // is not a folder. Any other error, such as a denied permission, gives true.
        return error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory;
    }
    return status.type() != std::filesystem::file_type::not_found;
}

// Works on the text alone and resolves no links. A trailing slash leaves an empty last name, so
// "/a/b/../c/" becomes "/a/c/" and then "/a/c"; the root stays "/".
std::filesystem::path standardized(const std::filesystem::path& path) {
    std::filesystem::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

} // namespace

RepositoryRemovalServiceError RepositoryRemovalServiceError::destinationOccupied(FileURL destination) {
    std::string message = "A file or folder already exists at " + destination.path() + ".";
    return {Kind::destinationOccupied, std::move(destination), std::move(message)};
}

RepositoryRemovalServiceError RepositoryRemovalServiceError::noLongerInTrash(FileURL trashItem) {
    return {Kind::noLongerInTrash, std::move(trashItem), std::string(noLongerInTrashMessage)};
}

RepositoryRemovalServiceError RepositoryRemovalServiceError::missingResultingURL() {
    return {Kind::missingResultingURL, std::nullopt, std::string(missingResultingURLMessage)};
}

RepositoryRemovalService::RepositoryRemovalService(const Clock& clock)
    : trashMove_([&clock](const std::filesystem::path& item) -> std::optional<std::filesystem::path> {
          // The clock is read at each move. It is captured by reference, so it must outlive the
          // service.
          return moveToTrashOfItsFileSystem(item, clock.now()).trashedPath;
      }) {}

RepositoryRemovalService::RepositoryRemovalService(TrashMove trashMove) : trashMove_(std::move(trashMove)) {}

FileURL RepositoryRemovalService::moveToTrash(const FileURL& repositoryURL) {
    const std::lock_guard lock(mutex_);
    const std::optional<std::filesystem::path> trashed = trashMove_(standardized(repositoryURL.path()));
    if (!trashed) {
        // The move has already returned without an error here, so the folder may well be in the
        // Trash when this is thrown.
        throw RepositoryRemovalServiceError::missingResultingURL();
    }
    std::optional<FileURL> url = FileURL::fromPath(standardized(*trashed).string());
    if (!url) {
        throw RepositoryRemovalServiceError::missingResultingURL();
    }
    return *std::move(url);
}

void RepositoryRemovalService::restoreFromTrash(const FileURL& trashItemURL, const FileURL& destination) {
    const std::lock_guard lock(mutex_);
    const std::filesystem::path target = standardized(destination.path());
    if (somethingExistsAt(target)) {
        throw RepositoryRemovalServiceError::destinationOccupied(destination);
    }
    const std::filesystem::path item = standardized(trashItemURL.path());
    if (!somethingExistsAt(item)) {
        throw RepositoryRemovalServiceError::noLongerInTrash(trashItemURL);
    }
    // The move refuses to replace anything, so a folder created at the destination since the check
    // above makes it fail instead of disappearing.
    putBackFromTrash(item, target);
}

} // namespace vandrel
