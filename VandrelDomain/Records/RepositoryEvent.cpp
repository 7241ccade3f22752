#include "VandrelDomain/Records/RepositoryEvent.hpp"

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

JSON JSONCoding<RepositoryEvent>::encode(const RepositoryEvent& value, const JSONEncoder& encoder) {
    return encoder.encodePayloadCases(value);
}

RepositoryEvent JSONCoding<RepositoryEvent>::decode(const JSON& json, JSONDecoder& decoder) {
    return decoder.decodePayloadCases<RepositoryEvent>(json);
}

} // namespace vandrel

std::size_t std::hash<vandrel::RepositoryEvent>::operator()(const vandrel::RepositoryEvent& value) const {
    return vandrel::hashPayloadCases(value);
}
