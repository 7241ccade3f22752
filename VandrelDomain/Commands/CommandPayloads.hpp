#pragma once

// The small values that repository commands and Git requests carry to say how an operation runs.

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/Remotes/RemoteBranchTarget.hpp"
#include "VandrelDomain/WorkingTree/RebasePreview.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

namespace vandrel {

// The raw value is handed to Git as the name of its reset mode.
enum class ResetMode { soft, mixed, hard };

constexpr auto rawValueTable(ResetMode) {
    using enum ResetMode;
    return std::array{
        std::pair{soft, std::string_view("soft")},
        std::pair{mixed, std::string_view("mixed")},
        std::pair{hard, std::string_view("hard")},
    };
}

// Whether one Git invocation keeps Git's own editor or gets the system's editor program, which leaves
// the file untouched so that Git never waits on an interactive editor.
enum class GitEditorPolicy { inherit, vandrel };

constexpr auto rawValueTable(GitEditorPolicy) {
    using enum GitEditorPolicy;
    return std::array{
        std::pair{inherit, std::string_view("inherit")},
        std::pair{vandrel, std::string_view("vandrel")},
    };
}

// The raw value is handed to Git as the name of its configuration scope.
enum class ConfigurationScope { worktree, local, global };

constexpr auto rawValueTable(ConfigurationScope) {
    using enum ConfigurationScope;
    return std::array{
        std::pair{worktree, std::string_view("worktree")},
        std::pair{local, std::string_view("local")},
        std::pair{global, std::string_view("global")},
    };
}

// How a configuration write treats the values a key already has. A plain write (no mode) replaces a
// single value and is refused by Git when the key has several.
enum class ConfigurationWriteMode {
    // Every value of the key is replaced by the one written.
    replaceAll,
    // The value is written after the values the key has.
    add,
};

constexpr auto rawValueTable(ConfigurationWriteMode) {
    using enum ConfigurationWriteMode;
    return std::array{
        std::pair{replaceAll, std::string_view("replaceAll")},
        std::pair{add, std::string_view("add")},
    };
}

// Whether Git and SSH may ask the user anything (through the prompt program) while talking to a remote.
enum class CredentialInteractionPolicy { interactive, silent };

constexpr auto rawValueTable(CredentialInteractionPolicy) {
    using enum CredentialInteractionPolicy;
    return std::array{
        std::pair{interactive, std::string_view("interactive")},
        std::pair{silent, std::string_view("silent")},
    };
}

enum class PullStrategy { merge, rebase };

constexpr auto rawValueTable(PullStrategy) {
    using enum PullStrategy;
    return std::array{
        std::pair{merge, std::string_view("merge")},
        std::pair{rebase, std::string_view("rebase")},
    };
}

// Who started an operation: the user, or the system by itself (an automatic fetch, for one).
enum class RepositoryOperationSource { user, automatic };

constexpr auto rawValueTable(RepositoryOperationSource) {
    using enum RepositoryOperationSource;
    return std::array{
        std::pair{user, std::string_view("user")},
        std::pair{automatic, std::string_view("automatic")},
    };
}

// One step of a rebase.
struct RebaseAction {
    // Rebases the current branch onto whatever revision the text names.
    struct Start {
        static constexpr std::string_view jsonCaseName = "start";
        std::string onto;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Start&, const Start&) = default;
    };
    // The reviewed rebase: onto the target's object, only while both references still match it.
    struct StartTarget {
        static constexpr std::string_view jsonCaseName = "startTarget";
        RebaseTarget target;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const StartTarget&, const StartTarget&) = default;
    };
    struct ContinueRebase {
        static constexpr std::string_view jsonCaseName = "continueRebase";
        friend bool operator==(const ContinueRebase&, const ContinueRebase&) = default;
    };
    struct Skip {
        static constexpr std::string_view jsonCaseName = "skip";
        friend bool operator==(const Skip&, const Skip&) = default;
    };
    struct Abort {
        static constexpr std::string_view jsonCaseName = "abort";
        friend bool operator==(const Abort&, const Abort&) = default;
    };

    using Value = std::variant<Start, StartTarget, ContinueRebase, Skip, Abort>;
    Value value;

    static RebaseAction start(std::string onto) { return {Start{std::move(onto)}}; }
    static RebaseAction startTarget(RebaseTarget target) { return {StartTarget{std::move(target)}}; }
    static RebaseAction continueRebase() { return {ContinueRebase{}}; }
    static RebaseAction skip() { return {Skip{}}; }
    static RebaseAction abort() { return {Abort{}}; }

    friend bool operator==(const RebaseAction&, const RebaseAction&) = default;
};

