/*
 * Checks the parsers for references, commit history, stash entries and rebase commits, first on
 * handwritten records and then on what Git prints for repositories built in the test. The
 * handwritten records reach cases such as short records, unreadable times and unknown names. The
 * real runs pass each parser's own format argument to Git, so a format and the parser that reads
 * it are checked as a pair. In those tests the order of the Git commands sets the expected counts,
 * positions and upstream states.
 */
#include "GitCLI/Parsers/GitHistoryParser.hpp"
#include "GitCLI/Parsers/GitReferenceParser.hpp"
#include "GitCLI/Parsers/GitStashParser.hpp"
#include "GitCLI/Parsers/tests/ParserTestSupport.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace vandrel {
namespace git_list_parsers_tests {

using namespace std::string_literals;
using testing::TemporaryRepository;

const std::string objectID(40, 'a');

// Searches by full name and returns a pointer into the given vector, or null when nothing matches.
// The pointer holds only while that vector lives and is not changed, so callers assert that it is
// not null and keep the list in a local.
const GitReference* findReference(const std::vector<GitReference>& references, std::string_view fullName) {
    for (const GitReference& reference : references) {
        if (reference.fullName == fullName) {
            return &reference;
        }
    }
    return nullptr;
}

TEST(GitListParsersTests, EmptyOutputGivesEmptyLists) {
    EXPECT_TRUE(GitReferenceParser::parse("").empty());
    EXPECT_TRUE(GitHistoryParser::parse("").empty());
    EXPECT_TRUE(GitStashParser::parse("").empty());
    EXPECT_TRUE(parseSeparatedRecords("").empty());
}

TEST(GitListParsersTests, ReferenceRecordReadsUpstreamTrackingAndKind) {
    // Ten fields, each ended by a NUL. The time 60 starts a literal of its own because "\060"
    // would be an octal escape for the digit 0.
    const std::string tracked = "\x1erefs/heads/main\0main\0"s + objectID +
                                "\0origin/main\0\0refs/remotes/origin/main\0[ahead 2, behind 1]\0"
                                "refs/remotes/origin/main\0subject\0"
                                "60\0\n"s;
    // Short records come last: a record is read as its full count of fields.
    std::vector<GitReference> references = GitReferenceParser::parse(tracked);
    // Each of these stops after its third field, the object ID, so upstream, tracking, subject and
    // time are absent.
    for (const std::string& shortRecord : {"\x1erefs/stash\0stash\0"s + objectID + "\0"s,
                                           "\x1erefs/notes/commits\0notes/commits\0"s + objectID + "\0"s,
                                           "\x1erefs/heads/short\0short\0"s + objectID + "\0"s}) {
        // Parsed one at a time and appended, which puts the stash at index 1, the notes reference
        // at 2 and the short branch at 3.
        const auto parsed = GitReferenceParser::parse(shortRecord);
        references.insert(references.end(), parsed.begin(), parsed.end());
    }
    ASSERT_EQ(references.size(), 4u);
    const GitReference& main = references[0];
    EXPECT_EQ(main.shortName, "main");
    EXPECT_EQ(main.upstream, "origin/main");
    EXPECT_EQ(main.kind, GitReferenceKind::localBranch);
    EXPECT_EQ(main.sync.upstreamState,
              BranchUpstreamState::tracked(*GitReferenceName::make("refs/remotes/origin/main")));
    EXPECT_EQ(main.sync.aheadCount, 2);
    EXPECT_EQ(main.sync.behindCount, 1);
    EXPECT_EQ(main.sync.tipDate, Date::fromUnixSeconds(60));
    // The kind follows the full name: refs/stash has its own kind, and refs/notes/commits falls to
    // `other` yet still keeps its entry and short name.
    EXPECT_EQ(references[1].kind, GitReferenceKind::stash);
    EXPECT_EQ(references[2].kind, GitReferenceKind::other);
    EXPECT_EQ(references[2].shortName, "notes/commits");
    // A missing upstream field means no upstream, which differs from an upstream that is gone. The
    // missing time stays empty rather than becoming the epoch.
    EXPECT_EQ(references[3].sync.upstreamState, BranchUpstreamState::none());
    EXPECT_FALSE(references[3].sync.tipDate);
    EXPECT_FALSE(references[3].upstream);

    // A side that the tracking text does not mention counts as 0, so "[behind 4]" gives (0, 4),
    // and "[gone]" gives 0 on both sides.
    EXPECT_EQ(GitReferenceParser::aheadBehindCounts("[gone]"), (std::pair<std::int64_t, std::int64_t>(0, 0)));
    EXPECT_EQ(GitReferenceParser::aheadBehindCounts("[behind 4]"),
              (std::pair<std::int64_t, std::int64_t>(0, 4)));
}

TEST(GitListParsersTests, ReadsRealReferencesWithUpstreamsTagsAndStash) {
    auto repository = TemporaryRepository::create();
    const std::string base = repository.commitFile("f.txt", "1\n", "base");
    auto remote = repository.makeBareRemote();
    // Made after the remote exists and not pushed to its main, so local main is one commit ahead
    // of origin/main.
    repository.commitEmpty("ahead");
    repository.createTag("v1", "HEAD", "release one");
    repository.createBranch("gone");
    repository.git({"branch", "--quiet", "--set-upstream-to=origin/main", "gone"});
    // The branch has to exist on the remote and be fetched first, because Git accepts origin/gone
    // as an upstream only while it can resolve that name.
    repository.git({"push", "--quiet", "origin", "gone:gone"});
    repository.git({"fetch", "--quiet", "origin"});
    repository.git({"branch", "--quiet", "--set-upstream-to=origin/gone", "gone"});
    // A push with nothing before the colon deletes the branch on the remote.
    repository.git({"push", "--quiet", "origin", ":gone"});
    // Pruning makes sure that refs/remotes/origin/gone is no longer there, while the branch's
    // configuration still names it. That combination is what Git reports as gone.
    repository.git({"fetch", "--quiet", "--prune", "origin"});
    // Git stashes nothing when the work tree is unchanged, and then refs/stash would not exist.
    repository.writeFile("f.txt", "2\n");
    repository.git({"stash", "push", "--quiet", "-m", "work"});

    const auto references = GitReferenceParser::parse(
        repository.git({"for-each-ref", std::string(GitReferenceParser::formatArgument), "refs/heads",
                        "refs/remotes", "refs/tags", "refs/stash"}));
    // Held at its size: the snapshots keep the list for as long as the references stand.
    EXPECT_EQ(references.capacity(), references.size());
    const GitReference* main = findReference(references, "refs/heads/main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->upstream, "origin/main");
    EXPECT_EQ(main->sync.aheadCount, 1);
    EXPECT_EQ(main->sync.upstreamState,
              BranchUpstreamState::tracked(*GitReferenceName::make("refs/remotes/origin/main")));
    EXPECT_EQ(main->sync.tipSubject, "ahead");

    const GitReference* gone = findReference(references, "refs/heads/gone");
    ASSERT_NE(gone, nullptr);
    // The gone state still carries the full name of the missing upstream, unlike a branch that
    // never had one.
    EXPECT_EQ(gone->sync.upstreamState,
              BranchUpstreamState::gone(GitReferenceName::make("refs/remotes/origin/gone")));

    const GitReference* tag = findReference(references, "refs/tags/v1");
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->kind, GitReferenceKind::tag);
    EXPECT_EQ(tag->shortName, "v1");
    // The tag has a message of its own, so the subject is the tag's "release one" and not "ahead"
    // from the commit it points to.
    EXPECT_EQ(tag->sync.tipSubject, "release one");

    const GitReference* remoteMain = findReference(references, "refs/remotes/origin/main");
    ASSERT_NE(remoteMain, nullptr);
    // The remote's main stayed at the base commit; "ahead" reached the remote only through the
    // branch named gone.
    EXPECT_EQ(remoteMain->objectID.text(), base);
    EXPECT_EQ(remoteMain->kind, GitReferenceKind::remoteBranch);
    ASSERT_NE(findReference(references, "refs/stash"), nullptr);

    // The listing reads the same references with the same upstreams, gone ones included, and none of
    // the details Git walks or reads objects for.
    const auto listing = GitReferenceParser::parseListing(
        repository.git({"for-each-ref", std::string(GitReferenceParser::listingFormatArgument), "refs/heads",
                        "refs/remotes", "refs/tags", "refs/stash"}));
    // Both calls use the same patterns, so the two lists have the same order and can be compared
    // by index. Unequal sizes must stop the test before the loop reads past the shorter one.
    ASSERT_EQ(listing.size(), references.size());
    for (std::size_t index = 0; index < listing.size(); ++index) {
        // A copy with counts, subject and time cleared is what the listing should hold. Comparing
        // whole values means that the remaining fields, such as kind, object ID and upstream
        // state, have to agree too.
        GitReference expected = references[index];
        expected.sync.aheadCount = 0;
        expected.sync.behindCount = 0;
        expected.sync.tipSubject.reset();
        expected.sync.tipDate.reset();
        EXPECT_EQ(listing[index], expected) << expected.fullName;
    }
}

TEST(GitListParsersTests, HistoryRecordReadsParentsDecorationsAndSignatureLetters) {
    // The caller supplies `committed` with its closing NUL and line break, so an empty string
    // leaves out the ninth field altogether.
    const auto record = [](std::string parents, std::string decorations, std::string signature,
                           std::string committed) {
        return "\x1e"s + objectID + "\0"s + parents +
               "\0Ada\0ada@example.invalid\0"
               "100\0"s +
               decorations + "\0subject\0"s + signature + "\0"s + committed;
    };
    // The four records vary one thing each: two parents with decorations, an empty signature
    // letter, a time that is not a number, and no ninth field.
    const auto commits = GitHistoryParser::parse(
        record(objectID + " " + std::string(40, 'b'), "HEAD -> refs/heads/main, tag: refs/tags/release", "N",
               "200\0\n"s) +
        record("", "", "", "200\0\n"s) + record("", "", "G", "not a number\0\n"s) + record("", "", "N", ""));
    // Two fields are too few for a commit, so the record is dropped even though its object ID is
    // valid.
    EXPECT_TRUE(GitHistoryParser::parse("\x1e"s + objectID + "\0only\0"s).empty());
    ASSERT_EQ(commits.size(), 4u);
    EXPECT_EQ(commits[0].parentIDs.size(), 2u);
    // The decoration field is split at its commas, and the pieces keep their "HEAD ->" and "tag:"
    // prefixes.
    EXPECT_EQ(commits[0].decorations,
              (std::vector<std::string>{"HEAD -> refs/heads/main", "tag: refs/tags/release"}));
    EXPECT_EQ(commits[0].signatureStatus, SignatureStatus::unsigned_);
    EXPECT_EQ(commits[0].authoredAt, Date::fromUnixSeconds(100));
    EXPECT_EQ(commits[0].committedAt, Date::fromUnixSeconds(200));
    // An empty field gives an empty list, not a list holding one empty string.
    EXPECT_TRUE(commits[1].parentIDs.empty());
    EXPECT_TRUE(commits[1].decorations.empty());
    // No letter is read as unknown, whereas N states that the commit has no signature.
    EXPECT_EQ(commits[1].signatureStatus, SignatureStatus::unknown);
    EXPECT_EQ(commits[2].signatureStatus, SignatureStatus::good);
    // An unreadable time costs the commit only that value; the commit itself stays in the list.
    EXPECT_FALSE(commits[2].committedAt);
    // The last record has exactly eight fields.
    EXPECT_FALSE(commits[3].committedAt);
}

TEST(GitListParsersTests, ReadsRealHistoryWithMergesDecorationsAndSignatures) {
    auto repository = TemporaryRepository::create();
    const std::filesystem::path key = repository.temporaryFolder() / "signing-key";
    ASSERT_TRUE(testing::runProcess(
                    {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "tester", "-f", key.string()},
                    repository.temporaryFolder(), repository.gitEnvironment())
                    .succeeded());
    std::ifstream publicKeyFile(key.string() + ".pub");
    const std::string publicKey((std::istreambuf_iterator<char>(publicKeyFile)),
                                std::istreambuf_iterator<char>());
    // Each line of this file is a signer's name followed by a public key, and Git needs it to
    // judge an SSH signature as good. The temporary stream closes at the end of the statement, so
    // the text is on disk before Git reads it.
    std::ofstream(repository.temporaryFolder() / "allowed-signers")
        << testing::testUserEmail << " " << publicKey;
    repository.git({"config", "gpg.format", "ssh"});
    repository.git({"config", "user.signingKey", key.string()});
    repository.git({"config", "gpg.ssh.allowedSignersFile",
                    (repository.temporaryFolder() / "allowed-signers").string()});

    const std::string root = repository.commitFile("a.txt", "a\n", "root");
    repository.createBranch("topic");
    repository.checkout("topic");
    const std::string topic = repository.commitFile("b.txt", "b\n", "topic work");
    repository.checkout("main");
    // With a commit on each side the branches have diverged, which gives the merge two parents.
    repository.commitFile("c.txt", "c\n", "main work");
    repository.git({"merge", "--quiet", "--no-ff", "-m", "Merge topic", "topic"});
    // Only this commit is given -S, so the merge below it is expected to be unsigned.
    repository.git({"commit", "--quiet", "--allow-empty", "-S", "-m", "signed"});
    // Tagged after the signed commit, so that both HEAD and the tag decorate the newest entry.
    repository.createTag("v1", "HEAD", "release");

    // Five commits exist by now, and this page takes the newest three: the signed one, the merge,
    // and one of the two before it.
    const auto history = GitHistoryParser::parse(
        repository.git({"log", "--date-order", "--decorate=full", "--no-show-signature", "-n", "3",
                        "--skip=0", std::string(GitHistoryParser::formatArgument), "--branches", "--remotes",
                        "--tags", "--ignore-missing", "HEAD"}));
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].subject, "signed");
    EXPECT_EQ(history[0].signatureStatus, SignatureStatus::good);
    EXPECT_EQ(history[0].decorations,
              (std::vector<std::string>{"HEAD -> refs/heads/main", "tag: refs/tags/v1"}));
    EXPECT_EQ(history[0].authorEmail, testing::testUserEmail);
    EXPECT_TRUE(history[0].committedAt);
    EXPECT_EQ(history[1].subject, "Merge topic");
    EXPECT_EQ(history[1].signatureStatus, SignatureStatus::unsigned_);
    ASSERT_EQ(history[1].parentIDs.size(), 2u);
    // Git lists the branch that was merged into first and the merged one second, so the topic
    // commit is at index 1.
    EXPECT_EQ(history[1].parentIDs[1].text(), topic);

    // Skipping the three commits of the first page leaves two. Date order never shows a parent
    // before its children, so the root comes last, with no parents.
    const auto page = GitHistoryParser::parse(repository.git(
        {"log", "--date-order", "--decorate=full", "--no-show-signature", "-n", "10", "--skip=3",
         std::string(GitHistoryParser::formatArgument), "--ignore-missing", "HEAD"}));
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.back().objectID.text(), root);
    EXPECT_TRUE(page.back().parentIDs.empty());
}

