/*
 * Pins down the environment that a Git process is started with, from the configuration, the
 * inherited variables, the backend and the details of one run. The same inputs yield either a set
 * of overrides or the finished environment, and a memo may hand out a finished one again. An
 * override carries a value to set or an empty optional that removes the variable; a name without
 * an override is inherited. The inputs refer to the configuration, inherited variables and backend
 * instead of copying them, so several tests change those objects between calls and expect the
 * result to follow.
 */
#include "GitCLI/Environment/GitProcessEnvironment.hpp"
#include "TestSupport/RunProcess.hpp"
#include "TestSupport/TemporaryFolder.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vandrel {
namespace git_process_environment_tests {

using Overrides = GitEnvironmentOverrides;

// The path contains a "/./" component, yet the search path expected for the bundled kind is
// "/opt/vandrel/libexec/vandrel", so the folder has to come out normalised. Both kinds name the
// same file, which means that a different PATH can only come from the kind.
GitBackendDescriptor backend(GitBackendKind kind) {
    const FileURL git = FileURL::fromPath("/opt/vandrel/libexec/vandrel/./git").value();
    return kind == GitBackendKind::bundled ? GitBackendDescriptor::makeBundled(git)
                                           : GitBackendDescriptor::makeSystem(git, {2, 45, 0}, false);
}

// A parent environment with variables that the overrides have to replace, remove or leave alone.
// The lower-case git_trace and the longer GIT_CURL_VERBOSE_MORE are near misses of the diagnostic
// names and test that those are matched exactly.
ProcessEnvironment inheritedEnvironment() {
    ProcessEnvironment environment;
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"PATH", ""},
                                                          {"GIT_DIR", "/elsewhere"},
                                                          {"GIT_INDEX_FILE", "/elsewhere/index"},
                                                          {"GIT_TRACE", "1"},
                                                          {"GIT_TRACE2_EVENT", "/tmp/t"},
                                                          {"GIT_TRACE_PACKET", "1"},
                                                          {"git_trace", "1"},
                                                          {"GIT_CURL_VERBOSE", "1"},
                                                          {"GIT_CURL_VERBOSE_MORE", "1"},
                                                          {"DISPLAY", ":1"},
                                                          {"WAYLAND_DISPLAY", "wayland-0"},
                                                          {"XAUTHORITY", "/run/user/1/xauth"},
                                                          {"GIT_TERMINAL_PROMPT", "1"},
                                                          {"GIT_SSH_COMMAND", "mine"}}) {
        environment.set(name, value);
    }
    return environment;
}

// Keeps three cases apart that a plain lookup would blur: "(inherited)" for a name without an
// override, an empty optional for a variable to be removed, and otherwise the value to set.
std::optional<std::string> entry(const Overrides& overrides, std::string_view name) {
    const auto found = overrides.find(name);
    return found == overrides.end() ? std::optional<std::string>("(inherited)") : found->second;
}

