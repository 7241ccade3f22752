#include "VandrelDomain/Records/RepositoryEvent.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

RepositoryOperationEvent RepositoryOperationEvent::forCommand(UUID id, RepositoryCommand command,
                                                              RepositoryOperationSource source,
                                                              RepositoryOperationPhase phase) {
    auto remote = command.remoteName();
    return RepositoryOperationEvent{id, std::move(command), source, std::move(remote), std::move(phase)};
}

bool isAbortCommand(const RepositoryCommand& command) {
    const auto& value = command.value;
    if (std::holds_alternative<RepositoryCommand::AbortMerge>(value) ||
        std::holds_alternative<RepositoryCommand::MergeAbort>(value) ||
        std::holds_alternative<RepositoryCommand::CherryPickAbort>(value) ||
        std::holds_alternative<RepositoryCommand::RevertAbort>(value)) {
        return true;
    }
    // Only the abort step of a rebase; starting, continuing or skipping moves HEAD on purpose.
    if (const auto* rebase = std::get_if<RepositoryCommand::Rebase>(&value)) {
        return std::holds_alternative<RebaseAction::Abort>(rebase->action.value);
    }
    return false;
}

template struct JSONForm<RepositoryOperationPhase>;
template struct JSONForm<RepositoryOperationEvent>;
template struct JSONForm<RepositoryEvent>;

} // namespace vandrel
