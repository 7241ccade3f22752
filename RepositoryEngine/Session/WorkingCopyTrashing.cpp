/*
 * Moves working-copy entries to the Trash without letting a symbolic link below the repository
 * root redirect the move. The batch loop runs the caller's check and then the move for one path at
 * a time, and turns the first exception into a result that lists what moved and what did not. A
 * single move splits the path into components, walks down from the root one open folder at a time,
 * and hands the last folder's descriptor and the entry's name to the replaceable move function.
 * The returned location becomes the receipt.
 */
#include "RepositoryEngine/Session/WorkingCopyTrashing.hpp"

#include "VandrelPlatform/Clock.hpp"
#include "VandrelPlatform/OwnedDescriptor.hpp"
#include "VandrelPlatform/Trash.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace vandrel {

namespace {

[[noreturn]] void notConfined() {
    throw WorkingCopyTrashError(WorkingCopyTrashError::Kind::pathNotConfined);
}

// The path's components as Git gives them: non-empty, never "." or "..", no NUL.
std::vector<std::string> componentsOf(std::string_view bytes) {
    // An embedded NUL would end the C string given to openat early, so a different name would be
    // opened.
    if (bytes.empty() || bytes.find('\0') != std::string_view::npos) {
        notConfined();
    }
    std::vector<std::string> components;
    std::size_t start = 0;
    // The bound includes size() so that a trailing slash is seen: "a/" has size 2, the second
    // round starts at 2, finds an empty piece and is refused.
    while (start <= bytes.size()) {
        const std::size_t end = std::min(bytes.find('/', start), bytes.size());
        const std::string_view piece = bytes.substr(start, end - start);
        if (piece.empty() || piece == "." || piece == "..") {
            notConfined();
        }
        components.emplace_back(piece);
        start = end + 1;
    }
    return components;
}

} // namespace

SystemWorkingCopyTrashService::SystemWorkingCopyTrashService()
    : move_([](int parentDescriptor, const std::string& name,
               const std::filesystem::path& originalPath) -> std::optional<std::filesystem::path> {
          return moveToTrashOfItsFileSystemAt(parentDescriptor, name, originalPath,
                                              SystemClock::shared().now())
              .trashedPath;
      }) {}

WorkingCopyTrashBatch
WorkingCopyTrashing::trashItems(const std::filesystem::path& repositoryRoot,
                                std::span<const RepositoryPath> paths,
                                const std::function<void(const RepositoryPath&)>& check) const {
    WorkingCopyTrashBatch batch;
    // Reserved before the loop, so running out of room here throws before any file has moved.
    batch.trashed.reserve(paths.size());
    for (std::size_t index = 0; index < paths.size(); ++index) {
        try {
            check(paths[index]);
            batch.trashed.push_back(
                {.path = paths[index], .trashURL = trashItem(repositoryRoot, paths[index])});
        } catch (...) {
            batch.failure = std::current_exception();
            // The range starts at the stopping entry itself: a failure at index 1 of 3 leaves
            // entries 1 and 2.
            batch.remaining.assign(paths.begin() + static_cast<std::ptrdiff_t>(index), paths.end());
            break;
        }
    }
    return batch;
}

FileURL SystemWorkingCopyTrashService::trashItem(const std::filesystem::path& repositoryRoot,
                                                 const RepositoryPath& path) const {
    const std::vector<std::string> components = componentsOf(path.bytes);
    // The root is the folder the user chose and may be reached through a link; nothing below it is.
    OwnedDescriptor folder(::open(repositoryRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        throw std::filesystem::filesystem_error("Could not open the working tree", repositoryRoot,
                                                std::error_code(errno, std::generic_category()));
    }
    std::filesystem::path reached = repositoryRoot;
    // Stops before the last component, which is the entry to move and is therefore not opened.
    for (std::size_t index = 0; index + 1 < components.size(); ++index) {
        reached /= components[index];
        const int next = ::openat(folder.get(), components[index].c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // O_NOFOLLOW with O_DIRECTORY makes a link or a plain file in a folder's place fail
            // with one of these two; other errors keep their errno.
            if (errno == ELOOP || errno == ENOTDIR) {
                notConfined();
            }
            throw std::filesystem::filesystem_error("Could not open the file's folder", reached,
                                                    std::error_code(errno, std::generic_category()));
        }
        // The parent must stay open until openat has resolved the next name against it.
        folder.reset(next);
    }
    const std::optional<std::filesystem::path> trashed =
        move_(folder.get(), components.back(), repositoryRoot / std::filesystem::path(path.bytes));
    // The move function has returned without throwing, so this reports a lost receipt and not a
    // failed move.
    if (!trashed) {
        throw WorkingCopyTrashError(WorkingCopyTrashError::Kind::receiptUnavailable);
    }
    std::optional<FileURL> url = FileURL::fromPath(trashed->native());
    if (!url) {
        throw WorkingCopyTrashError(WorkingCopyTrashError::Kind::receiptUnavailable);
    }
    return *url;
}

} // namespace vandrel
