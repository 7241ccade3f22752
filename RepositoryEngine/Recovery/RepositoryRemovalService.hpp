#pragma once

#include "VandrelPlatform/Clock.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// A refusal of the removal service; `message()` is the sentence the user sees.
class RepositoryRemovalServiceError : public std::exception {
public:
    enum class Kind { destinationOccupied, noLongerInTrash, missingResultingURL };

    static constexpr std::string_view noLongerInTrashMessage =
        "This repository is no longer available in Trash.";
    static constexpr std::string_view missingResultingURLMessage =
        "The system moved the repository to Trash but did not return its new location.";

    // Something exists at `destination`, the place to restore to.
    static RepositoryRemovalServiceError destinationOccupied(FileURL destination);
    // Nothing exists at `trashItem` any more.
    static RepositoryRemovalServiceError noLongerInTrash(FileURL trashItem);
    // The folder went to the Trash, but where is not known.
    static RepositoryRemovalServiceError missingResultingURL();

    Kind kind() const noexcept { return kind_; }
    // The destination or the Trash item; absent for missingResultingURL.
    const std::optional<FileURL>& url() const noexcept { return url_; }
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const RepositoryRemovalServiceError& a, const RepositoryRemovalServiceError& b) {
        return a.kind_ == b.kind_ && a.url_ == b.url_;
    }

private:
    RepositoryRemovalServiceError(Kind kind, std::optional<FileURL> url, std::string message)
        : kind_(kind), url_(std::move(url)), message_(std::move(message)) {}

    Kind kind_;
    std::optional<FileURL> url_;
    std::string message_;
};

// Moves repository folders to the system Trash and back, for the repository library; it knows nothing of
// the library itself. A folder is moved whole, by one rename into the Trash of its own file system, and
// never copied. Calls run one at a time.
class RepositoryRemovalService {
public:
    // Moves the item at a path into the Trash and says where it went, when it can.
    using TrashMove = std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)>;

    // The freedesktop.org Trash of the folder's file system.
    explicit RepositoryRemovalService(const Clock& clock = SystemClock::shared());
    // Another way into the Trash (tests).
    explicit RepositoryRemovalService(TrashMove trashMove);

    RepositoryRemovalService(const RepositoryRemovalService&) = delete;
    RepositoryRemovalService& operator=(const RepositoryRemovalService&) = delete;

    // Moves the folder to the Trash and returns the item's new place, standardised. Throws the file
    // system's error unchanged (the folder then keeps its place), and missingResultingURL when the move
    // gave no place.
    FileURL moveToTrash(const FileURL& repositoryURL);

    // Moves the Trash item back to `destination` and removes its Trash record. Refuses, in this order and
    // without moving anything, when something exists at the destination (destinationOccupied) and when
    // the item is no longer in the Trash (noLongerInTrash). A failed move throws the file system's error;
    // the move itself never replaces something that appeared at the destination meanwhile.
    void restoreFromTrash(const FileURL& trashItemURL, const FileURL& destination);

private:
    TrashMove trashMove_;
    std::mutex mutex_;
};

} // namespace vandrel
