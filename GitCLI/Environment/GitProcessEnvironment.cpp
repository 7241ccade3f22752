/*
 * Builds the environment of one Git process by collecting overrides in a map and applying them to
 * a copy of the inherited variables. The steps share that map and a later one replaces an earlier
 * entry of the same name, so their order is part of the result. GitEnvironmentMemo puts a small
 * mutex-guarded cache in front of the build and goes around it for inputs tied to a file check or
 * to one run. The remaining functions work out the search path, adjust argument lists and quote
 * words for a shell.
 */
#include "GitCLI/Environment/GitProcessEnvironment.hpp"

#include "VandrelDomain/Runtime/VandrelRuntimeFileIdentity.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolationError.hpp"

#include <array>
#include <unistd.h>

namespace vandrel {

namespace {

// Inherited values of these could turn Git to another repository, index, object store or
// configuration file than the command is meant for.
constexpr std::array<std::string_view, 10> repositoryLocationVariables = {"GIT_DIR",
                                                                          "GIT_WORK_TREE",
                                                                          "GIT_COMMON_DIR",
                                                                          "GIT_INDEX_FILE",
                                                                          "GIT_NAMESPACE",
                                                                          "GIT_PREFIX",
                                                                          "GIT_CONFIG",
                                                                          "GIT_OBJECT_DIRECTORY",
                                                                          "GIT_ALTERNATE_OBJECT_DIRECTORIES",
                                                                          "GIT_REPLACE_REF_BASE"};

// Only GIT_CONFIG_PARAMETERS, which carries "git -c" settings, and GIT_ATTR_SOURCE go beyond the
// list above.
constexpr std::array<std::string_view, 7> rawPreviewRemovals = {
    "GIT_DIR",    "GIT_WORK_TREE",  "GIT_COMMON_DIR", "GIT_INDEX_FILE", "GIT_CONFIG_PARAMETERS",
    "GIT_CONFIG", "GIT_ATTR_SOURCE"};

// BatchMode turns off password and passphrase prompts, and strict checking refuses an unknown host
// instead of asking about it. One attempt of 15 seconds bounds the wait for a host that does not
// answer.
constexpr std::string_view silentSSHCommand =
    "/usr/bin/ssh -oBatchMode=yes -oStrictHostKeyChecking=yes -oConnectTimeout=15 -oConnectionAttempts=1";
// "-F /dev/null" skips the user's and the system's ssh configuration. No agent, identity file or
// known hosts are left to draw on, and strict checking then refuses an unknown host key rather
// than asking.
constexpr std::string_view isolatedSSHCommand =
    "/usr/bin/ssh -F /dev/null -oBatchMode=yes -oIdentityAgent=none -oIdentitiesOnly=yes -oIdentityFile=none "
    "-oUserKnownHostsFile=/dev/null -oGlobalKnownHostsFile=/dev/null -oStrictHostKeyChecking=yes";

// Folder URLs end in "/", which is dropped here: "/home/a/" becomes "/home/a". The size test keeps
// the root "/" from turning into an empty path.
std::string pathWithoutFinalSlash(const FileURL& url) {
    std::string path = url.path();
    if (path.size() > 1 && path.ends_with('/')) {
        path.pop_back();
    }
    return path;
}

// An entry without "=" gives the whole entry, since substr accepts npos as a length. The view
// points into the entry and must not outlive it.
std::string_view nameOf(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

bool isExecutableFile(const std::string& path) {
    std::error_code error;
    // A searchable folder passes X_OK as well, hence the second test. The error_code form keeps a
    // failing lookup from throwing.
    return ::access(path.c_str(), X_OK) == 0 && !std::filesystem::is_directory(path, error);
}

void applyIsolatedRuntime(GitEnvironmentOverrides& overrides, const FileURL& isolatedFile,
                          const ProcessEnvironment& inherited) {
    // Called for its check alone: a failure leaves by exception before any override of the
    // isolated runtime is written.
    static_cast<void>(VandrelRuntimeFileIdentity::read(isolatedFile,
                                                       VandrelRuntimeFileIdentity::ItemType::regularFile,
                                                       VandrelRuntimeFileIdentity::Permissions::ownerOnly));
    const std::string path = pathWithoutFinalSlash(isolatedFile);
    const std::string standardized = std::filesystem::path(path).lexically_normal().string();
    // lexically_normal works on the text and resolves no symlinks, so a canonical path that
    // differs from it stops the build.
    if (VandrelRuntimeFileIdentity::canonicalPath(isolatedFile) != standardized) {
        throw VandrelRuntimeIsolationError(VandrelRuntimeIsolationError::Kind::invalidRuntime);
    }
    overrides["GIT_CONFIG_GLOBAL"] = path;
    // These replace HOME and XDG_CONFIG_HOME of the configured user and the ssh command of a
    // silent run, so they must be written after those.
    for (auto& [name, value] : isolatedSSHEnvironment(path)) {
        overrides[name] = std::move(value);
    }
    overrides["GIT_CONFIG_SYSTEM"] = "/dev/null";
    overrides["GIT_CONFIG_NOSYSTEM"] = "1";
    overrides["GIT_ATTR_NOSYSTEM"] = "1";
    overrides["GIT_CONFIG_PARAMETERS"] = std::nullopt;
    overrides["GIT_CONFIG_COUNT"] = "0";
    // A count of 0 already makes Git ignore the numbered pairs; unsetting them also keeps their
    // values out of the process. Their names are open-ended, so they are found by scanning what
    // was inherited.
    for (const std::string& entry : inherited.entries()) {
        const std::string_view name = nameOf(entry);
        if (name.starts_with("GIT_CONFIG_KEY_") || name.starts_with("GIT_CONFIG_VALUE_")) {
            overrides[std::string(name)] = std::nullopt;
        }
    }
}

} // namespace

GitEnvironmentOverrides makeGitEnvironmentOverrides(const GitEnvironmentInputs& inputs) {
    const GitCLIConfiguration& configuration = inputs.configuration;
    // An entry without a value unsets the variable, while a name that is absent from the map
    // leaves the inherited value in place.
    GitEnvironmentOverrides overrides;

    // The C locale keeps Git's messages untranslated whatever the user's language; LC_ALL outranks
    // LANG and the other LC_ variables.
    overrides["LC_ALL"] = "C";
    overrides["LANG"] = "C";
    // Git keeps the terminal this program was started from; a prompt there (after the prompt program
    // failed, say) would wait unseen. Interactive runs ask through the prompt program alone.
    overrides["GIT_TERMINAL_PROMPT"] = "0";
    // "0" lets commands such as status skip the index refresh that would need a lock. Otherwise an
    // inherited setting is removed and Git's default applies.
    overrides["GIT_OPTIONAL_LOCKS"] =
        inputs.disablesOptionalLocks ? std::optional<std::string>("0") : std::nullopt;

    // Must stay ahead of the private stores below, which set GIT_INDEX_FILE and
    // GIT_OBJECT_DIRECTORY again; the other way round, this loop would erase them.
    for (std::string_view name : repositoryLocationVariables) {
        overrides[std::string(name)] = std::nullopt;
    }

    if (configuration.userEnvironment) {
        overrides["HOME"] = pathWithoutFinalSlash(configuration.userEnvironment->homeDirectoryURL);
        overrides["XDG_CONFIG_HOME"] =
            pathWithoutFinalSlash(configuration.userEnvironment->xdgConfigurationDirectoryURL);
    }

    if (inputs.request.isAutomaticFetch) {
        for (auto& [name, value] : diagnosticVariableRemovals(inputs.inherited)) {
            overrides[name] = std::move(value);
        }
    }

    if (inputs.request.disablesReplaceObjects) {
        overrides["GIT_NO_REPLACE_OBJECTS"] = "1";
    }

    if (inputs.request.isFilePreviewRaw) {
        for (std::string_view name : rawPreviewRemovals) {
            overrides[std::string(name)] = std::nullopt;
        }
        // Global, system and numbered configuration and the system-wide attributes are shut out,
        // since settings there could change what the preview shows.
        overrides["GIT_CONFIG_GLOBAL"] = "/dev/null";
        overrides["GIT_CONFIG_NOSYSTEM"] = "1";
        overrides["GIT_CONFIG_COUNT"] = "0";
        overrides["GIT_ATTR_NOSYSTEM"] = "1";
        if (inputs.previewDirectory) {
            // Git stops its upward search for a repository below this folder: with a preview in
            // /tmp/p/x the ceiling is /tmp/p, so a repository at /tmp/p or above is not picked up.
            overrides["GIT_CEILING_DIRECTORIES"] =
                inputs.previewDirectory->lexically_normal().parent_path().string();
        }
    }

    if (inputs.isLocalOnly) {
        // In a partial clone, reading a missing object would otherwise fetch it from the remote.
        overrides["GIT_NO_LAZY_FETCH"] = "1";
        // Present and empty: no transport at all. Removing it would allow every protocol.
        overrides["GIT_ALLOW_PROTOCOL"] = "";
    }

    if (inputs.credentialInteractionPolicy == CredentialInteractionPolicy::silent) {
        overrides["GCM_INTERACTIVE"] = "Never";
        // GIT_ASKPASS outranks core.askPass, so a prompt program from the user's configuration is
        // not started either. /usr/bin/false fails at once in place of an answer.
        overrides["GIT_ASKPASS"] = "/usr/bin/false";
        overrides["SSH_ASKPASS"] = "/usr/bin/false";
        overrides["SSH_ASKPASS_REQUIRE"] = "never";
        overrides["GIT_SSH"] = std::nullopt;
        // Tells Git that the command takes OpenSSH options, so it need not guess from the
        // program's name.
        overrides["GIT_SSH_VARIANT"] = "ssh";
        overrides["GIT_SSH_COMMAND"] = std::string(silentSSHCommand);
    }

    if (std::optional<std::string> searchPath =
            gitSearchPath(inputs.backend, inputs.inherited.value("PATH"))) {
        overrides["PATH"] = std::move(*searchPath);
    }

    // A raw preview keeps the /dev/null set above; without the last condition this step would
    // bring a global configuration back.
    if (inputs.backend.kind == GitBackendKind::bundled && configuration.bundledGlobalConfigurationURL &&
        !inputs.request.isFilePreviewRaw) {
        overrides["GIT_CONFIG_GLOBAL"] = pathWithoutFinalSlash(*configuration.bundledGlobalConfigurationURL);
    }

    // DISPLAY, WAYLAND_DISPLAY and XAUTHORITY stay as inherited: the prompt window opens on the
    // user's display, and SSH_ASKPASS_REQUIRE=force makes ssh use it without a DISPLAY of its own.
    if (inputs.credentialInteractionPolicy == CredentialInteractionPolicy::interactive &&
        configuration.askPassExecutableURL) {
        const std::string askPass = pathWithoutFinalSlash(*configuration.askPassExecutableURL);
        overrides["GIT_ASKPASS"] = askPass;
        overrides["SSH_ASKPASS"] = askPass;
        overrides["SSH_ASKPASS_REQUIRE"] = "force";
    }

    if (inputs.editorPolicy == GitEditorPolicy::vandrel) {
        // Looked up at every build, so a missing editor fails here and not halfway through a Git
        // command that needs it.
        if (!configuration.gitEditorExecutableURL ||
            !isExecutableFile(pathWithoutFinalSlash(*configuration.gitEditorExecutableURL))) {
            throw GitEditorUnavailable();
        }
        // Git hands these to a shell: a space in the install path must stay inside one word.
        const std::string editor = shellQuoted(pathWithoutFinalSlash(*configuration.gitEditorExecutableURL));
        overrides["GIT_EDITOR"] = editor;
        overrides["GIT_SEQUENCE_EDITOR"] = editor;
        // A merge takes its generated message without opening the editor.
        overrides["GIT_MERGE_AUTOEDIT"] = "no";
    }

    // Comes after the user, credential and bundled Git steps so that its values replace theirs for
    // the same names.
    if (configuration.isolatedGlobalConfigurationURL) {
        applyIsolatedRuntime(overrides, *configuration.isolatedGlobalConfigurationURL, inputs.inherited);
    }

    if (inputs.privateStores != nullptr) {
        if (inputs.privateStores->tagObjectStoreEnvironment) {
            for (const auto& [name, value] : *inputs.privateStores->tagObjectStoreEnvironment) {
                overrides[name] = value;
            }
        }
        // The identity fallback is applied only along with a private index; on its own it changes
        // nothing, which GitEnvironmentMemo::make relies on.
        if (inputs.privateStores->stashIndexDirectory) {
            overrides["GIT_INDEX_FILE"] = (*inputs.privateStores->stashIndexDirectory / "index").string();
            for (const auto& [name, value] : inputs.privateStores->stashIdentityFallback) {
                overrides[name] = value;
            }
        }
        // Written after the tag store's variables, so this folder wins if both name
        // GIT_OBJECT_DIRECTORY.
        if (inputs.privateStores->objectDirectory) {
            overrides["GIT_OBJECT_DIRECTORY"] = inputs.privateStores->objectDirectory->string();
        }
    }

    // Last of all, so the leased file wins over the global configuration chosen by the preview,
    // bundled or isolated step.
    if (inputs.leasedGlobalConfigurationFile) {
        overrides["GIT_CONFIG_GLOBAL"] = inputs.leasedGlobalConfigurationFile->string();
    }
    return overrides;
}

ProcessEnvironment makeGitEnvironment(const GitEnvironmentInputs& inputs) {
    ProcessEnvironment environment = inputs.inherited;
    const GitEnvironmentOverrides overrides = makeGitEnvironmentOverrides(inputs);
    std::vector<ProcessEnvironment::Change> changes;
    changes.reserve(overrides.size());
    for (const auto& [name, value] : overrides) {
        // The value is a view into overrides, so that map must stay alive until apply returns.
        changes.push_back(
            {.name = name, .value = value ? std::optional<std::string_view>(*value) : std::nullopt});
    }
    // Every Git run makes its environment: one pass over the inherited variables, not one per change.
    environment.apply(changes);
    return environment;
}

// Compares what a cached build depends on. An input newly read by makeGitEnvironmentOverrides must
// be added here and to Made, or to the bypass in make; otherwise a run could get an environment
// made for different inputs.
bool GitEnvironmentMemo::Made::isMadeOf(const GitEnvironmentInputs& inputs) const {
    return disablesOptionalLocks == inputs.disablesOptionalLocks &&
           credentialInteractionPolicy == inputs.credentialInteractionPolicy &&
           isLocalOnly == inputs.isLocalOnly && request == inputs.request &&
           backendKind == inputs.backend.kind && backendExecutableURL == inputs.backend.executableURL &&
           inherited == inputs.inherited && configuration == inputs.configuration;
}

ProcessEnvironment GitEnvironmentMemo::make(const GitEnvironmentInputs& inputs) {
    // A non-null pointer is not enough: a store with none of these three members adds no override,
    // so its environment can still be cached.
    const bool usesPrivateStores =
        inputs.privateStores != nullptr &&
        (inputs.privateStores->tagObjectStoreEnvironment || inputs.privateStores->stashIndexDirectory ||
         inputs.privateStores->objectDirectory);
    if (inputs.editorPolicy != GitEditorPolicy::inherit ||
        inputs.configuration.isolatedGlobalConfigurationURL || inputs.previewDirectory ||
        inputs.leasedGlobalConfigurationFile || usesPrivateStores) {
        return makeGitEnvironment(inputs);
    }
    {
        const std::lock_guard lock(mutex_);
        for (const Made& made : made_) {
            if (made.isMadeOf(inputs)) {
                // The copy is made before the lock is released, so another thread cannot erase the
                // entry meanwhile.
                return made.environment;
            }
        }
    }
    // Built without the lock so that other threads are not held up. Two threads that miss together
    // may both store the same environment, which costs a slot but not correctness; a build that
    // throws stores nothing.
    ProcessEnvironment environment = makeGitEnvironment(inputs);
    const std::lock_guard lock(mutex_);
    // With 16 entries kept, the 17th pushes out the first. A hit does not move its entry, so age
    // counts from insertion, not from last use.
    if (made_.size() >= capacity) {
        made_.erase(made_.begin());
    }
    made_.push_back({.configuration = inputs.configuration,
                     .inherited = inputs.inherited,
                     .backendKind = inputs.backend.kind,
                     .backendExecutableURL = inputs.backend.executableURL,
                     .disablesOptionalLocks = inputs.disablesOptionalLocks,
                     .credentialInteractionPolicy = inputs.credentialInteractionPolicy,
                     .isLocalOnly = inputs.isLocalOnly,
                     .request = inputs.request,
                     .environment = environment});
    return environment;
}

GitEnvironmentOverrides diagnosticVariableRemovals(const ProcessEnvironment& inherited) {
    // These two are listed whether inherited or not; trace names such as GIT_TRACE_PACKET and
    // GIT_TRACE2_EVENT are matched by prefix.
    GitEnvironmentOverrides removals{{"GIT_EXEC_PATH", std::nullopt}, {"GIT_PROXY_COMMAND", std::nullopt}};
    for (const std::string& entry : inherited.entries()) {
        const std::string_view name = nameOf(entry);
        if (name.starts_with("GIT_TRACE") || name == "GIT_CURL_VERBOSE") {
            removals[std::string(name)] = std::nullopt;
        }
    }
    return removals;
}

std::optional<std::string> gitSearchPath(const GitBackendDescriptor& backend,
                                         std::optional<std::string_view> inheritedSearchPath) {
    if (backend.kind == GitBackendKind::system) {
        return std::nullopt;
    }
    std::string folder = std::filesystem::path(pathWithoutFinalSlash(backend.executableURL))
                             .parent_path()
                             .lexically_normal()
                             .string();
    if (folder.size() > 1 && folder.ends_with('/')) {
        folder.pop_back();
    }
    // "/opt/git/bin/git" with "/usr/bin" gives "/opt/git/bin:/usr/bin". An empty inherited path
    // adds no colon, because an empty PATH element means the current folder.
    if (inheritedSearchPath && !inheritedSearchPath->empty()) {
        return folder + ":" + std::string(*inheritedSearchPath);
    }
    return folder;
}

GitEnvironmentOverrides isolatedSSHEnvironment(const std::filesystem::path& isolatedGlobalConfigurationFile) {
    // For /run/iso/gitconfig, HOME becomes /run/iso and XDG_CONFIG_HOME /run/iso/.config.
    const std::string folder = isolatedGlobalConfigurationFile.parent_path().string();
    return {{"HOME", folder},
            {"XDG_CONFIG_HOME", (std::filesystem::path(folder) / ".config").string()},
            {"SSH_AUTH_SOCK", std::nullopt},
            {"GIT_SSH", std::nullopt},
            {"GIT_SSH_VARIANT", "ssh"},
            {"GIT_SSH_COMMAND", std::string(isolatedSSHCommand)}};
}

std::vector<std::string> insertMessageFileArgument(std::vector<std::string> arguments,
                                                   const std::optional<std::filesystem::path>& messageFile) {
    if (!messageFile) {
        return arguments;
    }
    // "tag -a v1" becomes "tag -a --file=/tmp/m v1". An empty list has no last element to step
    // back to, so the option is then its only argument.
    const auto position = arguments.empty() ? arguments.end() : arguments.end() - 1;
    arguments.insert(position, "--file=" + messageFile->string());
    return arguments;
}

std::vector<std::string> processArguments(std::vector<std::string> arguments) {
    for (std::string& argument : arguments) {
        // Only one NUL goes: an argument ending in two keeps the first.
        if (argument.ends_with('\0')) {
            argument.pop_back();
        }
    }
    return arguments;
}

std::string shellQuoted(std::string_view word) {
    std::string quoted = "'";
    for (char byte : word) {
        if (byte == '\'') {
            // Nothing is special inside single quotes except the quote itself, so it closes the
            // string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty
            // word becomes '', which the shell still counts as a word.
            quoted += "'\\''";
        } else {
            quoted += byte;
        }
    }
    quoted += '\'';
    return quoted;
}

} // namespace vandrel
