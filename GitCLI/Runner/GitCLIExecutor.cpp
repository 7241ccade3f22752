#include "GitCLI/Runner/GitCLIExecutor.hpp"

#include "GitCLI/Metadata/GitOperationStateReader.hpp"
#include "GitCLI/Runner/GitPrivateMergeMessageFile.hpp"
#include "GitCLI/Runner/GitPrivateStashIndex.hpp"
#include "GitCLI/Runner/GitRequestDispatch.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelPlatform/Text.hpp"

#include <chrono>
#include <system_error>

namespace vandrel {

namespace {

using Case = GitRequest::Case;

constexpr std::chrono::seconds teardownGracePeriod{2};

// Everything one run holds, released on every way out in a fixed order: the message file, the preview
// folder, the verified context, and last the write lease, which covers the whole run.
class RunResources {
public:
    RunResources() = default;
    RunResources(const RunResources&) = delete;
    RunResources& operator=(const RunResources&) = delete;
    ~RunResources() { release(); }

    void release() noexcept {
        if (messageFile) {
            messageFile->remove();
            messageFile.reset();
        }
        if (previewDirectory) {
            std::error_code ignored;
            std::filesystem::remove_all(*previewDirectory, ignored);
            previewDirectory.reset();
        }
        verifiedContext.reset();
        if (lease) {
            lease->end();
            lease.reset();
        }
    }

