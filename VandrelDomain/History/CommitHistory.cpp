#include "VandrelDomain/History/CommitHistory.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <unordered_set>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto HistoryScope::Reference::jsonFields() {
    return std::tuple{jsonField("_0", &Reference::name)};
}

constexpr auto HistoryRequest::jsonFields() {
    return std::tuple{jsonField("scope", &HistoryRequest::scope), jsonField("limit", &HistoryRequest::limit),
                      jsonField("skip", &HistoryRequest::skip), jsonField("order", &HistoryRequest::order)};
}

constexpr auto CommitSummary::jsonFields() {
    return std::tuple{jsonField("objectID", &CommitSummary::objectID),
                      jsonField("parentIDs", &CommitSummary::parentIDs),
                      jsonField("authorName", &CommitSummary::authorName),
                      jsonField("authorEmail", &CommitSummary::authorEmail),
                      jsonField("authoredAt", &CommitSummary::authoredAt),
                      jsonField("committedAt", &CommitSummary::committedAt),
                      jsonField("decorations", &CommitSummary::decorations),
                      jsonField("subject", &CommitSummary::subject),
                      jsonField("signatureStatus", &CommitSummary::signatureStatus)};
}

HistoryRequest HistoryRequest::make(HistoryScope scope, std::int64_t limit, std::int64_t skip) {
    return HistoryRequest{std::move(scope), limit, skip, std::nullopt};
}

CommitSummary CommitSummary::make(GitObjectID objectID, GitObjectIDList parentIDs, std::string authorName,
                                  std::string authorEmail, Date authoredAt,
                                  std::vector<std::string> decorations, std::string subject,
                                  SignatureStatus signatureStatus, std::optional<Date> committedAt) {
    return CommitSummary{std::move(objectID),    std::move(parentIDs), std::move(authorName),
                         std::move(authorEmail), authoredAt,           committedAt,
                         std::move(decorations), std::move(subject),   signatureStatus};
}

template struct JSONForm<HistoryScope>;
template struct JSONForm<HistoryRequest>;
template struct JSONForm<CommitSummary>;

// Stricter than the shown order itself, which puts a parent dated after its child below the child: a
// walk that met such a parent may have passed over other children of it, so its page is not taken.
bool keepsShownHistoryOrder(std::span<const CommitSummary> rows) {
    // A parent named by a row above stands below all of its children among the rows only if it has not
    // been passed yet.
    std::unordered_set<GitObjectID> passed;
    passed.reserve(rows.size());
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const CommitSummary& commit = rows[row];
        if (row > 0 && commit.effectiveDate() > rows[row - 1].effectiveDate()) {
            return false;
        }
        for (const GitObjectID& parent : commit.parentIDs) {
            if (passed.contains(parent)) {
                return false;
            }
        }
        passed.insert(commit.objectID);
    }
    return true;
}

} // namespace vandrel
