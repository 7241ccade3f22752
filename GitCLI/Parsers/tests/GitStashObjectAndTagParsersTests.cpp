/*
 * Checks the parsers for tree and index listings, index flags and tag records, partly on output of
 * real git commands run in temporary repositories and partly on hand-built strings that reach
 * malformed input. Bad listings and index flags are refused with a GitCommandFailure, which
 * refusal turns into its message so that a table of cases can compare it. Tag details answer with
 * an empty optional instead, and remote object IDs do both: empty when the name is not listed, a
 * ParseFailure when the output is inexact. Fields and records are separated by NUL bytes, so the
 * built strings use the s suffix to keep them.
 */
#include "GitCLI/Parsers/GitStashObjectParser.hpp"
#include "GitCLI/Parsers/GitTagParser.hpp"
#include "GitCLI/Parsers/tests/ParserTestSupport.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace vandrel {
namespace git_stash_object_and_tag_parsers_tests {

using namespace std::string_literals;
using testing::TemporaryRepository;

// Forty hexadecimal digits, the length of a SHA-1 object ID. Cases derive bad IDs from it:
// substr(1), for instance, leaves 39 digits, which the parsers refuse.
const std::string objectID(40, 'a');

// The sentence of the stash list failure the parse throws, or "" when it does not throw.
template <typename Parse>
std::string refusal(Parse parse) {
    // Another exception type is not caught here and fails the calling test. The request and the
    // empty exit code are checked in the handler, so every refusal case covers them without
    // repeating it.
    try {
        parse();
    } catch (const GitCommandFailure& failure) {
        EXPECT_EQ(failure.request, GitRequest::stashes());
        EXPECT_FALSE(failure.exitCode);
        return failure.message;
    }
    return "";
}

// One index listing record: the header, a tab, the path and the closing NUL. The s suffix matters,
// because a plain "\0" literal would be read as an empty C string and add no terminator.
std::string indexRecord(std::string_view header, std::string_view path) {
    return std::string(header) + "\t" + std::string(path) + "\0"s;
}

// The merge stops with c.txt unresolved, so the same path is listed once in the tree of HEAD and
// three times in the index.
TEST(GitStashObjectParserTests, ReadsRealTreeAndIndexListingsOfAConflict) {
    auto repository = TemporaryRepository::create();
    // The path holds a tab of its own, so a record has to be split at its first tab, the one git
    // writes before the path. With -z git prints the space and the non-ASCII bytes as they are,
    // without quoting.
    const std::string tabbedPath = "dir/a\tb \xC3\xA9.txt";
    repository.commitFile("c.txt", "base\n", "base");
    repository.createBranch("topic");
    repository.checkout("topic");
    repository.commitFile("c.txt", "topic\n", "topic");
    repository.checkout("main");
    // Written and staged before the next commit on main, which carries it along with c.txt. The
    // tree listing below expects both paths in HEAD.
    repository.writeFile(tabbedPath, "x\n");
    repository.stage({tabbedPath});
    repository.commitFile("c.txt", "main\n", "main");
    // Both branches changed the single line of c.txt since their common commit, so the merge has
    // to fail. It goes through tryGit because that failure is the wanted outcome.
    EXPECT_FALSE(repository.tryGit({"merge", "topic"}).succeeded());

    // The flag selects the record layout: true reads mode, type and ID as ls-tree prints them,
    // false reads mode, ID and stage as ls-files --stage does.
    const auto tree = GitStashObjectParser::parseTreeEntries(
        repository.git({"ls-tree", "-r", "-z", "--full-tree", "HEAD"}), true);
    ASSERT_EQ(tree.size(), 2u);
    // Git lists paths in byte order, so c.txt comes before the path in dir.
    EXPECT_EQ(tree[0].path.bytes, "c.txt");
    EXPECT_EQ(tree[1].path.bytes, tabbedPath);
    EXPECT_EQ(tree[1].mode, "100644");
    EXPECT_EQ(tree[1].objectID.text(), repository.revParse("HEAD:" + tabbedPath));
    EXPECT_EQ(tree[1].stage, 0);

    const auto index =
        GitStashObjectParser::parseTreeEntries(repository.git({"ls-files", "--stage", "-z"}), false);
    // Three stages of c.txt plus one entry for the tabbed path. Stage 1 is the common base, stage
    // 2 the checked-out side, main, and stage 3 the merged side, topic.
    ASSERT_EQ(index.size(), 4u);
    EXPECT_EQ(index[0].stage, 1);
    EXPECT_EQ(index[1].stage, 2);
    EXPECT_EQ(index[1].objectID.text(), repository.revParse("main:c.txt"));
    EXPECT_EQ(index[2].stage, 3);
    EXPECT_EQ(index[2].objectID.text(), repository.revParse("topic:c.txt"));
    EXPECT_EQ(index[3].path.bytes, tabbedPath);
}

TEST(GitStashObjectParserTests, ListingRecordsKeepCaseRulesAndSpacing) {
    // The first record has two spaces after the mode and a sign before the stage; both are
    // accepted, and "+2" reads as 2. The path x occurs twice without being a duplicate, since the
    // stages 2 and 3 differ.
    const auto entries =
        GitStashObjectParser::parseTreeEntries(indexRecord("100755  " + std::string(40, 'A') + " +2", "x") +
                                                   indexRecord("100644 " + objectID + " 3", "x"),
                                               false);
    ASSERT_EQ(entries.size(), 2u);
    // The letters of the ID are lowered: forty "A" come back as forty "a".
    EXPECT_EQ(entries[0].objectID.text(), std::string(40, 'a'));
    EXPECT_EQ(entries[0].stage, 2);
    EXPECT_EQ(entries[0].mode, "100755");
    // The type field of a tree listing is not read; the stage is always 0.
    EXPECT_EQ(GitStashObjectParser::parseTreeEntries(indexRecord("100644 anything " + objectID, "x"), true)[0]
                  .stage,
              0);
    // Empty output is a listing without entries, not a refusal.
    EXPECT_TRUE(GitStashObjectParser::parseTreeEntries("", false).empty());
}

// One bad record refuses the whole listing, even when good records come before it, so a caller
// does not get a partial result.
TEST(GitStashObjectParserTests, RefusesWholeListingAtAnyBadRecord) {
    const std::string good = indexRecord("100644 " + objectID + " 0", "good");
    // In order: no closing NUL on the last record, an empty record, no tab before the path, a
    // stage above 3, a stage that is no number, no stage, an ID of 39 digits, a path with a ".."
    // component, and the same path at the same stage twice.
    const struct {
        std::string output;
        std::string_view message;
    } cases[] = {
        {good + "100644 " + objectID + " 0\tlast", GitStashObjectParser::incompleteRecordMessage},
        {good + "\0"s, GitStashObjectParser::malformedRecordMessage},
        {"100644 " + objectID + " 0 no-tab\0"s, GitStashObjectParser::malformedRecordMessage},
        {indexRecord("100644 " + objectID + " 4", "x"), GitStashObjectParser::unsupportedRecordMessage},
        {indexRecord("100644 " + objectID + " one", "x"), GitStashObjectParser::unsupportedRecordMessage},
        {indexRecord("100644 " + objectID, "x"), GitStashObjectParser::unsupportedRecordMessage},
        {indexRecord("100644 " + objectID.substr(1) + " 0", "x"),
         GitStashObjectParser::unsupportedRecordMessage},
        {indexRecord("100644 " + objectID + " 0", "a/../b"), GitStashObjectParser::unsupportedRecordMessage},
        {good + good, GitStashObjectParser::duplicateRecordsMessage},
    };
    for (const auto& [output, message] : cases) {
        // The init capture gives the lambda an ordinary reference to the structured binding, which
        // not every compiler accepts as a plain capture. The output is printed on a mismatch to
        // tell which case failed.
        EXPECT_EQ(
            refusal([&, &output = output] { (void)GitStashObjectParser::parseTreeEntries(output, false); }),
            message)
            << output;
    }
}

TEST(GitStashObjectParserTests, SafePathsRefuseEmptyDotAndGitComponents) {
    // The rule works on the components between slashes: an empty one, ".", ".." or ".git" refuses
    // the path wherever it stands. "/a" and "a/" fail because the slash leaves an empty component
    // at one end. A NUL byte is refused as well.
    for (const std::string& path :
         {""s, "/"s, "a//b"s, "/a"s, "a/"s, "./a"s, "a/.."s, ".git/config"s, "sub/.git"s, "a\0b"s}) {
        EXPECT_FALSE(GitStashObjectParser::isSafePath(path)) << path;
    }
    // Whole components are compared, so ".gitignore" and "..c" pass although they begin like
    // refused ones. The path need not be valid UTF-8 either, as the 0xFF byte shows.
    for (const std::string& path : {"a"s, ".gitignore"s, "a/.b/..c"s, "\xFF/x"s}) {
        EXPECT_TRUE(GitStashObjectParser::isSafePath(path)) << path;
    }
}

TEST(GitStashObjectParserTests, ReadsRealIndexFlagsAndIntentToAdd) {
    auto repository = TemporaryRepository::create();
    repository.commitFile("a.txt", "a\n", "base");
    repository.writeFile("new.txt", "n\n");
    // This puts new.txt in the index without its content and sets the flag that the assertions
    // below look for. a.txt is a normal entry for contrast.
    repository.git({"add", "--intent-to-add", "new.txt"});

    const std::string output = repository.git({"ls-files", "--debug", "-z"});
    const auto flags = GitStashObjectParser::parseIndexFlags(output);
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_EQ(flags[0].path.bytes, "a.txt");
    EXPECT_FALSE(flags[0].isIntentToAdd());
    EXPECT_TRUE(flags[1].isIntentToAdd());
    // Reads the same output as parseIndexFlags but keeps just the paths whose flag is set.
    EXPECT_EQ(GitStashObjectParser::parseIntentToAddPaths(output),
              std::vector<RepositoryPath>{RepositoryPath::fromBytes("new.txt")});

    EXPECT_TRUE(
        GitStashObjectParser::isIntentToAdd(repository.git({"ls-files", "--debug", "-z", "--", "new.txt"})));
    EXPECT_FALSE(
        GitStashObjectParser::isIntentToAdd(repository.git({"ls-files", "--debug", "-z", "--", "a.txt"})));
    // Git prints nothing for a path that is not in the index, and empty output means false rather
    // than a refusal.
    EXPECT_FALSE(
        GitStashObjectParser::isIntentToAdd(repository.git({"ls-files", "--debug", "-z", "--", "none"})));
}

// One record as ls-files --debug -z prints it: the path and a NUL, then five text lines with the
// hexadecimal flags at the end of the fifth. No NUL follows the lines, so the next path starts
// right after the last newline.
std::string flagsRecord(std::string_view path, std::string_view flags) {
    return std::string(path) +
           "\0  ctime: 0:0\n  mtime: 0:0\n  dev: 0\tino: 0\n  uid: 0\tgid: 0\n  size: 0\tflags: "s +
           std::string(flags) + "\n";
}

TEST(GitStashObjectParserTests, IndexFlagsReadTheBitWhateverTheOthersAndRefuseBadRecords) {
    // The bit under test is 0x20000000. 7fffffff has it set among many others, while DFFFFFFF has
    // every bit of the 32 except this one. The second value also needs an unsigned 32-bit type and
    // shows that upper case digits are read.
    const auto flags =
        GitStashObjectParser::parseIndexFlags(flagsRecord("a", "7fffffff") + flagsRecord("b", "DFFFFFFF"));
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_TRUE(flags[0].isIntentToAdd());
    EXPECT_FALSE(flags[1].isIntentToAdd());
    EXPECT_EQ(flags[1].flags, 0xdfffffffu);
    // The single-path check asks for less than parseIndexFlags: the flags field is enough without
    // the other lines, and a space after the value is accepted.
    EXPECT_TRUE(GitStashObjectParser::isIntentToAdd("x\0 flags: 20000000 \n"s));

    const std::string whole = flagsRecord("a", "0");
    // The first three cases end too early: no NUL, no lines after it, or no final newline. Then
    // come a path that leaves the repository, an empty value, a value with a prefix, 100000000,
    // which needs 33 bits, and five lines without a flags field.
    const struct {
        std::string output;
        std::string_view message;
    } cases[] = {
        {"a"s, GitStashObjectParser::incompleteIndexFlagsMessage},
        {"a\0"s, GitStashObjectParser::incompleteIndexFlagsMessage},
        {whole.substr(0, whole.size() - 1), GitStashObjectParser::incompleteIndexFlagsMessage},
        {flagsRecord("../a", "0"), GitStashObjectParser::unsafeIndexFlagsPathMessage},
        {flagsRecord("a", ""), GitStashObjectParser::unverifiedIndexFlagsMessage},
        {flagsRecord("a", "0x1"), GitStashObjectParser::unverifiedIndexFlagsMessage},
        {flagsRecord("a", "100000000"), GitStashObjectParser::unverifiedIndexFlagsMessage},
        {"a\0a\nb\nc\nd\ne\n"s, GitStashObjectParser::unverifiedIndexFlagsMessage},
    };
    for (const auto& [output, message] : cases) {
        EXPECT_EQ(refusal([&, &output = output] { (void)GitStashObjectParser::parseIndexFlags(output); }),
                  message)
            << output;
    }
    // Output that has no NUL, or whose flags are not hexadecimal, throws instead of answering
    // false, so unreadable flags are not taken for a normal entry.
    EXPECT_EQ(refusal([] { (void)GitStashObjectParser::isIntentToAdd("flags: 0\n"); }),
              GitStashObjectParser::unverifiedIndexFlagsMessage);
    EXPECT_EQ(refusal([] { (void)GitStashObjectParser::isIntentToAdd("a\0flags: zz\n"s); }),
              GitStashObjectParser::unverifiedIndexFlagsMessage);
}

// Uses the parser's own format argument, so the fields git prints are the ones the parser expects.
// For a reference that does not exist git prints nothing and still succeeds.
std::string tagDetailsOutput(const TemporaryRepository& repository, std::string_view reference) {
    return repository.git(
        {"for-each-ref", "--count=1", std::string(GitTagParser::formatArgument), std::string(reference)});
}

TEST(GitTagParserTests, ReadsRealAnnotatedAndLightweightTags) {
    auto repository = TemporaryRepository::create();
    const std::string commitID = repository.commitFile("f.txt", "1\n", "base");
    // The message makes this tag an object of its own that points to the commit. The tag "light"
    // below is just a reference to the commit itself.
    repository.createTag("annotated", "HEAD", "Release one\n\nWith a body");
    repository.createTag("light");
    const auto annotatedReference = *GitReferenceName::make("refs/tags/annotated");

    const auto annotated = GitTagParser::parseTagDetails(tagDetailsOutput(repository, "refs/tags/annotated"),
                                                         annotatedReference);
    ASSERT_TRUE(annotated);
    EXPECT_EQ(annotated->objectID.text(), repository.revParse("refs/tags/annotated"));
    EXPECT_EQ(annotated->objectType, TagObjectType::tag);
    EXPECT_EQ(annotated->targetObjectID.text(), commitID);
    EXPECT_EQ(annotated->targetType, TagObjectType::commit);
    // The annotation is the whole message after the tag object's header lines, including the
    // newline git adds at its end.
    EXPECT_EQ(annotated->annotation, "Release one\n\nWith a body\n");
    EXPECT_EQ(annotated->taggerName, std::string(testing::testUserName));
    EXPECT_TRUE(annotated->createdAt);

    const auto lightReference = *GitReferenceName::make("refs/tags/light");
    const auto light =
        GitTagParser::parseTagDetails(tagDetailsOutput(repository, "refs/tags/light"), lightReference);
    ASSERT_TRUE(light);
    EXPECT_EQ(light->objectID.text(), commitID);
    // Without a tag object the commit is both the object and its target. The message, tagger and
    // date stay empty although the commit has a message and dates of its own.
    EXPECT_EQ(light->targetObjectID, light->objectID);
    EXPECT_EQ(light->targetType, TagObjectType::commit);
    EXPECT_FALSE(light->annotation);
    EXPECT_FALSE(light->taggerName);
    EXPECT_FALSE(light->createdAt);

    // Missing tag, or the output of another reference.
    EXPECT_FALSE(
        GitTagParser::parseTagDetails(tagDetailsOutput(repository, "refs/tags/none"), lightReference));
    EXPECT_FALSE(
        GitTagParser::parseTagDetails(tagDetailsOutput(repository, "refs/tags/annotated"), lightReference));
}

TEST(GitTagParserTests, TagDetailsRefuseInexactRecords) {
    const auto reference = *GitReferenceName::make("refs/tags/v1");
    // Builds the fields in the order the parser reads them: name, ID, type, target ID, target
    // type, tagger, date, raw content and symbolic target, each closed by a NUL. The target type
    // is filled in only together with a target. The tail stands after the last NUL, where git's
    // own newline would be.
    const auto record = [&](std::string_view type, std::string_view target, std::string_view date,
                            std::string_view raw, std::string_view symbolic = "",
                            std::string_view tail = "") {
        return "refs/tags/v1\0"s + objectID + "\0"s + std::string(type) + "\0"s + std::string(target) +
               "\0"s + (target.empty() ? "" : "commit") + "\0Tagger\0"s + std::string(date) + "\0"s +
               std::string(raw) + "\0"s + std::string(symbolic) + "\0"s + std::string(tail);
    };
    const std::string target(40, 'b');
    // The annotation starts after the first blank line of the raw content, so "object
    // x\n\nmessage" gives "message". The newline in the tail is accepted.
    const auto details = GitTagParser::parseTagDetails(
        record("tag", target, "1700000000", "object x\n\nmessage", "", "\n"), reference);
    ASSERT_TRUE(details);
    EXPECT_EQ(details->annotation, "message");
    EXPECT_EQ(details->targetObjectID.text(), target);
    EXPECT_EQ(details->createdAt, Date::fromUnixSeconds(1'700'000'000));
    // A date that is not digits from start to end costs the tag its date, not the whole record; "
    // 1" and "1x" are not read as 1.
    for (const std::string& date : {""s, "soon"s, " 1"s, "1x"s}) {
        const auto undated = GitTagParser::parseTagDetails(record("commit", "", date, ""), reference);
        ASSERT_TRUE(undated) << date;
        EXPECT_FALSE(undated->createdAt) << date;
    }

    // In order: raw content of a tag object without a blank line, a tag object without a target,
    // an unknown type, a symbolic reference, text after the last field, one field too many,
    // content that is not UTF-8, and output one byte above the size limit.
    for (const std::string& output : {
             record("tag", target, "1", "object x\nno blank line\n"),
             record("tag", "", "1", "object x\n\nmessage"),
             record("tree-ish", "", "1", ""),
             record("commit", "", "1", "", "refs/tags/other"),
             record("commit", "", "1", "", "", "extra"),
             record("commit", "", "1", "") + "\0"s,
             record("commit", "", "1", "\xFF"),
             std::string(GitTagParser::maximumTagDetailsSize + 1, 'x'),
         }) {
        EXPECT_FALSE(GitTagParser::parseTagDetails(output, reference)) << output;
    }
}

TEST(GitTagParserTests, RemoteObjectIDNeedsOneExactLineForTheName) {
    const std::string name = "refs/tags/v1";
    EXPECT_EQ(GitTagParser::parseRemoteObjectID(objectID + "\t" + name + "\n", name), GitObjectID{objectID});
    EXPECT_FALSE(GitTagParser::parseRemoteObjectID("", name));
    // These throw rather than answer empty: no final newline, the name listed twice, a name the
    // pattern could not have matched, a third column, an ID of zeros and an ID that is too short.
    for (const std::string& output :
         {objectID + "\t" + name, objectID + "\t" + name + "\n" + objectID + "\t" + name + "\n",
          objectID + "\trefs/tags/v2\n", objectID + "\t" + name + "\tx\n",
          std::string(40, '0') + "\t" + name + "\n", "abc\t" + name + "\n"}) {
        EXPECT_THROW((void)GitTagParser::parseRemoteObjectID(output, name), GitTagParser::ParseFailure)
            << output;
    }

    auto repository = TemporaryRepository::create();
    const std::string commitID = repository.commitFile("f.txt", "1\n", "base");
    repository.createTag("v1");
    const auto remote = repository.makeBareRemote();
    repository.git({"push", "--quiet", "origin", "refs/tags/v1"});
    // The --refs option leaves out HEAD and the peeled "^{}" lines, so a tag takes up one line of
    // the listing.
    const auto listing = [&](std::string_view reference) {
        return repository.git(
            {"ls-remote", "--quiet", "--refs", "--", remote.path().string(), std::string(reference)});
    };
    EXPECT_EQ(GitTagParser::parseRemoteObjectID(listing(name), name), GitObjectID{commitID});
    EXPECT_FALSE(GitTagParser::parseRemoteObjectID(listing("refs/tags/v2"), "refs/tags/v2"));

    // Git lists every name ending in "/" and the pattern; only the exact name answers.
    (void)repository.commitFile("f.txt", "2\n", "other");
    for (const std::string tailMatch : {"refs/tags/x/refs/tags/v2", "refs/heads/refs/tags/v2"}) {
        repository.git({"push", "--quiet", "origin", "HEAD:" + tailMatch});
    }
    const std::string tailsOnly = listing("refs/tags/v2");
    EXPECT_EQ(std::count(tailsOnly.begin(), tailsOnly.end(), '\n'), 2);
    EXPECT_FALSE(GitTagParser::parseRemoteObjectID(tailsOnly, "refs/tags/v2"));
    // The exact name now stands beside the two longer ones. It points to the first commit while
    // they point to the second, so picking a wrong line would give a different ID.
    remote.git({"update-ref", "refs/tags/v2", commitID});
    EXPECT_EQ(GitTagParser::parseRemoteObjectID(listing("refs/tags/v2"), "refs/tags/v2"),
              GitObjectID{commitID});
}

TEST(GitTagParserTests, ExactObjectIDTrimsKeepsCaseAndRefusesZeros) {
    // Whitespace around the ID is trimmed. Both lengths are accepted, 40 digits for SHA-1 and 64
    // for SHA-256.
    EXPECT_EQ(GitTagParser::exactObjectID(" " + std::string(40, 'A') + "\n"),
              GitObjectID{std::string(40, 'A')});
    EXPECT_EQ(GitTagParser::exactObjectID(std::string(64, 'f')), GitObjectID{std::string(64, 'f')});
    // Zeros are refused at either length, since git uses that ID for "no object". The other two
    // are one digit short and a letter outside the hexadecimal range.
    for (const std::string& text :
         {std::string(40, '0'), std::string(64, '0'), std::string(39, 'a'), "g"s + objectID.substr(1)}) {
        EXPECT_FALSE(GitTagParser::exactObjectID(text)) << text;
    }
}

} // namespace git_stash_object_and_tag_parsers_tests
} // namespace vandrel
