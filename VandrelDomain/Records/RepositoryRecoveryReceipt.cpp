/*
 * Supplies the JSON field table of the recovery receipt and instantiates its JSON form once, for
 * other sources to link against.
 */
#include "VandrelDomain/Records/RepositoryRecoveryReceipt.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto RepositoryRecoveryReceipt::jsonFields() {
    using R = RepositoryRecoveryReceipt;
    return std::tuple{jsonField("activityID", &R::activityID), jsonField("repositoryURL", &R::repositoryURL),
                      jsonField("summary", &R::summary),
                      jsonField("appliedComponents", &R::appliedComponents),
                      jsonField("resultingHEAD", &R::resultingHEAD)};
}

// Has to follow the field table, whose deduced return type is unknown before its definition.
template struct JSONForm<RepositoryRecoveryReceipt>;

} // namespace vandrel
