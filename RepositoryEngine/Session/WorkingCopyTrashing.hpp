#pragma once

#include "VandrelPlatform/FileURL.hpp"

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>

namespace vandrel {

// The move succeeded, but where the item went is unknown. Carries no sentence: the caller decides what
// the user is told.
class WorkingCopyTrashError : public std::exception {
public:
    enum class Kind { receiptUnavailable };

    explicit WorkingCopyTrashError(Kind kind) : kind(kind) {}
    const char* what() const noexcept override { return "receiptUnavailable"; }

    Kind kind;
};

// Moves working-copy files to the Trash for a session.
class WorkingCopyTrashing {
public:
    virtual ~WorkingCopyTrashing() = default;
    // The item's URL in the Trash. A failed move throws the platform's own error and leaves the item
    // in place; a move that gives no resulting place throws WorkingCopyTrashError.
    virtual FileURL trashItem(const FileURL& item) const = 0;
};

// The freedesktop.org Trash of the user's data home.
class SystemWorkingCopyTrashService final : public WorkingCopyTrashing {
public:
    // The platform's move: the item's new path, or nothing when it does not say.
    using Move = std::function<std::optional<std::filesystem::path>(const std::filesystem::path& item)>;

    SystemWorkingCopyTrashService();
    explicit SystemWorkingCopyTrashService(Move move) : move_(std::move(move)) {}

    FileURL trashItem(const FileURL& item) const override;

private:
    Move move_;
};

} // namespace vandrel
