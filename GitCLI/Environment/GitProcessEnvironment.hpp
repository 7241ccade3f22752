#pragma once

#include "GitCLI/Runner/GitCLIConfiguration.hpp"
#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Commands/CommandPayloads.hpp"
#include "VandrelPlatform/Process.hpp"

#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

inline constexpr std::string_view gitEditorUnavailableMessage =
    "Vandrel Git editor is unavailable. Reinstall or rebuild Vandrel before continuing.";

// The editor program was asked for but is missing or not executable; the runner reports it as the
// failure of the request it was building the environment for.
class GitEditorUnavailable : public std::exception {
public:
    const char* what() const noexcept override { return gitEditorUnavailableMessage.data(); }
};

// Variables to set (a value) or take out (no value) on top of the inherited environment. A name given
// twice keeps the later entry.
using GitEnvironmentOverrides = std::map<std::string, std::optional<std::string>, std::less<>>;

// What of the request being run decides its environment.
struct GitEnvironmentRequestTraits {
    bool isAutomaticFetch = false;
    // Reads of exact objects (previews, compare reads, stash steps, diffs of commits) see no replace refs.
    bool disablesReplaceObjects = false;
    bool isFilePreviewRaw = false;

    friend bool operator==(const GitEnvironmentRequestTraits&, const GitEnvironmentRequestTraits&) = default;
};

// What the private stores of a runner copy made for stash or tag preparation, or for a check that
// writes an object, add.
struct GitPrivateStoreEnvironment {
    std::optional<GitEnvironmentOverrides> tagObjectStoreEnvironment;
    // The private index lies in this folder, named "index".
    std::optional<std::filesystem::path> stashIndexDirectory;
    std::map<std::string, std::string> stashIdentityFallback;
    // The object folder Git writes into instead of the repository's.
    std::optional<std::filesystem::path> objectDirectory;
};

struct GitEnvironmentInputs {
    const GitCLIConfiguration& configuration;
    // The environment this program started with.
    const ProcessEnvironment& inherited;
    const GitBackendDescriptor& backend;
    bool disablesOptionalLocks = false;
    CredentialInteractionPolicy credentialInteractionPolicy = CredentialInteractionPolicy::interactive;
    GitEditorPolicy editorPolicy = GitEditorPolicy::inherit;
    bool isLocalOnly = false;
    GitEnvironmentRequestTraits request{};
    std::optional<std::filesystem::path> previewDirectory{};
    // The global configuration file of a held write lease.
    std::optional<std::filesystem::path> leasedGlobalConfigurationFile{};
    const GitPrivateStoreEnvironment* privateStores = nullptr;
};

// The environment of one Git process: the inherited one with the request's overrides applied, the
// steps in a fixed order, the later winning. Throws GitEditorUnavailable, and for the isolated
// runtime's configuration file the errors of its identity check.
ProcessEnvironment makeGitEnvironment(const GitEnvironmentInputs& inputs);

// The overrides alone, for inspection.
GitEnvironmentOverrides makeGitEnvironmentOverrides(const GitEnvironmentInputs& inputs);

// The environments a runner has made, kept by what they were made of: its runs ask for the same few
// again and again, and making one costs more than the rest of a run's own work beside Git. Inputs
// that name a file to check as the run starts (the editor program, the isolated runtime's
// configuration) or a file of that run alone (a preview folder, a lease, a private store) are made
// anew each time, as makeGitEnvironment makes them. Safe from any thread.
class GitEnvironmentMemo {
public:
    ProcessEnvironment make(const GitEnvironmentInputs& inputs);

    // How many environments are kept at most; the oldest goes first.
    static constexpr std::size_t capacity = 16;

private:
    struct Made {
        GitCLIConfiguration configuration;
        ProcessEnvironment inherited;
        GitBackendKind backendKind;
        FileURL backendExecutableURL;
        bool disablesOptionalLocks;
        CredentialInteractionPolicy credentialInteractionPolicy;
        bool isLocalOnly;
        GitEnvironmentRequestTraits request;
        ProcessEnvironment environment;

        bool isMadeOf(const GitEnvironmentInputs& inputs) const;
    };

    std::mutex mutex_;
    std::vector<Made> made_;
};

// Unsets GIT_EXEC_PATH, GIT_PROXY_COMMAND, every inherited GIT_TRACE* (case-sensitive) and an inherited
// GIT_CURL_VERBOSE (exact): an automatic fetch runs without inherited diagnostics or redirections.
GitEnvironmentOverrides diagnosticVariableRemovals(const ProcessEnvironment& inherited);

// The search path for the backend: the bundled Git's folder in front of the inherited one; nothing
// (leave PATH alone) for a system Git.
std::optional<std::string> gitSearchPath(const GitBackendDescriptor& backend,
                                         std::optional<std::string_view> inheritedSearchPath);

// The ssh and home settings that keep the isolated runtime away from the user's keys and hosts.
GitEnvironmentOverrides isolatedSSHEnvironment(const std::filesystem::path& isolatedGlobalConfigurationFile);

// "--file=<path>" in front of the last argument when there is a message file.
std::vector<std::string> insertMessageFileArgument(std::vector<std::string> arguments,
                                                   const std::optional<std::filesystem::path>& messageFile);

// The arguments as the process layer takes them: each already ends at its NUL terminator, so one
// trailing NUL is dropped; any other NUL is refused by the layer before anything runs.
std::vector<std::string> processArguments(std::vector<std::string> arguments);

// The text a POSIX shell reads back as exactly `word`; Git runs its editor variable through a shell.
std::string shellQuoted(std::string_view word);

} // namespace vandrel
