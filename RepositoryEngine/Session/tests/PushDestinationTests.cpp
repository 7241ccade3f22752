/*
 * Runs a repository session against real temporary Git repositories to check where a push would go
 * and in which situations the session declines to name a destination. A fixture holds one opened
 * repository plus two bare remotes; a test changes the configuration or state through plain Git
 * commands, then asks the session to resolve an endpoint and compares either the endpoint or the
 * refusal text. Refusals go through one helper that also checks the request and the missing exit
 * code. The configuration token is covered both through a resolved destination and by calling its
 * function on hand-made entries. Table tests build a new fixture for each row, since configuration
 * written for one row would otherwise decide the next.
 */
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace vandrel {
namespace push_destination_tests {

using namespace session_testing;
using testing::TemporaryRepository;

// The action label handed to the session, which puts it into its refusal texts: the tests below
// expect "Force Push needs a valid local branch" with this label and "Push after merge requires"
// with the other one.
constexpr std::string_view forcePush = "Force Push";

// Unwraps the result at once, so it is meant for names that are well-formed; the tests that want a
// refusal pass a valid reference of the wrong kind instead.
GitReferenceName reference(std::string_view text) {
    return GitReferenceName::make(text).value();
}

// The local side defaults to main because that is the branch the fixture leaves checked out. A
// test on another branch has to pass the third argument, or the target would name a branch other
// than the one at HEAD.
PushTarget pushTarget(std::string_view remote, std::string_view branch,
                      std::string_view localReference = "refs/heads/main") {
    return PushTarget{.localReference = reference(localReference),
                      .remoteBranch = RemoteBranchTarget{.remote = GitRemoteName::make(remote).value(),
                                                         .branch = GitBranchName::make(branch).value()}};
}

GitObjectID objectID(std::string text) {
    return GitObjectID{std::move(text)};
}

// Runs the call and returns the text of its refusal. Only GitCommandFailure counts: another
// exception type passes through and fails the test, which is why the closed session is tested
// without this helper.
std::string refusalOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const GitCommandFailure& failure) {
        // A refusal is reported under the references request, whatever check it came from, and
        // carries no exit code, as it is the session's own decision and not the result of a failed
        // Git process.
        EXPECT_EQ(failure.request, GitRequest::references());
        EXPECT_FALSE(failure.exitCode.has_value());
        return failure.message;
    }
    // A call that returns normally is a failure in its own right. The empty text returned
    // afterwards then also differs from the expected message, so the comparison at the caller
    // fails with it.
    ADD_FAILURE() << "no refusal";
    return {};
}

// A repository whose "main" tracks "main" of the bare remote "origin", and an empty bare remote
// "backup".
struct PushFixture {
    // Declared first and therefore destroyed last, after both remotes. The remotes are held here
    // so that their folders can be used for as long as the fixture is.
    SessionFixture opened;
    TemporaryRepository origin;
    TemporaryRepository backup;

    static PushFixture make() {
        // The session's repository has to exist first, since the "origin" remote is made from it
        // and "backup" is added to its configuration.
        SessionFixture opened = openSession();
        TemporaryRepository origin = opened.repository.makeBareRemote("origin");
        TemporaryRepository backup = TemporaryRepository::createBare();
        opened.repository.addRemote("backup", backup.path().string());
        // Pushes without --set-upstream, so main goes on tracking origin while backup receives the
        // same branch. The cases that push to backup depend on that split between upstream and
        // push remote.
        opened.repository.git({"push", "--quiet", "backup", "main"});
        return PushFixture{std::move(opened), std::move(origin), std::move(backup)};
    }

    TemporaryRepository& repository() { return opened.repository; }
    RepositorySession& session() { return *opened.session; }
    // Read anew on each call, so it follows later commits and checkouts. A test that needs the
    // commit from before a change must store it first.
    GitObjectID head() { return objectID(repository().headObjectID()); }

    // Passes the current HEAD as the expected commit, so the commit comparison cannot be what
    // refuses here. Tests of that comparison call the session directly with a commit of their own.
    RepositorySession::ExactPushDestination resolve(const PushTarget& target) {
        return session().resolveExactPushDestination(target, head(), forcePush);
    }
};

