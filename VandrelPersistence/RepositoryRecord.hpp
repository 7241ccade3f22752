#pragma once

#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Library/RepositoryLauncherSummary.hpp"
#include "VandrelDomain/WindowState/RepositoryWindowState.hpp"
#include "VandrelPlatform/Date.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <memory>
#include <optional>
#include <string>

namespace vandrel {

// The stored record of one repository of the library: its library entry and the remembered state of
// its window. One record per working-tree folder; the standardized folder path is the unique key.
// Records are shared objects (std::shared_ptr) whose identity is the object: two handles denote the
// same record only when they point at the same object. Assignments change the record at once and
// reach the store when the owning model context saves.
class RepositoryRecord {
public:
    static constexpr double libraryDefaultSidebarWidth = 240;
    static constexpr double libraryDefaultContentWidth = 420;

    // Standardizes the URL's path ("." and ".." resolved, links not) for `path` and takes
    // `displayName` from the last component of the URL as given. Widths are stored unchecked.
    RepositoryRecord(const FileURL& url, std::optional<ByteBuffer> securityScopedBookmark,
                     std::optional<GitBackendKind> backendOverride, RepositorySection selectedSection,
                     Date lastOpenedAt, double sidebarWidth, double contentWidth);
    // The empty record the store fills from a row.
    RepositoryRecord() = default;

    // Stored fields, in schema order.
    std::string path;
    UUID repositoryID = UUID::random();
    std::string displayName;
    std::optional<std::string> alias;
    std::optional<UUID> groupID;
    std::optional<double> libraryOrder;
    std::optional<ByteBuffer> launcherSummaryData;
    std::optional<ByteBuffer> securityScopedBookmark;
    std::optional<std::string> backendOverrideRawValue;
    std::string selectedSectionRawValue{rawValue(RepositorySection::workingCopy)};
    std::optional<ByteBuffer> selectedPathBytes;
    std::optional<bool> selectedChangeIsStaged;
    double sidebarWidth = 0;
    double contentWidth = 0;
    std::optional<std::string> historyScrollObjectID;
    std::optional<std::string> selectedCommitObjectID;
    std::optional<ByteBuffer> navigatorStateData;
    std::optional<ByteBuffer> syncStateData;
    bool automaticFetchEnabled = true;
    std::optional<ByteBuffer> reviewLayoutStateData;
    std::optional<ByteBuffer> windowStateData;
    Date lastOpenedAt;

    // The folder as a directory URL (ending in "/").
    FileURL repositoryURL() const;
    // The alias when present, even when empty; otherwise the display name.
    const std::string& visibleName() const noexcept { return alias ? *alias : displayName; }

    // Unknown stored text reads as no override.
    std::optional<GitBackendKind> backendOverride() const;
    void setBackendOverride(std::optional<GitBackendKind> kind);

    // Text that names no section reads as the working copy.
    RepositorySection selectedSection() const;
    void setSelectedSection(RepositorySection section);

    // None when nothing is stored, the bytes do not decode, or the version is neither 1 nor 2.
    std::optional<RepositoryLauncherSummary> launcherSummary() const;
    // A summary that cannot be encoded clears the stored one.
    void setLauncherSummary(const std::optional<RepositoryLauncherSummary>& summary);
    // Stores the offered summary unless the stored one was observed later and is not dated after
    // `now`; returns whether it stored it.
    bool acceptLauncherSummary(const RepositoryLauncherSummary& offered, Date now);

    // The whole window state: the stored JSON when it reads as version 1, else rebuilt from the
    // separate fields. Never fails.
    RepositoryWindowState windowState() const;
    // Writes the normalized state, as version 1, to the JSON and to the separate fields. A state that
    // cannot be encoded changes nothing.
    void setWindowState(const RepositoryWindowState& state);

private:
    // The summary last read from `launcherSummaryData`, with the bytes it was read from: the library
    // reads a record's summary several times for each status it shows, and the same bytes are not
    // decoded again. Like the fields, a record belongs to the thread of its model context.
    struct DecodedLauncherSummary {
        ByteBuffer bytes;
        std::optional<RepositoryLauncherSummary> summary;
    };
    mutable std::shared_ptr<const DecodedLauncherSummary> decodedLauncherSummary_;
};

} // namespace vandrel
