/*
 * Turns a typed Git request into Git processes and their output into a typed response. Plain and
 * streamed calls alike reach runGitProcess, which prepares a launch, runs it, judges the exit,
 * decodes the output and gives back whatever the run held. Before that, run and
 * performWithProgress check the request, take the write lease for a global configuration edit and
 * pick the path for requests with special steps. The runner is shared between operations, so a
 * call that needs its own measurement or private object folder works on a copy. A configuration
 * answer counts only if the repository's metadata stayed the same around the read.
 */
#include "GitCLI/Runner/GitCLIExecutor.hpp"

#include "GitCLI/Metadata/GitOperationStateReader.hpp"
#include "GitCLI/Requests/GitArgumentSafety.hpp"
#include "GitCLI/Requests/RequestGuards.hpp"
#include "GitCLI/Requests/ResponseDecoding.hpp"
#include "GitCLI/Runner/GitPrivateMergeMessageFile.hpp"
#include "GitCLI/Runner/GitPrivateObjectDirectory.hpp"
#include "GitCLI/Runner/GitPrivatePreviewFiles.hpp"
#include "GitCLI/Runner/GitPrivateStashIndex.hpp"
#include "GitCLI/Runner/GitRequestDispatch.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelDomain/Remotes/AutomaticFetch.hpp"
#include "VandrelDomain/Remotes/AutomaticFetchEnvironment.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/Text.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vandrel {

namespace {

// What Git (run with LC_ALL=C) says when a configuration section to remove does not exist.
constexpr std::string_view missingConfigurationSectionMessage = "no such section";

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

