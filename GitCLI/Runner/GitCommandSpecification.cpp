/*
 * Builds descriptions of single Git runs as argument lists with their policies, and starts no
 * process itself. Local reads share one template, so both word containers give the same result.
 * Commands that change the repository start from the mutation form; the pathspec variant extends
 * that result with NUL-separated paths on standard input. Stash steps are assembled separately
 * because their caller chooses the lock setting and the input.
 */
#include "GitCLI/Runner/GitCommandSpecification.hpp"

#include "VandrelDomain/Names/RepositoryPath.hpp"

namespace vandrel {

namespace {

template <class Words>
GitCommandSpecification makeLocalRead(const Words& words) {
    GitCommandSpecification invocation{.disablesOptionalLocks = true,
                                       .credentialInteractionPolicy = CredentialInteractionPolicy::silent,
                                       .editorPolicy = GitEditorPolicy::inherit,
                                       .isLocalOnly = true};
    // Two extra slots leave room for the "-c" pair, which goes in before the words because Git
    // takes "-c" only ahead of the subcommand.
    invocation.arguments.reserve(words.size() + 2);
    // The size test must come first, since an empty list has no first word to dereference. Only
    // the first word counts: "status" behind a global option gets no override.
    if (words.size() > 0 && std::string_view(*words.begin()) == "status") {
        invocation.arguments.emplace_back("-c");
        invocation.arguments.emplace_back("core.fsmonitor=false");
    }
    for (const auto& word : words) {
        invocation.arguments.emplace_back(word);
    }
    return invocation;
}

} // namespace

GitCommandSpecification GitCommandSpecification::localRead(std::initializer_list<std::string_view> words) {
    return makeLocalRead(words);
}

GitCommandSpecification GitCommandSpecification::localRead(const std::vector<std::string>& words) {
    return makeLocalRead(words);
}

GitCommandSpecification GitCommandSpecification::mutation(std::initializer_list<std::string_view> words,
                                                          std::vector<std::string> rawArguments) {
    GitCommandSpecification invocation{.disablesOptionalLocks = false,
                                       .credentialInteractionPolicy =
                                           CredentialInteractionPolicy::interactive,
                                       .editorPolicy = GitEditorPolicy::inherit,
                                       .isLocalOnly = false};
    invocation.arguments.reserve(words.size() + rawArguments.size());
    for (std::string_view word : words) {
        invocation.arguments.emplace_back(word);
    }
    // The vector was taken by value, so its strings can be moved out instead of copied.
    for (std::string& argument : rawArguments) {
        invocation.arguments.push_back(std::move(argument));
    }
    return invocation;
}

GitCommandSpecification
GitCommandSpecification::mutationWithPathspecInput(std::initializer_list<std::string_view> words,
                                                   const std::vector<RepositoryPath>& paths) {
    GitCommandSpecification invocation = mutation(words, {"--pathspec-from-file=-", "--pathspec-file-nul"});
    // An empty path list still sets standard input, to an empty string rather than to no value.
    invocation.standardInput = pathspecInput(paths);
    return invocation;
}

std::string GitCommandSpecification::pathspecInput(const std::vector<RepositoryPath>& paths) {
    // The first pass only sums lengths so that the string is allocated once: "a" and "bc" need 2 +
    // 3 = 5 bytes.
    std::size_t size = 0;
    for (const RepositoryPath& path : paths) {
        size += path.bytes.size() + 1;
    }
    std::string input;
    input.reserve(size);
    for (const RepositoryPath& path : paths) {
        input += path.bytes;
        // Appended as a char; a "\0" literal would count as an empty C string and add nothing.
        input += '\0';
    }
    return input;
}

GitCommandSpecification GitCommandSpecification::stashCommand(std::vector<std::string> words,
                                                              std::optional<std::string> standardInput,
                                                              bool disablesOptionalLocks) {
    // Inserted unconditionally, whatever the first word is, unlike in a local read.
    words.insert(words.begin(), {"-c", "core.fsmonitor=false"});
    return GitCommandSpecification{.arguments = std::move(words),
                                   .standardInput = std::move(standardInput),
                                   .disablesOptionalLocks = disablesOptionalLocks,
                                   .credentialInteractionPolicy = CredentialInteractionPolicy::silent,
                                   .editorPolicy = GitEditorPolicy::inherit,
                                   .messageFileContents = std::nullopt,
                                   .isLocalOnly = true};
}

} // namespace vandrel