extern template struct JSONForm<RebaseAction>;

// What a fetch reaches: one remote, or every configured remote.
struct FetchTarget {
    struct Remote {
        static constexpr std::string_view jsonCaseName = "remote";
        GitRemoteName remote;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Remote&, const Remote&) = default;
    };
    struct All {
        static constexpr std::string_view jsonCaseName = "all";
        friend bool operator==(const All&, const All&) = default;
    };

    using Value = std::variant<Remote, All>;
    Value value;

    static FetchTarget remote(GitRemoteName remote) { return {Remote{std::move(remote)}}; }
    static FetchTarget all() { return {All{}}; }

    friend bool operator==(const FetchTarget&, const FetchTarget&) = default;
};

extern template struct JSONForm<FetchTarget>;

// How a push treats the remote branch.
struct PushMode {
    struct Normal {
        static constexpr std::string_view jsonCaseName = "normal";
        friend bool operator==(const Normal&, const Normal&) = default;
    };
    // Also records the remote branch as the local branch's upstream.
    struct SetUpstream {
        static constexpr std::string_view jsonCaseName = "setUpstream";
        friend bool operator==(const SetUpstream&, const SetUpstream&) = default;
    };
    // May replace the remote branch, but only while it still points at the expected object.
    struct ForceWithLease {
        static constexpr std::string_view jsonCaseName = "forceWithLease";
        GitObjectID expectedRemoteObjectID;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const ForceWithLease&, const ForceWithLease&) = default;
    };

    using Value = std::variant<Normal, SetUpstream, ForceWithLease>;
    Value value;

    static PushMode normal() { return {Normal{}}; }
    static PushMode setUpstream() { return {SetUpstream{}}; }
    static PushMode forceWithLease(GitObjectID expectedRemoteObjectID) {
        return {ForceWithLease{std::move(expectedRemoteObjectID)}};
    }

    friend bool operator==(const PushMode&, const PushMode&) = default;
};

extern template struct JSONForm<PushMode>;

// The two ends of a rebase range: the commits of the source are the ones replayed onto the target.
struct RebaseRangeRequest {
    GitObjectID sourceObjectID;
    GitObjectID targetObjectID;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const RebaseRangeRequest&, const RebaseRangeRequest&) = default;
};

extern template struct JSONForm<RebaseRangeRequest>;

// One page of the commits that a rebase of the range would replay.
struct RebaseCommitRequest {
    RebaseRangeRequest range;
    // At least 1 when built through `make`; a decoded value keeps what was stored.
    std::int64_t limit = 1;
    // At least 0 when built through `make`; a decoded value keeps what was stored.
    std::int64_t skip = 0;

    // Raises a limit below 1 to 1 and a skip below 0 to 0, so a page always asks Git for something.
    static RebaseCommitRequest make(RebaseRangeRequest range, std::int64_t limit, std::int64_t skip);

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const RebaseCommitRequest&, const RebaseCommitRequest&) = default;
};

extern template struct JSONForm<RebaseCommitRequest>;

// What a pull brings into the current branch, and how.
struct PullTarget {
    RemoteBranchTarget remoteBranch;
    PullStrategy strategy = PullStrategy::merge;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const PullTarget&, const PullTarget&) = default;
};

extern template struct JSONForm<PullTarget>;

// Where a push goes: from a local branch to a branch on a remote.
struct PushTarget {
    GitReferenceName localReference;
    RemoteBranchTarget remoteBranch;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const PushTarget&, const PushTarget&) = default;
};

extern template struct JSONForm<PushTarget>;

} // namespace vandrel
