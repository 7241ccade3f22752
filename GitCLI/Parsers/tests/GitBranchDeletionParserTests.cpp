/*
 * Checks how worktree listings and remote mappings are read and how deletion requests are
 * validated. The first test takes its input from real Git commands, so it fixes the formats that
 * the hand-made strings of the second test then distort. The third test starts from values that
 * pass and alters them. Refusals are reported by throwing Parser::Invalid, and accepted input may
 * leave optional fields empty.
 */
#include "GitCLI/Parsers/GitBranchDeletionParser.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace git_branch_deletion_parser_tests {

using Parser = GitBranchDeletionParser;
using namespace std::string_literals;
using testing::TemporaryRepository;

// A full SHA-1 object ID of forty hex digits; the tests cut it down where a shortened ID must be
// refused.
const std::string full(40, 'a');

TEST(GitBranchDeletionParser, ReadsARealWorktreeListingAndMapping) {
    TemporaryRepository repository = TemporaryRepository::create();
    const std::string head = repository.commitEmpty("first");
    TemporaryRepository origin = repository.makeBareRemote("origin");
    const std::filesystem::path linked = repository.addWorktree("linked", "topic");
    // A detached worktree has a head but no branch, which gives the listing an entry whose branch
    // must stay empty.
    repository.git({"worktree", "add", "--detach", (repository.temporaryFolder() / "detached").string()});
    // The lock adds a `locked` line with a reason to the listing, so the parser has to accept that
    // attribute too.
    repository.git({"worktree", "lock", "--reason", "on a removable disk", linked.string()});

    const auto worktrees =
        Parser::parseWorktreeList(repository.git({"worktree", "list", "--porcelain", "-z"}));
    ASSERT_EQ(worktrees.size(), 3u);
    EXPECT_EQ(worktrees[0].branch, reference("refs/heads/main"));
    EXPECT_EQ(worktrees[0].head, GitObjectID{head});
    // Git lists linked worktrees by folder name: "detached" before "worktrees/linked".
    EXPECT_FALSE(worktrees[1].branch.has_value());
    EXPECT_FALSE(worktrees[1].isBare);
    EXPECT_EQ(worktrees[2].branch, reference("refs/heads/topic"));

    const auto bare = Parser::parseWorktreeList(origin.git({"worktree", "list", "--porcelain", "-z"}));
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_TRUE(bare[0].isBare);
    // Git prints `bare` for such a repository in place of a HEAD line, so there is no head to
    // read.
    EXPECT_FALSE(bare[0].head.has_value());

    // Each of the five fields is followed by a NUL, and for-each-ref ends the record with a
    // newline. Empty fields therefore keep their place, and a record can be checked for its exact
    // shape.
    const std::string format = "--format=%(refname)%00%(upstream:remotename)%00%(upstream:remoteref)%00%("
                               "push:remotename)%00%(push:remoteref)%00";
    const auto tracked = Parser::parseRemoteMapping(
        repository.git({"for-each-ref", "--count=1", format, "refs/heads/main"}), "refs/heads/main");
    EXPECT_EQ(tracked.upstreamRemote, "origin");
    // `remoteref` is the branch's name on the remote itself, so it begins with refs/heads/ and not
    // with refs/remotes/origin/.
    EXPECT_EQ(tracked.upstreamReference, reference("refs/heads/main"));
    const auto untracked = Parser::parseRemoteMapping(
        repository.git({"for-each-ref", "--count=1", format, "refs/heads/topic"}), "refs/heads/topic");
    // The topic branch has no upstream or push target: its four empty fields must become empty
    // optionals, not empty strings.
    EXPECT_EQ(untracked, (BranchDeletionRemoteMapping{.reference = reference("refs/heads/topic"),
                                                      .upstreamRemote = std::nullopt,
                                                      .upstreamReference = std::nullopt,
                                                      .pushRemote = std::nullopt,
                                                      .pushReference = std::nullopt}));
}