TEST(GitProcessEnvironmentTests, LocalReadSilencesPromptsAndKeepsTheDisplayAndDiagnostics) {
    const GitCLIConfiguration configuration{.userEnvironment =
                                                GitUserEnvironment::fromHome("/home/ada", std::nullopt)};
    const ProcessEnvironment inherited = inheritedEnvironment();
    const GitBackendDescriptor bundled = backend(GitBackendKind::bundled);
    const Overrides overrides =
        makeGitEnvironmentOverrides({.configuration = configuration,
                                     .inherited = inherited,
                                     .backend = bundled,
                                     .disablesOptionalLocks = true,
                                     .credentialInteractionPolicy = CredentialInteractionPolicy::silent,
                                     .isLocalOnly = true});
    // An empty optional demands a removal, so an inherited GIT_DIR or GIT_INDEX_FILE cannot send
    // the command to another repository or index. GIT_REPLACE_REF_BASE is not among the inherited
    // variables and is still removed, so that removal does not depend on what was inherited.
    // "(inherited)" demands that there is no override at all.
    const std::vector<std::pair<std::string_view, std::optional<std::string>>> expected = {
        {"LC_ALL", "C"},
        {"LANG", "C"},
        {"GIT_OPTIONAL_LOCKS", "0"},
        {"GIT_DIR", std::nullopt},
        {"GIT_INDEX_FILE", std::nullopt},
        {"GIT_REPLACE_REF_BASE", std::nullopt},
        {"HOME", "/home/ada"},
        {"XDG_CONFIG_HOME", "/home/ada/.config"},
        {"GIT_NO_LAZY_FETCH", "1"},
        {"GIT_ALLOW_PROTOCOL", ""},
        {"GIT_TERMINAL_PROMPT", "0"},
        {"GIT_ASKPASS", "/usr/bin/false"},
        {"SSH_ASKPASS_REQUIRE", "never"},
        {"GIT_SSH", std::nullopt},
        {"GIT_SSH_COMMAND", "/usr/bin/ssh -oBatchMode=yes -oStrictHostKeyChecking=yes -oConnectTimeout=15 "
                            "-oConnectionAttempts=1"},
        // An empty inherited search path gives the bundled Git's folder alone.
        {"PATH", "/opt/vandrel/libexec/vandrel"},
        {"GIT_TRACE", "(inherited)"},
        {"GIT_CURL_VERBOSE", "(inherited)"},
        {"DISPLAY", "(inherited)"},
        {"WAYLAND_DISPLAY", "(inherited)"},
        {"XAUTHORITY", "(inherited)"},
        {"GIT_NO_REPLACE_OBJECTS", "(inherited)"},
    };
    for (const auto& [name, value] : expected) {
        EXPECT_EQ(entry(overrides, name), value) << name;
    }

    // The finished environment no longer shows how a value came about: a removed variable just has
    // no value, and an untouched one such as DISPLAY has the inherited one.
    const ProcessEnvironment environment = makeGitEnvironment({.configuration = configuration,
                                                               .inherited = inherited,
                                                               .backend = backend(GitBackendKind::system),
                                                               .isLocalOnly = true});
    EXPECT_EQ(environment.value("GIT_DIR"), std::nullopt);
    // This run does not set disablesOptionalLocks, so the "0" of the run above must not turn up
    // here.
    EXPECT_EQ(environment.value("GIT_OPTIONAL_LOCKS"), std::nullopt);
    EXPECT_EQ(environment.value("GIT_ALLOW_PROTOCOL"), "");
    EXPECT_EQ(environment.value("PATH"), "");
    EXPECT_EQ(environment.value("DISPLAY"), ":1");
}

