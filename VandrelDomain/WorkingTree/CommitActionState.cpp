#include "VandrelDomain/WorkingTree/CommitActionState.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {
namespace {

constexpr std::string_view submittedCommitPrefix = "Submitted Commit: ";
constexpr std::string_view submittedCommitAndPushPrefix = "Submitted Commit & Push: ";
constexpr std::string_view destinationArrow = " \u2192 ";
constexpr std::string_view chooseDestinationSuffix = ". Choose its push destination.";

} // namespace

std::string PendingCommitSubmission::summary() const {
    if (pushCommand) {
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

template struct JSONForm<CommitActionState>;
template struct JSONForm<PendingCommitSubmission>;

} // namespace vandrel