TEST(ExactPushDestinationTests, FollowsTheBranchsOwnPushOrUpstreamConfiguration) {
    const std::string ambiguous(RepositorySession::pushDestinationAmbiguousMessage);
    struct Case {
        std::string name;
        std::vector<std::vector<std::string>> configuration;
        PushTarget target;
        // Empty when the destination resolves to the target's remote.
        std::string refusal;
    };
    // With no configuration, main goes to its upstream, so only origin/main resolves. Setting
    // branch.main.pushRemote to backup together with push.default=current turns this round:
    // backup/main resolves and origin/main, still the upstream, is refused. A target is thus
    // checked against the single place Git would push to, and existing on the remote is not
    // enough.
    const std::vector<Case> cases = {
        {"upstream", {}, pushTarget("origin", "main"), ""},
        {"upstream, other branch", {}, pushTarget("origin", "other"), ambiguous},
        {"upstream, other remote", {}, pushTarget("backup", "main"), ambiguous},
        {"push remote",
         {{"branch.main.pushRemote", "backup"}, {"push.default", "current"}},
         pushTarget("backup", "main"),
         ""},
        {"push remote, upstream target",
         {{"branch.main.pushRemote", "backup"}, {"push.default", "current"}},
         pushTarget("origin", "main"),
         ambiguous},
        {"push default",
         {{"remote.pushDefault", "backup"}, {"push.default", "current"}},
         pushTarget("backup", "main"),
         ""},
        // Pushing to another remote than the upstream under "simple" has no push-tracking branch.
        {"push remote without tracking branch",
         {{"remote.pushDefault", "backup"}},
         pushTarget("backup", "main"),
         ambiguous},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Made inside the loop, because a pushRemote left over from one row would change the
        // outcome of the following ones.
        PushFixture fixture = PushFixture::make();
        // An entry is read as exactly a key and a value; a shorter list would be indexed past its
        // end.
        for (const std::vector<std::string>& entry : testCase.configuration) {
            fixture.repository().git({"config", entry[0], entry[1]});
        }
        if (testCase.refusal.empty()) {
            const RepositorySession::ExactPushDestination destination = fixture.resolve(testCase.target);
            // Anything other than origin is taken to be backup, which holds as long as the rows
            // name just these two remotes. A row with a third remote needs a change here.
            const TemporaryRepository& remote =
                testCase.target.remoteBranch.remote.text() == "origin" ? fixture.origin : fixture.backup;
            EXPECT_EQ(destination.endpoint.remote, testCase.target.remoteBranch.remote);
            // The URL is compared with the folder of the chosen bare repository, so a destination
            // with the right remote name but the URL of the other one would still fail.
            EXPECT_EQ(destination.endpoint.url, remote.path().string());
        } else {
            EXPECT_EQ(refusalOf([&] { (void)fixture.resolve(testCase.target); }), testCase.refusal);
        }
    }
}

TEST(ExactPushDestinationTests, RefusesABranchWithoutUpstreamOrPushRemote) {
    PushFixture fixture = PushFixture::make();
    // A branch started from the local main gets no upstream under Git's default settings, and
    // main's own upstream does not count for it. The target names topic on both sides, so nothing
    // but the missing configuration can cause the refusal.
    fixture.repository().git({"switch", "--quiet", "-c", "topic"});
    EXPECT_EQ(refusalOf([&] { (void)fixture.resolve(pushTarget("origin", "topic", "refs/heads/topic")); }),
              RepositorySession::pushDestinationAmbiguousMessage);
}

TEST(ExactPushDestinationTests, RefusesInvalidInputBeforeAnyGitRequest) {
    PushFixture fixture = PushFixture::make();
    // Read through the test repository and not the session, so that the run count checked at the
    // end stays at zero.
    const std::string head = fixture.repository().headObjectID();
    // One row has a well-formed reference that is a tag and not a local branch, the other a commit
    // ID cut to its first 12 digits. Each row leaves the other input valid, so both checks are
    // exercised separately.
    const struct {
        PushTarget target;
        GitObjectID commit;
    } cases[] = {
        {pushTarget("origin", "main", "refs/tags/v1"), objectID(head)},
        {pushTarget("origin", "main"), objectID(head.substr(0, 12))},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(refusalOf([&] {
                      (void)fixture.session().resolveExactPushDestination(testCase.target, testCase.commit,
                                                                          forcePush);
                  }),
                  "Force Push needs a valid local branch and full commit ID.");
    }
    // Counts from the opening of the session on: neither opening it nor the two refused calls
    // started a Git process through the executor.
    EXPECT_EQ(fixture.opened.executor->totalRunCount(), 0u);
}