    // Each member is emptied once it is dealt with, so runGitProcess can call this at its end and
    // the destructor then finds nothing left to do. When an exception leaves the run early, the
    // destructor does all of it.
    void release() noexcept {
        if (messageFile) {
            messageFile->remove();
            messageFile.reset();
        }
        if (previewDirectory) {
            // The function is noexcept and may run while an exception unwinds, so a folder that
            // cannot be deleted is left and the error dropped. A throw here would end the program.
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

// The paths of an Unstage, whose run needs the staged entries read first; nothing for other requests.
const std::vector<RepositoryPath>* unstagedPaths(const GitRequest& request) {
    if (request.requestCase() != Case::command) {
        return nullptr;
    }
    const RepositoryCommand& command = std::get<GitRequest::Command>(request.value()).command;
    const auto* unstage = std::get_if<RepositoryCommand::Unstage>(&command.value);
    return unstage ? &unstage->paths : nullptr;
}

constexpr std::string_view unreadableStagedChangesMessage =
    "Git's list of staged changes could not be read, so nothing was unstaged.";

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

// Invalid UTF-8 is repaired first, so the redactor works on well-formed text. The trimmed view
// points into the local string, so it has to be copied before returning. Output of nothing but
// whitespace gives the general failure message instead of a blank one.
std::string failureMessage(std::string_view standardError) {
    const std::string redacted = SensitiveDataRedactor::redact(repairUTF8(standardError));
    const std::string_view trimmed = trimWhitespaceAndNewlines(redacted);
    return trimmed.empty() ? std::string(gitCommandFailedMessage) : std::string(trimmed);
}

// The requests a streamed run answers exactly as `run` does: each is one short read or a set of
// sub-requests, with nothing to report on the way.
bool runsWithoutProgress(const GitRequest& request) {
    // Adding automaticFetch here would loop without end: run hands it to runAutomaticFetch, that
    // calls performWithProgress, and a true answer there would send it back to run. A case not
    // listed streams its standard error as progress.
    switch (request.requestCase()) {
    case Case::stashOperation:
    case Case::compareRead:
    case Case::prepareTagObject:
    case Case::filePreviewRaw:
    case Case::conflictResolutionObjectID:
    case Case::remotes:
    case Case::configuration:
    case Case::operationContext:
    case Case::operationState:
        return true;
    default:
        return false;
    }
}

// Standard error kept for the failure message: the newest lines, at most `limit` bytes, since Git
// states why it failed last.
void appendBounded(std::string& collected, std::string_view line, std::size_t limit) {
    collected.append(line);
    collected.push_back('\n');
    // The cut moves forward to the start of a line, so whole lines remain. With a limit of 10,
    // adding cccc to aaaa and bbbb makes 15 bytes; cut is 5, the search from 4 finds the newline
    // at 4, and bbbb and cccc stay, exactly 10 bytes. A search from 5 would have dropped bbbb too.
    // With a limit of 3, the line cccc alone takes 5 bytes and goes entirely.
    if (collected.size() > limit) {
        std::size_t cut = collected.size() - limit;
        const std::size_t lineEnd = collected.find('\n', cut == 0 ? 0 : cut - 1);
        cut = lineEnd == std::string::npos ? collected.size() : lineEnd + 1;
        collected.erase(0, cut);
    }
}

// The automatic-fetch configuration as its rules read it: Git's own list, then the variables of the
// environment Git ran with that it reads beside that list when it fetches over HTTP. A value that is no
// UTF-8 is refused as an unreadable setting is.
GitResponse withHTTPEnvironment(const GitResponse& response, const ProcessEnvironment& environment) {
    const auto* configuration = std::get_if<GitResponse::Configuration>(&response.value());
    if (configuration == nullptr) {
        return response;
    }
    std::vector<GitConfigurationEntry> entries = configuration->entries;
    const auto add = [&](std::string_view name) {
        const std::optional<std::string_view> value = environment.value(name);
        if (!value) {
            return;
        }
        if (!isValidUTF8(*value)) {
            throw AutomaticFetchUnavailable(std::string(automaticFetchConfigurationReason));
        }
        entries.push_back(GitConfigurationEntry{.key = std::string(name),
                                                .value = std::string(*value),
                                                .scope = GitConfigurationEntry::Scope::unknown,
                                                .origin = std::string(AutomaticFetchEnvironment::origin)});
    };
    for (const std::string_view name : AutomaticFetchEnvironment::proxyVariables) {
        add(name);
    }
    for (const std::string_view name : AutomaticFetchEnvironment::certificateVariables) {
        add(name);
    }
    return GitResponse::configuration(std::move(entries));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {
        // errno is read here, so the call that makes the descriptor must be the constructor's
        // direct argument; another system call in between could replace the reason. A constructor
        // that throws runs no destructor, so close is not called on a negative number.
        if (descriptor_ < 0) {
            throw std::system_error(errno, std::generic_category());
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { ::close(descriptor_); }
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

// A one-shot timer on CLOCK_BOOTTIME, which keeps counting while the machine sleeps, unlike the
// monotonic clock. Waits on its own thread; `onExpiry` runs there unless cancel() came first.
class BootTimeTimer {
public:
    BootTimeTimer(std::chrono::nanoseconds duration, std::function<void()> onExpiry)
        : timer_(::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC)), cancelled_(::eventfd(0, EFD_CLOEXEC)) {
        // A zero it_value disarms a timerfd, and the timer would then never fire, so zero and
        // negative durations become one nanosecond and expire almost at once. A duration of
        // 1'500'000'000 ns splits into tv_sec 1 and tv_nsec 500'000'000, which keeps tv_nsec below
        // one second as timerfd_settime demands.
        const auto clamped = std::max(duration, std::chrono::nanoseconds(1));
        itimerspec setting{};
        setting.it_value.tv_sec = static_cast<time_t>(clamped.count() / 1'000'000'000);
        setting.it_value.tv_nsec = static_cast<long>(clamped.count() % 1'000'000'000);
        if (::timerfd_settime(timer_.get(), 0, &setting, nullptr) != 0) {
            throw std::system_error(errno, std::generic_category());
        }
        thread_ = std::jthread([this, onExpiry = std::move(onExpiry)] {
            pollfd descriptors[2] = {{.fd = timer_.get(), .events = POLLIN, .revents = 0},
                                     {.fd = cancelled_.get(), .events = POLLIN, .revents = 0}};
            while (true) {
                const int ready = ::poll(descriptors, 2, -1);
                if (ready < 0 && errno == EINTR) {
                    continue;
                }
                // Cancellation wins when poll reports both descriptors ready, so onExpiry does not
                // run after a cancel that was already visible here.
                if (ready > 0 && (descriptors[1].revents & POLLIN) == 0 &&
                    (descriptors[0].revents & POLLIN)) {
                    onExpiry();
                }
                return;
            }
        });
    }
    BootTimeTimer(const BootTimeTimer&) = delete;
    BootTimeTimer& operator=(const BootTimeTimer&) = delete;
    ~BootTimeTimer() { cancel(); }

    // Returns once the timer's thread has ended.
    void cancel() noexcept {
        // After the first call the thread is no longer joinable, so the destructor may call this
        // again. The wait also covers an onExpiry already under way. Calling it from onExpiry
        // would make the thread join itself, which throws out of a noexcept function and ends the
        // program.
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            // The eventfd stays readable because nothing reads it, so the signal is not lost if
            // the thread has not reached poll yet.
            [[maybe_unused]] const auto written = ::write(cancelled_.get(), &one, sizeof one);
            thread_.join();
        }
    }

private:
    // The descriptors are declared before the thread so that they are built first and closed last;
    // the thread polls both for as long as it runs.
    FileDescriptor timer_;
    FileDescriptor cancelled_;
    std::jthread thread_;
};

} // namespace

GitCLIExecutor::GitCLIExecutor(GitCLIConfiguration configuration,
                               ConfigurationWriteAccess configurationWriteAccess,
                               ProcessEnvironment inheritedEnvironment)
    : configuration(std::move(configuration)), configurationWriteAccess(std::move(configurationWriteAccess)),
      inheritedEnvironment(std::move(inheritedEnvironment)) {}

// A configuration read goes through withMetadataRetry, whose anchor run passes to
// readVerifiedContext; a reading that no longer shares the anchor's identity fails there. Every
// other request runs once, with no anchor.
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

// If either side measures, the call runs on a copy that carries the bindings passed in. They
// replace the runner's own completely: when just the runner's probe is enabled, this call is still
// not recorded under it.
GitResponse GitCLIExecutor::executeMeasured(const GitRequest& request,
                                            const std::optional<FileURL>& repositoryURL,
                                            const GitBackendDescriptor& backend,
                                            const PerformanceBindings& performance, std::stop_token stop) {
    // With measurement off on both sides every span is the inert one, whatever it would be bound to.
    if (!performance.probe.isEnabled() && !this->performance.probe.isEnabled()) {
        return execute(request, repositoryURL, backend, std::move(stop));
    }
    // A copy of its own for this call, as the preparations make for their sub-requests: the runner is
    // shared by every operation at once, so the operation's bindings cannot be set on it.
    GitCLIExecutor measured = *this;
    measured.performance = performance;
    return measured.execute(request, repositoryURL, backend, std::move(stop));
}

GitResponse GitCLIExecutor::executeBeside(const GitRequest& request,
                                          const std::optional<FileURL>& repositoryURL,
                                          const GitBackendDescriptor& backend, const BesideWork& beside,
                                          std::stop_token stop) {
    // These two keep the base class's way. Below, run is called once, without the retry and anchor
    // that execute gives a configuration read, and an automatic fetch would not pass the callback
    // on to its process.
    if (request.requestCase() == Case::configuration || request.requestCase() == Case::automaticFetch) {
        return GitCommandExecuting::executeBeside(request, repositoryURL, backend, beside, stop);
    }
    bool ran = false;
    const std::function<void()> whileRunning = [&] {
        ran = true;
        beside(stop);
    };
    GitResponse response = run(request, repositoryURL, backend, std::nullopt, stop, &whileRunning);
    // Some paths do not hand the callback to a process: operationState is answered without
    // runGitProcess, and an Unstage or a raw preview runs without it. The work beside Git is then
    // done here, after the answer is ready. When run throws, this point is not reached, so work
    // that had not begun is not done.
    if (!ran) {
        beside(stop);
    }
    return response;
}

EventStream<GitExecutionEvent> GitCLIExecutor::events(const GitRequest& request,
                                                      const std::optional<FileURL>& repositoryURL,
                                                      const GitBackendDescriptor& backend) {
    // The task owns a copy of the executor, so the caller may drop its own while Git runs.
    return EventStream<GitExecutionEvent>::start(
        gitExecutionEventBuffering(),
        [executor = *this, request, repositoryURL, backend](EventStreamWriter<GitExecutionEvent>& writer,
                                                            std::stop_token stop) {
            executor.eventTaskBody(request, repositoryURL, backend, writer, stop);
        });
}

EventStream<GitExecutionEvent> GitCLIExecutor::eventsMeasured(const GitRequest& request,
                                                              const std::optional<FileURL>& repositoryURL,
                                                              const GitBackendDescriptor& backend,
                                                              const PerformanceBindings& performance) {
    GitCLIExecutor measured = *this;
    measured.performance = performance;
    return measured.events(request, repositoryURL, backend);
}

// A reader gets started first, then progress lines, then completed with the response. A failure or
// cancellation is thrown out of here before completed is yielded, so that event stands for an
// answer that was obtained in full.
void GitCLIExecutor::eventTaskBody(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                                   const GitBackendDescriptor& backend,
                                   EventStreamWriter<GitExecutionEvent>& writer, std::stop_token stop) const {
    writer.yield(GitExecutionEvent::started(request));
    // A full buffer drops the oldest event; progress is never worth holding Git up for.
    const ProgressHandler onProgress = [&writer](std::string_view line) {
        writer.yield(GitExecutionEvent::progress(std::string(line)));
    };
    // performWithProgress has no time limit of its own, so an automatic fetch goes through
    // runAutomaticFetch, which sets the timer and then calls performWithProgress itself.
    GitResponse response = request.requestCase() == Case::automaticFetch
                               ? runAutomaticFetch(request, repositoryURL, backend, onProgress, stop)
                               : performWithProgress(request, repositoryURL, backend, onProgress, stop);
    writer.yield(GitExecutionEvent::completed(std::move(response)));
}

// The streamed counterpart of run. The checks come before any lease is taken or process started.
// Requests named by runsWithoutProgress go on to run, where onProgress is not used and a
// configuration read gets the same retry as in execute; the others send their non-blank lines of
// standard error to onProgress.
GitResponse GitCLIExecutor::performWithProgress(const GitRequest& request,
                                                const std::optional<FileURL>& repositoryURL,
                                                const GitBackendDescriptor& backend,
                                                const ProgressHandler& onProgress,
                                                std::stop_token stop) const {
    throwIfStopRequested(stop);
    refuseLegacyStashCommand(request, privateStores.stashIndexDirectory.has_value());
    validateCompareRequest(request);
    if (runsWithoutProgress(request)) {
        if (request.requestCase() == Case::configuration) {
            return withMetadataRetry(
                [&](const std::optional<GitConfigurationRepositoryContext>& anchor) {
                    return run(request, repositoryURL, backend, anchor, stop);
                },
                stop);
        }
        return run(request, repositoryURL, backend, std::nullopt, stop);
    }
    // Built before the lease is taken: if this throws, there is no lease to give back. From the
    // next call on, runGitProcesses is the one that ends it.
    const std::vector<GitCommandSpecification> invocations = GitRequestDispatch::invocations(request);
    const std::optional<GlobalConfigurationLease> lease = acquireGlobalConfigurationLease(request, stop);
    return runGitProcesses(request, invocations, repositoryURL, backend, lease, &onProgress, stop);
}

// Runs the commands strictly in turn. A failure throws, the remaining ones are not started, and
// nothing here undoes the earlier ones. The caller gets the last response; an empty list gives the
// plain completed response.
GitResponse GitCLIExecutor::runGitProcesses(const GitRequest& request,
                                            const std::vector<GitCommandSpecification>& invocations,
                                            const std::optional<FileURL>& repositoryURL,
                                            const GitBackendDescriptor& backend,
                                            const std::optional<GlobalConfigurationLease>& lease,
                                            const ProgressHandler* onProgress, std::stop_token stop,
                                            const std::function<void()>* whileRunning) const {
    // Every run edits the leased file; the lease itself ends here, once, after the last.
    const std::optional<GlobalConfigurationLease> leasedFile =
        lease ? std::optional(GlobalConfigurationLease{.file = lease->file, .lease = nullptr}) : std::nullopt;
    try {
        GitResponse response = GitResponse::completed();
        for (const GitCommandSpecification& invocation : invocations) {
            if (const std::vector<RepositoryPath>* paths = unstagedPaths(request)) {
                // An Unstage gets its standard input from a read made just before it, so the
                // entries are read afresh for each of its commands. The callback for work beside
                // Git is not passed on this path.
                response = runGitProcess(
                    request,
                    withStagedEntriesRestored(request, invocation, *paths, repositoryURL, backend, stop),
                    repositoryURL, backend, leasedFile, nullptr, onProgress, stop);
                continue;
            }
            // The exchange hands the callback to the first process and leaves null for the later
            // ones, so the work beside Git is done once, not once per command.
            response = runGitProcess(request, invocation, repositoryURL, backend, leasedFile, nullptr,
                                     onProgress, stop, std::nullopt, std::exchange(whileRunning, nullptr));
        }
        if (lease) {
            lease->lease->end();
        }
        return response;
    } catch (...) {
        // A failed edit has to end the lease too. When performWithProgress is the caller, no
        // RunResources holds the lease, so nothing else would call end().
        if (lease) {
            lease->lease->end();
        }
        throw;
    }
}

// Runs the fetch on this thread against a timer on another. Both try to move the shared marker
// away from none, and the one that succeeds settles the outcome, so a timeout and a finished run
// cannot both be reported.
GitResponse GitCLIExecutor::runAutomaticFetch(const GitRequest& request,
                                              const std::optional<FileURL>& repositoryURL,
                                              const GitBackendDescriptor& backend,
                                              const ProgressHandler& onProgress, std::stop_token stop) const {
    enum class First { none, run, timer };
    std::atomic<First> first{First::none};
    // The run gets a stop source of its own, because the timer has to stop it without touching the
    // caller's token. A stop from the caller is passed on; if it was requested already, the
    // callback fires during its construction and the run begins stopped.
    std::stop_source runStop;
    const std::stop_callback forwardCancellation(stop, [&runStop] { runStop.request_stop(); });
    BootTimeTimer timer(configuration.automaticFetchTimeout, [&] {
        First expected = First::none;
        // The claim comes before the stop request. In the other order the run could end from that
        // stop, claim the marker for itself and surface as a cancellation instead of a timeout.
        if (first.compare_exchange_strong(expected, First::timer)) {
            runStop.request_stop();
        }
    });
    // The run ends before either answer leaves: a cancelled run returns only once its process group
    // is gone. Whichever of the run and the timer ended first decides.
    std::optional<GitResponse> response;
    std::exception_ptr error;
    try {
        response = performWithProgress(request, repositoryURL, backend, onProgress, runStop.get_token());
    } catch (...) {
        error = std::current_exception();
    }
    First expected = First::none;
    // If the run ended first, the exchange succeeds and timedOut is false. If the timer had
    // claimed the marker, the exchange fails and writes timer into expected, which gives true; the
    // timeout is then reported even when the run still brought a response.
    const bool timedOut = !first.compare_exchange_strong(expected, First::run) && expected == First::timer;
    timer.cancel();
    if (timedOut) {
        throw GitCommandFailure(GitRequest::automaticFetchConfiguration(), std::nullopt,
                                std::string(automaticFetchTimedOutMessage));
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*response);
}

// The span closes on both ways out. A decoder that throws after a stop was requested is counted as
// cancelled, otherwise as failed; the exception itself goes on unchanged.
GitResponse GitCLIExecutor::measuredDecodeResponse(const GitRequest& request, std::string_view standardOutput,
                                                   std::stop_token stop) const {
    const auto span = PerformanceMeasurement::beginStage(
        performance, PerformanceStage::parsing,
        PerformanceCounters({.bytes = static_cast<std::int64_t>(standardOutput.size())}));
    try {
        GitResponse response = GitRequestDispatch::decodeResponse(request, standardOutput);
        span->finish(PerformanceOutcome::succeeded, PerformanceCounters{}, stop);
        return response;
    } catch (...) {
        span->finish(stop.stop_requested() ? PerformanceOutcome::cancelled : PerformanceOutcome::failed,
                     PerformanceCounters{});
        throw;
    }
}

// The path for requests that are not streamed. Those with steps of their own return from inside
// the switch; the rest break out and go to runGitProcesses. The anchor matters just to a
// configuration read, and the callback just to the cases that pass it on.
GitResponse GitCLIExecutor::run(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                                const GitBackendDescriptor& backend,
                                const std::optional<GitConfigurationRepositoryContext>& anchor,
                                std::stop_token stop, const std::function<void()>* whileRunning) const {
    throwIfStopRequested(stop);
    if (request.requestCase() == Case::automaticFetch) {
        // Leaves before the lease and the checks, since performWithProgress does both for the
        // fetch. Standard error is still read line by line, but the lines serve just the failure
        // message.
        return runAutomaticFetch(
            request, repositoryURL, backend, [](std::string_view) {}, stop);
    }
    const std::optional<GlobalConfigurationLease> lease = acquireGlobalConfigurationLease(request, stop);
    // Ends the lease on every way out of the paths that run no Git process here.
    RunResources held;
    // On the way through runGitProcesses the lease is ended there as well, so end() can be called
    // twice on the same lease and has to put up with that.
    if (lease) {
        held.lease = lease->lease;
    }
    refuseLegacyStashCommand(request, privateStores.stashIndexDirectory.has_value());
    validateCompareRequest(request);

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
    case Case::filePreviewRaw: {
        // Both sides go into a private folder that Git compares in its no-index mode from inside it;
        // the run removes the folder however it ends.
        const std::filesystem::path folder =
            configuration.temporaryMessageDirectoryURL
                ? std::filesystem::path(fileURLPathText(*configuration.temporaryMessageDirectoryURL))
                : std::filesystem::path();
        GitPrivatePreviewFiles files = GitPrivatePreviewFiles::prepare(
            std::get<GitRequest::FilePreviewRaw>(request.value()).request, stop, folder);
        // The private folder takes the repository's place as working directory. It is also handed
        // over as previewDirectory, which makes RunResources its owner for the rest of the run.
        const std::optional<FileURL> workingDirectory = FileURL::fromPath(files.directory.string());
        return runGitProcess(request, files.invocation, workingDirectory, backend, lease, nullptr, nullptr,
                             stop, files.directory);
    }
    case Case::conflictResolutionObjectID: {
        // Git refuses some conversions only as it writes the object, so the check writes it: into an
        // object folder of this run's own, removed however the run ends, so that a check leaves no
        // object in the repository.
        const GitPrivateObjectDirectory objects = GitPrivateObjectDirectory::create(
            configuration.temporaryMessageDirectoryURL
                ? std::filesystem::path(fileURLPathText(*configuration.temporaryMessageDirectoryURL))
                : std::filesystem::path());
        // Declared after the folder object, so it is destroyed first and its reference still
        // holds. The runner copy below is gone by then and its Git runs have returned.
        const struct Removal {
            const GitPrivateObjectDirectory& objects;
            ~Removal() { objects.remove(); }
        } removal{objects};
        // Setting the object folder on the shared runner would affect other operations as well.
        // The copy confines it to this run, and processLaunch hands it to the environment builder
        // through privateStores.
        GitCLIExecutor isolated = *this;
        isolated.privateStores.objectDirectory = objects.directory;
        return isolated.runGitProcesses(request, GitRequestDispatch::invocations(request), repositoryURL,
                                        backend, lease, nullptr, stop, whileRunning);
    }
    case Case::command:
        if (const auto* deletion = std::get_if<RepositoryCommand::DeleteVerifiedBranch>(
                &std::get<GitRequest::Command>(request.value()).command.value)) {
            return deleteVerifiedBranch(request, deletion->target, repositoryURL, backend, stop);
        }
        break;
    case Case::configuration: {
        // Git is told the examined folders, so that a repository whose metadata went missing is never
        // answered by the repository around it.
        GitConfigurationRepositoryContext context = readVerifiedContext(repositoryURL, backend, anchor, stop);
        return runGitProcess(request, *GitRequestDispatch::invocation(request), repositoryURL, backend, lease,
                             nullptr, nullptr, stop, std::nullopt, whileRunning, std::move(context));
    }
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
    return runGitProcesses(request, GitRequestDispatch::invocations(request), repositoryURL, backend, lease,
                           nullptr, stop, whileRunning);
}

// The branch goes first and its configuration section second. If the deletion fails, runGitProcess
// throws and the section stays. A failure in the second step reaches the caller although the
// branch is already gone, so it does not mean that the branch still exists.
GitResponse GitCLIExecutor::deleteVerifiedBranch(const GitRequest& request,
                                                 const LocalBranchDeletionTarget& target,
                                                 const std::optional<FileURL>& repositoryURL,
                                                 const GitBackendDescriptor& backend,
                                                 std::stop_token stop) const {
    const std::optional<GitCommandSpecification> deletion = GitRequestDispatch::invocation(request);
    GitResponse response =
        runGitProcess(request, *deletion, repositoryURL, backend, std::nullopt, nullptr, nullptr, stop);
    // The reference is gone: its configuration goes too, whatever the caller does meanwhile, as Git's
    // own branch deletion removes the section. A branch that never had one is no failure.
    GitCommandSpecification section = GitCommandSpecification::mutation(
        {"config", "--local", "--remove-section",
         "branch." + safeArgumentText(target.reference.localBranchName().value_or(target.reference.text()))});
    section.credentialInteractionPolicy = CredentialInteractionPolicy::silent;
    section.isLocalOnly = true;
    try {
        // The process runs under the deletion's request, whose own decoder would otherwise be
        // given the output of the section command. This one drops that output.
        const OutputDecoder ignoreOutput = [](std::string_view) { return GitResponse::completed(); };
        (void)runGitProcess(request, section, repositoryURL, backend, std::nullopt, &ignoreOutput, nullptr,
                            std::stop_token{});
    } catch (const GitCommandFailure& failure) {
        // Matching on Git's text works because its messages are not translated; in another
        // language, a branch without a section would be reported as a failure.
        if (failure.message.find(missingConfigurationSectionMessage) == std::string::npos) {
            throw;
        }
    }
    return response;
}

// Returns the command with its standard input filled in from Git's list of staged changes, for the
// given paths. If the read fails or its output cannot be interpreted, this throws, and the
// unstaging command has not been started.
GitCommandSpecification GitCLIExecutor::withStagedEntriesRestored(const GitRequest& request,
                                                                  GitCommandSpecification invocation,
                                                                  const std::vector<RepositoryPath>& paths,
                                                                  const std::optional<FileURL>& repositoryURL,
                                                                  const GitBackendDescriptor& backend,
                                                                  std::stop_token stop) const {
    std::string stagedChanges;
    const OutputDecoder keepOutput = [&stagedChanges](std::string_view output) {
        // The view points into the process result, which is gone once runGitProcess returns, so
        // the bytes are copied out here.
        stagedChanges = output;
        return GitResponse::completed();
    };
    (void)runGitProcess(request, GitCommandSpecification::stagedChangesRead(), repositoryURL, backend,
                        std::nullopt, &keepOutput, nullptr, stop);
    std::optional<std::string> input = GitCommandSpecification::unstagingInput(stagedChanges, paths);
    if (!input) {
        throw GitCommandFailure(request, std::nullopt, std::string(unreadableStagedChangesMessage));
    }
    invocation.standardInput = std::move(*input);
    return invocation;
}

// Runs one ready-made command for a request, without the lease, the stash and compare checks or
// the special paths of run; a caller that needs those has to arrange them. The output is decoded
// as the request's own answer.
GitResponse GitCLIExecutor::runSpecification(const GitRequest& request,
                                             const GitCommandSpecification& invocation,
                                             const std::optional<FileURL>& repositoryURL,
                                             const GitBackendDescriptor& backend,
                                             std::stop_token stop) const {
    throwIfStopRequested(stop);
    return runGitProcess(request, invocation, repositoryURL, backend, std::nullopt, nullptr, nullptr, stop);
}

// Differs from the other overload in that the caller's decoder reads the output. The exit status
// is still judged by the request's rules.
GitResponse GitCLIExecutor::runSpecification(const GitRequest& request,
                                             const GitCommandSpecification& invocation,
                                             const std::optional<FileURL>& repositoryURL,
                                             const GitBackendDescriptor& backend, const OutputDecoder& decode,
                                             std::stop_token stop) const {
    throwIfStopRequested(stop);
    return runGitProcess(request, invocation, repositoryURL, backend, std::nullopt, &decode, nullptr, stop);
}

// Builds the launch without starting anything. The executable comes from the backend, the policies
// from the command, and the output limits from the request and the configuration. With no
// repository the working directory stays an empty path.
ProcessLaunch GitCLIExecutor::processLaunch(const GitRequest& request,
                                            const GitCommandSpecification& invocation,
                                            const std::optional<FileURL>& repositoryURL,
                                            const GitBackendDescriptor& backend,
                                            const RunFiles& files) const {
    ProcessLaunch launch{
        .executable = fileURLPathText(backend.executableURL),
        .arguments = {},
        .environment = {},
        .workingDirectory =
            repositoryURL ? std::filesystem::path(fileURLPathText(*repositoryURL)) : std::filesystem::path(),
        .standardInput = invocation.standardInput,
        .standardOutputLimit = static_cast<std::size_t>(
            GitRequestDispatch::outputLimit(request, configuration.maximumCollectedOutputBytes)),
        .standardError = CollectStandardError{.limit = static_cast<std::size_t>(
                                                  configuration.maximumCollectedOutputBytes)},
        // Every run leads its own process group, and teardown signals the whole group: ssh, credential
        // helpers, hooks and the prompt program end with Git. Local-only runs also get their own session.
        .startsNewSession = invocation.isLocalOnly || request.requestCase() == Case::automaticFetch,
        .deadline = std::nullopt,
        .terminationGracePeriod = teardownGracePeriod};
    try {
        launch.environment =
            environments_->make({.configuration = configuration,
                                .inherited = inheritedEnvironment,
                                .backend = backend,
                                .disablesOptionalLocks = invocation.disablesOptionalLocks,
                                .credentialInteractionPolicy = invocation.credentialInteractionPolicy,
                                .editorPolicy = invocation.editorPolicy,
                                .isLocalOnly = invocation.isLocalOnly,
                                .request = GitRequestDispatch::environmentTraits(request),
                                .previewDirectory = files.previewDirectory,
                                .leasedGlobalConfigurationFile = files.leasedGlobalConfigurationFile,
                                 .privateStores = &privateStores});
    } catch (const GitEditorUnavailable& unavailable) {
        // An unavailable editor becomes a GitCommandFailure for this request, so callers handle it
        // like another failed run. It has no exit status, since Git was not started.
        throw GitCommandFailure(request, std::nullopt, unavailable.what());
    }

    // The message file's path goes in first, so the verified context receives the complete
    // command. processArguments comes last and sees the result of both steps.
    std::vector<std::string> arguments = insertMessageFileArgument(invocation.arguments, files.messageFile);
    if (files.verifiedContext != nullptr) {
        arguments = files.verifiedContext->invocationArguments(std::move(arguments));
    }
    launch.arguments = processArguments(std::move(arguments));
    return launch;
}

// Carries one command from preparation to response, and the order matters: private files exist
// before the launch, the exit is judged before the output is read, and a configuration read is
// verified before it is decoded. A null decode means the request's own decoder; a null onProgress
// means standard error is collected instead of streamed.
GitResponse GitCLIExecutor::runGitProcess(
    const GitRequest& request, const GitCommandSpecification& command,
    const std::optional<FileURL>& repositoryURL, const GitBackendDescriptor& backend,
    const std::optional<GlobalConfigurationLease>& lease, const OutputDecoder* decode,
    const ProgressHandler* onProgress, std::stop_token stop,
    std::optional<std::filesystem::path> previewDirectory, const std::function<void()>* whileRunning,
    std::optional<GitConfigurationRepositoryContext> verifiedContext) const {
    RunResources resources;
    // Ownership is taken before anything that can throw, so a failed message file, a stop or a
    // failed launch still removes the folder and ends the lease.
    resources.previewDirectory = std::move(previewDirectory);
    resources.verifiedContext = std::move(verifiedContext);
    if (lease) {
        resources.lease = lease->lease;
    }
    const GitCommandSpecification* invocation = &command;
    if (invocation->messageFileContents) {
        const std::filesystem::path folder =
            configuration.temporaryMessageDirectoryURL
                ? std::filesystem::path(fileURLPathText(*configuration.temporaryMessageDirectoryURL))
                : std::filesystem::temp_directory_path();
        resources.messageFile = GitPrivateMergeMessageFile::create(*invocation->messageFileContents, folder);
    }
    throwIfStopRequested(stop);

    ProcessLaunch launch = processLaunch(
        request, *invocation, repositoryURL, backend,
        {.messageFile = resources.messageFile ? std::optional(resources.messageFile->path) : std::nullopt,
         .previewDirectory = resources.previewDirectory,
         .leasedGlobalConfigurationFile = lease ? std::optional(lease->file) : std::nullopt,
         .verifiedContext = resources.verifiedContext ? &*resources.verifiedContext : nullptr});

    // Begins after the preparation, so the span covers the Git process and not the making of
    // files, arguments and environment.
    const auto span = PerformanceMeasurement::beginStage(performance, PerformanceStage::gitExecution,
                                                         PerformanceCounters{});
    const auto unsuccessful = [&stop] {
        return stop.stop_requested() ? PerformanceOutcome::cancelled : PerformanceOutcome::failed;
    };
    // A streamed run reports standard error as it comes and keeps the newest of it for a failure.
    std::string collectedStandardError;
    if (onProgress) {
        const auto limit = static_cast<std::size_t>(configuration.maximumCollectedOutputBytes);
        // Replaces the collecting mode that processLaunch set. Lines are repaired, redacted and
        // trimmed before they go anywhere, and blank ones are dropped, so the progress handler and
        // the failure message get the same text. On a stop, the callback throws instead of
        // reporting further lines.
        launch.standardError = ReadStandardErrorLines{.onLine = [&, limit](std::string_view line) {
            throwIfStopRequested(stop);
            const std::string redacted = SensitiveDataRedactor::redact(repairUTF8(line));
            const std::string_view trimmed = trimWhitespaceAndNewlines(redacted);
            if (!trimmed.empty()) {
                (*onProgress)(trimmed);
                appendBounded(collectedStandardError, trimmed, limit);
            }
        }};
    }
    // The lambda lets the result be initialised in one go while an exception from the process, a
    // stop or the work beside it still closes the span.
    ProcessResult result = [&] {
        try {
            return whileRunning != nullptr ? runProcess(launch, stop, *whileRunning)
                                           : runProcess(launch, stop);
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
    if (onProgress) {
        // In a streamed run the lines were consumed as they came, so the part that was kept has to
        // be put back before checkCompletion builds its message from standardError.
        result.standardError = std::move(collectedStandardError);
    }
    checkCompletion(request, result, stop);
    if (resources.verifiedContext) {
        // The answer counts only if Git read the repository that was examined before it ran.
        const GitConfigurationRepositoryContext after =
            readVerifiedContext(repositoryURL, backend, resources.verifiedContext, stop);
        resources.verifiedContext->verifyUnchanged(after);
        throwIfStopRequested(stop);
    }
    // Decoding follows the verification, so output from a repository that changed meanwhile yields
    // an error and not a response.
    GitResponse response = decode == nullptr ? measuredDecodeResponse(request, result.standardOutput, stop)
                                             : (*decode)(result.standardOutput);
    if (request.requestCase() == Case::automaticFetchConfiguration) {
        // The read runs with the environment the fetch gets, as far as these variables go: no step
        // sets or removes them for either.
        response = withHTTPEnvironment(response, launch.environment);
    }
    resources.release();
    return response;
}

// Exit status 0 is accepted outright. Any other is left to the request's own rule, which also sees
// both outputs. A termination without an exit status does not compare equal to 0, so it takes that
// second way too.
bool GitCLIExecutor::acceptsResult(const GitRequest& request, const ProcessResult& result) {
    const std::optional<int> exitStatus = result.termination.exitStatus();
    return exitStatus == 0 || GitRequestDispatch::acceptsExitStatus(
                                  request, exitStatus, result.standardOutput, result.standardError);
}

// A refused result is thrown as a failure first, even when a stop has been requested. An accepted
// one gets the stop check just for requests that change nothing, since their answer can be dropped
// without hiding a change.
void GitCLIExecutor::checkCompletion(const GitRequest& request, const ProcessResult& result,
                                     std::stop_token stop) {
    if (!acceptsResult(request, result)) {
        throw GitCommandFailure(request, result.termination.exitStatus(),
                                failureMessage(result.standardError));
    }
    if (!GitRequestDispatch::isMutation(request)) {
        throwIfStopRequested(stop);
    }
}

GitResponse GitCLIExecutor::completeRun(const GitRequest& request, const ProcessResult& result,
                                        std::stop_token stop) {
    // Git has done what a command asked: reporting it as cancelled would hide a change that happened.
    checkCompletion(request, result, stop);
    return GitRequestDispatch::decodeResponse(request, result.standardOutput);
}

// Nothing is returned when the request edits no global file or when the runner was given no
// configurationWriteAccess; the command then runs without a leased file. Otherwise the file is
// chosen first and the lease is asked for exactly that file.
std::optional<GitCLIExecutor::GlobalConfigurationLease>
GitCLIExecutor::acquireGlobalConfigurationLease(const GitRequest& request, std::stop_token stop) const {
    if (!needsGlobalConfigurationLease(request) || !configurationWriteAccess) {
        return std::nullopt;
    }
    using Kind = GitConfigurationWriteAccessIssue::Kind;
    // The isolated runtime has a global configuration of its own, and without the user environment
    // the file to edit cannot be worked out, so both are refused before any lease is asked for.
    if (configuration.isolatedGlobalConfigurationURL || !configuration.userEnvironment) {
        throw GitConfigurationWriteAccessIssue(Kind::unavailable);
    }
    const std::filesystem::path file =
        globalConfigurationFileToEdit(inheritedEnvironment, *configuration.userEnvironment);
    std::shared_ptr<GitConfigurationWriteLease> lease =
        configurationWriteAccess(FileURL::fromPath(file.string()).value());
    // A stop may arrive while access is being asked for. No RunResources holds the lease yet,
    // hence the explicit end before the throw.
    if (stop.stop_requested()) {
        if (lease) {
            lease->end();
        }
        throw CancellationError();
    }
    return GlobalConfigurationLease{.file = file, .lease = std::move(lease)};
}

// Picks the file that Git itself would write for a global setting. GIT_CONFIG_GLOBAL decides alone
// when it is set. Otherwise an existing .gitconfig in the home folder wins over an existing
// git/config in the XDG folder, and with neither the answer is the home file, which need not
// exist.
std::filesystem::path globalConfigurationFileToEdit(const ProcessEnvironment& environment,
                                                    const GitUserEnvironment& userEnvironment) {
    if (const std::optional<std::string_view> global = environment.value("GIT_CONFIG_GLOBAL")) {
        // A relative path would depend on the working directory of whoever opens it, and neither
        // /dev/null nor the root folder can hold settings. So conf/git is refused, while
        // /srv/gitconfig is returned as given.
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

// Brackets Git's own answer between two readings of the metadata: the folders are read, Git is
// asked which directory it uses, and the folders are read again. A different directory or a
// changed reading throws. The context returned is the first reading, now confirmed.
GitConfigurationRepositoryContext GitCLIExecutor::readVerifiedContext(
    const std::optional<FileURL>& repositoryURL, const GitBackendDescriptor& backend,
    const std::optional<GitConfigurationRepositoryContext>& anchor, std::stop_token stop) const {
    throwIfStopRequested(stop);
    GitConfigurationRepositoryContext context = GitConfigurationRepositoryContext::read(repositoryURL);
    // With an anchor, the new reading has to share the identity of the earlier one; being a
    // readable repository is not enough.
    if (anchor && !anchor->sharesIdentity(context)) {
        throwRepositoryMetadataFailure();
    }
    // This request must stay a case apart from Case::configuration, since run would otherwise come
    // back to this method without end.
    const GitResponse found =
        run(GitRequest::configurationRepositoryDirectory(), repositoryURL, backend, std::nullopt, stop);
    throwIfStopRequested(stop);
    const auto* directory = std::get_if<GitResponse::ConfigurationRepositoryDirectory>(&found.value());
    if (directory == nullptr || !context.isGitDirectory(directory->directory)) {
        throwRepositoryMetadataFailure();
    }
    context.verifyUnchanged(GitConfigurationRepositoryContext::read(repositoryURL));
    return context;
}

// Reads the operation state between two readings of the repository's metadata and returns it only
// if both agree. An empty result means that the reader gave no operation, which run reports as
// Idle for an operationState request.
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
        // A read that failed while a stop was requested is reported as a cancellation. Otherwise
        // the GitCommandFailure is replaced by one that carries the caller's request and the
        // operation-state message.
        throwIfStopRequested(stop);
        throw GitCommandFailure(request, std::nullopt,
                                std::string(repositoryMetadataOperationStateReadMessage));
    }
    throwIfStopRequested(stop);
    return operation;
}

} // namespace vandrel
