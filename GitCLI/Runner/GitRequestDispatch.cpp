/*
 * Turns a request into the facts a run needs: command lines, environment traits, an output limit,
 * a verdict on the exit status and a decoded response. Both command-line builders put the request
 * through the guards before building anything. The rest depends only on the request's case and the
 * values passed in, so no state is kept between calls. Limits, decoding and the special exit
 * statuses are left to helpers of the enclosing namespace.
 */
#include "GitCLI/Runner/GitRequestDispatch.hpp"

#include "GitCLI/Parsers/GitBranchDeletionParser.hpp"
#include "GitCLI/Requests/RequestGuards.hpp"
#include "GitCLI/Requests/ResponseDecoding.hpp"
#include "GitCLI/Runner/GitPrivateStashIndex.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"

namespace vandrel::GitRequestDispatch {

namespace {

using Case = GitRequest::Case;

// Reads of exact objects must not see replace references.
bool comparesCommits(const DiffComparison& comparison) {
    return std::holds_alternative<DiffComparison::Commit>(comparison.value);
}

// The guards return nothing that is used here, so a refusal can only arrive as an exception,
// before any command line exists.
void validateRequest(const GitRequest& request) {
    validateMergeRequest(request);
    validatePreviewRequest(request);
    validateTagRequest(request);
    validateForcePushRequest(request);
    GitBranchDeletionParser::validateRequest(request);
    if (const auto* fetch = std::get_if<GitRequest::AutomaticFetch>(&request.value())) {
        validateAutomaticFetchContext(fetch->context);
    }
}

} // namespace

std::optional<GitCommandSpecification> invocation(const GitRequest& request) {
    validateRequest(request);
    // Stash steps run on the private index's own command lines.
    if (const auto* stash = std::get_if<GitRequest::StashOperation>(&request.value())) {
        return GitPrivateStashIndex::invocation(stash->operation);
    }
    return GitCommandSpecification::forRequest(request);
}

std::vector<GitCommandSpecification> invocations(const GitRequest& request) {
    // A command skips `invocation`, because its paths may need several runs, so the guards have to
    // be called here as well. All other cases give one element, or an empty list when `invocation`
    // returns nothing.
    if (const auto* command = std::get_if<GitRequest::Command>(&request.value())) {
        validateRequest(request);
        return GitCommandSpecification::forCommandRuns(command->command);
    }
    std::vector<GitCommandSpecification> runs;
    if (std::optional<GitCommandSpecification> run = invocation(request)) {
        runs.push_back(std::move(*run));
    }
    return runs;
}

GitEnvironmentRequestTraits environmentTraits(const GitRequest& request) {
    GitEnvironmentRequestTraits traits;
    switch (request.requestCase()) {
    case Case::automaticFetch:
        traits.isAutomaticFetch = true;
        break;
    case Case::filePreviewRaw:
        traits.isFilePreviewRaw = true;
        traits.disablesReplaceObjects = true;
        break;
    case Case::stashOperation:
    case Case::compareRead:
    case Case::filePreviewAttributes:
    case Case::filePreviewChanges:
    case Case::filePreviewBlobSize:
    case Case::filePreviewBlob:
    case Case::filePreviewHEAD:
    case Case::filePreviewFileMode:
    case Case::filePreviewAutoCRLF:
        traits.disablesReplaceObjects = true;
        break;
    // For the two diff cases the trait depends on what is compared: a commit comparison sets it,
    // any other comparison leaves it false.
    case Case::diffOverview:
        traits.disablesReplaceObjects =
            comparesCommits(std::get<GitRequest::DiffOverview>(request.value()).request.comparison);
        break;
    case Case::diff:
        traits.disablesReplaceObjects =
            comparesCommits(std::get<GitRequest::Diff>(request.value()).request.comparison);
        break;
    default:
        break;
    }
    return traits;
}

std::int64_t outputLimit(const GitRequest& request, std::int64_t maximum) {
    // The qualifier picks the helper of the enclosing namespace instead of this function of the
    // same name.
    return vandrel::outputLimit(request, maximum);
}

bool acceptsExitStatus(const GitRequest& request, std::optional<int> exitStatus,
                       std::string_view standardOutput, std::string_view standardError) {
    // An absent status compares unequal to 0, so it falls through to the helpers like a non-zero
    // one. The first check that holds ends the chain.
    return exitStatus == 0 || isAcceptedExitStatus(request, exitStatus) ||
           isEmptyRemoteListStatus(request, exitStatus, standardOutput, standardError) ||
           isNoIndexDifferenceStatus(request, exitStatus, standardOutput, standardError) ||
           isMissingMergeBaseStatus(request, exitStatus, standardOutput, standardError) ||
           isOutsideRepositoryStatus(request, exitStatus, standardOutput, standardError);
}

bool isMutation(const GitRequest& request) {
    // Stash operations and automatic fetches have their own cases and therefore answer false here.
    return request.requestCase() == Case::command;
}

GitResponse decodeResponse(const GitRequest& request, std::string_view standardOutput) {
    return vandrel::decodeResponse(request, standardOutput);
}

} // namespace vandrel::GitRequestDispatch