TEST(ExactPushDestinationTests, RefusesARemoteWithoutOneUsablePushURL) {
    const std::string expected =
        "Push after merge requires exactly one supported push endpoint. Review the remote URLs and transport "
        "settings.";
    // Each row breaks a remote that is otherwise fine, and all rows expect the same text, which
    // starts with the label passed to the call below.
    const std::vector<std::pair<std::string, std::function<void(PushFixture&)>>> cases = {
        {"two push URLs",
         [](PushFixture& fixture) {
             // Both additions are needed. Once a push URL is set Git no longer pushes to the fetch
             // URL, so adding just one would leave a single usable destination.
             fixture.repository().git(
                 {"remote", "set-url", "--add", "--push", "origin", fixture.origin.path().string()});
             fixture.repository().git(
                 {"remote", "set-url", "--add", "--push", "origin", fixture.backup.path().string()});
         }},
        {"URL rewritten twice",
         [](PushFixture& fixture) {
             // Git applies one rule to the configured URL; the second rule would rewrite its result again.
             const std::string folder = fixture.origin.path().parent_path().string();
             // With origin in /t/o.git the folder is /t and the configured URL becomes
             // /first/t/o.git. The first rule gives /second/t/o.git, and the second would turn
             // that back into /t/o.git. The final path exists, so the refusal has to come from the
             // second rewrite and not from a missing folder.
             fixture.repository().git(
                 {"remote", "set-url", "origin", "/first" + fixture.origin.path().string()});
             fixture.repository().git({"config", "url./second.insteadOf", "/first"});
             fixture.repository().git({"config", "url." + folder + ".insteadOf", "/second" + folder});
         }},
        {"custom transport",
         [](PushFixture& fixture) {
             // The value is the ordinary program name, yet having the setting at all is enough for
             // the refusal.
             fixture.repository().git({"config", "remote.origin.receivepack", "git-receive-pack"});
         }},
    };
    for (const auto& [name, setUp] : cases) {
        SCOPED_TRACE(name);
        PushFixture fixture = PushFixture::make();
        setUp(fixture);
        EXPECT_EQ(refusalOf([&] {
                      (void)fixture.session().resolveExactPushDestination(pushTarget("origin", "main"),
                                                                          fixture.head(), "Push after merge");
                  }),
                  expected);
    }
}

// With the repository in /t/work and origin in /t/o.git, the configured URL is ./../o.git and the
// expected endpoint is /t/o.git: absolute, with the dots resolved. The result therefore does not
// depend on the folder the process runs in.
TEST(ExactPushDestinationTests, ResolvesALocalPushURLAgainstTheRepositoryFolder) {
    PushFixture fixture = PushFixture::make();
    const std::filesystem::path relative =
        std::filesystem::relative(fixture.origin.path(), fixture.repository().path());
    fixture.repository().git({"remote", "set-url", "origin", "./" + relative.string()});
    EXPECT_EQ(fixture.resolve(pushTarget("origin", "main")).endpoint.url, fixture.origin.path().string());
}

TEST(ExactPushDestinationTests, RefusesWhenTheBranchIsNotCheckedOutAtTheExpectedCommit) {
    PushFixture fixture = PushFixture::make();
    // Stored now, because fixture.head() would follow the later commit and make the second half
    // pass its check.
    const GitObjectID head = fixture.head();
    const std::string expected =
        "The checked-out branch or its commit changed. Review Force Push again; nothing was sent.";

    // Detaches HEAD at the very commit that is expected. The commit matches, so the refusal shows
    // that the branch itself must be checked out.
    fixture.repository().checkout(head.rawValue);
    EXPECT_EQ(refusalOf([&] {
                  (void)fixture.session().resolveExactPushDestination(pushTarget("origin", "main"), head,
                                                                      forcePush);
              }),
              expected);

    // The reverse situation: main is checked out again but has moved one commit on. The same text
    // is expected, as both halves count as a changed review.
    fixture.repository().checkout("main");
    fixture.repository().commitEmpty("moved on");
    EXPECT_EQ(refusalOf([&] {
                  (void)fixture.session().resolveExactPushDestination(pushTarget("origin", "main"), head,
                                                                      forcePush);
              }),
              expected);
}

