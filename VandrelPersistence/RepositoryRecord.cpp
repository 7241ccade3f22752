/*
 * Translates between the plain stored fields of a repository record and the typed values the
 * program uses. Enumerations are kept as raw text and structured values as JSON bytes; text or
 * JSON that cannot be read comes back as absent or as a default. The window state is written
 * twice, as one JSON value and as separate fields, and reading prefers the JSON. Reads of the
 * launcher summary go through a cache that is checked against the stored bytes.
 */
#include "VandrelPersistence/RepositoryRecord.hpp"

#include "VandrelDomain/Backend/ExternalToolTemplate.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <utility>

namespace vandrel {
namespace {

ByteBuffer bytesOf(const std::string& text) {
    return ByteBuffer{std::vector<std::uint8_t>(text.begin(), text.end())};
}

// The view borrows the buffer's bytes, so the buffer must outlive it and stay unchanged meanwhile.
std::string_view textOf(const ByteBuffer& buffer) {
    return {reinterpret_cast<const char*>(buffer.bytes.data()), buffer.bytes.size()};
}

// Absent and undecodable data look the same to the caller. Exceptions other than DecodingError
// pass through.
template <class T>
std::optional<T> decodeStored(const std::optional<ByteBuffer>& data) {
    if (!data) {
        return std::nullopt;
    }
    try {
        return decodeJSONText<T>(textOf(*data));
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// Gives nothing when encoding fails and leaves the consequence to the caller: setLauncherSummary()
// clears its field, while setWindowState() keeps the old state.
template <class T>
std::optional<ByteBuffer> encodeStored(const T& value) {
    try {
        return bytesOf(encodeJSONText(value));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

RepositoryReviewLayoutState defaultReviewLayout() {
    return RepositoryReviewLayoutState{};
}

} // namespace

// repositoryID is not a parameter: its default initializer draws a random one, so building a
// record for the same folder again yields a different id.
RepositoryRecord::RepositoryRecord(const FileURL& url, std::optional<ByteBuffer> securityScopedBookmark,
                                   std::optional<GitBackendKind> backendOverride,
                                   RepositorySection selectedSection, Date lastOpenedAt, double sidebarWidth,
                                   double contentWidth)
    : path(standardizedPath(url)), displayName(lastPathComponent(url)),
      securityScopedBookmark(std::move(securityScopedBookmark)), sidebarWidth(sidebarWidth),
      contentWidth(contentWidth), lastOpenedAt(lastOpenedAt) {
    setBackendOverride(backendOverride);
    setSelectedSection(selectedSection);
}

FileURL RepositoryRecord::repositoryURL() const {
    // "/work/app" becomes "/work/app/", while "/" already ends in a slash and stays as it is.
    const std::string directory = path.ends_with('/') ? path : path + "/";
    if (auto url = FileURL::fromPath(directory)) {
        return *url;
    }
    // Only a record built by hand can hold a path that is not absolute; show it under the root.
    return FileURL::fromPath("/").value();
}

std::optional<GitBackendKind> RepositoryRecord::backendOverride() const {
    if (!backendOverrideRawValue) {
        return std::nullopt;
    }
    return enumerationFromRawValue<GitBackendKind>(*backendOverrideRawValue);
}

void RepositoryRecord::setBackendOverride(std::optional<GitBackendKind> kind) {
    backendOverrideRawValue = kind ? std::optional<std::string>(rawValue(*kind)) : std::nullopt;
}

RepositorySection RepositoryRecord::selectedSection() const {
    return enumerationFromRawValue<RepositorySection>(selectedSectionRawValue)
        .value_or(RepositorySection::workingCopy);
}

void RepositoryRecord::setSelectedSection(RepositorySection section) {
    selectedSectionRawValue = std::string(rawValue(section));
}

std::optional<RepositoryLauncherSummary> RepositoryRecord::launcherSummary() const {
    if (!launcherSummaryData) {
        return std::nullopt;
    }
    // Comparing the bytes keeps the cache right even when launcherSummaryData is assigned
    // directly, since the field is public and nothing announces a change.
    if (decodedLauncherSummary_ && decodedLauncherSummary_->bytes == *launcherSummaryData) {
        return decodedLauncherSummary_->summary;
    }
    auto summary = decodeStored<RepositoryLauncherSummary>(launcherSummaryData);
    if (summary && summary->version != 1 && summary->version != 2) {
        summary.reset();
    }
    // Failed reads are remembered too, as an empty summary, so damaged bytes are not decoded again
    // on the next call.
    decodedLauncherSummary_ = std::make_shared<const DecodedLauncherSummary>(
        DecodedLauncherSummary{.bytes = *launcherSummaryData, .summary = summary});
    return summary;
}

void RepositoryRecord::setLauncherSummary(const std::optional<RepositoryLauncherSummary>& summary) {
    launcherSummaryData = summary ? encodeStored(*summary) : std::nullopt;
}

// With now at 120, a stored summary from 100 refuses an offer from 90, but one dated 200 is
// replaced by it. Equal times accept the offer. The date of the offered summary is not compared
// with now.
bool RepositoryRecord::acceptLauncherSummary(const RepositoryLauncherSummary& offered, Date now) {
    const auto stored = launcherSummary();
    // A stored summary dated in the future came from a wrong clock; it must not block every later one.
    if (stored && stored->observedAt > offered.observedAt && stored->observedAt <= now) {
        return false;
    }
    setLauncherSummary(offered);
    return true;
}

RepositoryWindowState RepositoryRecord::windowState() const {
    // JSON of another version is treated like missing JSON and falls through to the separate
    // fields. A newly constructed record takes that path as well, so its window starts with the
    // constructor's section and widths.
    if (auto stored = decodeStored<RepositoryWindowState>(windowStateData);
        stored && stored->version == RepositoryWindowState::currentVersion) {
        return stored->normalized();
    }
    std::optional<RepositoryPath> selectedPath;
    if (selectedPathBytes) {
        selectedPath = RepositoryPath::fromBytes(textOf(*selectedPathBytes));
    }
    auto objectID = [](const std::optional<std::string>& text) {
        return text ? std::optional(GitObjectID{*text}) : std::nullopt;
    };
    const RepositoryReviewLayoutState reviewLayout =
        decodeStored<RepositoryReviewLayoutState>(reviewLayoutStateData).value_or(defaultReviewLayout());
    // The literal values stand for settings that have no separate field; those survive only in the
    // JSON.
    return RepositoryWindowState::make(
        RepositoryWindowState::currentVersion, std::nullopt, RepositorySidebarVisibility::all,
        selectedSection(), std::move(selectedPath), selectedChangeIsStaged, objectID(selectedCommitObjectID),
        objectID(historyScrollObjectID), sidebarWidth, contentWidth, navigatorStateData, reviewLayout,
        /*diffUsesSplit=*/false, /*diffWrapsLines=*/false, /*diffIgnoresWhitespace=*/false,
        /*stashIncludesUntracked=*/true, /*stashRestoresIndex=*/true, /*commitComposerExpanded=*/false,
        WorkingCopyFileListState{});
}

void RepositoryRecord::setWindowState(const RepositoryWindowState& state) {
    RepositoryWindowState normalized = state.normalized();
    normalized.version = RepositoryWindowState::currentVersion;
    // Encoded before the first assignment, so that a failure leaves the JSON and the separate
    // fields in agreement.
    auto json = encodeStored(normalized);
    if (!json) {
        return;
    }
    windowStateData = std::move(json);
    // From here on the separate fields repeat the normalized state, not the one passed in, so that
    // the fallback in windowState() matches the JSON. A missing path or id clears its field.
    setSelectedSection(normalized.selectedSection);
    selectedPathBytes =
        normalized.selectedPath ? std::optional(bytesOf(normalized.selectedPath->bytes)) : std::nullopt;
    selectedChangeIsStaged = normalized.selectedChangeIsStaged;
    selectedCommitObjectID =
        normalized.selectedCommitID ? std::optional(normalized.selectedCommitID->rawValue) : std::nullopt;
    historyScrollObjectID = normalized.historyScrollAnchorID
                                ? std::optional(normalized.historyScrollAnchorID->rawValue)
                                : std::nullopt;
    sidebarWidth = normalized.sidebarWidth;
    contentWidth = normalized.contentWidth;
    navigatorStateData = normalized.navigatorStateData;
    reviewLayoutStateData = encodeStored(normalized.reviewLayout);
}

} // namespace vandrel
