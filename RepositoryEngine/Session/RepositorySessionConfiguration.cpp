// The configuration reads of a repository window and the two changes of the user's global
// configuration: the reviewed import of entries and the export of the global entries to a file.

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Backend/ExternalToolTemplate.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/AtomicFile.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <exception>

namespace vandrel {

namespace {

// The export holds every global value, credentials included.
constexpr mode_t exportFileMode = 0600;

FileURL standardizedFileURL(const FileURL& url) {
    return FileURL::fromPath(standardizedPath(url)).value_or(url);
}

GitRequest globalWrite(const std::string& key, const std::string& value, ConfigurationWriteMode mode) {
    return GitRequest::command(
        RepositoryCommand::setConfiguration(key, value, ConfigurationScope::global, mode));
}

} // namespace

std::vector<GitConfigurationEntry> RepositorySession::readConfiguration(const TaskContext& context) {
    throwIfStopRequested(context.stop);
    std::uint64_t generation = 0;
    {
        Lock lock(actor_);
        generation = generation_;
    }
    GitResponse response =
        executor_->executeWithin(GitRequest::configuration(), repositoryURL_, backend_, context);
    {
        Lock lock(actor_);
        if (context.isCancelled() || generation_ != generation) {
            throw CancellationError();
        }
    }
    if (auto* configuration = std::get_if<GitResponse::Configuration>(&response.value())) {
        return std::move(configuration->entries);
    }
    throw GitCommandFailure(GitRequest::configuration(), std::nullopt,
                            std::string(unexpectedConfigurationResponseMessage));
}

std::vector<GitConfigurationEntry> RepositorySession::readConfigurationFile(const FileURL& fileURL,
                                                                            const TaskContext& context) {
    {
        Lock lock(actor_);
        if (isClosed_) {
            throw CancellationError();
        }
    }
    GitResponse response = executor_->executeWithin(
        GitRequest::configurationFile(standardizedFileURL(fileURL)), repositoryURL_, backend_, context);
    throwIfStopRequested(context.stop);
    if (auto* configuration = std::get_if<GitResponse::Configuration>(&response.value())) {
        return std::move(configuration->entries);
    }
    throw GitCommandFailure(GitRequest::configurationFile(fileURL), std::nullopt,
                            std::string(unexpectedConfigurationFileResponseMessage));
}

ConfigurationImportReview
RepositorySession::reviewConfigurationImport(const std::vector<GitConfigurationEntry>& entries) {
    return reviewConfigurationImportKeys(collectConfigurationImportKeys(entries));
}

std::int64_t
RepositorySession::importConfigurationEntries(const std::vector<GitConfigurationEntry>& entries,
                                              const std::vector<ConfigurationImportRisk>& confirmedRisks,
                                              const TaskContext& context) {
    {
        Lock lock(actor_);
        if (isClosed_) {
            throw CancellationError();
        }
    }
    std::vector<ConfigurationImportKey> keys = collectConfigurationImportKeys(entries);
    for (const ConfigurationImportRisk& risk : reviewConfigurationImportKeys(keys).risks) {
        if (std::find(confirmedRisks.begin(), confirmedRisks.end(), risk) == confirmedRisks.end()) {
            throw GitCommandFailure(GitRequest::command(RepositoryCommand::setConfiguration(
                                        risk.key, risk.value, ConfigurationScope::global)),
                                    std::nullopt,
                                    std::string(ConfigurationImportReview::unconfirmedRiskMessage));
        }
    }
    // Once queued, the change is the session's own: the caller stopping does not stop it.
    const TaskContext work{.stop = {}, .performance = context.performance};
    std::int64_t written = 0;
    (void)runQueuedMutation(
        [&](const TaskContext& turn) {
            written = performConfigurationImport(keys, turn);
            return currentSnapshot();
        },
        work);
    return written;
}

std::int64_t RepositorySession::exportGlobalConfiguration(const FileURL& fileURL,
                                                          const TaskContext& context) {
    const TaskContext work{.stop = {}, .performance = context.performance};
    std::int64_t written = 0;
    (void)runQueuedMutation(
        [&](const TaskContext& turn) {
            written = performGlobalConfigurationExport(fileURL, turn);
            return currentSnapshot();
        },
        work);
    return written;
}

std::int64_t RepositorySession::performConfigurationImport(const std::vector<ConfigurationImportKey>& keys,
                                                           const TaskContext& context) {
    // The import ends by clearing the refresh flag and finishing the state under one hold of the lock.
    Lock lock(actor_);
    const MutationExecutionScope mutation(*this, lock);
    ++generation_;
    cancelActiveReadsLocked();
    lock.unlock();
    // Another window's import must not interleave its values with these.
    mutationCoordinator_.withGlobalConfigurationLease(
        [&](const RepositoryLeaseOwner&) {
            for (const ConfigurationImportKey& key : keys) {
                // A plain write would fail on a key that has several values already; the first value
                // replaces them all and the others follow it.
                ConfigurationWriteMode mode = ConfigurationWriteMode::replaceAll;
                for (const std::string& value : key.values) {
                    throwIfClosedOrCancelled(context);
                    (void)executor_->executeWithin(globalWrite(key.key, value, mode), repositoryURL_,
                                                   backend_, context);
                    mode = ConfigurationWriteMode::add;
                }
            }
        },
        std::stop_token{});
    (void)requestLocalRefresh(LocalRefreshRequest{.impact = RepositoryRefreshImpact::full(),
                                                  .reasons = {},
                                                  .automatic = false,
                                                  .allowsDuringMutation = true},
                              context);
    lock.lock();
    refreshRequestedDuringMutation_ = false;
    return static_cast<std::int64_t>(keys.size());
}

std::int64_t RepositorySession::performGlobalConfigurationExport(const FileURL& fileURL,
                                                                 const TaskContext& context) {
    // The export ends by clearing the refresh flag and finishing the state under one hold of the lock.
    Lock lock(actor_);
    const MutationExecutionScope mutation(*this, lock);
    lock.unlock();
    std::int64_t written = 0;
    {
        std::vector<GitConfigurationEntry> entries = readConfiguration(context);
        std::erase_if(entries, [](const GitConfigurationEntry& entry) {
            return entry.scope != GitConfigurationEntry::Scope::global;
        });
        // Git appends to a file of its own beside the destination, which replaces the destination only
        // once every value is in: a failure halfway never leaves a truncated export.
        AtomicFileReplacement replacement(standardizedPath(fileURL), exportFileMode);
        const FileURL temporaryURL = FileURL::fromPath(replacement.temporaryPath().string()).value();
        for (const GitConfigurationEntry& entry : entries) {
            throwIfClosedOrCancelled(context);
            (void)executor_->executeWithin(GitRequest::command(RepositoryCommand::addConfigurationFileValue(
                                               temporaryURL, entry.key, entry.value)),
                                           repositoryURL_, backend_, context);
        }
        throwIfClosedOrCancelled(context);
        replacement.commit();
        written = static_cast<std::int64_t>(entries.size());
    }
    lock.lock();
    refreshRequestedDuringMutation_ = false;
    return written;
}

} // namespace vandrel
