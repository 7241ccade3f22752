/*
 * Carries a repository record through removal and restore. A snapshot copies the record's fields
 * and has a JSON form; the receipt record holds that JSON as bytes, decodes it again on request,
 * and the snapshot then builds a fresh repository record. The receipt's domain form takes a
 * separate path: it is built from the receipt's own fields and does not decode the snapshot.
 */
#include "VandrelPersistence/RemovedRepositoryReceiptRecord.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPersistence/RepositoryRecord.hpp"

#include <utility>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto RemovedRepositoryState::jsonFields() {
    using S = RemovedRepositoryState;
    // The quoted names are the keys in stored JSON, so renaming one stops receipts already stored
    // from matching that field. A member missing from this table would not reach the JSON and
    // would be lost on restore.
    return std::tuple{jsonField("repositoryID", &S::repositoryID),
                      jsonField("path", &S::path),
                      jsonField("displayName", &S::displayName),
                      jsonField("alias", &S::alias),
                      jsonField("groupID", &S::groupID),
                      jsonField("libraryOrder", &S::libraryOrder),
                      jsonField("launcherSummaryData", &S::launcherSummaryData),
                      jsonField("securityScopedBookmark", &S::securityScopedBookmark),
                      jsonField("backendOverrideRawValue", &S::backendOverrideRawValue),
                      jsonField("selectedSectionRawValue", &S::selectedSectionRawValue),
                      jsonField("selectedPathBytes", &S::selectedPathBytes),
                      jsonField("selectedChangeIsStaged", &S::selectedChangeIsStaged),
                      jsonField("sidebarWidth", &S::sidebarWidth),
                      jsonField("contentWidth", &S::contentWidth),
                      jsonField("historyScrollObjectID", &S::historyScrollObjectID),
                      jsonField("selectedCommitObjectID", &S::selectedCommitObjectID),
                      jsonField("navigatorStateData", &S::navigatorStateData),
                      jsonField("syncStateData", &S::syncStateData),
                      jsonField("automaticFetchEnabled", &S::automaticFetchEnabled),
                      jsonField("reviewLayoutStateData", &S::reviewLayoutStateData),
                      jsonField("windowStateData", &S::windowStateData),
                      jsonField("lastOpenedAt", &S::lastOpenedAt)};
}

// The header declares this instantiation extern, so other translation units link to the one made
// here. It has to follow the definition of jsonFields, whose auto return type is unknown until its
// body has been seen.
template struct JSONForm<RemovedRepositoryState>;

namespace {

// Gives the path a trailing slash before making the URL, so "/a/b" and "/a/b/" both become
// "/a/b/".
FileURL directoryURL(const std::string& path) {
    const std::string directory = path.ends_with('/') ? path : path + "/";
    return FileURL::fromPath(directory).value_or(FileURL::fromPath("/").value());
}

} // namespace

// Copies the characters one for one, with no re-encoding and no terminator, so jsonTextOf gives
// back the same text.
ByteBuffer jsonBytes(const std::string& text) {
    return ByteBuffer{std::vector<std::uint8_t>(text.begin(), text.end())};
}

// The view borrows the buffer's storage, so the buffer must outlive it and stay unmodified
// meanwhile. The callers in this file pass a member of the receipt record and finish decoding
// before returning.
std::string_view jsonTextOf(const ByteBuffer& bytes) {
    return {reinterpret_cast<const char*>(bytes.bytes.data()), bytes.bytes.size()};
}

RemovedRepositoryState RemovedRepositoryState::of(const RepositoryRecord& record) {
    // Designated initialisers must follow the declaration order of the struct. A field left out
    // here would silently take its default value, so a new field needs an entry here, in
    // jsonFields and in makeRecord. Backend and section are copied as raw text, which keeps values
    // that name no known enumerator.
    return RemovedRepositoryState{.repositoryID = record.repositoryID,
                                  .path = record.path,
                                  .displayName = record.displayName,
                                  .alias = record.alias,
                                  .groupID = record.groupID,
                                  .libraryOrder = record.libraryOrder,
                                  .launcherSummaryData = record.launcherSummaryData,
                                  .securityScopedBookmark = record.securityScopedBookmark,
                                  .backendOverrideRawValue = record.backendOverrideRawValue,
                                  .selectedSectionRawValue = record.selectedSectionRawValue,
                                  .selectedPathBytes = record.selectedPathBytes,
                                  .selectedChangeIsStaged = record.selectedChangeIsStaged,
                                  .sidebarWidth = record.sidebarWidth,
                                  .contentWidth = record.contentWidth,
                                  .historyScrollObjectID = record.historyScrollObjectID,
                                  .selectedCommitObjectID = record.selectedCommitObjectID,
                                  .navigatorStateData = record.navigatorStateData,
                                  .syncStateData = record.syncStateData,
                                  .automaticFetchEnabled = record.automaticFetchEnabled,
                                  .reviewLayoutStateData = record.reviewLayoutStateData,
                                  .windowStateData = record.windowStateData,
                                  .lastOpenedAt = record.lastOpenedAt};
}