TEST(GitBranchDeletionParser, AcceptsZeroHeadsAndRefusesAnyOtherShape) {
    // Git shows forty zeros as the head of a branch without commits; that is accepted and read as
    // no head. The first of the two last NULs ends the line, the second ends the record.
    const auto unborn = Parser::parseWorktreeList("worktree /r\0HEAD "s + std::string(40, '0') + "\0\0"s);
    EXPECT_FALSE(unborn.at(0).head.has_value());

    // Empty output is refused too, since Git lists at least the main worktree.
    const std::string listings[] = {
        "worktree /r\0"s,                                          // one NUL at the end
        "worktree /r\nHEAD "s + full + "\n\n",                     // newline separated
        "worktree r\0\0"s,                                         // relative path
        "worktree /r\0\0worktree /r\0\0"s,                         // the same path twice
        "worktree /r\0HEAD abc1234\0\0"s,                          // abbreviated head
        "worktree /r\0branch refs/remotes/origin/main\0\0"s,       // not a local branch
        "worktree /r\0HEAD "s + full + "\0HEAD "s + full + "\0\0", // two heads
        "worktree /r\0sparse\0\0"s,                                // unknown attribute
        ""s,
    };
    for (const std::string& listing : listings) {
        EXPECT_THROW((void)Parser::parseWorktreeList(listing), Parser::Invalid) << listing;
    }
    // An attribute may carry free text with spaces after its name.
    EXPECT_NO_THROW((void)Parser::parseWorktreeList("worktree /r\0prunable gitdir file points nowhere\0\0"s));

    const std::string mappings[] = {
        "refs/heads/other\0\0\0\0\0\n"s,                              // another reference
        "refs/heads/main\0\0\0\0\0"s,                                 // no final newline
        "refs/heads/main\0\0\0\0\0\nrefs/heads/main\0\0\0\0\0\n"s,    // two records
        "refs/heads/main\0origin\0refs/remotes/origin/main\0\0\0\n"s, // remote side not a branch
    };
    // The expected reference is passed in as well, so a well-formed record for another branch is
    // still refused.
    for (const std::string& mapping : mappings) {
        EXPECT_THROW((void)Parser::parseRemoteMapping(mapping, "refs/heads/main"), Parser::Invalid)
            << mapping;
    }
}

TEST(GitBranchDeletionParser, RefusesInexactRequests) {
    // A candidate that passes as it stands, so each refusal below comes from the one field changed
    // in a copy.
    const BranchRemoteDeletionCandidate candidate{
        .sourceReference = reference("refs/remotes/origin/topic"),
        .sourceObjectID = {full},
        .remote = remote("origin"),
        .reference = reference("refs/heads/topic"),
        .trackingReference = std::nullopt,
        .destination = {.remote = remote("origin"), .url = "/srv/r.git"}};
    EXPECT_NO_THROW(Parser::validateRemoteCandidate(candidate));
    // Refused are an empty address, one with a leading dash, which Git could take for an option,
    // and one with a control character.
    for (const std::string url : {"", "-u", "/srv/r\t.git"}) {
        BranchRemoteDeletionCandidate changed = candidate;
        changed.destination.url = url;
        EXPECT_THROW(Parser::validateRemoteCandidate(changed), Parser::Invalid) << url;
    }
    // The destination has to name the same remote as the candidate.
    BranchRemoteDeletionCandidate otherRemote = candidate;
    otherRemote.destination.remote = remote("upstream");
    EXPECT_THROW(Parser::validateRemoteCandidate(otherRemote), Parser::Invalid);

    EXPECT_THROW(Parser::validateRequest(
                     GitRequest::branchDeletionCount({.tip = {full.substr(0, 12)}, .excluding = {}})),
                 Parser::Invalid);
    // 64 digits is the length of a SHA-256 object ID, and capital hex digits are accepted.
    EXPECT_NO_THROW(Parser::validateRequest(
        GitRequest::branchDeletionCount({.tip = {std::string(64, 'F')}, .excluding = {}})));
    EXPECT_THROW(Parser::validateRequest(GitRequest::branchDeletionRemoteMapping(reference("refs/tags/v1"))),
                 Parser::Invalid);
    // The check reaches into a wrapped command: the short expected object ID is refused even
    // though `force` is set.
    const RepositoryCommand deletion(RepositoryCommand::DeleteVerifiedBranch{
        .target = {.reference = reference("refs/heads/topic"), .expectedObjectID = {"abc"}, .force = true}});
    EXPECT_THROW(Parser::validateRequest(GitRequest::command(deletion)), Parser::Invalid);
}

} // namespace git_branch_deletion_parser_tests
} // namespace vandrel