TEST(ExactPushDestinationTests, RefusesWhileAMergeIsInProgressAfterEveryOtherCheck) {
    PushFixture fixture = PushFixture::make();
    TemporaryRepository& repository = fixture.repository();
    // The branch starts before main's commit, so both sides add file.txt with different contents
    // and the merge must conflict.
    repository.createBranch("other");
    repository.commitFile("file.txt", "main\n", "main side");
    repository.checkout("other");
    repository.commitFile("file.txt", "other\n", "other side");
    repository.checkout("main");
    // The merge has to fail: a clean one would create a commit and leave no operation in progress
    // to refuse.
    EXPECT_FALSE(repository.tryGit({"merge", "other"}).succeeded());

    // A stopped merge does not move HEAD, so branch, commit and upstream all still match the
    // target and the merge alone is left to refuse for.
    EXPECT_EQ(refusalOf([&] { (void)fixture.resolve(pushTarget("origin", "main")); }),
              "Finish or abort the active Git operation before Force Push.");
}

TEST(ExactPushDestinationTests, ReadsWhatTheRemoteHoldsForABranchOrNothing) {
    PushFixture fixture = PushFixture::make();
    const TagPushDestination endpoint = fixture.resolve(pushTarget("origin", "main")).endpoint;
    EXPECT_EQ(fixture.session().readRemoteBranchObjectID(endpoint, reference("refs/heads/main"),
                                                         CredentialInteractionPolicy::silent),
              fixture.head());
    // A branch the remote lacks is an ordinary answer, an empty optional, and not a failure.
    // Callers can thus tell "nothing there" from a read that went wrong, which would throw.
    EXPECT_EQ(fixture.session().readRemoteBranchObjectID(endpoint, reference("refs/heads/absent"),
                                                         CredentialInteractionPolicy::silent),
              std::nullopt);
}

TEST(ExactPushDestinationTests, ConfigurationTokenChangesWithAnyEntryAndStaysOtherwise) {
    PushFixture fixture = PushFixture::make();
    // Git keeps the value as bytes that are no UTF-8.
    fixture.repository().git({"config", "vandrel.bytes", "\xff\xfe value"});
    const std::string first = fixture.resolve(pushTarget("origin", "main")).configurationToken;
    // The token is 64 lower-case hexadecimal digits, whatever bytes the configuration holds.
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    // A second read of unchanged configuration has to give the same token, so nothing that varies
    // from call to call may enter it.
    EXPECT_EQ(fixture.resolve(pushTarget("origin", "main")).configurationToken, first);

    // Both values begin with the same two bytes that are not UTF-8 and differ only after them, so
    // a reader that stopped at the first such byte would miss the change.
    fixture.repository().git({"config", "vandrel.bytes", "\xff\xfe other value"});
    const std::string second = fixture.resolve(pushTarget("origin", "main")).configurationToken;
    EXPECT_NE(second, first);
    // An entry that has nothing to do with pushing changes the token too: it covers the
    // configuration as a whole and not a chosen set of keys.
    fixture.repository().git({"config", "user.name", "Someone Else"});
    EXPECT_NE(fixture.resolve(pushTarget("origin", "main")).configurationToken, second);
}

TEST(ExactPushDestinationTests, ConfigurationTokenTellsEveryFieldOrderAndBoundaryApart) {
    using Scope = GitConfigurationEntry::Scope;
    const GitConfigurationEntry name{
        .key = "user.name", .value = "A", .scope = Scope::local, .origin = "file:.git/config"};
    const GitConfigurationEntry mail{
        .key = "user.email", .value = "a@example.com", .scope = Scope::global, .origin = "file:~/.gitconfig"};
    const std::vector<GitConfigurationEntry> base = {name, mail};
    const std::string token = RepositorySession::configurationToken(base);

    // Each variant below starts as a copy of the base list and changes one aspect of its first
    // entry, so a field left out of the token shows up as an equal token.
    auto withValue = base;
    withValue[0].value = "B";
    auto withScope = base;
    withScope[0].scope = Scope::worktree;
    auto withOrigin = base;
    withOrigin[0].origin = "file:.git/config.worktree";
    // Moves the "A" from the value into the key. Joined without a separator, both entries read
    // "user.nameA", so the tokens differ only if the boundary between the fields is part of the
    // input.
    auto shiftedBoundary = base;
    shiftedBoundary[0].key = "user.nameA";
    shiftedBoundary[0].value = "";
    // Two single bytes that are both invalid UTF-8. If invalid bytes were replaced by a common
    // substitute, the two tokens would be equal.
    auto rawByte = base;
    rawByte[0].value = "\xff";
    auto otherRawByte = base;
    otherRawByte[0].value = "\xfe";
    EXPECT_NE(RepositorySession::configurationToken(rawByte),
              RepositorySession::configurationToken(otherRawByte));
    // The last three lists cover the shape of the list: the same entries in reverse order, one
    // entry missing, and the last entry repeated.
    const std::vector<std::vector<GitConfigurationEntry>> variants = {
        withValue, withScope, withOrigin, shiftedBoundary, rawByte, {mail, name}, {name}, {name, mail, mail}};
    for (const auto& variant : variants) {
        EXPECT_NE(RepositorySession::configurationToken(variant), token);
    }
    // A separate copy with equal contents gives the same token, which rules out addresses or
    // object identity as input.
    EXPECT_EQ(RepositorySession::configurationToken(std::vector<GitConfigurationEntry>(base)), token);
}

