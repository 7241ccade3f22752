#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Commands/CommandPayloads.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/History/CommitHistory.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Records/RepositoryRefresh.hpp"
#include "VandrelDomain/Records/RepositorySnapshot.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

namespace vandrel {

// Why an operation failed, as the engine's failure classifier sees it.
enum class RepositoryOperationFailureKind { authenticationRequired, network, rejected, unknown };

constexpr auto rawValueTable(RepositoryOperationFailureKind) {
    using enum RepositoryOperationFailureKind;
    return std::array{
        std::pair{authenticationRequired, std::string_view("authenticationRequired")},
        std::pair{network, std::string_view("network")},
        std::pair{rejected, std::string_view("rejected")},
        std::pair{unknown, std::string_view("unknown")},
    };
}

// One phase of one operation. An operation reports `started`, any number of `progress` phases, then
// exactly one of `completed`, `paused` or `failed`.
struct RepositoryOperationPhase {
    struct Started {
        static constexpr std::string_view jsonCaseName = "started";
        friend bool operator==(const Started&, const Started&) = default;
    };
    struct Progress {
        static constexpr std::string_view jsonCaseName = "progress";
        std::string message;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Progress&, const Progress&) = default;
    };
    // Stopped and waiting for the user, with the message to show.
    struct Paused {
        static constexpr std::string_view jsonCaseName = "paused";
        std::string message;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Paused&, const Paused&) = default;
    };
    struct Completed {
        static constexpr std::string_view jsonCaseName = "completed";
        friend bool operator==(const Completed&, const Completed&) = default;
    };
    // `message` has already lost its credentials.
    struct Failed {
        static constexpr std::string_view jsonCaseName = "failed";
        RepositoryOperationFailureKind kind;
        std::string message;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Failed&, const Failed&) = default;
    };

    using Value = std::variant<Started, Progress, Paused, Completed, Failed>;
    Value value;

    static RepositoryOperationPhase started() { return {Started{}}; }
    static RepositoryOperationPhase progress(std::string message) { return {Progress{std::move(message)}}; }
    static RepositoryOperationPhase paused(std::string message) { return {Paused{std::move(message)}}; }
    static RepositoryOperationPhase completed() { return {Completed{}}; }
    static RepositoryOperationPhase failed(RepositoryOperationFailureKind kind, std::string message) {
        return {Failed{kind, std::move(message)}};
    }

    friend bool operator==(const RepositoryOperationPhase&, const RepositoryOperationPhase&) = default;
};

extern template struct JSONForm<RepositoryOperationPhase>;

// One phase of a user or automatic operation. `id` is the operation's identity: every phase of one
// operation carries the same `id`, `command`, `source` and `remote`.
struct RepositoryOperationEvent {
    UUID id;
    RepositoryCommand command;
    RepositoryOperationSource source;
    // The remote the command talks to; absent for commands without one.
    std::optional<GitRemoteName> remote;
    RepositoryOperationPhase phase;

    // The event with `remote` taken from the command itself, as the session reports it.
    static RepositoryOperationEvent forCommand(UUID id, RepositoryCommand command,
                                               RepositoryOperationSource source,
                                               RepositoryOperationPhase phase);

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RepositoryOperationEvent&, const RepositoryOperationEvent&) = default;
};

extern template struct JSONForm<RepositoryOperationEvent>;

// What a repository session tells its watchers.
struct RepositoryEvent {
    // Sent after every refresh, history page and mutation, and first to every new subscriber.
    struct Snapshot {
        static constexpr std::string_view jsonCaseName = "snapshot";
        RepositorySnapshot snapshot;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };
    // A progress line while a command runs; `command` is the command it belongs to, if known.
    struct Progress {
        static constexpr std::string_view jsonCaseName = "progress";
        std::optional<RepositoryCommand> command;
        std::string message;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Progress&, const Progress&) = default;
    };
    struct Operation {
        static constexpr std::string_view jsonCaseName = "operation";
        RepositoryOperationEvent event;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Operation&, const Operation&) = default;
    };
    // A failure the user has to see, as a full sentence.
    struct Failure {
        static constexpr std::string_view jsonCaseName = "failure";
        std::string message;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Failure&, const Failure&) = default;
    };
    // Reading the history of `scope` failed; `publicationRevision` is that of the snapshot published with
    // the unchanged history.
    struct HistoryReadFailed {
        static constexpr std::string_view jsonCaseName = "historyReadFailed";
        HistoryScope scope;
        std::uint64_t publicationRevision = 0;
        std::string message;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const HistoryReadFailed&, const HistoryReadFailed&) = default;
    };
    // A refresh the user did not ask for failed for one component.
    struct AutomaticRefreshFailed {
        static constexpr std::string_view jsonCaseName = "automaticRefreshFailed";
        RepositoryRefreshFailure failure;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const AutomaticRefreshFailed&, const AutomaticRefreshFailed&) = default;
    };
    // Sessions never send this; watchers still accept it and show the prompt as progress.
    struct CredentialsRequired {
        static constexpr std::string_view jsonCaseName = "credentialsRequired";
        std::string prompt;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const CredentialsRequired&, const CredentialsRequired&) = default;
    };
    // The session has closed; no event follows.
    struct Closed {
        static constexpr std::string_view jsonCaseName = "closed";
        friend bool operator==(const Closed&, const Closed&) = default;
    };

    // The order is the order of the cases' hash discriminators.
    using Value = std::variant<Snapshot, Progress, Operation, Failure, HistoryReadFailed,
                               AutomaticRefreshFailed, CredentialsRequired, Closed>;
    Value value;

    static RepositoryEvent snapshot(RepositorySnapshot snapshot) { return {Snapshot{std::move(snapshot)}}; }
    static RepositoryEvent progress(std::optional<RepositoryCommand> command, std::string message) {
        return {Progress{std::move(command), std::move(message)}};
    }
    static RepositoryEvent operation(RepositoryOperationEvent event) { return {Operation{std::move(event)}}; }
    static RepositoryEvent failure(std::string message) { return {Failure{std::move(message)}}; }
    static RepositoryEvent historyReadFailed(HistoryScope scope, std::uint64_t publicationRevision,
                                             std::string message) {
        return {HistoryReadFailed{std::move(scope), publicationRevision, std::move(message)}};
    }
    static RepositoryEvent automaticRefreshFailed(RepositoryRefreshFailure failure) {
        return {AutomaticRefreshFailed{std::move(failure)}};
    }
    static RepositoryEvent credentialsRequired(std::string prompt) {
        return {CredentialsRequired{std::move(prompt)}};
    }
    static RepositoryEvent closed() { return {Closed{}}; }

    friend bool operator==(const RepositoryEvent&, const RepositoryEvent&) = default;
};

extern template struct JSONForm<RepositoryEvent>;

// Whether the command undoes a stopped merge, cherry-pick, revert or rebase. After such a command the
// session expects HEAD to be back where it was before the operation.
bool isAbortCommand(const RepositoryCommand& command);

} // namespace vandrel
