#include "VandrelDomain/History/CommitHistory.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>

namespace vandrel {

HistoryRequest HistoryRequest::make(HistoryScope scope, std::int64_t limit, std::int64_t skip) {
    return HistoryRequest{std::move(scope), std::max<std::int64_t>(limit, 0), skip, std::nullopt};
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

} // namespace vandrel
