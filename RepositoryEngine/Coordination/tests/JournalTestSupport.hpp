#pragma once

// Builders for the journal tests: records and entries with just the fields a test cares about.

#include "RepositoryEngine/Coordination/OperationJournaling.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vandrel::journal_testing {

constexpr double day = 86'400;
// 2025-03-01T09:30:00Z, a whole second.
constexpr Date referenceNow{762514200};

inline Date daysFrom(Date date, double days) {
    return Date{date.secondsSince2001 + days * day};
}

inline GitObjectID objectID(char digit) {
    return GitObjectID{std::string(40, digit)};
}

inline RepositoryIdentity repositoryIdentity(std::string_view name = "project") {
    return fromRepositoryURL(FileURL::fromPath("/work/" + std::string(name)).value());
}

// A running user record of kind `commit` titled "Commit".
inline RepositoryActivityRecord record(std::string_view id, Date startedAt = referenceNow) {
    return RepositoryActivityRecord{.id = uuid(id),
                                    .correlationID = std::nullopt,
                                    .repository = repositoryIdentity(),
                                    .kind = RepositoryActivityKind::commit,
                                    .source = RepositoryActivitySource::user,
                                    .subject = ActivitySubject{.title = "Commit", .detail = std::nullopt},
                                    .outcome = RepositoryActivityOutcome::running,
                                    .startedAt = startedAt,
                                    .finishedAt = std::nullopt,
                                    .diagnostics = std::nullopt,
                                    .recovery = std::nullopt,
                                    .beforeObjectID = std::nullopt,
                                    .afterObjectID = std::nullopt,
                                    .referenceName = std::nullopt,
                                    .mergeContext = std::nullopt};
}

// An unfinished entry of a plain fetch.
inline OperationJournalEntry
entry(std::string_view id, Date startedAt = referenceNow,
      RepositoryCommand command = RepositoryCommand(RepositoryCommand::Fetch{})) {
    return OperationJournalEntry{.id = uuid(id),
                                 .repositoryURL = FileURL::fromPath("/work/project").value(),
                                 .command = std::move(command),
                                 .originalHEAD = std::nullopt,
                                 .recoveryPatchURL = std::nullopt,
                                 .startedAt = startedAt,
                                 .finishedAt = std::nullopt,
                                 .sanitizedDiagnostics = std::nullopt,
                                 .context = std::nullopt,
                                 .outcome = std::nullopt,
                                 .result = std::nullopt,
                                 .recoveryArtifact = std::nullopt};
}

// Identifiers whose text sorts as their first digit: A… < B… < C….
inline const char* const idA = "A0000000-0000-4000-8000-000000000000";
inline const char* const idB = "B0000000-0000-4000-8000-000000000000";
inline const char* const idC = "C0000000-0000-4000-8000-000000000000";
inline const char* const idD = "D0000000-0000-4000-8000-000000000000";

inline std::vector<std::string> idTexts(const std::vector<RepositoryActivityRecord>& records) {
    std::vector<std::string> texts;
    for (const auto& record : records) {
        texts.push_back(record.id.text());
    }
    return texts;
}

inline std::vector<std::string> idTexts(const std::vector<OperationJournalEntry>& entries) {
    std::vector<std::string> texts;
    for (const auto& entry : entries) {
        texts.push_back(entry.id.text());
    }
    return texts;
}

// Every record, in feed order.
inline std::vector<RepositoryActivityRecord> allRecords(ActivityJournalReading& journal) {
    return journal.activityPage(ActivityQuery::all(), std::nullopt, 10'000).records;
}

} // namespace vandrel::journal_testing
