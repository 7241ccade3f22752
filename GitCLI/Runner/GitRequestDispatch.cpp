#include "GitCLI/Runner/GitRequestDispatch.hpp"

#include "GitCLI/Parsers/GitStatusParser.hpp"
#include "GitCLI/Runner/GitPrivateStashIndex.hpp"
#include "GitCLI/Runner/StashObjectPreparation.hpp"
#include "VandrelDomain/Names/ObjectIDChecks.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelPlatform/Text.hpp"

#include <algorithm>
#include <cctype>

namespace vandrel::GitRequestDispatch {

namespace {

using Case = GitRequest::Case;

[[noreturn]] void refuseUnsupported(const GitRequest& request) {
    throw GitCommandFailure(request, std::nullopt, std::string(requestNotSupportedMessage));
}

// Reads of exact objects must not see replace references.
bool comparesCommits(const DiffComparison& comparison) {
    return std::holds_alternative<DiffComparison::Commit>(comparison.value);
}

// A tree or commit the private index wrote is answered with its exact object ID; the other steps
// answer nothing.
GitResponse decodePrivateIndexStep(const StashPrivateIndexCommand& command, std::string_view standardOutput) {
    if (!std::holds_alternative<StashPrivateIndexCommand::WriteTree>(command.value) &&
        !std::holds_alternative<StashPrivateIndexCommand::CommitTree>(command.value)) {
        return GitResponse::completed();
    }
    const std::string_view trimmed = trimWhitespaceAndNewlines(standardOutput);
    if (!isFullObjectID(trimmed)) {
        throw GitCommandFailure(GitRequest::stashes(), std::nullopt,
                                std::string(PrivateStashPreparation::preparedObjectUnreadableMessage));
    }
    std::string objectID(trimmed);
    std::transform(objectID.begin(), objectID.end(), objectID.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return GitResponse::objectID(GitObjectID{std::move(objectID)});
}

} // namespace

std::optional<GitCommandSpecification> specification(const GitRequest& request) {
    switch (request.requestCase()) {
    case Case::status: {
        const auto& status = std::get<GitRequest::Status>(request.value());
        std::vector<std::string> words = {"status", "--porcelain=v2",       "--branch", "--ahead-behind",
                                          "-z",     "--untracked-files=all"};
        if (status.includeIgnored) {
            words.emplace_back("--ignored=matching");
        }
        return GitCommandSpecification::localRead(words);
    }
    case Case::recoveryObjectID: {
        const auto& read = std::get<GitRequest::RecoveryObjectID>(request.value());
        return GitCommandSpecification::localRead({"rev-parse", "--verify", read.request.revision()});
    }
    case Case::stashOperation:
        return GitPrivateStashIndex::specification(
            std::get<GitRequest::StashOperation>(request.value()).operation);
    default:
        refuseUnsupported(request);
    }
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

std::int64_t outputLimit(const GitRequest&, std::int64_t maximum) {
    return maximum;
}

bool acceptsExitStatus(const GitRequest&, std::optional<int> exitStatus, std::string_view, std::string_view) {
    return exitStatus == 0;
}

bool isMutation(const GitRequest& request) {
    return request.requestCase() == Case::command;
}

GitResponse decodeResponse(const GitRequest& request, std::string_view standardOutput) {
    switch (request.requestCase()) {
    case Case::status:
        return GitResponse::status(GitStatusParser::parse(standardOutput));
    case Case::recoveryObjectID: {
        const std::string text = repairUTF8(standardOutput);
        const std::string_view trimmed = trimWhitespaceAndNewlines(text);
        if (trimmed.empty()) {
            throw GitCommandFailure(request, 0, "Git returned no object ID.");
        }
        return GitResponse::objectID(GitObjectID{std::string(trimmed)});
    }
    case Case::command:
        return GitResponse::completed();
    case Case::stashOperation: {
        const StashGitOperation& operation = std::get<GitRequest::StashOperation>(request.value()).operation;
        if (const auto* step = std::get_if<StashGitOperation::PrivateIndex>(&operation.value)) {
            return decodePrivateIndexStep(step->command, standardOutput);
        }
        refuseUnsupported(request);
    }
    default:
        refuseUnsupported(request);
    }
}

} // namespace vandrel::GitRequestDispatch
