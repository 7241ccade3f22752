/*
 * Holds the rules that journals share: how a repository gets its identity, how an outcome is
 * derived, which records a query matches and how subscribers learn of changes. A query's search
 * text is lowered once, each record is tested against it, and the matches go to the pager. The
 * broadcaster sends a bare signal without data, so a subscriber has to ask for a page to see what
 * changed. It takes no lock itself; its owner must keep calls from overlapping.
 */
#include "RepositoryEngine/Coordination/OperationJournaling.hpp"

#include "VandrelPlatform/Sha256.hpp"
#include "VandrelPlatform/TextCase.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

namespace vandrel {

namespace {

// Stops at one character, so the root "/" survives.
std::string withoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string canonicalRepositoryPath(const std::string& path) {
    namespace fs = std::filesystem;
    // Standardised before the links are resolved, so "link/.." names the link's folder, never the
    // parent of its target: the same text always gives the same identity.
    const fs::path standardized = fs::path(path).lexically_normal();
    // weakly_canonical accepts a path whose last parts do not exist. On an error the standardised
    // text is used, so a repository that cannot be reached still gets an identity.
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(standardized, error);
    return withoutTrailingSeparators(error ? standardized.native() : resolved.native());
}

std::string lastPathComponent(const std::string& path) {
    const std::string trimmed = withoutTrailingSeparators(path);
    if (trimmed == "/") {
        return trimmed;
    }
    const auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// Reads two digits per byte: "a3" gives 10 and 3, hence 163. The digits must be lower-case
// hexadecimal, at least twice as many as the UUID has bytes.
UUID uuidFromDigestPrefix(const std::string& hexDigest) {
    const auto nibble = [](char digit) -> std::uint8_t {
        return static_cast<std::uint8_t>(digit <= '9' ? digit - '0' : digit - 'a' + 10);
    };
    UUID uuid;
    for (std::size_t index = 0; index < uuid.bytes.size(); ++index) {
        uuid.bytes[index] =
            static_cast<std::uint8_t>(nibble(hexDigest[2 * index]) << 4 | nibble(hexDigest[2 * index + 1]));
    }
    return uuid;
}

std::string searchableText(const RepositoryActivityRecord& record) {
    // Absent fields are left out entirely, so no double space stands where one was missing.
    std::string text;
    bool first = true;
    const auto append = [&](const std::string& part) {
        if (!first) {
            text += ' ';
        }
        first = false;
        text += part;
    };
    append(record.subject.title);
    if (record.subject.detail) {
        append(*record.subject.detail);
    }
    append(record.repository.displayName);
    if (record.referenceName) {
        append(record.referenceName->text());
    }
    if (record.beforeObjectID) {
        append(record.beforeObjectID->text());
    }
    if (record.afterObjectID) {
        append(record.afterObjectID->text());
    }
    if (record.diagnostics) {
        append(*record.diagnostics);
    }
    // Lowered by the same function as the query's text, otherwise the plain substring search would
    // miss matches.
    return localizedLowercase(text);
}

} // namespace

// The ID comes from the resolved path, the display name from the path as given. If "/work/link"
// leads to "/srv/repo", the name is "link" but the ID is that of "/srv/repo". The hash is taken
// before the path is moved into the result.
RepositoryIdentity fromRepositoryURL(const FileURL& repositoryURL) {
    std::string canonicalPath = canonicalRepositoryPath(repositoryURL.path());
    const UUID stableID = uuidFromDigestPrefix(sha256Hex(canonicalPath));
    return RepositoryIdentity{.stableID = stableID,
                              .displayName = lastPathComponent(repositoryURL.path()),
                              .canonicalPath = std::move(canonicalPath)};
}

RepositoryActivityOutcome activityOutcome(std::optional<OperationJournalOutcome> outcome,
                                          bool hasDiagnostics) {
    // Without an explicit outcome, the presence of diagnostics decides.
    if (!outcome) {
        return hasDiagnostics ? RepositoryActivityOutcome::failed : RepositoryActivityOutcome::completed;
    }
    switch (*outcome) {
    case OperationJournalOutcome::completed:
        return RepositoryActivityOutcome::completed;
    case OperationJournalOutcome::paused:
        return RepositoryActivityOutcome::paused;
    case OperationJournalOutcome::failed:
        return RepositoryActivityOutcome::failed;
    case OperationJournalOutcome::aborted:
        return RepositoryActivityOutcome::aborted;
    }
    // A value outside the named ones counts as failed rather than as a success.
    return RepositoryActivityOutcome::failed;
}

// An absent new ID keeps the record's own, so this can set or replace the ID but not clear it.
RepositoryActivityRecord replacingAfterObjectID(const RepositoryActivityRecord& record,
                                                std::optional<GitObjectID> afterObjectID) {
    return RepositoryActivityRecord::make(
        record.id, record.correlationID, record.repository, record.kind, record.source, record.subject,
        record.outcome, record.startedAt, record.finishedAt, record.diagnostics, record.recovery,
        record.beforeObjectID, afterObjectID ? std::move(afterObjectID) : record.afterObjectID,
        record.referenceName, record.mergeContext);
}

std::optional<std::string> loweredSearchText(const ActivityQuery& query) {
    if (!query.search) {
        return std::nullopt;
    }
    return localizedLowercase(*query.search);
}

// All conditions must hold, and an empty set of sources or outcomes restricts nothing. The text
// search comes last because it builds a string for each record. The search text must already be
// lowered by loweredSearchText.
bool matchesActivityQuery(const RepositoryActivityRecord& record, const ActivityQuery& query,
                          const std::optional<std::string>& loweredSearch) {
    if (query.repositoryID && *query.repositoryID != record.repository.stableID) {
        return false;
    }
    if (!query.sources.empty() && !query.sources.contains(record.source)) {
        return false;
    }
    if (!query.outcomes.empty() && !query.outcomes.contains(record.outcome)) {
        return false;
    }
    return !loweredSearch || searchableText(record).find(*loweredSearch) != std::string::npos;
}

ActivityPage pageRecords(const std::vector<RepositoryActivityRecord>& records, const ActivityQuery& query,
                         const std::optional<ActivityCursor>& cursor, std::int64_t limit) {
    const std::optional<std::string> loweredSearch = loweredSearchText(query);
    std::vector<RepositoryActivityRecord> matching;
    for (const auto& record : records) {
        if (matchesActivityQuery(record, query, loweredSearch)) {
            matching.push_back(record);
        }
    }
    // The cursor, the newest-first order, the limit and the count of what lies after the cursor are
    // the feed's own rules, shared with every other pager of activity.
    return ActivityPage::paging(std::move(matching), cursor, limit);
}

// Clears out ended subscribers first, so repeated subscribing does not pile them up when no change
// is ever signalled.
EventStream<ActivityChange> ActivityChangeBroadcaster::subscribe() {
    forgetEndedSubscribers();
    auto [stream, writer] = EventStream<ActivityChange>::make(BufferingPolicy::keepNewest(1));
    UUID key = UUID::random();
    while (subscribers_.contains(key)) {
        key = UUID::random();
    }
    subscribers_.emplace(key, std::move(writer));
    // The move is needed because a structured binding is not moved implicitly on return.
    return std::move(stream);
}

void ActivityChangeBroadcaster::notifyChanged() {
    for (auto& [key, writer] : subscribers_) {
        // A pending change absorbs this one: keeping only the newest of identical signals merges them.
        writer.yield(ActivityChange{});
    }
    // Done after the loop, since erasing inside it would invalidate the iterator in use.
    forgetEndedSubscribers();
}

void ActivityChangeBroadcaster::forgetEndedSubscribers() {
    std::erase_if(subscribers_,
                  [](const auto& subscriber) { return subscriber.second.stopToken().stop_requested(); });
}

} // namespace vandrel