std::shared_ptr<RepositoryRecord> RemovedRepositoryState::makeRecord() const {
    // Text that names no known backend gives no override here, just as absent text does, so the
    // restore goes on.
    auto backend = backendOverrideRawValue ? enumerationFromRawValue<GitBackendKind>(*backendOverrideRawValue)
                                           : std::nullopt;
    // The constructor needs a real section, so unknown text stands in as workingCopy until the raw
    // text is put back below.
    auto section = enumerationFromRawValue<RepositorySection>(selectedSectionRawValue)
                       .value_or(RepositorySection::workingCopy);
    // The constructor takes only part of the snapshot; the assignments that follow fill in the
    // rest and replace what it derived.
    auto record = std::make_shared<RepositoryRecord>(directoryURL(path), securityScopedBookmark, backend,
                                                     section, lastOpenedAt, sidebarWidth, contentWidth);
    // Carries over the removed record's identifier, so the restored record keeps its identity
    // although it is a new object.
    record->repositoryID = repositoryID;
    record->displayName = displayName;
    record->alias = alias;
    record->groupID = groupID;
    record->libraryOrder = libraryOrder;
    record->launcherSummaryData = launcherSummaryData;
    // These two raw texts must be assigned after construction, which saw only the parsed values. A
    // section text unknown to this program is built as workingCopy, then overwritten here with its
    // original spelling.
    record->backendOverrideRawValue = backendOverrideRawValue;
    record->selectedSectionRawValue = selectedSectionRawValue;
    record->selectedPathBytes = selectedPathBytes;
    record->selectedChangeIsStaged = selectedChangeIsStaged;
    record->historyScrollObjectID = historyScrollObjectID;
    record->selectedCommitObjectID = selectedCommitObjectID;
    record->navigatorStateData = navigatorStateData;
    record->syncStateData = syncStateData;
    // Only an absent value becomes true; a snapshot that says false restores as false.
    record->automaticFetchEnabled = automaticFetchEnabled.value_or(true);
    record->reviewLayoutStateData = reviewLayoutStateData;
    record->windowStateData = windowStateData;
    return record;
}

// Parameters are taken by value and moved into the members; inside each initialiser's parentheses
// the name means the parameter, not the member. The snapshot bytes are stored without being
// decoded, so malformed JSON shows up only when repositoryState is called.
RemovedRepositoryReceiptRecord::RemovedRepositoryReceiptRecord(
    UUID id, UUID repositoryID, std::string path, std::optional<std::string> resultingTrashPath,
    std::optional<ByteBuffer> resultingTrashBookmark, std::string displayName,
    std::optional<std::string> alias, std::optional<UUID> groupID, std::optional<double> libraryOrder,
    Date removedAt, Date expiresAt, ByteBuffer repositoryStateData,
    std::optional<ByteBuffer> operationSummaryData)
    : id(id), repositoryID(repositoryID), path(std::move(path)),
      resultingTrashPath(std::move(resultingTrashPath)),
      resultingTrashBookmark(std::move(resultingTrashBookmark)), displayName(std::move(displayName)),
      alias(std::move(alias)), groupID(groupID), libraryOrder(libraryOrder), removedAt(removedAt),
      expiresAt(expiresAt), repositoryStateData(std::move(repositoryStateData)),
      operationSummaryData(std::move(operationSummaryData)) {}

RemovedRepositoryReceipt RemovedRepositoryReceiptRecord::receipt() const {
    std::optional<RepositoryLauncherOperationSummary> operation;
    if (operationSummaryData) {
        // The summary is optional detail, so a decoding failure costs only that part and the rest
        // of the receipt is still returned. Exceptions other than DecodingError pass through to
        // the caller.
        try {
            operation = decodeJSONText<RepositoryLauncherOperationSummary>(jsonTextOf(*operationSummaryData));
        } catch (const DecodingError&) {
            operation = std::nullopt;
        }
    }
    // The trash path is tested before conversion so that an absent one stays absent. The trash
    // bookmark and the snapshot bytes are not carried into this form.
    return RemovedRepositoryReceipt{.id = id,
                                    .repositoryID = repositoryID,
                                    .repositoryURL = directoryURL(path),
                                    .resultingTrashURL =
                                        resultingTrashPath ? std::optional(directoryURL(*resultingTrashPath))
                                                           : std::nullopt,
                                    .displayName = displayName,
                                    .alias = alias,
                                    .groupID = groupID,
                                    .order = libraryOrder,
                                    .removedAt = removedAt,
                                    .expiresAt = expiresAt,
                                    .operation = std::move(operation)};
}

// Unlike the operation summary, a snapshot that fails to decode is not replaced by an empty value:
// the exception reaches the caller, since a restore has nothing else to build the record from.
// Each call decodes the bytes anew and returns an independent copy.
RemovedRepositoryState RemovedRepositoryReceiptRecord::repositoryState() const {
    return decodeJSONText<RemovedRepositoryState>(jsonTextOf(repositoryStateData));
}

} // namespace vandrel