TEST(GitProcessEnvironmentTests, InteractiveCommandsGetThePromptAndAShellSafeEditor) {
    const testing::TemporaryFolder folder;
    // The apostrophe and the spaces make this a hard path to quote: put into a shell command as it
    // is, it would leave a quote open or fall apart into several words.
    const std::filesystem::path editor = folder.path() / "Vandrel's tools" / "Git Editor";
    std::filesystem::create_directories(editor.parent_path());
    // The temporary stream closes at the end of the statement, so the script is completely written
    // before anything tries to run it.
    std::ofstream(editor) << "#!/bin/sh\nexit 0\n";
    GitCLIConfiguration configuration{.askPassExecutableURL =
                                          FileURL::fromPath("/opt/my tools/VandrelAskPass"),
                                      .gitEditorExecutableURL = FileURL::fromPath(editor.string())};
    const ProcessEnvironment inherited = inheritedEnvironment();
    const GitBackendDescriptor system = backend(GitBackendKind::system);
    // Holds a reference to `configuration`, so clearing the editor there at the end of the test
    // changes what these same inputs yield.
    const GitEnvironmentInputs inputs{.configuration = configuration,
                                      .inherited = inherited,
                                      .backend = system,
                                      .editorPolicy = GitEditorPolicy::vandrel};

    // Not executable yet.
    EXPECT_THROW(static_cast<void>(makeGitEnvironmentOverrides(inputs)), GitEditorUnavailable);
    // owner_all includes the execute bit. The inputs that were refused a moment ago now pass, so
    // the check has to look at the file as it is at the time of the call.
    std::filesystem::permissions(editor, std::filesystem::perms::owner_all);

    const Overrides overrides = makeGitEnvironmentOverrides(inputs);
    // Removed and not inherited: a value from the parent environment must not switch optional
    // locks off for a command that did not ask for it.
    EXPECT_EQ(entry(overrides, "GIT_OPTIONAL_LOCKS"), std::nullopt);
    EXPECT_EQ(entry(overrides, "GIT_ASKPASS"), "/opt/my tools/VandrelAskPass");
    EXPECT_EQ(entry(overrides, "SSH_ASKPASS"), "/opt/my tools/VandrelAskPass");
    // With "force", ssh asks through the prompt program even if no display is set or a terminal is
    // at hand. The silent local read above uses "never" for the opposite effect.
    EXPECT_EQ(entry(overrides, "SSH_ASKPASS_REQUIRE"), "force");
    EXPECT_EQ(entry(overrides, "DISPLAY"), "(inherited)");
    // The prompt program is the only way to ask: never the terminal the program was started from.
    for (const CredentialInteractionPolicy policy :
         {CredentialInteractionPolicy::interactive, CredentialInteractionPolicy::silent}) {
        // Two policies, each with local only off and on, make four runs.
        for (const bool isLocalOnly : {false, true}) {
            // Copied so that each run differs in just the two fields set below.
            GitEnvironmentInputs run = inputs;
            run.credentialInteractionPolicy = policy;
            run.isLocalOnly = isLocalOnly;
            // The inherited value is "1", so a "0" can only come from an override.
            EXPECT_EQ(makeGitEnvironment(run).value("GIT_TERMINAL_PROMPT"), "0")
                << "policy " << static_cast<int>(policy) << (isLocalOnly ? ", local only" : "");
        }
    }
    // The user's own ssh command stays in place under these inputs, while the silent run above
    // replaced it with one in batch mode.
    EXPECT_EQ(entry(overrides, "GIT_SSH_COMMAND"), "(inherited)");
    // With "no", git merge takes its generated message without opening an editor, although one is
    // configured.
    EXPECT_EQ(entry(overrides, "GIT_MERGE_AUTOEDIT"), "no");
    // Interactive rebase looks up the editor for its list of steps in a variable of its own, so
    // both have to name the same program.
    EXPECT_EQ(entry(overrides, "GIT_SEQUENCE_EDITOR"), entry(overrides, "GIT_EDITOR"));
    EXPECT_EQ(entry(overrides, "PATH"), "(inherited)");

    // Git runs the editor as `sh -c '<GIT_EDITOR> "$@"'`: the shell must find the program as one word.
    const testing::ProcessResult run = testing::runProcess(
        {"/bin/sh", "-c", *entry(overrides, "GIT_EDITOR") + " \"$@\" && echo ran", "sh", "message"},
        folder.path(), {});
    // The shell takes "sh" as $0 and "message" as $1, so "$@" expands to the single argument
    // "message".
    EXPECT_TRUE(run.succeeded()) << run.standardError;
    // `echo` runs only after the editor script has exited with 0, so this output shows that the
    // quoted path was found and executed.
    EXPECT_EQ(run.standardOutput, "ran\n");

    // The file is still there and executable, but no editor is configured any more. The editor
    // policy must then fail instead of falling back to some other editor.
    configuration.gitEditorExecutableURL.reset();
    EXPECT_THROW(static_cast<void>(makeGitEnvironmentOverrides(inputs)), GitEditorUnavailable);
}

