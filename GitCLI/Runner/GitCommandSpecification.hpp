#pragma once

#include "VandrelDomain/Commands/CommandPayloads.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

struct GitRequest;
struct RepositoryCommand;
struct RepositoryPath;
struct CompareGitRead;
struct HistoryScope;

// One run of the git program: its arguments, what it reads on standard input, and the switches that
// decide its environment and side files. The argument builders make these; the runner turns one into a
// process and never adds arguments of its own beyond the message file and the repository prefix.
struct GitCommandSpecification {
    // The arguments after the program name, each as raw bytes: words as UTF-8, repository paths byte
    // for byte, so a path that is not UTF-8 reaches Git unchanged.
    std::vector<std::string> arguments{};
    // Written to Git's standard input when present; otherwise Git reads nothing.
    std::optional<std::string> standardInput{};
    // True: GIT_OPTIONAL_LOCKS=0, so a read never rewrites the index. False: the variable is removed.
    bool disablesOptionalLocks = false;
    CredentialInteractionPolicy credentialInteractionPolicy = CredentialInteractionPolicy::interactive;
    GitEditorPolicy editorPolicy = GitEditorPolicy::inherit;
    // Written to a private file whose "--file=" argument goes in front of the last argument; a
    // invocation that carries it always has at least one argument.
    std::optional<std::string> messageFileContents{};
    // True: Git may neither fetch missing objects lazily nor use any transport.
    bool isLocalOnly = false;

    // A local read: locks off, prompts off, the user's editor, local only. A first word of exactly
    // "status" gets "-c core.fsmonitor=false" in front, so no file-system monitor answers for Git.
    static GitCommandSpecification localRead(std::initializer_list<std::string_view> words);
    static GitCommandSpecification localRead(const std::vector<std::string>& words);

    // The starting point of a repository command: the words, then the raw arguments unchanged; locks
    // allowed, prompts through the prompt program, the user's editor, network allowed.
    static GitCommandSpecification mutation(std::initializer_list<std::string_view> words,
                                            std::vector<std::string> rawArguments = {});

    // The starting point of a repository command that names paths: the words, then
    // "--pathspec-from-file=-" and "--pathspec-file-nul", and the paths on standard input. The command
    // line stays the same however many paths there are; words that begin with "--literal-pathspecs"
    // keep the paths literal on standard input too.
    static GitCommandSpecification mutationWithPathspecInput(std::initializer_list<std::string_view> words,
                                                             const std::vector<RepositoryPath>& paths);
    // Each path's bytes followed by one NUL, in order: the input of "--pathspec-file-nul".
    static std::string pathspecInput(const std::vector<RepositoryPath>& paths);

    // The read of every staged change as raw records with full object IDs, against HEAD or, before the
    // first commit, the empty tree.
    static GitCommandSpecification stagedChangesRead();
    // The "update-index -z --index-info" input that gives each of `paths` (and what lies below one
    // that is a folder) its HEAD entry back, or removes it where HEAD has none, read from the output of
    // `stagedChangesRead`; paths with nothing staged are left alone. Nothing for output that is not
    // such records.
    static std::optional<std::string> unstagingInput(std::string_view stagedChanges,
                                                     const std::vector<RepositoryPath>& paths);

    // The single Git run that answers the request, or nothing when no process is needed. Refuses with a
    // GitCommandFailure for the request, before any process exists, a value that Git could read as an
    // option, an object ID that is not full, or a remote address that carries credentials.
    static std::optional<GitCommandSpecification> forRequest(const GitRequest& request);
    // The run that carries out the command, or nothing for the forms that nothing carries out. Refuses
    // as forRequest does, with the command's request.
    // A submodule command names its paths on the command line: this is its whole list in one run.
    static std::optional<GitCommandSpecification> forCommand(const RepositoryCommand& command);
    // The runs that carry out the command one after another: none for the forms nothing carries out,
    // one for most commands, and for a submodule command with a long path list one run for each part
    // of the list, each command line well below the kernel's limit. Refuses as forCommand does.
    static std::vector<GitCommandSpecification> forCommandRuns(const RepositoryCommand& command);
    // The run of the `history` request for `scope` from `skip` on, without its page size: the whole
    // rest of the history, for a reader that takes it page by page as Git writes it. Throws
    // UnsafeGitArgument for a reference Git could read as an option.
    static GitCommandSpecification forHistoryStream(const HistoryScope& scope, std::int64_t skip);
    // The run of one exact comparison read.
    static GitCommandSpecification forCompareRead(const CompareGitRead& read);
    // A stash step: "-c core.fsmonitor=false" and the words; prompts off, the user's editor, local only.
    static GitCommandSpecification stashCommand(std::vector<std::string> words,
                                                std::optional<std::string> standardInput,
                                                bool disablesOptionalLocks);

    friend bool operator==(const GitCommandSpecification&, const GitCommandSpecification&) = default;
};

} // namespace vandrel
