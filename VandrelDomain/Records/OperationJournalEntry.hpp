#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/Records/RecoveryArtifactManifest.hpp"
#include "VandrelDomain/Records/RepositoryActivityRecord.hpp"
#include "VandrelPlatform/Date.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vandrel {

// The journal file is written with sorted keys and dates as ISO 8601 text in whole seconds.
inline constexpr JSONDateForm operationJournalDateForm = JSONDateForm::iso8601;

// The references and objects around an operation. Every field is optional.
struct OperationJournalContext {
    // The reference HEAD was on before the operation.
    std::optional<GitReferenceName> originalReference;
    // The commit it named before.
    std::optional<GitObjectID> originalObjectID;
    // The reference the operation works towards or against.
    std::optional<GitReferenceName> targetReference;
    std::optional<GitObjectID> targetObjectID;
    std::optional<GitObjectID> mergeBaseObjectID;
    // How many commits the operation is to replay.
    std::optional<std::int64_t> replayCount;
    // The details of a typed merge.
    std::optional<MergeActivityContext> merge;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const OperationJournalContext&, const OperationJournalContext&) = default;
};

extern template struct JSONForm<OperationJournalContext>;

// How a journalled operation ended.
enum class OperationJournalOutcome { completed, paused, failed, aborted };

constexpr auto rawValueTable(OperationJournalOutcome) {
    using enum OperationJournalOutcome;
    return std::array{
        std::pair{completed, std::string_view("completed")},
        std::pair{paused, std::string_view("paused")},
        std::pair{failed, std::string_view("failed")},
        std::pair{aborted, std::string_view("aborted")},
    };
}

// What an operation produced. Every field is optional.
struct OperationJournalResult {
    std::optional<std::int64_t> replayedCount;
    std::optional<std::int64_t> skippedCount;
    // The commit HEAD names after the operation.
    std::optional<GitObjectID> resultingHEAD;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const OperationJournalResult&, const OperationJournalResult&) = default;
};

extern template struct JSONForm<OperationJournalResult>;

// One recorded repository operation. `id` is its identity, shared with the activity record derived
// from it. An entry is made without `finishedAt`, `outcome` and `result` when the operation begins,
// and replaced by a finished copy when it ends.
struct OperationJournalEntry {
    UUID id;
    FileURL repositoryURL;
    RepositoryCommand command;
    // The commit HEAD named before the operation.
    std::optional<GitObjectID> originalHEAD;
    // Where a recovery patch was saved before the operation, when one was kept.
    std::optional<FileURL> recoveryPatchURL;
    Date startedAt;
    // Absent while the operation runs.
    std::optional<Date> finishedAt;
    // Text that has passed the diagnostic rules of activity records; never raw Git output.
    std::optional<std::string> sanitizedDiagnostics;
    std::optional<OperationJournalContext> context;
    // Absent while the operation runs; a finished entry may lack it too.
    std::optional<OperationJournalOutcome> outcome;
    std::optional<OperationJournalResult> result;
    // The recovery artifact kept before the operation.
    std::optional<RecoveryArtifactManifest> recoveryArtifact;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const OperationJournalEntry&, const OperationJournalEntry&) = default;
};

extern template struct JSONForm<OperationJournalEntry>;

// Reads the older journal file, whose top level is a bare array of entries. Each element is read on
// its own and one that does not read is skipped, so a single damaged entry does not lose the others.
// Text that is not JSON, or JSON that is not an array, fails with a `DecodingError`.
std::vector<OperationJournalEntry> decodeLegacyOperationJournal(std::string_view fileText);

} // namespace vandrel