TEST(GitListParsersTests, StashRecordsNeedABracedIndex) {
    // In this format the separator ends a record, and the line break after it leads the next one.
    // Of the three names only stash@{3} has a number in braces; a bare "stash" and stash@{x} are
    // left out.
    const auto entries = GitStashParser::parse("stash@{3}\0"s + objectID +
                                               "\0On main: x\0"
                                               "100\x1e"s +
                                               "\nstash\0"s + objectID +
                                               "\0y\0"
                                               "1\x1e"s +
                                               "\nstash@{x}\0"s + objectID +
                                               "\0z\0"
                                               "1\x1e\n"s);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].index, 3);
    EXPECT_EQ(entries[0].createdAt, Date::fromUnixSeconds(100));
}

TEST(GitListParsersTests, ReadsRealStashListIncludingSeparatorsInMessages) {
    auto repository = TemporaryRepository::create();
    repository.commitFile("f.txt", "1\n", "base");
    repository.writeFile("f.txt", "2\n");
    // The message holds the same byte that ends a stash record, so cutting at each such byte would
    // break this entry in two.
    repository.git({"stash", "push", "--quiet", "-m", "first \x1e odd"});
    repository.writeFile("f.txt", "3\n");
    repository.git({"stash", "push", "--quiet", "-m", "second"});

    const auto entries =
        GitStashParser::parse(repository.git({"stash", "list", std::string(GitStashParser::formatArgument)}));
    ASSERT_EQ(entries.size(), 2u);
    // The newest stash is number 0, so the second push comes first. Git puts "On main: " before
    // the given message.
    EXPECT_EQ(entries[0].index, 0);
    EXPECT_EQ(entries[0].referenceName, "stash@{0}");
    EXPECT_EQ(entries[0].subject, "On main: second");
    EXPECT_EQ(entries[0].objectID.text(), repository.revParse("stash@{0}"));
    EXPECT_EQ(entries[1].index, 1);
    EXPECT_EQ(entries[1].subject, "On main: first \x1e odd");
}

TEST(GitListParsersTests, RebaseRecordsNeedAnObjectIDAndKeepEmptySubjects) {
    // The first object ID meets a new separator before any NUL, so it has no subject field and
    // gives no commit. The second is followed by an empty but present subject and is kept.
    const auto commits = parseSeparatedRecords("\x1e"s + objectID + "\x1e"s + objectID + "\0\0\n"s);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].subject, "");
}

} // namespace git_list_parsers_tests
} // namespace vandrel
