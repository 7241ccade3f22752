/*
 * Codes activity records as JSON and controls which diagnostic text they carry. Building a record,
 * finishing it and preparing it for storage all pass diagnostics through one function, which picks
 * a replacement text or a redacted copy by kind and outcome. Finishing and sanitizing work on
 * copies, so the record they are called on stays unchanged. Subjects are redacted in their own
 * factory, separately from the diagnostics.
 */
#include "VandrelDomain/Records/RepositoryActivityRecord.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto ActivitySubject::jsonFields() {
    return std::tuple{jsonField("title", &ActivitySubject::title),
                      jsonField("detail", &ActivitySubject::detail)};
}

constexpr auto MergeActivityContext::jsonFields() {
    using C = MergeActivityContext;
    return std::tuple{jsonField("correlationID", &C::correlationID),
                      jsonField("destinationReference", &C::destinationReference),
                      jsonField("incomingReference", &C::incomingReference),
                      jsonField("incomingReferenceObjectID", &C::incomingReferenceObjectID),
                      jsonField("incomingCommitObjectID", &C::incomingCommitObjectID),
                      jsonField("mode", &C::mode),
                      jsonField("originalHEAD", &C::originalHEAD)};
}

constexpr auto RepositoryActivityRecord::jsonFields() {
    using R = RepositoryActivityRecord;
    // Each key names a field of the stored record, so a new member is left out of the JSON until
    // it gets a row here.
    return std::tuple{jsonField("id", &R::id),
                      jsonField("correlationID", &R::correlationID),
                      jsonField("repository", &R::repository),
                      jsonField("kind", &R::kind),
                      jsonField("source", &R::source),
                      jsonField("subject", &R::subject),
                      jsonField("outcome", &R::outcome),
                      jsonField("startedAt", &R::startedAt),
                      jsonField("finishedAt", &R::finishedAt),
                      jsonField("diagnostics", &R::diagnostics),
                      jsonField("recovery", &R::recovery),
                      jsonField("beforeObjectID", &R::beforeObjectID),
                      jsonField("afterObjectID", &R::afterObjectID),
                      jsonField("referenceName", &R::referenceName),
                      jsonField("mergeContext", &R::mergeContext)};
}

ActivitySubject ActivitySubject::make(std::string_view title, std::optional<std::string_view> detail) {
    // The detail starts absent and is filled only when one was given, so an absent detail stays
    // distinct from an empty one.
    ActivitySubject subject{SensitiveDataRedactor::redact(title), std::nullopt};
    if (detail) {
        subject.detail = SensitiveDataRedactor::redact(*detail);
    }
    return subject;
}

RepositoryActivityRecord RepositoryActivityRecord::make(
    UUID id, std::optional<UUID> correlationID, RepositoryIdentity repository, RepositoryActivityKind kind,
    RepositoryActivitySource source, ActivitySubject subject, RepositoryActivityOutcome outcome,
    Date startedAt, std::optional<Date> finishedAt, std::optional<std::string> diagnostics,
    std::optional<RecoveryArtifactManifest> recovery, std::optional<GitObjectID> beforeObjectID,
    std::optional<GitObjectID> afterObjectID, std::optional<GitReferenceName> referenceName,
    std::optional<MergeActivityContext> mergeContext) {
    // Diagnostics are the only argument changed on the way in. The subject is stored as passed, so
    // its redaction depends on it having come from ActivitySubject::make.
    auto safe = safeDiagnostics(diagnostics, kind, outcome);
    // Values are matched to members by position. Neighbours of the same type, such as the object
    // IDs before and after, could be swapped without a compile error.
    return RepositoryActivityRecord{id,
                                    correlationID,
                                    std::move(repository),
                                    kind,
                                    source,
                                    std::move(subject),
                                    outcome,
                                    startedAt,
                                    finishedAt,
                                    std::move(safe),
                                    std::move(recovery),
                                    std::move(beforeObjectID),
                                    std::move(afterObjectID),
                                    std::move(referenceName),
                                    std::move(mergeContext)};
}

std::optional<std::string>
RepositoryActivityRecord::safeDiagnostics(const std::optional<std::string>& diagnostics,
                                          RepositoryActivityKind kind, RepositoryActivityOutcome outcome) {
    // Absence is kept for every kind, so a merge without diagnostics does not gain a text. An
    // empty string counts as present, and for a merge it is replaced like any other.
    if (!diagnostics) {
        return std::nullopt;
    }
    // For merges, stashes and tags the incoming text is dropped entirely and only its presence
    // matters. The other kinds keep their text after redaction.
    switch (kind) {
    case RepositoryActivityKind::merge:
        switch (outcome) {
        case RepositoryActivityOutcome::failed:
            return std::string(mergeFailedDiagnostics);
        case RepositoryActivityOutcome::paused:
            return std::string(mergePausedDiagnostics);
        // Every outcome besides failed and paused shares this text, including any added to the
        // enumeration later.
        default:
            return std::string(mergeDiagnostics);
        }
    case RepositoryActivityKind::stash:
        return std::string(stashDiagnostics);
    case RepositoryActivityKind::tag:
        return std::string(tagDiagnostics);
    default:
        // A kind added later lands here as well, so it keeps redacted text unless it gets a case
        // of its own.
        return SensitiveDataRedactor::redact(*diagnostics);
    }
}

RepositoryActivityRecord RepositoryActivityRecord::sanitizingDiagnosticsForPersistence() const {
    RepositoryActivityRecord sanitized = *this;
    // The record's current kind and outcome decide the text. For merge, stash and tag records a
    // second pass gives the same result, because the replacement does not depend on the text it
    // replaces.
    sanitized.diagnostics = safeDiagnostics(diagnostics, kind, outcome);
    return sanitized;
}

RepositoryActivityRecord
RepositoryActivityRecord::finishing(Date at, RepositoryActivityOutcome newOutcome,
                                    std::optional<std::string> newDiagnostics,
                                    std::optional<RecoveryArtifactManifest> newRecovery) const {
    RepositoryActivityRecord finished = *this;
    finished.outcome = newOutcome;
    finished.finishedAt = at;
    // The new outcome must be passed here, not the member, which still holds the old one: a paused
    // merge that finishes as failed gets the failed text. Without new diagnostics the earlier ones
    // are cleared.
    finished.diagnostics = safeDiagnostics(newDiagnostics, kind, newOutcome);
    // Recovery is treated differently from diagnostics: when none is given, the artifact recorded
    // at the start is kept, so finishing a record does not lose the way back.
    if (newRecovery) {
        finished.recovery = std::move(newRecovery);
    }
    return finished;
}

// These stand below the field tables because a function with a deduced return type cannot be used
// before its body has been seen.
template struct JSONForm<ActivitySubject>;
template struct JSONForm<MergeActivityContext>;
template struct JSONForm<RepositoryActivityRecord>;

} // namespace vandrel
