/*
 * Defines the JSON field tables of the operation phases and session events, builds operation
 * events from commands, and recognises commands that abort a stopped operation. Each table pairs
 * JSON keys with member pointers, and the explicit instantiations at the end compile the coding
 * from them. The tables must come first, because their return types are deduced and can't be used
 * before their definitions.
 */
#include "VandrelDomain/Records/RepositoryEvent.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto RepositoryOperationPhase::Progress::jsonFields() {
    // The payload goes under `_0` instead of its member name, so renaming `message` in C++ leaves
    // the JSON key unchanged.
    return std::tuple{jsonField("_0", &Progress::message)};
}

constexpr auto RepositoryOperationPhase::Paused::jsonFields() {
    return std::tuple{jsonField("_0", &Paused::message)};
}

constexpr auto RepositoryOperationPhase::Failed::jsonFields() {
    return std::tuple{jsonField("kind", &Failed::kind), jsonField("message", &Failed::message)};
}

constexpr auto RepositoryOperationEvent::jsonFields() {
    using E = RepositoryOperationEvent;
    return std::tuple{jsonField("id", &E::id), jsonField("command", &E::command),
                      jsonField("source", &E::source), jsonField("remote", &E::remote),
                      jsonField("phase", &E::phase)};
}

constexpr auto RepositoryEvent::Snapshot::jsonFields() {
    return std::tuple{jsonField("_0", &Snapshot::snapshot)};
}

constexpr auto RepositoryEvent::Progress::jsonFields() {
    return std::tuple{jsonField("command", &Progress::command), jsonField("message", &Progress::message)};
}

constexpr auto RepositoryEvent::Operation::jsonFields() {
    return std::tuple{jsonField("_0", &Operation::event)};
}

constexpr auto RepositoryEvent::Failure::jsonFields() {
    return std::tuple{jsonField("message", &Failure::message)};
}

constexpr auto RepositoryEvent::HistoryReadFailed::jsonFields() {
    return std::tuple{jsonField("scope", &HistoryReadFailed::scope),
                      jsonField("publicationRevision", &HistoryReadFailed::publicationRevision),
                      jsonField("message", &HistoryReadFailed::message)};
}

constexpr auto RepositoryEvent::AutomaticRefreshFailed::jsonFields() {
    return std::tuple{jsonField("_0", &AutomaticRefreshFailed::failure)};
}

constexpr auto RepositoryEvent::CredentialsRequired::jsonFields() {
    return std::tuple{jsonField("prompt", &CredentialsRequired::prompt)};
}

RepositoryOperationEvent RepositoryOperationEvent::forCommand(UUID id, RepositoryCommand command,
                                                              RepositoryOperationSource source,
                                                              RepositoryOperationPhase phase) {
    // Read the remote before the next line moves `command`: braced initialisers run left to right,
    // so calling `remoteName()` inside the list would use a moved-from command.
    auto remote = command.remoteName();
    return RepositoryOperationEvent{id, std::move(command), source, std::move(remote), std::move(phase)};
}

bool isAbortCommand(const RepositoryCommand& command) {
    const auto& value = command.value;
    // AbortMerge and MergeAbort are separate alternatives of the command variant, so both have to
    // be tested.
    if (std::holds_alternative<RepositoryCommand::AbortMerge>(value) ||
        std::holds_alternative<RepositoryCommand::MergeAbort>(value) ||
        std::holds_alternative<RepositoryCommand::CherryPickAbort>(value) ||
        std::holds_alternative<RepositoryCommand::RevertAbort>(value)) {
        return true;
    }
    // Only the abort step of a rebase; starting, continuing or skipping moves HEAD on purpose.
    if (const auto* rebase = std::get_if<RepositoryCommand::Rebase>(&value)) {
        // A rebase command with any other action returns false here, without reaching the final
        // return.
        return std::holds_alternative<RebaseAction::Abort>(rebase->action.value);
    }
    return false;
}

// The header declares these instantiations `extern`, so sources that include it link against the
// ones emitted here.
template struct JSONForm<RepositoryOperationPhase>;
template struct JSONForm<RepositoryOperationEvent>;
template struct JSONForm<RepositoryEvent>;

} // namespace vandrel