TEST(TagPushEndpointTests, ResolvesOnePushURLOrRefusesWhatGitCouldSendElsewhere) {
    const std::string notOne =
        "Choose a remote with exactly one push destination. Multiple push URLs are not supported for tag "
        "publication.";
    const std::string unsupported = "This remote transport is not supported for exact tag publication.";
    const std::string helper = "Custom remote helpers are not supported for exact tag publication.";
    const std::string ambiguous =
        "The push URL is also configured as a remote or remote group. Review that ambiguous configuration "
        "before publishing a tag.";
    const std::string transport =
        "This remote uses custom transport settings that exact tag publication cannot preserve.";
    const std::string rewritten =
        "The resolved push URL would be rewritten again. Review the remote URL configuration before "
        "publishing a tag.";
    const std::string https = "https://example.com/team/repo.git";
    using Commands = std::vector<std::vector<std::string>>;
    // Exactly one of `url` and `refusal` is filled in for each row; the loop tells the two kinds
    // apart by an empty `refusal`.
    struct Case {
        std::string name;
        // Git commands run in the repository's folder.
        Commands setUp;
        // The endpoint expected ("{origin}": the bare remote's folder, "{folder}": the folder holding the
        // repository's); empty when `refusal` is expected instead.
        std::string url;
        std::string refusal;
    };
    // The rewriting rows show the rule most clearly. A pushInsteadOf rule that turns the https
    // prefix into an ssh prefix is applied once and accepted. If an insteadOf rule also matches
    // that ssh prefix, the result would be rewritten again and is refused. A rule that maps a
    // prefix to itself changes nothing and passes, as does one for a different prefix, while an
    // empty insteadOf matches every URL and is refused.
    const std::vector<Case> cases = {
        {"local absolute path", {}, "{origin}", ""},
        {"https as printed", {{"remote", "set-url", "origin", https}}, https, ""},
        {"scheme in capitals",
         {{"remote", "set-url", "origin", "HTTPS://Example.com/Team/Repo.git"}},
         "HTTPS://Example.com/Team/Repo.git",
         ""},
        {"ssh with port",
         {{"remote", "set-url", "origin", "ssh://git@example.com:2222/repo.git"}},
         "ssh://git@example.com:2222/repo.git",
         ""},
        {"file URL", {{"remote", "set-url", "origin", "file:///srv/repo.git"}}, "file:///srv/repo.git", ""},
        {"svn+ssh", {{"remote", "set-url", "origin", "svn+ssh://example.com/repo"}}, "", unsupported},
        {"ftp", {{"remote", "set-url", "origin", "ftp://example.com/repo.git"}}, "", unsupported},
        {"no scheme", {{"remote", "set-url", "origin", "://example.com/repo.git"}}, "", unsupported},
        {"space in the host", {{"remote", "set-url", "origin", "https://exa mple.com/r"}}, "", unsupported},
        {"helper with a URL", {{"remote", "set-url", "origin", "custom::" + https}}, "", unsupported},
        {"host and path",
         {{"remote", "set-url", "origin", "git@example.com:team/repo.git"}},
         "git@example.com:team/repo.git",
         ""},
        {"host::address helper", {{"remote", "set-url", "origin", "vandrel::example.com/repo"}}, "", helper},
        {"relative sibling",
         {{"init", "--quiet", "--bare", "../sibling.git"}, {"remote", "set-url", "origin", "../sibling.git"}},
         "{folder}/sibling.git",
         ""},
        {"relative with dots and a final slash",
         {{"remote", "set-url", "origin", "./sub/../../sibling.git/"}},
         "{folder}/sibling.git",
         ""},
        {"colon after a slash is a path",
         {{"remote", "set-url", "origin", "../odd/na:me"}},
         "{folder}/odd/na:me",
         ""},
        {"two push URLs",
         {{"remote", "set-url", "--add", "--push", "origin", https},
          {"remote", "set-url", "--add", "--push", "origin", "ssh://example.com/repo.git"}},
         "",
         notOne},
        {"no push URL", {{"config", "remote.origin.pushurl", ""}}, "", notOne},
        {"URL read as an option", {{"remote", "set-url", "--push", "origin", "--", "-oProxy=x"}}, "", notOne},
        {"remote named by the URL",
         {{"remote", "set-url", "origin", https}, {"config", "remote." + https + ".url", "https://other"}},
         "",
         ambiguous},
        {"remote group named by the URL, globally",
         {{"remote", "set-url", "origin", https}, {"config", "--global", "remotes." + https, "origin"}},
         "",
         ambiguous},
        {"empty proxy", {{"config", "remote.origin.proxy", ""}}, "{origin}", ""},
        {"proxy", {{"config", "remote.origin.proxy", "http://proxy.example.com:3128"}}, "", transport},
        {"other remote's proxy", {{"config", "remote.backup.proxy", "http://proxy:3128"}}, "{origin}", ""},
        {"vcs", {{"config", "remote.origin.vcs", "svn"}}, "", transport},
        {"upload pack", {{"config", "remote.origin.uploadpack", "git-upload-pack"}}, "", transport},
        {"pushInsteadOf applied once",
         {{"remote", "set-url", "origin", https},
          {"config", "url.ssh://git@example.com/.pushInsteadOf", "https://example.com/"}},
         "ssh://git@example.com/team/repo.git",
         ""},
        {"pushInsteadOf result rewritten again by insteadOf",
         {{"remote", "set-url", "origin", https},
          {"config", "url.ssh://git@example.com/.pushInsteadOf", "https://example.com/"},
          {"config", "url.git://example.com/.InsteadOf", "ssh://git@example.com/"}},
         "",
         rewritten},
        {"insteadOf to itself",
         {{"remote", "set-url", "origin", https},
          {"config", "url.https://example.com/.insteadOf", "https://example.com/"}},
         https,
         ""},
        {"insteadOf of another prefix",
         {{"remote", "set-url", "origin", https},
          {"config", "url.ssh://example.org/.insteadOf", "https://example.org/"}},
         https,
         ""},
        {"empty insteadOf",
         {{"remote", "set-url", "origin", https}, {"config", "url.ssh://x/.insteadOf", ""}},
         "",
         rewritten},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        PushFixture fixture = PushFixture::make();
        const std::string origin = fixture.origin.path().string();
        // Only the first occurrence of each placeholder is replaced, which suffices as a row has
        // at most one. Text without a placeholder, such as an https URL, comes back unchanged.
        const auto substitute = [&](std::string text) {
            for (const auto& [key, value] :
                 {std::pair<std::string, std::string>{"{origin}", origin},
                  {"{folder}", fixture.repository().path().parent_path().string()}}) {
                if (const auto at = text.find(key); at != std::string::npos) {
                    text.replace(at, key.size(), value);
                }
            }
            return text;
        };
        // The commands run in the order written, on a repository whose origin is already
        // configured; some rows rely on it, for example when a sibling repository is created
        // before the URL points at it.
        for (const std::vector<std::string>& command : testCase.setUp) {
            fixture.repository().git(command);
        }
        const GitRemoteName remote = GitRemoteName::make("origin").value();
        if (testCase.refusal.empty()) {
            // Takes just the remote's name: no branch, commit or action label is involved, so
            // these rows test the URL rules alone.
            const TagPushDestination destination = fixture.session().resolveTagPushEndpoint(remote);
            EXPECT_EQ(destination.remote, remote);
            EXPECT_EQ(destination.url, substitute(testCase.url));
        } else {
            EXPECT_EQ(refusalOf([&] { (void)fixture.session().resolveTagPushEndpoint(remote); }),
                      testCase.refusal);
        }
    }
}

TEST(ExactPushDestinationTests, ClosedSessionEndsWithCancellation) {
    PushFixture fixture = PushFixture::make();
    fixture.session().close();
    // The head is read through the test repository, which closing the session does not affect, so
    // the exception comes from the session's own call.
    EXPECT_THROW((void)fixture.resolve(pushTarget("origin", "main")), CancellationError);
}

} // namespace push_destination_tests
} // namespace vandrel
