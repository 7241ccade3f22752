#pragma once

#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vandrel {

// A working-copy file could not be moved to the Trash for a reason of the trash service's own, or was
// moved without the service learning where to.
class WorkingCopyTrashError : public std::exception {
public:
    enum class Kind {
        // The move succeeded, but where the item went is unknown.
        receiptUnavailable,
        // The path does not lead to an entry of the working tree without passing through a symbolic
        // link or a name that is not a plain folder ("", ".", ".."). Nothing was moved.
        pathNotConfined,
    };

    explicit WorkingCopyTrashError(Kind kind) : kind(kind) {}
    const char* what() const noexcept override {
        return kind == Kind::receiptUnavailable
                   ? "The item was moved to the Trash, but its place there is unknown."
                   : "The file is not reached inside the working tree without following a link.";
    }

    Kind kind;
};

// What a batch of moves to the Trash did. The entries are tried in order and the first that is refused
// or fails stops the batch: `trashed` are the entries before it, each with its place in the Trash;
// `remaining` is that entry and every one after it, none of which was moved by the batch, except that
// the stopping entry may be gone when `failure` is a WorkingCopyTrashError receiptUnavailable.
struct WorkingCopyTrashBatch {
    struct Trashed {
        RepositoryPath path;
        FileURL trashURL;
    };
    std::vector<Trashed> trashed;
    std::vector<RepositoryPath> remaining;
    // Why the batch stopped at the first remaining entry; null when every entry was moved.
    std::exception_ptr failure;
};

// Moves working-copy entries to the Trash for a session.
class WorkingCopyTrashing {
public:
    virtual ~WorkingCopyTrashing() = default;

    // Moves the entries `paths` of the working tree at `repositoryRoot` one after the other, each as
    // trashItem moves it and only once `check` has returned for it (`check` throws to refuse it), and
    // stops at the first entry that is refused or cannot be moved. Throws nothing of its own.
    WorkingCopyTrashBatch trashItems(const std::filesystem::path& repositoryRoot,
                                     std::span<const RepositoryPath> paths,
                                     const std::function<void(const RepositoryPath&)>& check) const;

    // Moves the entry `path` of the working tree at `repositoryRoot` and returns its URL in the Trash.
    // The entry is reached from the root one folder at a time by descriptor and moved relative to its
    // verified folder, so a folder on the way replaced by a symbolic link (even after the caller's own
    // checks) never carries the move elsewhere: that is refused with WorkingCopyTrashError
    // pathNotConfined. The entry itself is moved as it is, a link included, never followed. A failed
    // move throws the platform's own error and leaves the entry in place; a move that gives no
    // resulting place throws WorkingCopyTrashError receiptUnavailable.
    virtual FileURL trashItem(const std::filesystem::path& repositoryRoot,
                              const RepositoryPath& path) const = 0;
};

// The freedesktop.org Trash of the file system the entry lies on: the user's data home's when they share
// it, otherwise the Trash at the top of the entry's mount. Never copies.
class SystemWorkingCopyTrashService final : public WorkingCopyTrashing {
public:
    // The platform's move of entry `name` of the open folder `parentDescriptor`, whose full path was
    // `originalPath`: the item's new path, or nothing when it does not say.
    using Move = std::function<std::optional<std::filesystem::path>(
        int parentDescriptor, const std::string& name, const std::filesystem::path& originalPath)>;

    SystemWorkingCopyTrashService();
    explicit SystemWorkingCopyTrashService(Move move) : move_(std::move(move)) {}

    FileURL trashItem(const std::filesystem::path& repositoryRoot, const RepositoryPath& path) const override;

private:
    Move move_;
};

} // namespace vandrel