TEST(GitProcessEnvironmentTests, AutomaticFetchDropsInheritedDiagnosticsExactly) {
    // These two removals are made even when nothing is inherited. The names of trace variables are
    // absent here, so they join the removals only when the inherited environment has them.
    EXPECT_EQ(diagnosticVariableRemovals(ProcessEnvironment()),
              (Overrides{{"GIT_EXEC_PATH", std::nullopt}, {"GIT_PROXY_COMMAND", std::nullopt}}));

    const GitCLIConfiguration configuration;
    const ProcessEnvironment inherited = inheritedEnvironment();
    const GitBackendDescriptor system = backend(GitBackendKind::system);
    const ProcessEnvironment environment = makeGitEnvironment({.configuration = configuration,
                                                               .inherited = inherited,
                                                               .backend = system,
                                                               .request = {.isAutomaticFetch = true}});
    // Git switches each kind of trace on through its own variable, so removing GIT_TRACE alone
    // would leave the event and packet traces running.
    for (std::string_view gone : {"GIT_TRACE", "GIT_TRACE2_EVENT", "GIT_TRACE_PACKET", "GIT_CURL_VERBOSE"}) {
        EXPECT_EQ(environment.value(gone), std::nullopt) << gone;
    }
    // Both survive an exact match: the first differs from GIT_TRACE in case, and the second only
    // begins with a name that is removed.
    EXPECT_EQ(environment.value("git_trace"), "1");
    EXPECT_EQ(environment.value("GIT_CURL_VERBOSE_MORE"), "1");
}

TEST(GitProcessEnvironmentTests, LaterStepsWinForPreviewsPrivateStoresAndLeases) {
    const GitCLIConfiguration configuration{.bundledGlobalConfigurationURL =
                                                FileURL::fromPath("/opt/vandrel/gitconfig")};
    const ProcessEnvironment inherited = inheritedEnvironment();
    const GitBackendDescriptor bundled = backend(GitBackendKind::bundled);

    // The starting point is the bundled Git with its configured global file. The calls after it
    // show what displaces that file: /dev/null for a raw preview, and the leased file while a
    // lease is held.
    Overrides overrides = makeGitEnvironmentOverrides(
        {.configuration = configuration, .inherited = inherited, .backend = bundled, .request = {}});
    EXPECT_EQ(entry(overrides, "GIT_CONFIG_GLOBAL"), "/opt/vandrel/gitconfig");

    overrides =
        makeGitEnvironmentOverrides({.configuration = configuration,
                                     .inherited = inherited,
                                     .backend = bundled,
                                     .request = {.disablesReplaceObjects = true, .isFilePreviewRaw = true}});
    // A raw preview must not depend on the user's settings. /dev/null reads as an empty global
    // file, while a count of 0 and the removal of GIT_CONFIG_PARAMETERS shut out settings that
    // arrive through the environment.
    EXPECT_EQ(entry(overrides, "GIT_CONFIG_GLOBAL"), "/dev/null");
    EXPECT_EQ(entry(overrides, "GIT_CONFIG_PARAMETERS"), std::nullopt);
    EXPECT_EQ(entry(overrides, "GIT_CONFIG_COUNT"), "0");
    EXPECT_EQ(entry(overrides, "GIT_NO_REPLACE_OBJECTS"), "1");
    // No preview folder was given, so there is nothing to derive a ceiling from.
    EXPECT_EQ(entry(overrides, "GIT_CEILING_DIRECTORIES"), "(inherited)");

    overrides = makeGitEnvironmentOverrides({.configuration = configuration,
                                             .inherited = inherited,
                                             .backend = bundled,
                                             .request = {.isFilePreviewRaw = true},
                                             .previewDirectory = "/tmp/vandrel-image-raw.abc123"});
    // The ceiling is the parent of the preview folder: "/tmp/vandrel-image-raw.abc123" gives
    // "/tmp". Git does not climb into a ceiling when it searches for a repository, so one that
    // happens to lie in /tmp is not picked up.
    EXPECT_EQ(entry(overrides, "GIT_CEILING_DIRECTORIES"), "/tmp");

    // Two of these entries collide with earlier steps: LANG is otherwise set to "C", and
    // GIT_INDEX_FILE is otherwise removed. The object is passed by pointer, so it has to live
    // until the call returns.
    const GitPrivateStoreEnvironment stores{
        .tagObjectStoreEnvironment = Overrides{{"GIT_OBJECT_DIRECTORY", "/tmp/objects"}, {"LANG", "tag"}},
        .stashIndexDirectory = "/tmp/vandrel-stash-index.abc123",
        .stashIdentityFallback = {{"GIT_AUTHOR_NAME", "Ada"}}};
    overrides = makeGitEnvironmentOverrides({.configuration = configuration,
                                             .inherited = inherited,
                                             .backend = bundled,
                                             .leasedGlobalConfigurationFile = "/home/ada/.gitconfig",
                                             .privateStores = &stores});
    // The stash names a folder, and the variable gets the file "index" inside it. This has to come
    // after the general removal of GIT_INDEX_FILE, or the stash would work on the repository's own
    // index.
    EXPECT_EQ(entry(overrides, "GIT_INDEX_FILE"), "/tmp/vandrel-stash-index.abc123/index");
    EXPECT_EQ(entry(overrides, "GIT_OBJECT_DIRECTORY"), "/tmp/objects");
    EXPECT_EQ(entry(overrides, "LANG"), "tag");
    EXPECT_EQ(entry(overrides, "GIT_AUTHOR_NAME"), "Ada");
    // The leased file takes precedence over the bundled one that was seen at the start.
    EXPECT_EQ(entry(overrides, "GIT_CONFIG_GLOBAL"), "/home/ada/.gitconfig");
}

