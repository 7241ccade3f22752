/*
 * Compiles the JSON form of the push target and gives the push result its message and its hash.
 * Both result functions ask the variant only for the unconfirmed alternative and treat a published
 * result as what remains.
 */
#include "VandrelDomain/Remotes/ForcePushTarget.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto ForcePushTarget::jsonFields() {
    using T = ForcePushTarget;
    return std::tuple{jsonField("pushTarget", &T::pushTarget),
                      jsonField("localObjectID", &T::localObjectID),
                      jsonField("expectedRemoteObjectID", &T::expectedRemoteObjectID),
                      jsonField("destination", &T::destination),
                      jsonField("canonicalRepositoryPath", &T::canonicalRepositoryPath),
                      jsonField("configurationToken", &T::configurationToken)};
}

std::optional<std::string> ForcePushResult::message() const {
    if (const auto* unconfirmed = std::get_if<Unconfirmed>(&outcome)) {
        return unconfirmed->message;
    }
    return std::nullopt;
}

// Must follow the definition of jsonFields(), whose return type is deduced and unknown before its
// body.
template struct JSONForm<ForcePushTarget>;

} // namespace vandrel

std::size_t
std::hash<vandrel::ForcePushResult>::operator()(const vandrel::ForcePushResult& result) const noexcept {
    // The index is 0 for published and 1 for unconfirmed; the message is mixed in because equality
    // compares it too.
    std::size_t seed = result.outcome.index();
    if (const auto* unconfirmed = std::get_if<vandrel::ForcePushResult::Unconfirmed>(&result.outcome)) {
        vandrel::hashCombine(seed, std::hash<std::string>{}(unconfirmed->message));
    }
    return seed;
}
