/*
 * Supplies the JSON field tables for the commit action types and builds the line of text that
 * describes a submitted commit. summary() picks the most specific of three wordings from the push
 * command and the push flag, always naming the receiving branch.
 */
#include "VandrelDomain/WorkingTree/CommitActionState.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto CommitActionState::jsonFields() {
    using S = CommitActionState;
    // The strings are the JSON keys, so renaming one changes the stored form even if the member
    // keeps its name.
    return std::tuple{
        jsonField("primaryTitle", &S::primaryTitle), jsonField("disabledReason", &S::disabledReason),
        jsonField("stagedCount", &S::stagedCount),   jsonField("receivingBranch", &S::receivingBranch),
        jsonField("isSubmitting", &S::isSubmitting), jsonField("submittedSummary", &S::submittedSummary)};
}

constexpr auto PendingCommitSubmission::jsonFields() {
    using P = PendingCommitSubmission;
    return std::tuple{jsonField("id", &P::id),
                      jsonField("uiOwnerID", &P::uiOwnerID),
                      jsonField("draftRevision", &P::draftRevision),
                      jsonField("commitCommand", &P::commitCommand),
                      jsonField("pushCommand", &P::pushCommand),
                      jsonField("message", &P::message),
                      jsonField("amend", &P::amend),
                      jsonField("identity", &P::identity),
                      jsonField("pushAfterCommit", &P::pushAfterCommit),
                      jsonField("receivingBranch", &P::receivingBranch)};
}

namespace {

constexpr std::string_view submittedCommitPrefix = "Submitted Commit: ";
constexpr std::string_view submittedCommitAndPushPrefix = "Submitted Commit & Push: ";
constexpr std::string_view destinationArrow = " \u2192 ";
constexpr std::string_view chooseDestinationSuffix = ". Choose its push destination.";

} // namespace

// With receiving branch "main" and a push target of origin and main, the result is "Submitted
// Commit & Push: main → origin/main". The target is tested first, so it wins over pushAfterCommit.
std::string PendingCommitSubmission::summary() const {
    if (pushCommand) {
        // A push command of another kind names no target here and falls through to the flag below.
        if (const auto* push = std::get_if<RepositoryCommand::PushTarget>(&pushCommand->value)) {
            const RemoteBranchTarget& remote = push->target.remoteBranch;
            return std::string(submittedCommitAndPushPrefix) + receivingBranch +
                   std::string(destinationArrow) + remote.remote.text() + "/" + remote.branch.text();
        }
    }
    if (pushAfterCommit) {
        return std::string(submittedCommitAndPushPrefix) + receivingBranch +
               std::string(chooseDestinationSuffix);
    }
    return std::string(submittedCommitPrefix) + receivingBranch;
}

// These stand after both jsonFields() bodies because an auto return type is unknown until its body
// has been seen.
template struct JSONForm<CommitActionState>;
template struct JSONForm<PendingCommitSubmission>;

} // namespace vandrel
