/*
 * Decides whether Git may write a configuration file by looking up the file's parent folder in a
 * JSON table held in the user defaults, and puts the question to the user when no entry fits. Each
 * entry pairs a path with the device and inode read by `stat`, and a lookup reads them again
 * before trusting the entry. `authorize` loads the table before the question and writes it back
 * whole after a new grant, so entries for other folders carry over. Paths are compared as strings,
 * so every path goes through the same standardization first.
 */
#include "VandrelShell/GitConfigurationWriteGrants.hpp"

#include "VandrelDomain/Backend/ExternalToolTemplate.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace vandrel {

namespace {

// Stands for a security-scoped bookmark: the folder by path, and the file-system object it was when the
// user granted it, so that a folder replaced under the same name is asked for again.
struct FolderBookmark {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

using GrantTable = std::map<std::string, FolderBookmark>;

std::optional<FolderBookmark> bookmarkOf(const std::string& path) {
    struct stat status {};
    // `stat` follows symbolic links, so a link to a folder is recorded with the identity of the
    // folder it leads to. A missing path, an unreadable one and a plain file all give nothing.
    if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return std::nullopt;
    }
    return FolderBookmark{.path = path,
                          .device = static_cast<std::uint64_t>(status.st_dev),
                          .inode = static_cast<std::uint64_t>(status.st_ino)};
}

// The table counts only when every entry is a bookmark; otherwise it reads as empty, and the next grant
// replaces it as a whole.
GrantTable readTable(const UserDefaults& defaults) {
    const std::optional<std::string> stored = defaults.string(GitConfigurationWriteGrants::grantsKey);
    if (!stored) {
        return {};
    }
    // With exceptions off, malformed text parses to a discarded value, which is not an object, so
    // the next test covers both broken text and JSON of another shape.
    const nlohmann::json json = nlohmann::json::parse(*stored, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) {
        return {};
    }
    GrantTable table;
    for (const auto& [key, value] : json.items()) {
        // Each `contains` must come before its `[]`, because reading an absent key of a const
        // object is undefined. The unsigned test refuses values such as -1 or 3.0, which would
        // otherwise be converted silently.
        if (!value.is_object() || !value.contains("path") || !value["path"].is_string() ||
            !value.contains("device") || !value["device"].is_number_unsigned() || !value.contains("inode") ||
            !value["inode"].is_number_unsigned()) {
            return {};
        }
        table[key] = FolderBookmark{.path = value["path"].get<std::string>(),
                                    .device = value["device"].get<std::uint64_t>(),
                                    .inode = value["inode"].get<std::uint64_t>()};
    }
    return table;
}

void writeTable(UserDefaults& defaults, const GrantTable& table) {
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [key, bookmark] : table) {
        // Both numbers go in as unsigned integers and parse back as such, which `readTable`
        // requires of every entry.
        json[key] = {{"path", bookmark.path}, {"device", bookmark.device}, {"inode", bookmark.inode}};
    }
    // File names may hold bytes that are not UTF-8, on which `dump` would throw by default. They
    // are written as replacement characters instead, so such a folder no longer matches its key
    // when read back and is asked for again.
    defaults.setString(GitConfigurationWriteGrants::grantsKey,
                       json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// The bookmark's folder when it still is the object that was granted; nothing when it is gone or stale.
std::optional<std::string> resolve(const FolderBookmark& bookmark) {
    // For example, a folder granted as device 1, inode 50 and later recreated as inode 61 has the
    // same path but fails the comparison.
    const std::optional<FolderBookmark> current = bookmarkOf(bookmark.path);
    if (!current || current->device != bookmark.device || current->inode != bookmark.inode) {
        return std::nullopt;
    }
    return bookmark.path;
}

std::string standardizedFolderPath(const std::string& path) {
    return standardizedPath(FileURL::fromPath(path).value());
}

} // namespace

GitConfigurationWriteGrants::GitConfigurationWriteGrants(std::shared_ptr<UserDefaults> standardDefaults,
                                                         GitConfigurationFolderChooser chooseFolder)
    : defaults_(std::move(standardDefaults)), chooseFolder_(std::move(chooseFolder)) {}

std::string GitConfigurationWriteGrants::panelMessage(const FileURL& targetURL) {
    return "Git will edit " + targetURL.path() +
           " and create its lock file. This grants access to the whole containing folder, not just the "
           "config "
           "file. For ~/.gitconfig, that folder is your home folder. Cancelling keeps your settings "
           "unchanged.";
}

std::shared_ptr<GitConfigurationWriteLease>
GitConfigurationWriteGrants::authorize(const FileURL& targetURL, std::stop_token stop) const {
    throwIfStopRequested(stop);
    // The parent is taken from the standardized target, so a target already in standard form such
    // as /home/u/.gitconfig gives the table key /home/u.
    const std::string folder =
        standardizedFolderPath(std::filesystem::path(standardizedPath(targetURL)).parent_path().string());

    GrantTable table = readTable(*defaults_);
    if (const auto stored = table.find(folder); stored != table.end()) {
        // The entry's own path must also lead back to its key, since the stored text could pair
        // them differently. A stale entry is not removed here: control falls through to the
        // question, and a new grant overwrites it.
        if (const std::optional<std::string> resolved = resolve(stored->second);
            resolved && standardizedFolderPath(*resolved) == folder) {
            return GitConfigurationWriteLease::make();
        }
    }

    const std::optional<FileURL> chosen = chooseFolder_(GitConfigurationFolderRequest{
        .targetFile = targetURL,
        .folder = FileURL::fromPath(folder).value(),
        .title = std::string(panelTitle),
        .message = panelMessage(targetURL),
        .confirmButton = std::string(confirmButton),
    });
    // Checked before the answer is looked at, so a stop during the question ends in
    // CancellationError even when the user also cancelled or picked the wrong folder.
    throwIfStopRequested(stop);
    if (!chosen) {
        throw GitConfigurationWriteAccessIssue(GitConfigurationWriteAccessIssue::Kind::cancelled);
    }
    // A parent or a subfolder is refused too: picking /home when the key is /home/u does not
    // count.
    if (standardizedPath(*chosen) != folder) {
        throw GitConfigurationWriteAccessIssue(GitConfigurationWriteAccessIssue::Kind::unavailable);
    }
    std::shared_ptr<GitConfigurationWriteLease> lease = GitConfigurationWriteLease::make();
    const std::optional<FolderBookmark> bookmark = bookmarkOf(standardizedPath(*chosen));
    if (!bookmark) {
        // Granted for this write only; the next write asks again.
        return lease;
    }
    table[folder] = *bookmark;
    writeTable(*defaults_, table);
    return lease;
}

GitCLIExecutor::ConfigurationWriteAccess GitConfigurationWriteGrants::accessFunction() const {
    // The function holds a copy of this object, sharing the defaults, so it may outlive the
    // original. It passes no stop token, and a default token never reports a stop.
    return [grants = *this](const FileURL& file) { return grants.authorize(file); };
}

} // namespace vandrel
