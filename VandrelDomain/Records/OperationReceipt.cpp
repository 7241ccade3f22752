/*
 * Ties the receipt's members to their JSON keys and builds receipts with counts that cannot be
 * negative. The limit is applied in the factory alone; the struct is an aggregate, so code that
 * fills it directly bypasses it.
 */
#include "VandrelDomain/Records/OperationReceipt.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto OperationReceipt::jsonFields() {
    return std::tuple{jsonField("id", &OperationReceipt::id),
                      jsonField("kind", &OperationReceipt::kind),
                      jsonField("outcome", &OperationReceipt::outcome),
                      jsonField("branchReference", &OperationReceipt::branchReference),
                      jsonField("targetReference", &OperationReceipt::targetReference),
                      jsonField("replayedCount", &OperationReceipt::replayedCount),
                      jsonField("skippedCount", &OperationReceipt::skippedCount),
                      jsonField("resultingHEAD", &OperationReceipt::resultingHEAD),
                      jsonField("createdAt", &OperationReceipt::createdAt)};
}

OperationReceipt OperationReceipt::make(UUID id, RepositoryOperationKind kind,
                                        OperationReceiptOutcome outcome,
                                        std::optional<GitReferenceName> branchReference,
                                        std::optional<GitReferenceName> targetReference,
                                        std::int64_t replayedCount, std::int64_t skippedCount,
                                        std::optional<GitObjectID> resultingHEAD, Date createdAt) {
    // The values are matched to members by position, so their order must follow the declaration in
    // the header. The two references share a type, as do the two counts, so swapping either pair
    // would still compile. A replayed count of -1 is stored as 0, while 3 stays 3. The template
    // argument is spelt out because the literal 0 is an int and deduction would otherwise find two
    // types.
    return OperationReceipt{id,
                            kind,
                            outcome,
                            std::move(branchReference),
                            std::move(targetReference),
                            std::max<std::int64_t>(replayedCount, 0),
                            std::max<std::int64_t>(skippedCount, 0),
                            std::move(resultingHEAD),
                            createdAt};
}

// Has to follow the table above, whose return type is deduced and so unknown before its body.
template struct JSONForm<OperationReceipt>;

} // namespace vandrel
