/*
 * Builds removal requests with their default expiry, and gives requests, receipts and outcomes
 * their JSON form. The field tables come first because their deduced return types must be known
 * before the instantiations at the end can use them. The outcome has no table of its own: its
 * cases have theirs, except the one that carries no data.
 */
#include "VandrelDomain/Library/RepositoryRemoval.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto RepositoryRemovalRequest::jsonFields() {
    using R = RepositoryRemovalRequest;
    return std::tuple{jsonField("repositoryID", &R::repositoryID), jsonField("requestedAt", &R::requestedAt),
                      jsonField("receiptExpiresAt", &R::receiptExpiresAt)};
}

constexpr auto RemovedRepositoryReceipt::jsonFields() {
    using R = RemovedRepositoryReceipt;
    return std::tuple{jsonField("id", &R::id),
                      jsonField("repositoryID", &R::repositoryID),
                      jsonField("repositoryURL", &R::repositoryURL),
                      jsonField("resultingTrashURL", &R::resultingTrashURL),
                      jsonField("displayName", &R::displayName),
                      jsonField("alias", &R::alias),
                      jsonField("groupID", &R::groupID),
                      jsonField("order", &R::order),
                      jsonField("removedAt", &R::removedAt),
                      jsonField("expiresAt", &R::expiresAt),
                      jsonField("operation", &R::operation)};
}

constexpr auto RepositoryRemovalOutcome::Removed::jsonFields() {
    // The key is "_0", not the member's name. Renaming `receipt` leaves the JSON alone, but
    // changing this text would stop JSON written earlier from decoding.
    return std::tuple{jsonField("_0", &Removed::receipt)};
}

constexpr auto RepositoryRemovalOutcome::Restored::jsonFields() {
    return std::tuple{jsonField("repositoryID", &Restored::repositoryID)};
}

constexpr auto RepositoryRemovalOutcome::AlreadyPresent::jsonFields() {
    return std::tuple{jsonField("repositoryID", &AlreadyPresent::repositoryID)};
}

RepositoryRemovalRequest RepositoryRemovalRequest::make(UUID repositoryID, Date requestedAt,
                                                        std::optional<Date> receiptExpiresAt) {
    // The default counts from the request: one made at second 1 expires at 1 + 2,592,000 =
    // 2,592,001. It is worked out even when an expiry is given, and then dropped.
    return RepositoryRemovalRequest{.repositoryID = repositoryID,
                                    .requestedAt = requestedAt,
                                    .receiptExpiresAt = receiptExpiresAt.value_or(
                                        Date{requestedAt.secondsSince2001 + removalReceiptLifetimeSeconds})};
}

template struct JSONForm<RepositoryRemovalRequest>;
template struct JSONForm<RemovedRepositoryReceipt>;
template struct JSONForm<RepositoryRemovalOutcome>;

} // namespace vandrel