    std::optional<GitPrivateMergeMessageFile> messageFile;
    std::optional<std::filesystem::path> previewDirectory;
    std::optional<GitConfigurationRepositoryContext> verifiedContext;
    std::shared_ptr<GitConfigurationWriteLease> lease;
};

std::string fileURLPathText(const FileURL& url) {
    return directoryPath(url);
}

bool needsGlobalConfigurationLease(const GitRequest& request) {
    if (request.requestCase() != Case::command) {
        return false;
    }
    const RepositoryCommand& command = std::get<GitRequest::Command>(request.value()).command;
    if (const auto* install = std::get_if<RepositoryCommand::LFSInstall>(&command.value)) {
        return !install->local;
    }
    if (const auto* setting = std::get_if<RepositoryCommand::SetConfiguration>(&command.value)) {
        return setting->scope == ConfigurationScope::global;
    }
    return false;
}

// The retired stash commands never run; every stash step passes its checks before anything starts,
// and a private-index step only from a runner copy that owns a private index.
void refuseLegacyStashCommand(const GitRequest& request, bool ownsPrivateIndex) {
    if (request.requestCase() == Case::stashOperation) {
        validateStashPreparation(std::get<GitRequest::StashOperation>(request.value()).operation,
                                 ownsPrivateIndex);
        return;
    }
    if (request.requestCase() != Case::command) {
        return;
    }
    const RepositoryCommand& command = std::get<GitRequest::Command>(request.value()).command;
    if (std::holds_alternative<RepositoryCommand::StashPush>(command.value) ||
        std::holds_alternative<RepositoryCommand::StashApply>(command.value) ||
        std::holds_alternative<RepositoryCommand::StashDrop>(command.value)) {
        throw GitCommandFailure(request, std::nullopt, std::string(legacyStashCommandMessage));
    }
}

std::string failureMessage(std::string_view standardError) {
    const std::string redacted = SensitiveDataRedactor::redact(repairUTF8(standardError));
    const std::string_view trimmed = trimWhitespaceAndNewlines(redacted);
    return trimmed.empty() ? std::string(gitCommandFailedMessage) : std::string(trimmed);
}

} // namespace

GitCLIExecutor::GitCLIExecutor(GitCLIConfiguration configuration,
                               ConfigurationWriteAccess configurationWriteAccess,
                               ProcessEnvironment inheritedEnvironment)
    : configuration(std::move(configuration)), configurationWriteAccess(std::move(configurationWriteAccess)),
      inheritedEnvironment(std::move(inheritedEnvironment)) {}

GitResponse GitCLIExecutor::execute(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                                    const GitBackendDescriptor& backend, std::stop_token stop) {
    if (request.requestCase() == Case::configuration) {
        return withMetadataRetry(
            [&](const std::optional<GitConfigurationRepositoryContext>& anchor) {
                return run(request, repositoryURL, backend, anchor, stop);
            },
            stop);
    }
    return run(request, repositoryURL, backend, std::nullopt, stop);
}

EventStream<GitExecutionEvent> GitCLIExecutor::events(const GitRequest& request,
                                                      const std::optional<FileURL>&,
                                                      const GitBackendDescriptor&) {
    auto [stream, writer] = EventStream<GitExecutionEvent>::make(gitExecutionEventBuffering());
    writer.finish(std::make_exception_ptr(GitCommandFailure(
        request, std::nullopt, std::string(GitRequestDispatch::requestNotSupportedMessage))));
    return std::move(stream);
}

GitResponse GitCLIExecutor::run(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                                const GitBackendDescriptor& backend,
                                const std::optional<GitConfigurationRepositoryContext>&,
                                std::stop_token stop) const {
    throwIfStopRequested(stop);
    const std::optional<GlobalConfigurationLease> lease = acquireGlobalConfigurationLease(request, stop);
    // Ends the lease on every way out of the paths that run no Git process here.
    RunResources held;
    if (lease) {
        held.lease = lease->lease;
    }
    refuseLegacyStashCommand(request, privateStores.stashIndexDirectory.has_value());

    switch (request.requestCase()) {
    case Case::stashOperation: {
        const StashGitOperation& operation = std::get<GitRequest::StashOperation>(request.value()).operation;
        if (const auto* prepare = std::get_if<StashGitOperation::PrepareObjects>(&operation.value)) {
            return prepareStashObjects(prepare->preparation, repositoryURL, backend, stop);
        }
        break;
    }
    case Case::prepareTagObject:
        return prepareTagObject(std::get<GitRequest::PrepareTagObject>(request.value()).request,
                                repositoryURL, backend, stop);
    case Case::operationContext:
        return GitResponse::operationContext(readAnchoredContext(request, repositoryURL, stop));
    case Case::operationState: {
        const std::optional<RepositoryOperationContext> context =
            readAnchoredContext(request, repositoryURL, stop);
        return GitResponse::operationState(
            context ? context->state() : RepositoryOperationState{RepositoryOperationState::Idle{}});
    }
    default:
        break;
    }
    const std::optional<GitCommandSpecification> specification = GitRequestDispatch::specification(request);
    if (!specification) {
        return GitResponse::completed();
    }
    return runGitProcess(request, *specification, repositoryURL, backend, lease, nullptr, stop);
}

GitResponse GitCLIExecutor::runSpecification(const GitRequest& request,
                                             const GitCommandSpecification& specification,
                                             const std::optional<FileURL>& repositoryURL,
                                             const GitBackendDescriptor& backend,
                                             std::stop_token stop) const {
    throwIfStopRequested(stop);
    return runGitProcess(request, specification, repositoryURL, backend, std::nullopt, nullptr, stop);
}

GitResponse GitCLIExecutor::runSpecification(const GitRequest& request,
                                             const GitCommandSpecification& specification,
                                             const std::optional<FileURL>& repositoryURL,
                                             const GitBackendDescriptor& backend, const OutputDecoder& decode,
                                             std::stop_token stop) const {
    throwIfStopRequested(stop);
    return runGitProcess(request, specification, repositoryURL, backend, std::nullopt, &decode, stop);
}

GitResponse GitCLIExecutor::runGitProcess(const GitRequest& request, const GitCommandSpecification& command,
                                          const std::optional<FileURL>& repositoryURL,
                                          const GitBackendDescriptor& backend,
                                          const std::optional<GlobalConfigurationLease>& lease,
                                          const OutputDecoder* decode, std::stop_token stop) const {
    RunResources resources;
    if (lease) {
        resources.lease = lease->lease;
    }
    const GitCommandSpecification* specification = &command;
    if (specification->messageFileContents) {
        const std::filesystem::path folder =
            configuration.temporaryMessageDirectoryURL
                ? std::filesystem::path(fileURLPathText(*configuration.temporaryMessageDirectoryURL))
                : std::filesystem::temp_directory_path();
        resources.messageFile =
            GitPrivateMergeMessageFile::create(*specification->messageFileContents, folder);
    }
    throwIfStopRequested(stop);

    ProcessLaunch launch{
        .executable = fileURLPathText(backend.executableURL),
        .arguments = {},
        .environment = {},
        .workingDirectory =
            repositoryURL ? std::filesystem::path(fileURLPathText(*repositoryURL)) : std::filesystem::path(),
        .standardInput = specification->standardInput,
        .standardOutputLimit = static_cast<std::size_t>(
            GitRequestDispatch::outputLimit(request, configuration.maximumCollectedOutputBytes)),
        .standardError = CollectStandardError{.limit = static_cast<std::size_t>(
                                                  configuration.maximumCollectedOutputBytes)},
        // Every run leads its own process group, and teardown signals the whole group: ssh, credential
        // helpers, hooks and the prompt program end with Git. Local-only runs also get their own session.
        .startsNewSession = specification->isLocalOnly,
        .deadline = std::nullopt,
        .terminationGracePeriod = teardownGracePeriod};
    try {
        launch.environment = makeGitEnvironment(
            {.configuration = configuration,
             .inherited = inheritedEnvironment,
             .backend = backend,
             .disablesOptionalLocks = specification->disablesOptionalLocks,
             .credentialInteractionPolicy = specification->credentialInteractionPolicy,
             .editorPolicy = specification->editorPolicy,
             .isLocalOnly = specification->isLocalOnly,
             .request = GitRequestDispatch::environmentTraits(request),
             .previewDirectory = resources.previewDirectory,
             .leasedGlobalConfigurationFile = lease ? std::optional(lease->file) : std::nullopt,
             .privateStores = &privateStores});
    } catch (const GitEditorUnavailable& unavailable) {
        throw GitCommandFailure(request, std::nullopt, unavailable.what());
    }

    std::vector<std::string> arguments = insertMessageFileArgument(
        specification->arguments,
        resources.messageFile ? std::optional(resources.messageFile->path) : std::nullopt);
    if (resources.verifiedContext) {
        arguments = resources.verifiedContext->invocationArguments(std::move(arguments));
    }
    launch.arguments = processArguments(std::move(arguments));

    const auto span = PerformanceMeasurement::beginStage(performance, PerformanceStage::gitExecution,
                                                         PerformanceCounters{});
    const auto unsuccessful = [&stop] {
        return stop.stop_requested() ? PerformanceOutcome::cancelled : PerformanceOutcome::failed;
    };
    const ProcessResult result = [&] {
        try {
            return runProcess(launch, stop);
        } catch (...) {
            span->finish(unsuccessful());
            throw;
        }
    }();
    if (acceptsResult(request, result)) {
        span->finish(PerformanceOutcome::succeeded,
                     PerformanceCounters({.bytes = static_cast<std::int64_t>(result.standardOutput.size())}),
                     stop);
    } else {
        span->finish(unsuccessful());
    }
    GitResponse response =
        decode == nullptr ? completeRun(request, result, stop) : completeRun(request, result, stop, *decode);
    resources.release();
    return response;
}

bool GitCLIExecutor::acceptsResult(const GitRequest& request, const ProcessResult& result) {
    const std::optional<int> exitStatus = result.termination.exitStatus();
    return exitStatus == 0 || GitRequestDispatch::acceptsExitStatus(
                                  request, exitStatus, result.standardOutput, result.standardError);
}

GitResponse GitCLIExecutor::completeRun(const GitRequest& request, const ProcessResult& result,
                                        std::stop_token stop) {
    return completeRun(request, result, stop, [&request](std::string_view output) {
        return GitRequestDispatch::decodeResponse(request, output);
    });
}

GitResponse GitCLIExecutor::completeRun(const GitRequest& request, const ProcessResult& result,
                                        std::stop_token stop, const OutputDecoder& decode) {
    if (!acceptsResult(request, result)) {
        throw GitCommandFailure(request, result.termination.exitStatus(),
                                failureMessage(result.standardError));
    }
    // Git has done what a command asked: reporting it as cancelled would hide a change that happened.
    if (!GitRequestDispatch::isMutation(request)) {
        throwIfStopRequested(stop);
    }
    return decode(result.standardOutput);
}

std::optional<GitCLIExecutor::GlobalConfigurationLease>
GitCLIExecutor::acquireGlobalConfigurationLease(const GitRequest& request, std::stop_token stop) const {
    if (!needsGlobalConfigurationLease(request) || !configurationWriteAccess) {
        return std::nullopt;
    }
    using Kind = GitConfigurationWriteAccessIssue::Kind;
    if (configuration.isolatedGlobalConfigurationURL || !configuration.userEnvironment) {
        throw GitConfigurationWriteAccessIssue(Kind::unavailable);
    }
    const std::filesystem::path file =
        globalConfigurationFileToEdit(inheritedEnvironment, *configuration.userEnvironment);
    std::shared_ptr<GitConfigurationWriteLease> lease =
        configurationWriteAccess(FileURL::fromPath(file.string()).value());
    if (stop.stop_requested()) {
        if (lease) {
            lease->end();
        }
        throw CancellationError();
    }
    return GlobalConfigurationLease{.file = file, .lease = std::move(lease)};
}

std::filesystem::path globalConfigurationFileToEdit(const ProcessEnvironment& environment,
                                                    const GitUserEnvironment& userEnvironment) {
    if (const std::optional<std::string_view> global = environment.value("GIT_CONFIG_GLOBAL")) {
        if (!global->starts_with('/') || *global == "/dev/null" || *global == "/") {
            throw GitConfigurationWriteAccessIssue(GitConfigurationWriteAccessIssue::Kind::unavailable);
        }
        return std::filesystem::path(*global);
    }
    const std::filesystem::path home =
        std::filesystem::path(userEnvironment.homeDirectoryURL.path()) / ".gitconfig";
    const std::filesystem::path xdg =
        std::filesystem::path(userEnvironment.xdgConfigurationDirectoryURL.path()) / "git" / "config";
    std::error_code ignored;
    if (std::filesystem::exists(home, ignored)) {
        return home;
    }
    if (std::filesystem::exists(xdg, ignored)) {
        return xdg;
    }
    return home;
}

std::optional<RepositoryOperationContext>
GitCLIExecutor::readAnchoredContext(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                                    std::stop_token stop) {
    throwIfStopRequested(stop);
    std::optional<RepositoryOperationContext> operation;
    try {
        const GitConfigurationRepositoryContext before =
            GitConfigurationRepositoryContext::read(repositoryURL);
        operation = GitOperationStateReader::readOperationState(directoryPath(before.gitDirectoryURL));
        const GitConfigurationRepositoryContext after =
            GitConfigurationRepositoryContext::read(repositoryURL);
        if (before != after) {
            throwRepositoryMetadataFailure();
        }
    } catch (const GitCommandFailure&) {
        throwIfStopRequested(stop);
        throw GitCommandFailure(request, std::nullopt,
                                std::string(repositoryMetadataOperationStateReadMessage));
    }
    throwIfStopRequested(stop);
    return operation;
}

} // namespace vandrel
