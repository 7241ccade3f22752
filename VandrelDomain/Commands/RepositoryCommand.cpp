#include "VandrelDomain/Commands/RepositoryCommand.hpp"

#include "VandrelDomain/Coding/JSONCoding.hpp"

namespace vandrel {

RepositoryCommand::RepositoryCommand() = default;
RepositoryCommand::RepositoryCommand(Value value) : value(std::move(value)) {}
RepositoryCommand::RepositoryCommand(const RepositoryCommand& other) = default;
RepositoryCommand::RepositoryCommand(RepositoryCommand&& other) noexcept = default;
RepositoryCommand& RepositoryCommand::operator=(const RepositoryCommand& other) = default;
RepositoryCommand& RepositoryCommand::operator=(RepositoryCommand&& other) noexcept = default;
RepositoryCommand::~RepositoryCommand() = default;

std::optional<GitRemoteName> RepositoryCommand::remoteName() const {
    using Command = RepositoryCommand;
    if (const auto* push = std::get_if<Command::PushTag>(&value)) {
        return push->target.destination.remote;
    }
    if (const auto* fetch = std::get_if<Command::FetchTarget>(&value)) {
        if (const auto* remote = std::get_if<vandrel::FetchTarget::Remote>(&fetch->target.value)) {
            return remote->remote;
        }
        return std::nullopt;
    }
    if (const auto* pull = std::get_if<Command::PullTarget>(&value)) {
        return pull->target.remoteBranch.remote;
    }
    if (const auto* push = std::get_if<Command::PushTarget>(&value)) {
        return push->target.remoteBranch.remote;
    }
    // The reviewed destination decides where the force push goes, not the push target's branch.
    if (const auto* push = std::get_if<Command::ForcePushTarget>(&value)) {
        return push->target.destination.remote;
    }
    if (const auto* push = std::get_if<Command::PushMergedCommit>(&value)) {
        return push->target.plan.destination.remote;
    }
    return std::nullopt;
}

bool RepositoryCommand::isDestructive() const {
    using Command = RepositoryCommand;
    return std::visit(
        [](const auto& payload) {
            using Case = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Case, Command::Push>) {
                return payload.forceWithLease;
            } else if constexpr (std::is_same_v<Case, Command::PushTarget>) {
                return std::holds_alternative<PushMode::ForceWithLease>(payload.mode.value);
            } else {
                // A soft reset counts too: it moves the branch away from commits nothing else may hold.
                return std::is_same_v<Case, Command::Discard> ||
                       std::is_same_v<Case, Command::DeleteBranch> ||
                       std::is_same_v<Case, Command::DeleteVerifiedBranch> ||
                       std::is_same_v<Case, Command::DeleteRemoteBranch> ||
                       std::is_same_v<Case, Command::MoveVerifiedTag> ||
                       std::is_same_v<Case, Command::DeleteTag> ||
                       std::is_same_v<Case, Command::DeleteVerifiedTag> ||
                       std::is_same_v<Case, Command::StashDrop> ||
                       std::is_same_v<Case, Command::ForcePushTarget> || std::is_same_v<Case, Command::Reset>;
            }
        },
        value);
}

CredentialInteractionPolicy RepositoryCommand::credentialInteractionPolicy() const {
    return std::visit(
        [](const auto& payload) {
            // Only the typed network commands carry a policy; the text forms always let Git ask.
            if constexpr (requires { payload.credentials; }) {
                return payload.credentials;
            } else {
                return CredentialInteractionPolicy::interactive;
            }
        },
        value);
}

// The factories, and comparing, writing, reading and hashing every case, are compiled in units of
// their own (RepositoryCommandFactories.cpp, RepositoryCommandEquality.cpp, RepositoryCommandEncoding.cpp,
// RepositoryCommandDecoding.cpp, RepositoryCommandHashing.cpp).

} // namespace vandrel
