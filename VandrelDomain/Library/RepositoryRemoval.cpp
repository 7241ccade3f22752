#include "VandrelDomain/Library/RepositoryRemoval.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

RepositoryRemovalRequest RepositoryRemovalRequest::make(UUID repositoryID, Date requestedAt,
                                                        std::optional<Date> receiptExpiresAt) {
    return RepositoryRemovalRequest{.repositoryID = repositoryID,
                                    .requestedAt = requestedAt,
                                    .receiptExpiresAt = receiptExpiresAt.value_or(
                                        Date{requestedAt.secondsSince2001 + removalReceiptLifetimeSeconds})};
}

template struct JSONForm<RepositoryRemovalRequest>;
template struct JSONForm<RemovedRepositoryReceipt>;
template struct JSONForm<RepositoryRemovalOutcome>;

} // namespace vandrel