TEST(GitProcessEnvironmentTests, TheMemoKeepsAnEnvironmentByAllItWasMadeOfAndChecksFilesAtEveryRun) {
    GitCLIConfiguration configuration{.userEnvironment =
                                          GitUserEnvironment::fromHome("/home/ada", std::nullopt)};
    ProcessEnvironment inherited = inheritedEnvironment();
    GitBackendDescriptor git = backend(GitBackendKind::bundled);
    GitEnvironmentMemo memo;
    // Asks the memo twice for the same inputs and compares the result with one built without it.
    // Both results are still held when their addresses are compared, so equal addresses cannot
    // come from memory that was freed and used again.
    const auto madeAlike = [&](const GitEnvironmentInputs& inputs) {
        const ProcessEnvironment first = memo.make(inputs);
        const ProcessEnvironment again = memo.make(inputs);
        EXPECT_EQ(first, makeGitEnvironment(inputs));
        // Made once: the second is the first one's entries, not a copy of them.
        EXPECT_EQ(&again.entries(), &first.entries());
        return first;
    };
    // The four refer to the same three objects and differ only in their flags and requests, so the
    // memo has to include those fields in its comparison.
    const std::vector<GitEnvironmentInputs> kinds = {
        {.configuration = configuration, .inherited = inherited, .backend = git},
        {.configuration = configuration,
         .inherited = inherited,
         .backend = git,
         .disablesOptionalLocks = true,
         .credentialInteractionPolicy = CredentialInteractionPolicy::silent,
         .isLocalOnly = true},
        {.configuration = configuration,
         .inherited = inherited,
         .backend = git,
         .request = {.isAutomaticFetch = true}},
        {.configuration = configuration,
         .inherited = inherited,
         .backend = git,
         .request = {.disablesReplaceObjects = true, .isFilePreviewRaw = true}},
    };
    std::vector<ProcessEnvironment> made;
    for (const GitEnvironmentInputs& inputs : kinds) {
        made.push_back(madeAlike(inputs));
    }
    // A second pass once all four are made: none may have pushed out or overwritten another, which
    // needs room for at least four.
    for (std::size_t index = 0; index < kinds.size(); ++index) {
        EXPECT_EQ(&memo.make(kinds[index]).entries(), &made[index].entries()) << index;
    }

    // What the inputs refer to changes under the same inputs: the environment follows.
    const GitEnvironmentInputs plain = kinds.front();
    // `plain` still refers to this same object, so a memo that compared only addresses would
    // return the environment made before the change.
    configuration.askPassExecutableURL = FileURL::fromPath("/opt/tools/VandrelAskPass");
    EXPECT_EQ(madeAlike(plain).value("GIT_ASKPASS"), "/opt/tools/VandrelAskPass");
    inherited.set("PATH", "/usr/local/bin");
    // The bundled Git's folder goes in front of the inherited search path, so programs there are
    // found first.
    EXPECT_EQ(madeAlike(plain).value("PATH"), "/opt/vandrel/libexec/vandrel:/usr/local/bin");
    // Assigning here changes the backend behind the existing inputs as well. The system kind then
    // leaves the inherited search path as it is.
    git = backend(GitBackendKind::system);
    EXPECT_EQ(madeAlike(plain).value("PATH"), "/usr/local/bin");

    // Made anew at every run: a file checked as the run starts, and a folder of that run alone.
    const testing::TemporaryFolder folder;
    const std::filesystem::path editor = folder.path() / "Git Editor";
    std::ofstream(editor) << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
    configuration.gitEditorExecutableURL = FileURL::fromPath(editor.string());
    GitEnvironmentInputs editing = plain;
    editing.editorPolicy = GitEditorPolicy::vandrel;
    EXPECT_EQ(memo.make(editing), makeGitEnvironment(editing));
    // The same inputs worked just before, so a remembered environment would hide that the editor
    // is gone. The check has to run again and throw.
    std::filesystem::remove(editor);
    EXPECT_THROW(static_cast<void>(memo.make(editing)), GitEditorUnavailable);
    GitEnvironmentInputs preview = kinds.back();
    // The ceiling follows the preview folder, "/tmp/one" and then "/tmp/two", so an environment
    // kept from the first run would be wrong for the second.
    for (const char* directory : {"/tmp/one/vandrel-raw.1", "/tmp/two/vandrel-raw.2"}) {
        preview.previewDirectory = directory;
        EXPECT_EQ(memo.make(preview), makeGitEnvironment(preview)) << directory;
    }

    // More kinds than it keeps: the oldest go, and each is still made as its inputs say.
    for (std::size_t round = 0; round < 2; ++round) {
        // `<=` makes one kind more than the memo has room for: with room for n, the indexes run
        // from 0 to n. The second round then asks again for kinds that may have been dropped.
        for (std::size_t index = 0; index <= GitEnvironmentMemo::capacity; ++index) {
            // This copy is gone after each pass, and the next one may take its place in memory. A
            // memo that recognised a configuration by its address would then return the prompt
            // program of an earlier pass.
            GitCLIConfiguration other = configuration;
            other.askPassExecutableURL = FileURL::fromPath("/opt/tools/" + std::to_string(index));
            const GitEnvironmentInputs inputs{.configuration = other, .inherited = inherited, .backend = git};
            EXPECT_EQ(memo.make(inputs).value("GIT_ASKPASS"), "/opt/tools/" + std::to_string(index));
        }
    }
}

