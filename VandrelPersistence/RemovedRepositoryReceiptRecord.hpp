#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Library/RepositoryRemoval.hpp"
#include "VandrelPlatform/Date.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <memory>
#include <optional>
#include <string>
#include <tuple>

namespace vandrel {

class RepositoryRecord;

// Everything a repository record held when it was removed, kept as JSON in its receipt so that a
// restore gives the record back as it was. The byte fields are the record's own blobs, unchanged.
struct RemovedRepositoryState {
    UUID repositoryID;
    std::string path;
    std::string displayName;
    std::optional<std::string> alias;
    std::optional<UUID> groupID;
    std::optional<double> libraryOrder;
    std::optional<ByteBuffer> launcherSummaryData;
    std::optional<ByteBuffer> securityScopedBookmark;
    std::optional<std::string> backendOverrideRawValue;
    std::string selectedSectionRawValue;
    std::optional<ByteBuffer> selectedPathBytes;
    std::optional<bool> selectedChangeIsStaged;
    double sidebarWidth = 0;
    double contentWidth = 0;
    std::optional<std::string> historyScrollObjectID;
    std::optional<std::string> selectedCommitObjectID;
    std::optional<ByteBuffer> navigatorStateData;
    std::optional<ByteBuffer> syncStateData;
    // Absent only in JSON without the key; restores as enabled.
    std::optional<bool> automaticFetchEnabled;
    std::optional<ByteBuffer> reviewLayoutStateData;
    std::optional<ByteBuffer> windowStateData;
    Date lastOpenedAt;

    static RemovedRepositoryState of(const RepositoryRecord& record);
    // A new record, not inserted anywhere, whose stored fields equal this snapshot's (the raw texts
    // included, even when they name no backend or section).
    std::shared_ptr<RepositoryRecord> makeRecord() const;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RemovedRepositoryState&, const RemovedRepositoryState&) = default;
};

extern template struct JSONForm<RemovedRepositoryState>;

// The stored receipt of one removal, kept until it expires so that the repository can be restored.
// Never changed after it is inserted.
class RemovedRepositoryReceiptRecord {
public:
    RemovedRepositoryReceiptRecord(UUID id, UUID repositoryID, std::string path,
                                   std::optional<std::string> resultingTrashPath,
                                   std::optional<ByteBuffer> resultingTrashBookmark, std::string displayName,
                                   std::optional<std::string> alias, std::optional<UUID> groupID,
                                   std::optional<double> libraryOrder, Date removedAt, Date expiresAt,
                                   ByteBuffer repositoryStateData,
                                   std::optional<ByteBuffer> operationSummaryData);
    // The empty record the store fills from a row.
    RemovedRepositoryReceiptRecord() = default;

    UUID id;
    UUID repositoryID;
    std::string path;
    std::optional<std::string> resultingTrashPath;
    std::optional<ByteBuffer> resultingTrashBookmark;
    std::string displayName;
    std::optional<std::string> alias;
    std::optional<UUID> groupID;
    std::optional<double> libraryOrder;
    Date removedAt;
    Date expiresAt;
    ByteBuffer repositoryStateData;
    std::optional<ByteBuffer> operationSummaryData;

    // The domain form; an operation summary that does not decode is left out.
    RemovedRepositoryReceipt receipt() const;
    // The stored snapshot; throws DecodingError when it does not decode.
    RemovedRepositoryState repositoryState() const;
};

// Text and bytes of the JSON kept inside records.
ByteBuffer jsonBytes(const std::string& text);
std::string_view jsonTextOf(const ByteBuffer& bytes);

} // namespace vandrel
