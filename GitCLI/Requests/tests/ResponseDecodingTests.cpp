/*
 * Checks how the text Git printed becomes a typed response, and how text of the wrong shape
 * becomes a failure. Most tests hand decodeResponse a request with literal output, since the
 * request decides which format is expected and which response comes back. The last two tests use a
 * temporary repository, one to set up an ambiguous abbreviation and one to decode listings that
 * Git really printed.
 */
#include "GitCLI/Requests/ResponseDecoding.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>

// The request tables name only the fields a row is about and leave the others at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vandrel {
namespace response_decoding_tests {

using namespace std::string_literals;

// This and the next constant are two different full IDs, so a test can tell which of several
// printed IDs the decoder picked.
const std::string full(40, 'a');
const std::string other(40, 'b');

GitObjectID id(std::string text) {
    return GitObjectID{.rawValue = std::move(text)};
}

// The exit code is part of the expectation because refusals differ in it: some report 0, for a Git
// run that succeeded with unusable output, and others report none.
struct Refusal {
    std::string_view message;
    std::optional<std::int32_t> exitCode;
};

// Several rows are well formed but answer another question: parents listed for a different commit,
// or tag v2 when v1 was asked for. Others miss a terminator, such as "a b" without its NUL, or
// hold one line too many, as with two working tree tops. An ID of forty zeros is refused as a
// tag's target, and the blob is one byte over 20 MiB.
TEST(ResponseDecoding, RefusesOutputOfTheWrongShapeWithItsSentence) {
    const RebaseRangeRequest range{.sourceObjectID = id(full), .targetObjectID = id(other)};
    const struct {
        GitRequest request;
        std::string output;
        Refusal refusal;
    } cases[] = {
        {GitRequest::mergeBase(range), "\n", {noMergeBaseMessage, 0}},
        {GitRequest::rebaseReplayCount(range), "3 commits", {commitCountMessage, 0}},
        {GitRequest::mergeIncomingCount({id(full), id(other)}), "-1", {incomingCountMessage, 0}},
        {GitRequest::resolveMergeReference(reference("refs/heads/main")),
         full + "\n",
         {mergeReferenceMessage, 0}},
        {GitRequest::mergeCommitParents(id(full)), other + " " + full + "\n", {mergeParentsMessage, 0}},
        {GitRequest::tagPeeledObjectID(reference("refs/tags/v1")),
         std::string(40, '0'),
         {tagTargetUnresolvedMessage, std::nullopt}},
        {GitRequest::checkIgnored(RepositoryPath::fromBytes("a b")),
         "a b",
         {ignoredPathMessage, std::nullopt}},
        {GitRequest::filePreviewFileMode(), "TRUE", {fileModePolicyMessage, std::nullopt}},
        {GitRequest::filePreviewAutoCRLF(), "input\n", {lineEndingPolicyMessage, std::nullopt}},
        {GitRequest::ignoreCommonDirectory(), "/repo/.git\n\n", {commonDirectoryMessage, std::nullopt}},
        {GitRequest::tagObjectDirectory(), "/repo/.git/objects", {objectDirectoryMessage, std::nullopt}},
        {GitRequest::tagObjectDirectory(), "/repo/\t/objects\n", {objectDirectoryMessage, std::nullopt}},
        {GitRequest::tagPushURLs(remote("origin")),
         std::string(65'537, 'u'),
         {pushDestinationMessage, std::nullopt}},
        {GitRequest::version(), "git version 2\n", {versionMessage, 0}},
        {GitRequest::filePreviewBlob(id(full)),
         std::string(20 * 1024 * 1024 + 1, 'x'),
         {previewImageLimitMessage, std::nullopt}},
        {GitRequest::workingCopyIndex(RepositoryPath::fromBytes("f")),
         "garbage",
         {workingCopyIndexMessage, 0}},
        {GitRequest::tagPreparationConfiguration(),
         "user.name\0"s,
         {tagPreparationSettingMessage, std::nullopt}},
        {GitRequest::tagRemoteObjectID({.reference = reference("refs/tags/v1"),
                                        .objectID = id(full),
                                        .destination = {.remote = remote("origin"), .url = "/r"}},
                                       CredentialInteractionPolicy::silent),
         full + "\trefs/tags/v2\n",
         {tagRemoteResponseMessage, std::nullopt}},
        {GitRequest::prepareTagObject({.name = "v1"}), "", {tagObjectPreparationMessage, std::nullopt}},
        {GitRequest::workingTreeTop(), "relative/top\n", {workingTreeTopMessage, std::nullopt}},
        {GitRequest::workingTreeTop(), "/top\n/other\n", {workingTreeTopMessage, std::nullopt}},
    };
    for (const auto& testCase : cases) {
        try {
            // The response is kept so that a wrongly accepted output can be reported by the name
            // of what it decoded to.
            const GitResponse response = decodeResponse(testCase.request, testCase.output);
            ADD_FAILURE() << testCase.request.caseName() << " answered " << response.caseName();
        } catch (const GitCommandFailure& failure) {
            EXPECT_EQ(failure.message, testCase.refusal.message) << testCase.request.caseName();
            EXPECT_EQ(failure.exitCode, testCase.refusal.exitCode) << testCase.request.caseName();
            EXPECT_EQ(failure.request, testCase.request) << testCase.request.caseName();
        }
    }
}

TEST(ResponseDecoding, ReadsSingleValuesAndEmptyAnswers) {
    // Unwraps a response that must hold a boolean; std::get throws on any other alternative, so a
    // wrong kind of response fails the test as well.
    const auto boolean = [](const GitRequest& request, std::string_view output) {
        return std::get<GitResponse::Boolean>(decodeResponse(request, output).value()).value;
    };
    // The s suffix keeps the NUL inside the string; a plain literal would end before it and match
    // the unterminated output that is refused above.
    EXPECT_TRUE(boolean(GitRequest::checkIgnored(RepositoryPath::fromBytes("a b")), "a b\0"s));
    // No output means that the path is not ignored, so an empty text is an answer and not a
    // malformed one.
    EXPECT_FALSE(boolean(GitRequest::checkIgnored(RepositoryPath::fromBytes("a b")), ""));
    // An unset setting prints nothing and reads as true here, which is Git's usual default for
    // core.fileMode.
    EXPECT_TRUE(boolean(GitRequest::filePreviewFileMode(), ""));
    EXPECT_TRUE(boolean(GitRequest::filePreviewAutoCRLF(), "TRUE\n"));
    EXPECT_TRUE(boolean(GitRequest::sparseCheckoutEnabled(), "Yes\n"));
    // An unknown word reads as false for this setting, whereas the line ending setting refuses a
    // word it does not expect, such as "input".
    EXPECT_FALSE(boolean(GitRequest::sparseCheckoutEnabled(), "maybe"));

    // Nothing printed is the run that found no repository around the folder.
    EXPECT_EQ(decodeResponse(GitRequest::workingTreeTop(), "/work/app\n"),
              GitResponse::workingTreeTop(FileURL::fromPath("/work/app/")));
    EXPECT_EQ(decodeResponse(GitRequest::workingTreeTop(), ""), GitResponse::workingTreeTop(std::nullopt));

    const auto counted = [](const GitRequest& request, std::string_view output) {
        return std::get<GitResponse::Count>(decodeResponse(request, output).value()).count;
    };
    // A negative replay count becomes 0, unlike the incoming merge count, where "-1" is refused.
    EXPECT_EQ(counted(GitRequest::rebaseReplayCount({id(full), id(other)}), "-3\n"), 0);
    // Surrounding blanks and a leading plus sign are tolerated, so " +12\n" reads as 12.
    EXPECT_EQ(counted(GitRequest::compareRead({CompareGitRead::UniqueCount{.range = {id(full), id(other)}}}),
                      " +12\n"),
              12);

    // The line starts with the commit itself and its parents follow. With nothing after the first
    // ID the commit is a root, and the list of parents is empty.
    const auto parents = decodeResponse(GitRequest::mergeCommitParents(id(full)), full + "\n");
    EXPECT_TRUE(std::get<GitResponse::ObjectIDs>(parents.value()).objectIDs.empty());
    // Two lines are printed and the commit is taken from the second. The upper-case B digits come
    // back equal to the lower-case constant, so this decoder also normalises case.
    const auto resolved = decodeResponse(GitRequest::resolveMergeReference(reference("refs/tags/v1")),
                                         std::string(40, 'A') + "\n" + std::string(40, 'B') + "\n");
    EXPECT_EQ(std::get<GitResponse::MergeReference>(resolved.value()).reference.commitObjectID, id(other));
    // Here the ID keeps the case in which it was printed, unlike the merge reference above.
    const auto peeled =
        decodeResponse(GitRequest::tagPeeledObjectID(reference("refs/tags/v1")), std::string(40, 'A') + "\n");
    EXPECT_EQ(std::get<GitResponse::ObjectID>(peeled.value()).objectID, id(std::string(40, 'A')));

    // The printed path has no final slash, but the resulting path ends in one because it stands
    // for a directory.
    const auto directory = decodeResponse(GitRequest::ignoreCommonDirectory(), "/repo/.git\n");
    EXPECT_EQ(std::get<GitResponse::IgnoreCommonDirectory>(directory.value()).directory.path(),
              "/repo/.git/");
    // Entries end with a NUL, and the first newline splits key from value. The text gives "a.b"
    // with "x", then "c.d" with an empty value, which is valid as long as the newline is present.
    const auto settings = decodeResponse(GitRequest::tagPreparationConfiguration(), "a.b\nx\0c.d\n\0"s);
    const auto& entries = std::get<GitResponse::Configuration>(settings.value()).entries;
    // Stops the test when the count is wrong, because the checks below index the second entry.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].key, "c.d");
    EXPECT_EQ(entries[1].value, "");
    // An empty object is legitimate content, so no output gives a blob of zero bytes and not a
    // failure.
    EXPECT_EQ(std::get<GitResponse::Blob>(decodeResponse(GitRequest::conflictObject(id(full)), "").value())
                  .bytes.size(),
              0u);
    // Exactly 20 MiB is still accepted; the refusal begins with the next byte.
    EXPECT_EQ(
        std::get<GitResponse::Blob>(
            decodeResponse(GitRequest::filePreviewBlob(id(full)), std::string(20 * 1024 * 1024, 'x')).value())
            .bytes.size(),
        20u * 1024u * 1024u);
    EXPECT_EQ(decodeResponse(GitRequest::operationState(), "x").caseName(), "operationState");
}

TEST(ResponseDecoding, ReportsMetadataAndAutomaticFetchFailuresAsTheirOwnKinds) {
    try {
        (void)decodeResponse(GitRequest::configurationRepositoryDirectory(), "relative/.git\n");
        ADD_FAILURE() << "a relative metadata directory was accepted";
    } catch (const GitCommandFailure& failure) {
        // The failure names the general configuration request, not the directory request that was
        // decoded, so callers must not expect their own request back here.
        EXPECT_EQ(failure.request, GitRequest::configuration());
        EXPECT_EQ(failure.message, metadataConfigurationMessage);
    }
    // The byte 0xFF cannot occur in valid UTF-8. For automatic fetch, unusable output means that
    // the fetch is unavailable, so a different exception type is thrown.
    EXPECT_THROW((void)decodeResponse(GitRequest::automaticFetchURLs(remote("origin")), "\xFF\n"),
                 AutomaticFetchUnavailable);
    // A carriage return inside the key is refused, while the entry below keeps one inside its
    // value.
    EXPECT_THROW((void)decodeResponse(GitRequest::automaticFetchConfiguration(), "a\rb\nvalue\0"s),
                 AutomaticFetchUnavailable);
    // Only the first newline separates key from value, so the later line break stays in the value
    // unchanged.
    const auto entry = checkAutomaticFetchConfiguration("remote.origin.url\nline\r\nmore");
    EXPECT_EQ(entry.value, "line\r\nmore");
}

// Object IDs that a mutation stores or resets to must be full: Git prefers a branch named like an
// abbreviation over the commit the abbreviation would name.
TEST(ResponseDecoding, RefusesAbbreviatedObjectIDsThatWouldBeStored) {
    testing::TemporaryRepository repository = testing::TemporaryRepository::create();
    const std::string first = repository.commitEmpty("first");
    repository.commitEmpty("second");
    const std::string abbreviation = first.substr(0, 7);
    // The branch carries the first commit's seven-digit abbreviation as its name but points at the
    // second commit, so the same text now has two possible meanings.
    repository.createBranch(abbreviation, "HEAD");
    // Confirms the premise before the decoder is tested: Git resolves the abbreviation to
    // something other than the first commit.
    EXPECT_NE(repository.revParse(abbreviation), first);

    for (const GitRequest& request :
         {GitRequest::mergeBase({id(full), id(other)}), GitRequest::verifyCommit(id(full)),
          GitRequest::recoveryObjectID(RecoveryObjectIDRequest::head())}) {
        // The blanks and the newline are not the cause of the refusal to look for; the ID between
        // them is too short to be stored.
        EXPECT_THROW((void)decodeResponse(request, "  " + abbreviation + "\n"), GitCommandFailure)
            << request.caseName();
        // A full ID is accepted in upper case and comes back in lower case, so stored IDs compare
        // equal however they were printed.
        const auto response = decodeResponse(request, std::string(40, 'C') + "\n");
        EXPECT_EQ(std::get<GitResponse::ObjectID>(response.value()).objectID, id(std::string(40, 'c')));
    }
}

// The stash pipeline's listings are decoded by their strict readers, from Git's real output.
TEST(ResponseDecoding, DecodesTheStashListingsOfARealIndex) {
    using Stash = StashGitOperation;
    testing::TemporaryRepository repository = testing::TemporaryRepository::create();
    repository.commitFile("a.txt", "a\n", "First");
    repository.writeFile("new.txt", "n\n");
    // Intent to add records the path in the index without its content. The file therefore appears
    // in index listings but not in the tree of HEAD, which gives the counts of two and one below.
    repository.git({"add", "--intent-to-add", "new.txt"});
    const auto decode = [](Stash::Value step, const std::string& output) {
        return decodeResponse(GitRequest::stashOperation(StashGitOperation{std::move(step)}), output);
    };

    const auto index = decode(Stash::IndexEntries{}, repository.git({"ls-files", "--stage", "-z"}));
    EXPECT_EQ(std::get<GitResponse::StashEntries>(index.value()).entries.size(), 2u);
    const auto tree = decode(Stash::TreeEntries{id(repository.headObjectID())},
                             repository.git({"ls-tree", "-r", "-z", "--full-tree", "HEAD"}));
    EXPECT_EQ(std::get<GitResponse::StashEntries>(tree.value()).entries.size(), 1u);
    // One debug listing feeds two decoders: one picks out the paths marked as intent to add, the
    // other returns the flags of every entry.
    const std::string debug = repository.git({"ls-files", "--debug", "-z"});
    EXPECT_EQ(
        std::get<GitResponse::StashIntentToAddPaths>(decode(Stash::IntentToAddPaths{}, debug).value()).paths,
        std::vector{RepositoryPath::fromBytes("new.txt")});
    EXPECT_EQ(std::get<GitResponse::StashIndexFlags>(decode(Stash::IndexFlags{}, debug).value()).flags.size(),
              2u);
    // This step asks about a single path, so its listing is limited to that path and the answer is
    // a boolean.
    EXPECT_TRUE(
        std::get<GitResponse::Boolean>(decode(Stash::IntentToAdd{RepositoryPath::fromBytes("new.txt")},
                                              repository.git({"ls-files", "--debug", "-z", "--", "new.txt"}))
                                           .value())
            .value);
    EXPECT_THROW((void)decode(Stash::IndexEntries{}, "not a listing"), GitCommandFailure);
}

} // namespace response_decoding_tests
} // namespace vandrel