TEST(GitProcessEnvironmentTests, IsolatedRuntimeAcceptsOnlyAPrivateUnlinkedConfigurationFile) {
    const testing::TemporaryFolder folder;
    const std::filesystem::path file = folder.path() / "gitconfig";
    std::ofstream(file) << "[user]\n";
    ::chmod(file.c_str(), 0600);
    std::filesystem::create_symlink(file, folder.path() / "link");
    const ProcessEnvironment inherited = [] {
        ProcessEnvironment environment = inheritedEnvironment();
        environment.set("GIT_CONFIG_KEY_0", "core.x");
        environment.set("GIT_CONFIG_VALUE_0", "y");
        return environment;
    }();
    const GitBackendDescriptor system = backend(GitBackendKind::system);

    GitCLIConfiguration configuration{.isolatedGlobalConfigurationURL = FileURL::fromPath(file.string()),
                                      .userEnvironment =
                                          GitUserEnvironment::fromHome("/home/ada", std::nullopt)};
    Overrides overrides =
        makeGitEnvironmentOverrides({.configuration = configuration,
                                     .inherited = inherited,
                                     .backend = system,
                                     .credentialInteractionPolicy = CredentialInteractionPolicy::silent});
    EXPECT_EQ(entry(overrides, "GIT_CONFIG_GLOBAL"), file.string());
    // The home folder becomes the one that holds the isolated file, not the "/home/ada" given in
    // userEnvironment, and the XDG folder moves along with it.
    EXPECT_EQ(entry(overrides, "HOME"), folder.path().string());
    EXPECT_EQ(entry(overrides, "XDG_CONFIG_HOME"), (folder.path() / ".config").string());
    // Without this variable ssh does not find the user's running agent through the environment.
    EXPECT_EQ(entry(overrides, "SSH_AUTH_SOCK"), std::nullopt);
    // "-F /dev/null" makes ssh skip the user's configuration file and the system-wide one.
    EXPECT_TRUE(entry(overrides, "GIT_SSH_COMMAND")->starts_with("/usr/bin/ssh -F /dev/null"));
    // Numbered pairs like these can bring settings in without any file, so isolating the global
    // file alone would not be enough.
    EXPECT_EQ(entry(overrides, "GIT_CONFIG_KEY_0"), std::nullopt);
    EXPECT_EQ(entry(overrides, "GIT_CONFIG_VALUE_0"), std::nullopt);

    // A lease wins over the isolated file.
    overrides = makeGitEnvironmentOverrides({.configuration = configuration,
                                             .inherited = inherited,
                                             .backend = system,
                                             .leasedGlobalConfigurationFile = "/leased"});
    EXPECT_EQ(entry(overrides, "GIT_CONFIG_GLOBAL"), "/leased");

    // The link leads to the very file that was accepted above, still with mode 0600, so the link
    // itself is the only reason to refuse it.
    configuration.isolatedGlobalConfigurationURL = FileURL::fromPath((folder.path() / "link").string());
    EXPECT_ANY_THROW(static_cast<void>(makeGitEnvironmentOverrides(
        {.configuration = configuration, .inherited = inherited, .backend = system})));
    ::chmod(file.c_str(), 0644);
    // The direct path again, but the file is now readable by group and others. The mode is the
    // only difference from the accepted case.
    configuration.isolatedGlobalConfigurationURL = FileURL::fromPath(file.string());
    EXPECT_ANY_THROW(static_cast<void>(makeGitEnvironmentOverrides(
        {.configuration = configuration, .inherited = inherited, .backend = system})));
}

TEST(GitProcessEnvironmentTests, FinishesArgumentVectors) {
    using Arguments = std::vector<std::string>;
    // Behind a leading "merge" the option takes second place, ahead of the operand.
    EXPECT_EQ(insertMessageFileArgument({"merge", "abc"}, std::filesystem::path("/tmp/m")),
              (Arguments{"merge", "--file=/tmp/m", "abc"}));
    // With no subcommand in front, the option itself comes first.
    EXPECT_EQ(insertMessageFileArgument({"abc"}, std::filesystem::path("/tmp/m")),
              (Arguments{"--file=/tmp/m", "abc"}));
    EXPECT_EQ(insertMessageFileArgument({"abc"}, std::nullopt), Arguments{"abc"});
    // The explicit length of 5 keeps the NUL in the string, which the literal alone would lose. A
    // process receives its arguments as C strings, so "done" has to arrive without it.
    EXPECT_EQ(processArguments({std::string("done\0", 5), "", "plain"}), (Arguments{"done", "", "plain"}));

    GitCLIConfiguration first{.maximumCollectedOutputBytes = 10,
                              .automaticFetchTimeout = std::chrono::seconds(120)};
    GitCLIConfiguration second = first;
    EXPECT_EQ(first, second);
    // Equal configurations must have equal hashes to work as keys. Unequal ones may still collide,
    // so after the change below only the inequality is checked.
    EXPECT_EQ(std::hash<GitCLIConfiguration>{}(first), std::hash<GitCLIConfiguration>{}(second));
    second.automaticFetchTimeout = std::chrono::seconds(60);
    EXPECT_NE(first, second);
}

} // namespace git_process_environment_tests
} // namespace vandrel
